/*
 * Checks that a numbered line of text can be listed in one line, as place, optional mark with a
 * reason, and text, and read back from it. Listed builds such a line and ParseListed takes it
 * apart. MatchedReport gathers listed lines in a string owned by the caller, and Finish follows
 * the last Add because only then is the number of left-out lines known. MoreMatched and
 * ParseMoreMatched write and read the closing line with that number, and ForEachLine cuts text
 * into lines, here also the finished report.
 */
#include "news/scorelines.h"

#include <gtest/gtest.h>

#include <vector>

namespace scorelines {
namespace {

TEST(ScoreLines, ListedFormsReadBack) {
    struct Case {
        std::string file;
        std::size_t number;
        Mark mark;
        std::string reason;
        std::string text;
        std::string listed;
    };
    // The place ends at the first colon, number, colon and blank. In "a: b.score:7: 9: x" that is
    // ":7: ", so "9: x" stays text; in "x:1:2: " the ":1:" is passed over because a 2 follows it.
    // The literals are split after \xAB because a hex escape would swallow the "Fe" of "Fehler" as
    // further digits.
    const Case cases[] = {
        {"", 12, Mark::None, "", "+50 Subject: \"KDE\"", "12: +50 Subject: \"KDE\""},
        {"inc/more.score", 3, Mark::None, "", "-10 From: \"x\"",
         "inc/more.score:3: -10 From: \"x\""},
        {"", 21, Mark::Error, "unbekannter Vergleich '=>'", "-5 Subject => \"x\"",
         "21: \xAB"
         "Fehler: unbekannter Vergleich '=>'\xBB -5 Subject => \"x\""},
        {"", 5, Mark::Warning, "abgelaufen seit 2026-12-14", "+1 Lines >= 0 expires 2026-12-14",
         "5: \xAB"
         "Warnung: abgelaufen seit 2026-12-14\xBB +1 Lines >= 0 expires 2026-12-14"},
        // File names with a colon and a blank, text that looks like a place.
        {"a: b.score", 7, Mark::None, "", "9: x", "a: b.score:7: 9: x"},
        {"x:1", 2, Mark::None, "", "", "x:1:2: "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Listed(c.file, c.number, c.text, c.mark, c.reason), c.listed);
        std::optional<ListedLine> parsed = ParseListed(c.listed);
        ASSERT_TRUE(parsed) << c.listed;
        EXPECT_EQ(parsed->file, c.file) << c.listed;
        EXPECT_EQ(parsed->number, c.number) << c.listed;
        EXPECT_EQ(parsed->mark, c.mark) << c.listed;
        EXPECT_EQ(parsed->reason, c.reason) << c.listed;
        EXPECT_EQ(parsed->text, c.text) << c.listed;
    }
    // These are indexes into the table above: 3 is the warning "abgelaufen seit", 2 an error. A
    // case inserted before them shifts both.
    EXPECT_TRUE(IsExpired(*ParseListed(cases[3].listed)));
    EXPECT_FALSE(IsExpired(*ParseListed(cases[2].listed)));
}

TEST(ScoreLines, ReasonCannotEndTheMarkEarly) {
    // A 0xBB inside the reason would close the mark too soon, so it is written as a double quote.
    // CR and LF become one blank each, as a line break would split the listed line. The reason
    // thus comes back changed, the text does not.
    std::string line = Listed("", 1, "text", Mark::Error, "a \xBB b\r\nc");
    std::optional<ListedLine> parsed = ParseListed(line);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->reason, "a \" b  c");
    EXPECT_EQ(parsed->text, "text");
}

// UTF-8 local text: the marks are UTF-8, a byte 0xBB inside a character ("Ż" is C5 BB) ends
// nothing, and a cut keeps whole characters.
TEST(ScoreLines, Utf8MarksAndCuts) {
    // The BB in C5 BB belongs to a letter and stays; the complete closing mark C2 BB at the end
    // becomes one double quote.
    const std::string reason = "Wert erwartet statt '\xC5\xBB\xC3\xB3\xC5\x82w' \xC2\xBB";
    const std::string line =
        Listed("", 3, "+1 X: \"\xC5\xBB\"", Mark::Error, reason, Encoding::Utf8);
    EXPECT_EQ(line,
              "3: \xC2\xAB"
              "Fehler: Wert erwartet statt '\xC5\xBB\xC3\xB3\xC5\x82w' \""
              "\xC2\xBB +1 X: \"\xC5\xBB\"");
    const std::optional<ListedLine> parsed = ParseListed(line);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->mark, Mark::Error);
    EXPECT_EQ(parsed->reason, "Wert erwartet statt '\xC5\xBB\xC3\xB3\xC5\x82w' \"");
    EXPECT_EQ(parsed->text, "+1 X: \"\xC5\xBB\"");

