#include "app/core/resultorder.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numeric>

#include "app/core/articledate.h"
#include "app/core/settings.h"
#include "decode/codepage.h"
#include "decode/uDecode.h"

namespace {

enum class KeyKind { None, Subject, DecodedUpper, DateKey, Upper, Numeric };

bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
    return text;
}

std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return upper;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

int ColumnOf(int sortCode) {
    const std::int64_t column = std::llabs(static_cast<std::int64_t>(sortCode));
    return column > 10 ? 0 : static_cast<int>(column);
}

KeyKind KindOf(int column) {
    switch (column) {
        case 1:
            return KeyKind::Subject;
        case 2:
            return KeyKind::DecodedUpper;
        case 3:
            return KeyKind::DateKey;
        case 4:
        case 5:
        case 8:
            return KeyKind::Upper;
        case 6:
        case 7:
        case 9:
        case 10:
            return KeyKind::Numeric;
        default:
            return KeyKind::None;
    }
}

// The caption for column 1, the cell of the column otherwise.
const std::string& CellOf(const ResultRow& row, int column) {
    return row.cells[column - 1];
}

std::string TextKey(std::string_view text, KeyKind kind, double localNow) {
    switch (kind) {
        case KeyKind::Subject:
            return SubjectSortKey(DecodeHeader(text));
        case KeyKind::DecodedUpper:
            return UpperAscii(DecodeHeader(text));
        case KeyKind::DateKey:
            return ParseArticleDate(text, localNow).key;
        case KeyKind::Upper:
            return UpperAscii(text);
        case KeyKind::Numeric:
        case KeyKind::None:
            break;
    }
    return std::string(text);
}

// Numeric cells hold integers written by the test run; anything else counts as 0.
std::int64_t NumberOf(std::string_view text) {
    return ParseWholeNumber(Trim(text)).value_or(0);
}

// The comparison of two numeric cells: their keys "1"/"2" order like the values; with the
// zero rule a 0 becomes "0", and in ascending order "3", so it ends up last either way.
int CompareNumbers(std::int64_t a, std::int64_t b, bool zeroRule, bool ascending) {
    if (zeroRule && (a == 0 || b == 0)) {
        if (a == b) return 0;
        const int zeroFirst = a == 0 ? -1 : 1;
        return ascending ? -zeroFirst : zeroFirst;
    }
    return a < b ? -1 : (a > b ? 1 : 0);
}

QCollator MakeCollator() {
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseSensitive);
    return collator;
}

int Sign(int value) {
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

}  // namespace

std::string SubjectSortKey(std::string_view subject) {
    const std::string upper = UpperAscii(subject);
    std::string_view rest = upper;
    bool removed = false;
    for (;;) {
        std::size_t length = 0;
        if (StartsWith(rest, "RE:")) {
            length = 3;
        } else if (StartsWith(rest, "AW:")) {
            length = 3;
        } else if (StartsWith(rest, "ANTWORT:")) {
            length = 8;
        } else {
            break;
        }
        // Trimming the rest also drops the blank appended after the previous prefix.
        rest = Trim(rest.substr(length));
        removed = true;
    }
    std::string key(rest);
    if (removed) key.push_back(' ');
    return key;
}

int CompareRows(const ResultRow& row1, const ResultRow& row2, int sortCode, bool numericScoreSort) {
    const int column = ColumnOf(sortCode);
    const KeyKind kind = KindOf(column);
    int result = 0;
    if (kind == KeyKind::Numeric) {
        const bool zeroRule = column == kScoreColumn && !numericScoreSort;
        result = CompareNumbers(NumberOf(CellOf(row1, column)), NumberOf(CellOf(row2, column)),
                                zeroRule, sortCode > 0);
    } else if (kind != KeyKind::None) {
        thread_local const QCollator collator = MakeCollator();
        const double now = kind == KeyKind::DateKey ? LocalNow() : 0;
        const std::string key1 = TextKey(CellOf(row1, column), kind, now);
        const std::string key2 = TextKey(CellOf(row2, column), kind, now);
        result = Sign(collator.compare(codepage::ToQString(key1), codepage::ToQString(key2)));
    }
    return sortCode < 0 ? -result : result;
}

namespace {

// Sorts rows by the order of indices.
void Permute(std::vector<ResultRow>& rows, const std::vector<std::size_t>& order) {
    std::vector<ResultRow> sorted;
    sorted.reserve(rows.size());
    for (std::size_t index : order) sorted.push_back(std::move(rows[index]));
    rows = std::move(sorted);
}

std::vector<std::size_t> NumericOrder(const std::vector<ResultRow>& rows, int column, bool zeroRule,
                                      bool ascending) {
    std::vector<std::int64_t> values(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) values[i] = NumberOf(CellOf(rows[i], column));
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    const int direction = ascending ? 1 : -1;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return direction * CompareNumbers(values[a], values[b], zeroRule, ascending) < 0;
    });
    return order;
}

// A collation key: ICU's sort key orders like QCollator::compare, except that compare puts an
// empty text before a text of only ignorable characters, whose sort keys are equal.
struct CollationKey {
    QCollatorSortKey sortKey;
    bool empty;
};

int CompareKeys(const CollationKey& a, const CollationKey& b) {
    const int result = a.sortKey.compare(b.sortKey);
    if (result != 0) return Sign(result);
    return static_cast<int>(!a.empty) - static_cast<int>(!b.empty);
}

std::vector<std::size_t> TextOrder(const std::vector<ResultRow>& rows, int column, KeyKind kind,
                                   bool ascending) {
    const QCollator collator = MakeCollator();
    const double now = kind == KeyKind::DateKey ? LocalNow() : 0;
    std::vector<CollationKey> keys;
    keys.reserve(rows.size());
    for (const ResultRow& row : rows) {
        const QString text = codepage::ToQString(TextKey(CellOf(row, column), kind, now));
        keys.push_back({collator.sortKey(text), text.isEmpty()});
    }
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    const int direction = ascending ? 1 : -1;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return direction * CompareKeys(keys[a], keys[b]) < 0;
    });
    return order;
}

}  // namespace

void SortRows(std::vector<ResultRow>& rows, int sortCode, bool numericScoreSort) {
    const int column = ColumnOf(sortCode);
    const KeyKind kind = KindOf(column);
    if (kind == KeyKind::None || rows.size() < 2) return;
    const bool ascending = sortCode > 0;
    if (kind == KeyKind::Numeric) {
        const bool zeroRule = column == kScoreColumn && !numericScoreSort;
        Permute(rows, NumericOrder(rows, column, zeroRule, ascending));
    } else {
        Permute(rows, TextOrder(rows, column, kind, ascending));
    }
}
