#include "app/core/resultorder.h"

#include <QCollator>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <numeric>

#include "app/core/collationrank.h"
#include "decode/codepage.h"
#include "decode/uDecode.h"
#include "news/articledate.h"
#include "news/asciitext.h"
#include "news/wholenumber.h"

namespace appcore {
namespace {

using asciitext::Trim;
using asciitext::UpperInto;

enum class KeyKind { None, Subject, DecodedUpper, DateKey, Upper, Numeric };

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

// DecodeHeader, skipped for a text that it returns unchanged.
std::string_view Decoded(std::string_view text, std::string& buffer) {
    if (!HeaderNeedsDecoding(text)) return text;
    buffer = DecodeHeader(text);
    return buffer;
}

// The key text of a cell; buffer is scratch space.
void TextKeyInto(std::string_view text, KeyKind kind, double localNow, std::string& key,
                 std::string& buffer) {
    switch (kind) {
        case KeyKind::Subject:
            SubjectSortKeyInto(Decoded(text, buffer), key);
            return;
        case KeyKind::DecodedUpper:
            UpperInto(Decoded(text, buffer), key);
            return;
        case KeyKind::DateKey:
            news::ArticleDateKeyInto(text, localNow, key);
            return;
        case KeyKind::Upper:
            UpperInto(text, key);
            return;
        case KeyKind::Numeric:
        case KeyKind::None:
            break;
    }
    key.assign(text);
}

// Numeric cells hold integers written by the test run; anything else counts as 0.
std::int64_t NumberOf(std::string_view text) {
    return news::ParseWholeNumber(Trim(text)).value_or(0);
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
}  // namespace appcore

std::string SubjectSortKey(std::string_view subject) {
    std::string key;
    appcore::SubjectSortKeyInto(subject, key);
    return key;
}

namespace appcore {

void SubjectSortKeyInto(std::string_view subject, std::string& key) {
    UpperInto(subject, key);
    std::string_view rest = key;
    bool removed = false;
    for (;;) {
        std::size_t length = 0;
        if (rest.starts_with("RE:")) {
            length = 3;
        } else if (rest.starts_with("AW:")) {
            length = 3;
        } else if (rest.starts_with("ANTWORT:")) {
            length = 8;
        } else {
            break;
        }
        // Trimming the rest also drops the blank appended after the previous prefix.
        rest = Trim(rest.substr(length));
        removed = true;
    }
    const auto begin = static_cast<std::size_t>(rest.data() - key.data());
    key.resize(begin + rest.size());
    key.erase(0, begin);
    if (removed) key.push_back(' ');
}

}  // namespace appcore

int CompareRows(const appcore::ResultRow& row1, const appcore::ResultRow& row2, int sortCode,
                bool numericScoreSort) {
    // Its helpers are those of the sort, in appcore.
    using namespace appcore;
    const int column = ColumnOf(sortCode);
    const KeyKind kind = KindOf(column);
    int result = 0;
    if (kind == KeyKind::Numeric) {
        const bool zeroRule = column == kScoreColumn && !numericScoreSort;
        result = CompareNumbers(NumberOf(CellOf(row1, column)), NumberOf(CellOf(row2, column)),
                                zeroRule, sortCode > 0);
    } else if (kind != KeyKind::None) {
        // One collator per thread, made again when the default locale changes.
        thread_local QCollator collator = MakeCollator();
        if (collator.locale() != QLocale()) collator = MakeCollator();
        const double now = kind == KeyKind::DateKey ? news::LocalNow() : 0;
        std::string key1;
        std::string key2;
        std::string buffer;
        TextKeyInto(CellOf(row1, column), kind, now, key1, buffer);
        TextKeyInto(CellOf(row2, column), kind, now, key2, buffer);
        result = Sign(collator.compare(codepage::ToQString(key1), codepage::ToQString(key2)));
    }
    return sortCode < 0 ? -result : result;
}

namespace appcore {

namespace {

// Puts the rows into the order of indices, in place: each cycle of the permutation is
// followed once, so every row moves once.
void Permute(std::vector<ResultRow>& rows, std::vector<std::size_t> order) {
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start) continue;
        ResultRow held = std::move(rows[start]);
        std::size_t to = start;
        while (order[to] != start) {
            const std::size_t from = order[to];
            rows[to] = std::move(rows[from]);
            order[to] = to;
            to = from;
        }
        rows[to] = std::move(held);
        order[to] = to;
    }
}

// Row indices ordered stably by rank, ascending or descending (counting sort).
std::vector<std::size_t> OrderByRank(const std::vector<std::uint32_t>& ranks,
                                     std::uint32_t rankCount, bool ascending) {
    std::vector<std::size_t> start(rankCount + 1, 0);
    for (std::uint32_t rank : ranks) ++start[(ascending ? rank : rankCount - 1 - rank) + 1];
    for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    std::vector<std::size_t> order(ranks.size());
    for (std::size_t row = 0; row < ranks.size(); ++row) {
        const std::uint32_t rank = ascending ? ranks[row] : rankCount - 1 - ranks[row];
        order[start[rank]++] = row;
    }
    return order;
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

// Ids of the distinct cells of a column: equal cells get the same id, so that each key is
// made and ranked once. Open addressing over the cells themselves, which outlive the table.
class DistinctCells {
  public:
    explicit DistinctCells(std::size_t count) {
        std::size_t capacity = 16;
        while (capacity < count * 2) capacity *= 2;
        m_slots.assign(capacity, 0);
    }

    // The id of the cell; added is set when it is new.
    std::uint32_t IdOf(std::string_view cell, bool& added) {
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t slot = std::hash<std::string_view>{}(cell)&mask;;
             slot = (slot + 1) & mask) {
            if (m_slots[slot] == 0) {
                m_cells.push_back(cell);
                m_slots[slot] = static_cast<std::uint32_t>(m_cells.size());
                added = true;
                return m_slots[slot] - 1;
            }
            if (m_cells[m_slots[slot] - 1] == cell) {
                added = false;
                return m_slots[slot] - 1;
            }
        }
    }

  private:
    std::vector<std::uint32_t> m_slots;  // id + 1; 0 = free
    std::vector<std::string_view> m_cells;
};

std::vector<std::size_t> TextOrder(const std::vector<ResultRow>& rows, int column, KeyKind kind,
                                   bool ascending) {
    const double now = kind == KeyKind::DateKey ? news::LocalNow() : 0;
    DistinctCells cells(rows.size());
    std::vector<std::uint32_t> idOfRow(rows.size());
    // The key texts of the distinct cells, one after the other.
    std::string all;
    std::size_t cellBytes = 0;
    for (const ResultRow& row : rows) cellBytes += CellOf(row, column).size();
    all.reserve(cellBytes + rows.size());  // a subject key may have one blank more
    std::vector<std::size_t> start;
    start.reserve(rows.size() + 1);
    std::string key;
    std::string buffer;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const std::string& cell = CellOf(rows[row], column);
        bool added = false;
        idOfRow[row] = cells.IdOf(cell, added);
        if (!added) continue;
        TextKeyInto(cell, kind, now, key, buffer);
        start.push_back(all.size());
        all += key;
    }
    start.push_back(all.size());
    std::vector<std::string_view> texts(start.size() - 1);
    for (std::size_t i = 0; i + 1 < start.size(); ++i) {
        texts[i] = std::string_view(all).substr(start[i], start[i + 1] - start[i]);
    }
    std::uint32_t rankCount = 0;
    const std::vector<std::uint32_t> rankOfId = CollationRanks(MakeCollator(), texts, rankCount);
    for (std::uint32_t& id : idOfRow) id = rankOfId[id];
    return OrderByRank(idOfRow, rankCount, ascending);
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

}  // namespace appcore
