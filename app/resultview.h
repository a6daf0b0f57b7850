#pragma once
// The result list's view: a report view with grid lines that tells the window about double
// clicks after it has moved the selection to the clicked row.

#include <QProxyStyle>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <functional>

namespace app {

// Draws cells with thin grid lines, as a report view with grid lines shows them.
class GridLineDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// The header's sort mark drawn as most programs draw it: the arrow points up for A to Z
// (ascending) and down for Z to A; Qt's styles draw the opposite of Qt's own sort order.
class SortMarkStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;

    // The arrow shown for a sort order.
    static QStyleOptionHeader::SortIndicator ArrowFor(Qt::SortOrder order);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
};

class ResultView : public QTreeView {
  public:
    explicit ResultView(QWidget* parent = nullptr);

    // Called for every double click on the rows' area, whether or not a row was hit.
    std::function<void()> DoubleClicked;

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

}  // namespace app
