/*
 * Checks how result rows are sorted, from the key of a single subject up to whole lists. Small
 * tables first fix the expected results by hand: the subject key, the order per column and
 * direction, ties, and codes that name no column. The last test then takes CompareRows as the
 * yardstick and requires SortRows to agree with it on random rows under several locales. Rows are
 * built with their input position in rowData, so a test can compare either the sorted texts or,
 * where equal keys matter, exactly which row went where.
 */
#include "app/core/resultorder.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QString>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// The key is compared byte for byte, including a trailing blank that marks a removed prefix.
struct SubjectCase {
    const char* subject;
    const char* key;
};

// However many prefixes go, one blank is appended, so "Foo" gives "FOO" and "Antwort: Re: Foo"
// gives "FOO "; a reply thus sorts right behind its plain subject. Removal stops at the first text
// that is no reply prefix: "Fw:" or a leading blank keeps a later "Re:" in the key. Blanks and
// control characters around the rest go once a prefix was removed, and the byte E4 stays as it is
// because only ASCII letters are upper-cased.
TEST(SubjectSortKey, RemovesEveryReplyPrefix) {
    const SubjectCase cases[] = {
        {"Foo", "FOO"},
        {"Re: Foo", "FOO "},
        {"AW:foo", "FOO "},
        {"Antwort: Re: Foo", "FOO "},
        {"re:RE:  aw: x  ", "X "},
        {"Re:", " "},
        {"Reply", "REPLY"},
        {"Fw: Re: x", "FW: RE: X"},
        {" Re: x", " RE: X"},
        {"re:\xE4x", "\xE4X "},
        {"Re: \t\x01 x \x02", "X "},
        {"", ""},
    };
    for (const SubjectCase& c : cases) EXPECT_EQ(SubjectSortKey(c.subject), c.key) << c.subject;
}

// No time is measured, only the key is checked. Copying the rest of the text for each of the
// 200000 prefixes would move about 80 GB in total, so such an approach would show as a very long
// run.
TEST(SubjectSortKey, LongPrefixChainsStayLinear) {
    std::string subject;
    for (int i = 0; i < 200000; ++i) subject += "Re: ";
    subject += "x";
    EXPECT_EQ(SubjectSortKey(subject), "X ");
}

