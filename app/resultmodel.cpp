/*
 * Presents the rows of a test run to a view. data takes cell texts, the score's tool tip and the
 * mark colour from the same row, while SetRows, Sort and RemoveUnscored change m_rows between
 * beginResetModel and endResetModel, which makes indexes held by a view invalid. Marks are kept
 * apart in m_marked, by article number, so they follow their articles through a sort.
 */
#include "app/resultmodel.h"

#include <QColor>
#include <algorithm>
#include <array>
#include <string_view>

#include "app/core/testrun.h"
#include "app/rulefigures.h"
#include "app/scorelinesview.h"
#include "decode/codepage.h"

namespace app {
namespace {

// In the order of the model's columns. Too few captions would still compile and leave the last
// ones empty.
constexpr std::array<std::string_view, ResultModel::kColumnCount> kCaptions{
    "Subject", "From",  "Date", "Message-Id", "References",
    "Bytes",   "Lines", "XRef", "XPost",      "Score"};

// A cell shows at most this many characters: no column is wider, and laying out a header
// line of a megabyte for every paint would stall the window.
constexpr std::size_t kMaxShownChars = 2000;

// A row without rowData does not count as unscored, so RemoveUnscored keeps it.
bool IsUnscored(const appcore::ResultRow& row) {
    return row.rowData && row.rowData->starts_with('0');
}

}  // namespace

ResultModel::ResultModel(QObject* parent) : QAbstractTableModel(parent) {}

int ResultModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ResultModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

// kScoreColumn counts from 1 and model columns from 0, hence the - 1 for the tool tip.
QVariant ResultModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const appcore::ResultRow& row = m_rows[static_cast<std::size_t>(index.row())];
    // Why an article scored, without opening it: the lines that hit, on its score.
    if (role == Qt::ToolTipRole && index.column() == appcore::kScoreColumn - 1 && row.rowData)
        return MatchedLinesToolTip(appcore::ScoreLinesOf(*row.rowData));
    // The check for an empty set comes first because IsMarked parses the row's article number, and
    // this runs for each painted cell.
    if (role == Qt::BackgroundRole && !m_marked.empty() && IsMarked(index.row()))
        return QColor(0xFF, 0xE8, 0xB0);
    if (role != Qt::DisplayRole) return {};
    // A row without sub-items shows its first column and leaves the others blank.
    if (index.column() > 0 && !row.hasSubItems) return QString();
    const std::string& cell = row.cells[static_cast<std::size_t>(index.column())];
    return codepage::ToQString(
        std::string_view(cell).substr(0, codepage::CharacterBoundary(cell, kMaxShownChars)));
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kColumnCount)
        return {};
    return codepage::ToQString(kCaptions[static_cast<std::size_t>(section)]);
}

Qt::ItemFlags ResultModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void ResultModel::SetRows(std::vector<appcore::ResultRow> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void ResultModel::Sort(int sortCode, bool numericScoreSort) {
    beginResetModel();
    appcore::SortRows(m_rows, sortCode, numericScoreSort);
    endResetModel();
}

std::size_t ResultModel::RemoveUnscored() {
    // With nothing to remove there is no reset, so the view keeps its selection.
    if (std::none_of(m_rows.begin(), m_rows.end(), IsUnscored)) return 0;
    beginResetModel();
    std::size_t removed = std::erase_if(m_rows, IsUnscored);
    endResetModel();
    return removed;
}

void ResultModel::SetMarked(std::unordered_set<std::int32_t> articles) {
    m_marked = std::move(articles);
    // An empty model has no valid corner indexes to report. Only the background role is named, as
    // the texts stay the same.
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, kColumnCount - 1),
                         {Qt::BackgroundRole});
}

// A row whose rowData is absent or holds no readable article number counts as unmarked.
bool ResultModel::IsMarked(int row) const {
    const std::optional<std::string>& data = m_rows[static_cast<std::size_t>(row)].rowData;
    if (!data) return false;
    const std::optional<std::int32_t> number = ArticleNumberOf(*data);
    return number && m_marked.count(*number);
}

}  // namespace app
