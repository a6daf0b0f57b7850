#pragma once
// Draws the cells of a list with thin grid lines, as a report view with grid lines shows them.

#include <QStyledItemDelegate>

class GridLineDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
