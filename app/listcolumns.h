#pragma once
// The result list's columns as the user arranges them: moved by dragging their headers and
// hidden or shown through the header's menu. The sort code and the "SpalteN" widths keep
// speaking of logical columns; the order and the hidden columns are stored on their own
// ("Nachrichten"/"Spaltenfolge", "Nachrichten"/"Ausgeblendet": logical numbers, comma-separated).

#include <QObject>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QHeaderView;

namespace app {

// The numbers of a text such as "3, 0,1"; empty for a text that is not a list of numbers from
// 0 to count - 1, each at most once.
std::vector<int> ReadColumnList(std::string_view text, int count);
std::string ColumnListText(const std::vector<int>& columns);

class ListColumns : public QObject {
  public:
    explicit ListColumns(QHeaderView& header);

    // The stored order (a full list of the logical columns, else the order stays) and hidden
    // columns (never all of them).
    void Apply(std::string_view order, std::string_view hidden);
    // The logical columns in the order shown, and those hidden.
    std::string OrderText() const;
    std::string HiddenText() const;
    // A column's width, also of a hidden one (the width it had when hidden).
    int Width(int column) const;
    void SetHidden(int column, bool hidden);

  private:
    void ShowMenu(const QPoint& pos);

    QHeaderView& m_header;
    std::vector<int> m_widths;  // of the hidden columns, when hidden
};

}  // namespace app
