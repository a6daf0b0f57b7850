/*
 * Turns the arrangement of a header's columns into two comma-separated texts and back, and hides
 * or shows columns from a context menu. Apply reads both texts through ReadColumnList; OrderText
 * and HiddenText build them again from the header, which itself holds order and visibility.
 * m_widths adds the width a column had when SetHidden hid it. Apply and the menu both go through
 * SetHidden, so its guard for the last shown column covers both.
 */
#include "app/listcolumns.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <optional>

#include "news/asciitext.h"
#include "news/wholenumber.h"

namespace app {

// One bad entry discards the whole list. With count 4, "3, 0,1" gives {3, 0, 1}, while "3,3" and
// "4" give an empty list, which callers cannot tell from an empty text.
std::vector<int> ReadColumnList(std::string_view text, int count) {
    std::vector<int> columns;
    std::set<int> seen;
    std::size_t start = 0;
    text = asciitext::Trim(text);
    if (text.empty()) return columns;
    // With <= a comma at the very end still yields an empty last entry for the parser: for "1,"
    // start becomes 2, the size. After the last entry start is size + 1 and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        const std::optional<std::int32_t> value =
            news::ParseDecimalNumber(asciitext::Trim(text.substr(start, end - start)));
        if (!value || *value < 0 || *value >= count || !seen.insert(*value).second) return {};
        columns.push_back(*value);
        start = end + 1;
    }
    return columns;
}

std::string ColumnListText(const std::vector<int>& columns) {
    std::string text;
    for (const int column : columns) {
        if (!text.empty()) text += ',';
        text += std::to_string(column);
    }
    return text;
}

// The header is the QObject parent and deletes this object. It must already have its columns,
// since m_widths gets its size here; -1 means no width kept yet.
ListColumns::ListColumns(QHeaderView& header)
    : QObject(&header), m_header(header), m_widths(static_cast<std::size_t>(header.count()), -1) {
    m_header.setSectionsMovable(true);
    m_header.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&m_header, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ShowMenu(pos); });
}

void ListColumns::Apply(std::string_view order, std::string_view hidden) {
    const int count = m_header.count();
    const std::vector<int> columns = ReadColumnList(order, count);
    if (static_cast<int>(columns.size()) == count) {
        // Fills the places from the left, so later moves take sections from the right and leave
        // finished places alone. visualIndex is asked anew each time because a move shifts the
        // others.
        for (int visual = 0; visual < count; ++visual)
            m_header.moveSection(m_header.visualIndex(columns[static_cast<std::size_t>(visual)]),
                                 visual);
    }
    const std::vector<int> hide = ReadColumnList(hidden, count);
    if (static_cast<int>(hide.size()) >= count) return;
    for (const int column : hide) SetHidden(column, true);
}

std::string ListColumns::OrderText() const {
    std::vector<int> columns;
    for (int visual = 0; visual < m_header.count(); ++visual)
        columns.push_back(m_header.logicalIndex(visual));
    return ColumnListText(columns);
}

std::string ListColumns::HiddenText() const {
    std::vector<int> columns;
    for (int column = 0; column < m_header.count(); ++column)
        if (m_header.isSectionHidden(column)) columns.push_back(column);
    return ColumnListText(columns);
}

int ListColumns::Width(int column) const {
    if (m_header.isSectionHidden(column) && m_widths[static_cast<std::size_t>(column)] >= 0)
        return m_widths[static_cast<std::size_t>(column)];
    return m_header.sectionSize(column);
}

void ListColumns::SetHidden(int column, bool hidden) {
    // A repeated hide ends here; otherwise it would overwrite the kept width with the 0 of a
    // hidden section.
    if (column < 0 || column >= m_header.count() || m_header.isSectionHidden(column) == hidden)
        return;
    if (hidden) {
        // The last shown column stays.
        if (m_header.hiddenSectionCount() + 1 >= m_header.count()) return;
        m_widths[static_cast<std::size_t>(column)] = m_header.sectionSize(column);
        m_header.hideSection(column);
    } else {
        m_header.showSection(column);
        if (m_widths[static_cast<std::size_t>(column)] >= 0)
            m_header.resizeSection(column, m_widths[static_cast<std::size_t>(column)]);
    }
}

void ListColumns::ShowMenu(const QPoint& pos) {
    QMenu menu;
    for (int visual = 0; visual < m_header.count(); ++visual) {
        // The action captures the logical number, which stays the same when columns are moved.
        const int column = m_header.logicalIndex(visual);
        QAction* action = menu.addAction(
            m_header.model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
        action->setCheckable(true);
        action->setChecked(!m_header.isSectionHidden(column));
        // Connected after setChecked, so that setting the initial tick does not call SetHidden.
        connect(action, &QAction::toggled, this,
                [this, column](bool shown) { SetHidden(column, !shown); });
    }
    menu.exec(m_header.mapToGlobal(pos));
}

}  // namespace app
