#include "viewer/core/articletext.h"

#include <gtest/gtest.h>

#include "decode/codepage.h"

#include <stdexcept>
#include <string>

namespace {

struct LocationCase {
    const char* rowText;
    const char* group;
    std::int32_t number;
};

class ParseRowLocationTest : public testing::TestWithParam<LocationCase> {};

TEST_P(ParseRowLocationTest, ReadsGroupAndNumber) {
    const LocationCase& c = GetParam();
    const viewercore::RowLocation location = viewercore::ParseRowLocation(c.rowText);
    EXPECT_EQ(location.group, c.group);
    EXPECT_EQ(location.articleNumber, c.number);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseRowLocationTest,
    testing::Values(LocationCase{"de.test:17\r\n\r\nScore: 0\r\n\r\n", "de.test", 17},
                    LocationCase{"de.test: 17\r\n\r\n", "de.test", 17},
                    LocationCase{"de.test:\t17 \x01\r\n\r\n", "de.test", 17},
                    LocationCase{"de.test:17", "de.test", 17},
                    // Only the first colon separates; the score lines below never count.
                    LocationCase{"a:12\r\n1: +5 Subject: \"x:y\"\r\n", "a", 12},
                    LocationCase{"de.test:-3\r\n", "de.test", -3}));

TEST(ParseRowLocation, RefusesBadNumbers) {
    for (const char* row : {"de.test:\r\n", "de.test:12x\r\n", "de.test:99999999999\r\n",
                            "de.test\r\n", "de.test:1 2\r\n", ""}) {
        EXPECT_THROW(viewercore::ParseRowLocation(row), std::runtime_error) << row;
    }
}

constexpr std::string_view kRow = "de.test:1\r\n\r\nScore: 0\r\n\r\n";

TEST(ComposeArticleText, CutsOnlyBeyondMaxMinusReserve) {
    const std::size_t maxLength = 10000;
    const std::string whole(maxLength - 1000, 'a');
    const viewercore::ShownText fits = viewercore::ComposeArticleText(kRow, whole, maxLength);
    EXPECT_FALSE(fits.cut);
    EXPECT_EQ(fits.text, std::string(kRow) + whole);

    // One character more: the notice goes first and the last line is emptied.
    const std::string longer =
        "H: 1\r\n\r\nline\r\n" + std::string(maxLength - 1000 - 14, 'b') + "c";
    const viewercore::ShownText cut = viewercore::ComposeArticleText(kRow, longer, maxLength);
    EXPECT_TRUE(cut.cut);
    EXPECT_EQ(cut.text,
              std::string(viewercore::kCutNotice) + std::string(kRow) + "H: 1\r\n\r\nline\r\n");
}

// The part headers' ranges follow the article to its place in the text, and what a cut
// leaves of them stays.
TEST(ComposeArticleText, MovesPartHeaderRangesWithTheArticle) {
    const std::string article = "H: 1\r\n\r\nP: 2\r\n\r\nx\r\nQ: 3\r\n\r\n" + std::string(20, 'y');
    const viewercore::TextRange ranges[] = {{8, 12}, {19, 23}};
    const viewercore::ShownText whole =
        viewercore::ComposeArticleText(kRow, article, 10000, ranges);
    ASSERT_EQ(whole.partHeaders.size(), 2u);
    EXPECT_EQ(whole.text.substr(whole.partHeaders[0].begin, 4), "P: 2");
    EXPECT_EQ(whole.text.substr(whole.partHeaders[1].begin, 4), "Q: 3");
    EXPECT_EQ(whole.partHeaders[1].end, whole.partHeaders[1].begin + 4);

    // Cut within the second header: the notice goes in front, the last line is emptied.
    const viewercore::ShownText cut =
        viewercore::ComposeArticleText(kRow, article, 1000 + 22, ranges);
    ASSERT_TRUE(cut.cut);
    ASSERT_EQ(cut.partHeaders.size(), 1u);
    EXPECT_EQ(cut.text.substr(cut.partHeaders[0].begin, 4), "P: 2");
    EXPECT_TRUE(viewercore::ComposeArticleText(kRow, "", 10000, ranges).partHeaders.empty());
}

TEST(ComposeArticleText, EmptyArticleAndRefusedGroup) {
    EXPECT_EQ(viewercore::ComposeArticleText(kRow, "", 10000).text,
              std::string(kRow) + std::string(viewercore::kNoArticleText));
    EXPECT_EQ(viewercore::ComposeGroupErrorText(kRow, "de.x", 10000).text,
              std::string(kRow) + "Fehler beim Zugriff auf de.x");
}

TEST(ComposeArticleText, WholeTextNeverExceedsLimit) {
    const std::string longRow = "g:1\r\n\r\n" + std::string(5000, 's') + "\r\n\r\n";
    const viewercore::ShownText shown =
        viewercore::ComposeArticleText(longRow, std::string(9500, 'x'), 10000);
    EXPECT_LE(shown.text.size(), 10000u);
    EXPECT_TRUE(shown.cut);
}

struct RangesCase {
    const char* name;
    std::string text;
    viewercore::KindRanges expected;
};

bool operator==(const viewercore::TextRange& a, const viewercore::TextRange& b) {
    return a.begin == b.begin && a.end == b.end;
}

class FindKindRangesTest : public testing::TestWithParam<RangesCase> {};

TEST_P(FindKindRangesTest, SplitsSections) {
    const RangesCase& c = GetParam();
    const viewercore::KindRanges r = viewercore::FindKindRanges(c.text);
    EXPECT_TRUE(r.info == c.expected.info);
    EXPECT_TRUE(r.score == c.expected.score);
    EXPECT_TRUE(r.header == c.expected.header);
    EXPECT_TRUE(r.body == c.expected.body);
}

std::string HugeHeader() {
    return "g:1\r\n\r\nS\r\n\r\nH: " + std::string(60000, 'h') + "\r\n\r\nB";
}

// "g:1" 0-3, sep 3-7, "S" 7-8, sep 8-12, "H: x" 12-16, body from 16.
INSTANTIATE_TEST_SUITE_P(
    Table, FindKindRangesTest,
    testing::Values(RangesCase{"AllFour",
                               "g:1\r\n\r\nS\r\n\r\nH: x\r\n\r\nBody",
                               {{0, 3}, {7, 8}, {12, 16}, {16, 24}}},
                    RangesCase{"ArticleWithoutEmptyLine",
                               "g:1\r\n\r\nS\r\n\r\nH: x\r\nmore",
                               {{0, 3}, {7, 8}, {12, 22}, {22, 22}}},
                    RangesCase{"NoSeparatorAtAll", "g:1", {{0, 3}, {3, 3}, {3, 3}, {3, 3}}},
                    RangesCase{"EndsWithSeparator",
                               "g:1\r\n\r\nS\r\n\r\n",
                               {{0, 3}, {7, 8}, {12, 12}, {12, 12}}},
                    RangesCase{"EmptyText", "", {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
                    RangesCase{"HeaderBeyondSearchLength",
                               HugeHeader(),
                               {{0, 3}, {7, 8}, {12, 60020}, {60020, 60020}}}),
    [](const testing::TestParamInfo<RangesCase>& info) { return std::string(info.param.name); });

TEST(FindSectionEnd, MatchMustLieWithinTheSearchLength) {
    std::string text(viewercore::kSectionSearchLength - 4, 'x');
    text += "\r\n\r\n";
    EXPECT_EQ(viewercore::FindSectionEnd(text, 0),
              static_cast<std::ptrdiff_t>(viewercore::kSectionSearchLength - 4));
    EXPECT_EQ(viewercore::FindSectionEnd("y" + text, 0), -1);
    EXPECT_EQ(viewercore::FindSectionEnd("y" + text, 1),
              static_cast<std::ptrdiff_t>(viewercore::kSectionSearchLength - 3));
    EXPECT_EQ(viewercore::FindSectionEnd(text, text.size()), -1);
}

TEST(LineBreakMap, MapsOffsetsToJoinedText) {
    const std::string text = "ab\r\ncd\r\n\r\ne\nf\rg\r\n";
    const std::string joined = viewercore::JoinCrLf(text);
    EXPECT_EQ(joined, "ab\ncd\n\ne\nf\rg\n");
    const viewercore::LineBreakMap map(text);
    // Every character keeps its place in the joined text; a CR LF becomes its LF.
    for (std::size_t offset = 0; offset < text.size(); ++offset) {
        const bool crOfPair = text.compare(offset, 2, "\r\n") == 0;
        const bool lfOfPair = offset > 0 && text.compare(offset - 1, 2, "\r\n") == 0;
        if (lfOfPair) continue;
        EXPECT_EQ(joined[map.DocumentPosition(offset)], crOfPair ? '\n' : text[offset]) << offset;
    }
    EXPECT_EQ(map.DocumentPosition(text.size()), joined.size());
    EXPECT_EQ(map.DocumentPosition(3), 2u);  // between CR and LF: on the line break
}

}  // namespace

// In UTF-8 mode a document counts UTF-16 units, and no cut splits a character.
TEST(Utf8Mode, PositionsCountUnitsAndCutsKeepCharacters) {
    codepage::SetLocalCodePage(codepage::CodePage::Utf8);
    // "Ł" two bytes, one unit; "😀" four bytes, two units; a Latin-1 byte one unit.
    const std::string text = "\xC5\x81\r\n\xF0\x9F\x98\x80x\xE4y";
    const viewercore::LineBreakMap map(text);
    std::vector<std::size_t> positions;
    for (std::size_t offset : {0, 2, 4, 8, 9, 10, 11})
        positions.push_back(map.DocumentPosition(offset));
    // The whole text's limit (1004 bytes) falls between the two bytes of the "ä".
    const std::string row(1001, 'r');
    const viewercore::ShownText limited = viewercore::ComposeArticleText(row, "xy\xC3\xA4", 1004);
    // The article's cut at 1008 - 1000 bytes falls between the two bytes of an "ä"; the last
    // line goes, the whole characters before it stay.
    const viewercore::ShownText cut =
        viewercore::ComposeArticleText("", "ab\xC3\xA4\r\nz\xC3\xA4\xC3\xA4\r\n", 1008);
    codepage::SetLocalCodePage(codepage::CodePage::Windows1252);
    EXPECT_EQ(positions, (std::vector<std::size_t>{0, 1, 2, 4, 5, 6, 7}));
    EXPECT_FALSE(limited.cut);
    EXPECT_EQ(limited.text, row + "xy");
    EXPECT_TRUE(cut.cut);
    EXPECT_EQ(cut.text, std::string(viewercore::kCutNotice) + "ab\xC3\xA4\r\n");
}
