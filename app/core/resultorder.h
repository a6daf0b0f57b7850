#pragma once
// Ordering of the result list: by any of the ten columns, either direction, with the text,
// numeric, date-key and subject-key comparisons and the score column's zero rule.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace appcore {

// One row of the result list.
struct ResultRow {
    // cells[0] is the caption (Subject); cells[1..9] From, Date, Message-Id, References,
    // Bytes, Lines, XRef, XPost, Score.
    std::array<std::string, 10> cells;
    bool hasSubItems = true;             // false for the "Fehler!" row
    std::optional<std::string> rowData;  // none for the "Fehler!" row
};

inline constexpr int kSubjectColumn = 1;
inline constexpr int kScoreColumn = 10;

}  // namespace appcore

// The Subject's key: upper-cased (a-z only), every leading "RE:", "AW:", "ANTWORT:" removed,
// each removal trimming the rest and appending one blank.
std::string SubjectSortKey(std::string_view subject);

// Negative when row 1 sorts before row 2 under the sort code (|code| = column 1 to 10, sign =
// direction), 0 when equal, positive after. Keys are computed anew on every call and compared
// with the user's locale collation, case-sensitive.
int CompareRows(const appcore::ResultRow& row1, const appcore::ResultRow& row2, int sortCode,
                bool numericScoreSort);

namespace appcore {

// SubjectSortKey into key (its buffer reused).
void SubjectSortKeyInto(std::string_view subject, std::string& key);

// Stable sort of the rows in the order CompareRows gives; each row's key is computed once.
// Sort code 0 or |code| > 10 keeps the order.
void SortRows(std::vector<ResultRow>& rows, int sortCode, bool numericScoreSort);

}  // namespace appcore
