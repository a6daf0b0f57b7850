#include "app/resultview.h"

#include <QPainter>

namespace app {

void GridLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    painter->save();
    painter->setPen(option.palette.color(QPalette::Midlight));
    const QRect& r = option.rect;
    painter->drawLine(r.topRight(), r.bottomRight());
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->restore();
}

ResultView::ResultView(QWidget* parent) : QTreeView(parent) {
    setItemDelegate(new GridLineDelegate(this));
}

void ResultView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeView::mouseDoubleClickEvent(event);
    if (DoubleClicked) DoubleClicked();
}

}  // namespace app
