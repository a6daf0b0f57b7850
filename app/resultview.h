#pragma once
// The result list's view: a report view with grid lines that tells the window about double
// clicks after it has moved the selection to the clicked row.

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

class ResultView : public QTreeView {
  public:
    explicit ResultView(QWidget* parent = nullptr);

    // Called for every double click on the rows' area, whether or not a row was hit.
    std::function<void()> DoubleClicked;

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

}  // namespace app
