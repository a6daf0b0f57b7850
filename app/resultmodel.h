#pragma once
// The result list's rows: a table model over the rows of the last test run. Every change
// replaces the rows as a whole, so the view repaints once.

#include <QAbstractTableModel>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "app/core/resultorder.h"

namespace app {

class ResultModel : public QAbstractTableModel {
  public:
    static constexpr int kColumnCount = 10;

    explicit ResultModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const std::vector<appcore::ResultRow>& Rows() const { return m_rows; }
    const appcore::ResultRow& Row(int row) const {
        return m_rows.at(static_cast<std::size_t>(row));
    }

    // Replaces all rows.
    void SetRows(std::vector<appcore::ResultRow> rows);
    // Orders the rows by the sort code (SortRows).
    void Sort(int sortCode, bool numericScoreSort);
    // Removes the rows whose RowData begins with "0" (no score line matched); the others keep
    // their order. Returns the number removed.
    std::size_t RemoveUnscored();
    // Marks the rows of these articles (a re-test changed them) until the next call.
    void SetMarked(std::unordered_set<std::int32_t> articles);
    bool IsMarked(int row) const;

  private:
    std::vector<appcore::ResultRow> m_rows;
    std::unordered_set<std::int32_t> m_marked;
};

}  // namespace app
