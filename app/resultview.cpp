/*
 * Supplies the list view with its own cell painting, header arrow and double-click callback. The
 * ResultView constructor installs GridLineDelegate on the view and SortMarkStyle on the header
 * alone, so other widgets keep their style.
 */
#include "app/resultview.h"

#include <QHeaderView>
#include <QPainter>

namespace app {

QStyleOptionHeader::SortIndicator SortMarkStyle::ArrowFor(Qt::SortOrder order) {
    return order == Qt::AscendingOrder ? QStyleOptionHeader::SortUp : QStyleOptionHeader::SortDown;
}

void SortMarkStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const {
    const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
    if (element != PE_IndicatorHeaderArrow || !header ||
        header->sortIndicator == QStyleOptionHeader::None) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // QHeaderView passes SortDown for ascending, SortUp for descending.
    QStyleOptionHeader shown(*header);
    // Ascending arrives as SortDown and leaves as SortUp, descending the other way round. The
    // change is made on a copy because option is const.
    shown.sortIndicator =
        ArrowFor(header->sortIndicator == QStyleOptionHeader::SortDown ? Qt::AscendingOrder
                                                                       : Qt::DescendingOrder);
    QProxyStyle::drawPrimitive(element, &shown, painter, widget);
}

void GridLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // The base class paints first, so that its background does not cover the lines.
    QStyledItemDelegate::paint(painter, option, index);
    painter->save();
    painter->setPen(option.palette.color(QPalette::Midlight));
    const QRect& r = option.rect;
    // Only the right and bottom edges are drawn; neighbouring cells then share one line instead of
    // showing two.
    painter->drawLine(r.topRight(), r.bottomRight());
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->restore();
}

ResultView::ResultView(QWidget* parent) : QTreeView(parent) {
    // setItemDelegate does not take ownership, so the view is passed as parent.
    setItemDelegate(new GridLineDelegate(this));
    auto* style = new SortMarkStyle();
    style->setParent(header());  // setStyle does not take it
    header()->setStyle(style);
}

void ResultView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeView::mouseDoubleClickEvent(event);
    // Calling an empty std::function would throw, so the callback may stay unset.
    if (DoubleClicked) DoubleClicked();
}

}  // namespace app