// Rows with one column filled; the other cells hold the row's input position.
std::vector<appcore::ResultRow> RowsWith(int column, const std::vector<std::string>& values) {
    std::vector<appcore::ResultRow> rows;
    for (std::size_t i = 0; i < values.size(); ++i) {
        appcore::ResultRow row;
        // Columns count from 1 and cells from 0, so column must be at least 1.
        row.cells[column - 1] = values[i];
        // The position is kept outside the cells, so that Positions can tell rows with equal texts
        // apart after a sort.
        row.rowData = std::to_string(i);
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> Column(const std::vector<appcore::ResultRow>& rows, int column) {
    std::vector<std::string> values;
    for (const appcore::ResultRow& row : rows) values.push_back(row.cells[column - 1]);
    return values;
}

std::vector<std::string> Positions(const std::vector<appcore::ResultRow>& rows) {
    std::vector<std::string> values;
    for (const appcore::ResultRow& row : rows) values.push_back(row.rowData.value_or("-"));
    return values;
}

// The size of sortCode is the column and its sign the direction: -10 is column 10 descending. The
// expected texts are cells as shown, not keys.
struct OrderCase {
    const char* name;
    int sortCode;
    bool numericScoreSort;
    std::vector<std::string> input;
    std::vector<std::string> expected;
};

class RowOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(RowOrder, SortsLikeTheListShows) {
    const OrderCase& c = GetParam();
    const int column = std::abs(c.sortCode);
    std::vector<appcore::ResultRow> rows = RowsWith(column, c.input);
    appcore::SortRows(rows, c.sortCode, c.numericScoreSort);
    EXPECT_EQ(Column(rows, column), c.expected);
}

// With numericScoreSort off, zero scores go last in both directions; with it on, they take their
// numeric place. Subjects compare as "FOO", "FOO ", "FOO BAR", and the three replies with equal
// keys stay in input order. An unreadable date counts as the latest, hence last ascending and
// first descending. 10:00 +0200 is 08:00 UTC and so precedes 09:00 +0000. Encoded words are
// decoded for the key alone: "Re: Apfel" sorts before "Birne" while the cell keeps its raw text.
INSTANTIATE_TEST_SUITE_P(
    Table, RowOrder,
    testing::Values(OrderCase{"ScoreZeroRuleAscending",
                              10,
                              false,
                              {"50", "0", "-5", "3", "0"},
                              {"-5", "3", "50", "0", "0"}},
                    OrderCase{"ScoreZeroRuleDescending",
                              -10,
                              false,
                              {"50", "0", "-5", "3", "0"},
                              {"50", "3", "-5", "0", "0"}},
                    OrderCase{"ScoreNumericAscending",
                              10,
                              true,
                              {"50", "0", "-5", "3", "0"},
                              {"-5", "0", "0", "3", "50"}},
                    OrderCase{"ScoreNumericDescending",
                              -10,
                              true,
                              {"50", "0", "-5", "3", "0"},
                              {"50", "3", "0", "0", "-5"}},
                    OrderCase{"BytesByValue", 6, false, {"10", "9", "100"}, {"9", "10", "100"}},
                    OrderCase{"LinesByValue", 7, false, {"10", "9", "-1"}, {"-1", "9", "10"}},
                    OrderCase{"XPostDescending", -9, false, {"1", "3", "2"}, {"3", "2", "1"}},
                    OrderCase{"SubjectAscending",
                              1,
                              false,
                              {"Foo bar", "AW: Foo", "Re: Foo", "Foo", "Antwort: foo"},
                              {"Foo", "AW: Foo", "Re: Foo", "Antwort: foo", "Foo bar"}},
                    OrderCase{
                        "DateAscendingUnreadableLast",
                        3,
                        false,
                        {"garbage", "Mon, 15 Mar 2004 14:30:00 +0100", "1 Jan 2001", "2 Jan 2001"},
                        {"1 Jan 2001", "2 Jan 2001", "Mon, 15 Mar 2004 14:30:00 +0100", "garbage"}},
                    OrderCase{"DateDescendingUnreadableFirst",
                              -3,
                              false,
                              {"1 Jan 2001", "garbage", "2 Jan 2001"},
                              {"garbage", "2 Jan 2001", "1 Jan 2001"}},
                    OrderCase{"DateByTimeNotText",
                              3,
                              false,
                              {"1 Jan 2001 09:00 +0000", "1 Jan 2001 10:00 +0200"},
                              {"1 Jan 2001 10:00 +0200", "1 Jan 2001 09:00 +0000"}},
                    OrderCase{"SubjectDecodedEvenInRawList",
                              1,
                              false,
                              {"Zebra", "=?ISO-8859-1?Q?Re=3A_Apfel?=", "Birne"},
                              {"=?ISO-8859-1?Q?Re=3A_Apfel?=", "Birne", "Zebra"}},
                    OrderCase{"FromDecodedAndUpperCased",
                              2,
                              false,
                              {"zora", "=?UTF-8?Q?Anna?=", "Bob"},
                              {"=?UTF-8?Q?Anna?=", "Bob", "zora"}},
                    OrderCase{"MessageIdIgnoresAsciiCase",
                              4,
                              false,
                              {"<b@x>", "<A@x>", "<a@x>"},
                              {"<A@x>", "<a@x>", "<b@x>"}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST(RowOrder, NoSortColumnKeepsTheOrder) {
    // The smallest int has no positive counterpart, so its column cannot be found by plain
    // negation. It is written as a difference because 2147483648 does not fit an int, and the list
    // needs one common type.
    for (int code : {0, 11, -11, 2147483647, -2147483647 - 1}) {
        std::vector<appcore::ResultRow> rows = RowsWith(1, {"b", "a", "c"});
        appcore::SortRows(rows, code, false);
        EXPECT_EQ(Positions(rows), (std::vector<std::string>{"0", "1", "2"})) << code;
        EXPECT_EQ(CompareRows(rows[0], rows[1], code, false), 0);
    }
}

// Descending puts the key "FOO " before "FOO", yet the tied rows 0, 2, 3 keep their order. Sorting
// ascending and reversing the result would give 3, 2, 0, 1 instead.
TEST(RowOrder, EqualKeysKeepInputOrder) {
    std::vector<appcore::ResultRow> rows =
        RowsWith(1, {"Re: Foo", "Foo", "AW: foo", "Antwort: FOO"});
    appcore::SortRows(rows, -1, false);
    EXPECT_EQ(Positions(rows), (std::vector<std::string>{"0", "2", "3", "1"}));
}

TEST(CompareRows, GivesMinusOneZeroOne) {
    std::vector<appcore::ResultRow> rows = RowsWith(2, {"alpha", "beta", "ALPHA"});
    EXPECT_EQ(CompareRows(rows[0], rows[1], 2, false), -1);
    EXPECT_EQ(CompareRows(rows[1], rows[0], 2, false), 1);
    EXPECT_EQ(CompareRows(rows[0], rows[2], 2, false), 0);
    EXPECT_EQ(CompareRows(rows[0], rows[1], -2, false), 1);
}

// The error row has text in its first cell only, so its column 6 is empty and counts as 0, like
// "x". The two tie and stay in input order between -3 and 5.
TEST(CompareRows, NonNumbersCountAsZeroAndErrorRowDoesNotFault) {
    appcore::ResultRow error;
    error.cells[0] = "Fehler!";
    error.hasSubItems = false;
    std::vector<appcore::ResultRow> rows = RowsWith(6, {"5", "x", "-3"});
    rows.push_back(error);
    // These sorts only have to return; each starts from a fresh copy, so the final check sees the
    // original order.
    for (int code = -10; code <= 10; ++code) {
        std::vector<appcore::ResultRow> copy = rows;
        appcore::SortRows(copy, code, code % 2 == 0);
    }
    appcore::SortRows(rows, 6, false);
    EXPECT_EQ(Column(rows, 6), (std::vector<std::string>{"-3", "x", "", "5"}));
}

// Random cells from pieces that stress the comparison: letter case, reply prefixes, blanks,
// control characters, 8-bit letters, empty texts, dates and numbers.
std::string RandomCell(std::mt19937& random, int column) {
    static const char* const kPieces[] = {"a",  "A",    "b",    "Re: ", "aw:", " ",
                                          "\t", "\x01", "\xE4", "\xC4", "z",   "0",
                                          "9",  "-",    "",     "\xFF", "."};
    // The last entry is 00:01 UTC on 1 January, a day earlier than its text says.
    static const char* const kDates[] = {"Mon, 15 Mar 2004 14:30:00 +0100",
                                         "1 Jan 2001",
                                         "15 Mar 99",
                                         "garbage",
                                         "",
                                         "31 Dec 9999 23:59:59",
                                         "1 Jan 1 00:00",
                                         "2 Jan 2001 00:00 +2359"};
    // Both ends of the int range are included, where comparing by subtraction would overflow.
    static const char* const kNumbers[] = {"0",           "1",          "-1",  "5", "10", "9",
                                           "-2147483648", "2147483647", " 3 ", "x", ""};
    if (column == 3) return kDates[random() % std::size(kDates)];
    if (column == 6 || column == 7 || column == 9 || column == 10) {
        return kNumbers[random() % std::size(kNumbers)];
    }
    std::string cell;
    const int length = static_cast<int>(random() % 5);
    for (int i = 0; i < length; ++i) cell += kPieces[random() % std::size(kPieces)];
    return cell;
}

// Same order as a stable sort with CompareRows, in locales with contractions (Danish "aa",
// Czech "ch"), backward accents (Canadian French), a dotless i (Turkish) and none (C).
TEST(SortRows, SameOrderAsStableSortWithCompareRows) {
    // The fixed seed and the plain remainders in RandomCell give the same cells on every run;
    // library distributions may differ between implementations.
    std::mt19937 random(12345);
    std::vector<appcore::ResultRow> rows(400);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (int column = 1; column <= 10; ++column) {
            rows[i].cells[column - 1] = RandomCell(random, column);
        }
        rows[i].rowData = std::to_string(i);
    }
    // Neither sort function takes a locale, so the test switches Qt's default one and must put it
    // back for later tests.
    const QLocale saved;
    for (const char* name : {"C", "de_DE", "da_DK", "cs_CZ", "fr_CA", "tr_TR", "ja_JP"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        for (int code = -10; code <= 10; ++code) {
            for (bool numeric : {false, true}) {
                std::vector<appcore::ResultRow> expected = rows;
                std::stable_sort(expected.begin(), expected.end(),
                                 [&](const appcore::ResultRow& a, const appcore::ResultRow& b) {
                                     return CompareRows(a, b, code, numeric) < 0;
                                 });
                std::vector<appcore::ResultRow> actual = rows;
                appcore::SortRows(actual, code, numeric);
                // Positions reveal swapped ties that equal texts would hide, and with eleven
                // number texts for 400 rows ties are frequent.
                EXPECT_EQ(Positions(actual), Positions(expected))
                    << name << " sort code " << code << " numeric " << numeric;
            }
        }
    }
    QLocale::setDefault(saved);
}

}  // namespace