    std::string report;
    MatchedReport cut(report, Encoding::Utf8);
    // This start has 7 bytes and each character added has 2, so characters begin at odd offsets
    // and a cut at an even offset would halve one.
    std::string text = "+1 X: \"";
    while (text.size() < kMaxMatchedLineLength) text += "\xC5\xBB";  // each split would fall inside
    cut.Add(Listed("", 1, text));
    cut.Finish();
    const std::string shown = report.substr(3, report.size() - 3 - 2);  // "1: ", CR LF
    EXPECT_TRUE(shown.ends_with("\xC5\xBB ...")) << shown;
    EXPECT_LE(shown.size(), kMaxMatchedLineLength);
}

TEST(ScoreLines, LinesWithoutPlace) {
    // A place needs a number that is not 0 and has no leading zero, a blank after its colon, and a
    // file name if a colon stands before the number.
    for (std::string_view line : {"", "Format: slrn", "0: null", "012: x", "12:x", ":3: x", "x: 1"})
        EXPECT_FALSE(ParseListed(line)) << line;
}

TEST(ScoreLines, MoreMatchedLine) {
    EXPECT_EQ(MoreMatched(1234), "(und 1234 weitere Zeilen getroffen)");
    EXPECT_EQ(ParseMoreMatched(MoreMatched(1234)), 1234);
    // The count must be present and numeric, and the form must fill the whole line: with a place
    // in front it is an ordinary listed line.
    for (std::string_view line :
         {"(und  weitere Zeilen getroffen)", "(und x weitere Zeilen getroffen)",
          "12: (und 3 weitere Zeilen getroffen)", "und 3 weitere"})
        EXPECT_FALSE(ParseMoreMatched(line)) << line;
    EXPECT_FALSE(ParseListed(MoreMatched(5)));
}

TEST(ScoreLines, ReportIsCutAfterTheLimits) {
    std::string out = "old";
    MatchedReport report(out);
    // The constructor empties the string it is given.
    EXPECT_EQ(out, "");
    const std::string longText(kMaxMatchedLineLength + 50, 'x');
    report.Add("inc/a.score:1: " + longText);
    // With the long line as number 1 this adds up to kMaxMatchedLines + 10 lines, so exactly 10
    // are left out, though Count includes them.
    for (std::size_t i = 2; i <= kMaxMatchedLines + 10; ++i)
        report.Add(Listed("", i, "+1 Lines > 0"));
    report.Finish();
    EXPECT_EQ(report.Count(), static_cast<std::int64_t>(kMaxMatchedLines + 10));
    std::vector<std::string> lines;
    ForEachLine(out, [&](std::string_view line) { lines.emplace_back(line); });
    ASSERT_EQ(lines.size(), kMaxMatchedLines + 1);
    // The limit covers only the text behind the place. The four characters of " ..." are taken
    // from it, so the cut text is exactly kMaxMatchedLineLength long.
    EXPECT_EQ(lines[0], "inc/a.score:1: " + longText.substr(0, kMaxMatchedLineLength - 4) + " ...");
    EXPECT_EQ(ParseListed(lines[0])->text.size(), kMaxMatchedLineLength);
    EXPECT_EQ(lines[kMaxMatchedLines - 1], Listed("", kMaxMatchedLines, "+1 Lines > 0"));
    EXPECT_EQ(ParseMoreMatched(lines.back()), 10);
    EXPECT_TRUE(out.ends_with("\r\n"));
}

TEST(ScoreLines, ReportWithinTheLimitsIsUnchanged) {
    std::string out;
    MatchedReport report(out);
    report.Add("1: a");
    report.Add("2: b");
    report.Finish();
    EXPECT_EQ(out, "1: a\r\n2: b\r\n");
    std::string none;
    MatchedReport empty(none);
    // Without a single Add there is nothing to close, so not even a line end is written.
    empty.Finish();
    EXPECT_EQ(none, "");
}

struct SplitCase {
    std::string_view text;
    std::vector<std::string> lines;
};

class LineSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(LineSplit, CutsAtCrLfLfOrALoneCr) {
    std::vector<std::string> lines;
    ForEachLine(GetParam().text, [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(lines, GetParam().lines);
}

// CR LF is one line end but LF CR is two, hence the empty line in "a\n\rb". A line end at the very
// end opens no further line: "a\r\nb\r\n" is two lines, "\n" is one empty line, and empty text has
// none.
INSTANTIATE_TEST_SUITE_P(
    Texts, LineSplit,
    testing::Values(SplitCase{"", {}}, SplitCase{"a", {"a"}}, SplitCase{"a\r\nb\r\n", {"a", "b"}},
                    SplitCase{"a\nb", {"a", "b"}}, SplitCase{"a\rb\r", {"a", "b"}},
                    SplitCase{"a\n\rb", {"a", "", "b"}}, SplitCase{"a\r\r\nb", {"a", "", "b"}},
                    SplitCase{"\r\n\r\n", {"", ""}},
                    SplitCase{"a\rb\nc\r\nd", {"a", "b", "c", "d"}}, SplitCase{"\n", {""}}));

}  // namespace
}  // namespace scorelines
