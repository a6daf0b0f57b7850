// The tally of score lines from listings and reports, the comparison of two outcomes of an
// article, and the bins of the score distribution.

#include <gtest/gtest.h>

#include "analysis/analysis.h"

namespace {

using analysis::Compare;
using analysis::LineTable;
using analysis::Outcome;
using analysis::ReadReport;
using analysis::RuleFigures;
using analysis::RuleState;
using analysis::RuleTally;
using analysis::ScoreHistogram;

// The literals are split after \xAB because a hex escape takes in every hex digit that follows:
// the F of "Fehler" would otherwise become part of the escape.
constexpr char kError[] =
    "\xAB"
    "Fehler: unbekannter Vergleich '=>'\xBB ";
constexpr char kExpired[] =
    "\xAB"
    "Warnung: abgelaufen seit 2020-01-01\xBB ";
constexpr char kOtherWarning[] =
    "\xAB"
    "Warnung: Ausdruck ist teuer\xBB ";

// Ends each line with CR LF. An empty list gives an empty report, which stands for an article that
// no line hit.
std::string Report(std::initializer_list<std::string> lines) {
    std::string report;
    for (const std::string& line : lines) report += line + "\r\n";
    return report;
}

// Finds a line by its place, such as "3" or "inc/x.score:2". An unknown place throws, so a line
// missing from the tally fails the test with its name.
const RuleFigures& Rule(const RuleTally& tally, std::string_view place) {
    for (const RuleFigures* rule : tally.Rules())
        if (scorelines::Place(rule->file, rule->number) == place) return *rule;
    throw std::runtime_error("no line " + std::string(place));
}

// Keeps the order in which Rules() gives the lines, so one comparison checks both which lines are
// there and how they are sorted.
std::vector<std::string> Places(const RuleTally& tally) {
    std::vector<std::string> places;
    for (const RuleFigures* rule : tally.Rules())
        places.push_back(scorelines::Place(rule->file, rule->number));
    return places;
}

// Each test gets a fresh fixture, so table and tally start empty. The tests call BeginGroup with
// the listing, then Article for each article, then EndGroup or AbandonGroup, and read the figures
// last.
class Tally : public testing::Test {
  protected:
    // The score is passed beside the lines and not summed from them, so a test can give an article
    // a score its lines do not explain. The report is read with the same table that AddArticle
    // gets.
    void Article(std::int32_t score, std::initializer_list<std::string> lines) {
        m_tally.AddArticle(m_table, ReadReport(m_table, score, Report(lines)));
    }

    LineTable m_table;
    RuleTally m_tally;
};

TEST_F(Tally, CountsHitsSharesPointsAndStatesPerLine) {
    // One listing with a line for each state checked below, plus one from an included file.
    // "Scoreformat: brimlet" stands among them without a number and must not turn up as a line of
    // its own.
    m_tally.BeginGroup(std::string("1: +10 Subject: \"a\"\r\n2: ") + kError +
                       "-5 Lines => 3\r\n3: " + kExpired +
                       "+7 Subject: \"b\" expires 2020-01-01\r\n4: -3 Subject: \"nie\"\r\n"
                       "Scoreformat: brimlet\r\n5: [de.*]\r\n6: " +
                       kOtherWarning + "+1 Subject: /x/\r\ninc/x.score:2: =100 Subject: \"c\"");
    Article(10, {"1: +10 Subject: \"a\""});
    Article(11, {"1: +10 Subject: \"a\"", "6: +1 Subject: /x/"});
    Article(100, {"1: +10 Subject: \"a\"", "inc/x.score:2: =100 Subject: \"c\""});
    Article(0, {});
    m_tally.EndGroup();

    EXPECT_EQ(Places(m_tally),
              (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "inc/x.score:2"}));
    const RuleFigures& one = Rule(m_tally, "1");
    EXPECT_EQ(one.State(), RuleState::Active);
    EXPECT_EQ(one.tested, 4);
    EXPECT_EQ(one.hits, 3);
    EXPECT_DOUBLE_EQ(one.Share(), 0.75);
    // Three hits at +10 each.
    EXPECT_EQ(one.points, 30);
    EXPECT_TRUE(one.pointsKnown);
    EXPECT_FALSE(one.LowerBound());

    EXPECT_EQ(Rule(m_tally, "2").State(), RuleState::Error);
    // The mark is taken apart: the message without "Fehler: " becomes the reason, and the text is
    // what follows the mark.
    EXPECT_EQ(Rule(m_tally, "2").reason, "unbekannter Vergleich '=>'");
    EXPECT_EQ(Rule(m_tally, "2").text, "-5 Lines => 3");
    EXPECT_EQ(Rule(m_tally, "3").State(), RuleState::Expired);
    // Tested by all four articles and hit by none.
    EXPECT_EQ(Rule(m_tally, "4").State(), RuleState::Dead);
    EXPECT_EQ(Rule(m_tally, "5").State(), RuleState::Section);
    // A warning that is no expiry leaves the line working.
    EXPECT_EQ(Rule(m_tally, "6").State(), RuleState::Active);
    EXPECT_EQ(Rule(m_tally, "6").reason, "Ausdruck ist teuer");
    // "=100" after +10: the line gave the other 90, so that the lines sum to the score.
    EXPECT_EQ(Rule(m_tally, "inc/x.score:2").points, 90);
    EXPECT_EQ(Rule(m_tally, "inc/x.score:2").hits, 1);
    EXPECT_EQ(m_tally.CutArticles(), 0);
    EXPECT_EQ(m_tally.UnlistedHits(), 0);
}

TEST_F(Tally, SaysWhenALinesValueCannotBeRead) {
    m_tally.BeginGroup("1: Subject: foo\r\n2: +4 Lines > 1\r\n3: =20 Subject: \"x\"");
    Article(7, {"1: Subject: foo", "2: +4 Lines > 1"});
    Article(20, {"2: +4 Lines > 1", "3: =20 Subject: \"x\""});
    Article(20, {"1: Subject: foo", "3: =20 Subject: \"x\""});
    m_tally.EndGroup();
    EXPECT_EQ(Rule(m_tally, "1").State(), RuleState::Active);
    EXPECT_FALSE(Rule(m_tally, "1").pointsKnown);
    EXPECT_EQ(Rule(m_tally, "1").hits, 2);
    EXPECT_EQ(Rule(m_tally, "2").points, 8);
    EXPECT_TRUE(Rule(m_tally, "2").pointsKnown);
    // Known once (20 - 4), unknown once (beside the unreadable line): unknown in all.
    EXPECT_FALSE(Rule(m_tally, "3").pointsKnown);
}

TEST_F(Tally, LinesOfASlrnEntryBesideItsScoreLineAreNoRulesOfTheirOwn) {
    // notes on slrn's format: an entry is its Score: line and its tests; the server reports
    // the Score: line of an entry that hit.
    m_tally.BeginGroup(
        "1: [de.*]\r\n2: Score: 10 % Frage\r\n3: Subject: Frage\r\n"
        "4: Score:: =-9999\r\n5: From: spam\r\n6: ~Subject: FAQ");
    Article(10, {"2: Score: 10 % Frage"});
    Article(0, {});
    m_tally.EndGroup();
    EXPECT_EQ(Places(m_tally), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(Rule(m_tally, "1").State(), RuleState::Section);
    EXPECT_EQ(Rule(m_tally, "2").State(), RuleState::Active);
    EXPECT_EQ(Rule(m_tally, "2").points, 10);
    EXPECT_EQ(Rule(m_tally, "3").State(), RuleState::Other);
    EXPECT_EQ(Rule(m_tally, "4").State(), RuleState::Dead);
    EXPECT_EQ(Rule(m_tally, "5").State(), RuleState::Other);
    EXPECT_FALSE(analysis::IsRule(RuleState::Other));
    EXPECT_TRUE(analysis::IsRule(RuleState::Dead));
}

// Pan's reading ends at the first error; the lines after it are listed but never score.
TEST_F(Tally, LinesAfterTheErrorThatEndedAPanReadingAreIgnored) {
    // The format line at the top has no number. The three lines after the error are a score, a
    // test and a section, to show that the warning decides the state whatever kind of line it
    // marks.
    m_tally.BeginGroup(
        "Format der Score-Datei: Pan (eingestellt)\r\n1: [*]\r\n2: Score: 5\r\n"
        "3: Subject: a\r\n4: \xAB"
        "Fehler: Zeile ohne ':' oder '='\xBB kaputt\r\n"
        "5: \xAB"
        "Warnung: nicht gelesen nach dem Fehler in Zeile 4\xBB Score: 7\r\n"
        "6: \xAB"
        "Warnung: nicht gelesen nach dem Fehler in Zeile 4\xBB Subject: b\r\n"
        "7: \xAB"
        "Warnung: nicht gelesen nach dem Fehler in Zeile 4\xBB [de.*]");
    Article(5, {"2: Score: 5"});
    m_tally.EndGroup();
    EXPECT_EQ(Rule(m_tally, "2").State(), RuleState::Active);
    EXPECT_EQ(Rule(m_tally, "4").State(), RuleState::Error);
    for (const char* place : {"5", "6", "7"}) {
        EXPECT_EQ(Rule(m_tally, place).State(), RuleState::Ignored) << place;
        // The reason keeps the number of the line with the error, so a reader can find the cause.
        EXPECT_EQ(Rule(m_tally, place).reason, "nicht gelesen nach dem Fehler in Zeile 4");
    }
    EXPECT_EQ(analysis::StateName(RuleState::Ignored), "ignored");
    EXPECT_FALSE(analysis::IsRule(RuleState::Ignored));
}

// A cut report names only some of the lines that hit. For the others the tally cannot tell a miss
// from a hit left out, so their counts are minimums.
TEST_F(Tally, CutReportsMakeTheUnlistedLinesLowerBounds) {
    std::string listing;
    std::vector<std::string> lines;
    for (int i = 1; i <= 40; ++i) {
        lines.push_back(std::to_string(i) + ": +1 Subject: \"x\"");
        listing += lines.back() + "\r\n";
    }
    m_tally.BeginGroup(listing);
    std::string report;
    // Built with MatchedReport instead of Report, so that it is cut just as that class cuts it: of
    // the 40 lines, the checks below expect 32 to be named and 33 not.
    scorelines::MatchedReport matched(report);
    for (const std::string& line : lines) matched.Add(line);
    matched.Finish();
    m_tally.AddArticle(m_table, ReadReport(m_table, 40, report));
    Article(1, {"1: +1 Subject: \"x\""});
    m_tally.EndGroup();

    EXPECT_EQ(m_tally.CutArticles(), 1);
    const RuleFigures& listed = Rule(m_tally, "32");
    EXPECT_EQ(listed.hits, 1);
    EXPECT_FALSE(listed.LowerBound());
    EXPECT_TRUE(listed.pointsKnown);
    const RuleFigures& first = Rule(m_tally, "1");
    EXPECT_EQ(first.hits, 2);
    EXPECT_FALSE(first.LowerBound());
    const RuleFigures& left = Rule(m_tally, "33");
    EXPECT_EQ(left.hits, 0);
    EXPECT_TRUE(left.LowerBound());
    EXPECT_EQ(left.State(), RuleState::Dead);
}

TEST_F(Tally, ASettingLineInACutReportHasNoKnownShare) {
    m_tally.BeginGroup("1: +1 Subject: \"x\"\r\n2: =9 Subject: \"y\"");
    Article(9,
            {"1: +1 Subject: \"x\"", "2: =9 Subject: \"y\"", "(und 3 weitere Zeilen getroffen)"});
    m_tally.EndGroup();
    EXPECT_TRUE(Rule(m_tally, "1").pointsKnown);
    EXPECT_FALSE(Rule(m_tally, "2").pointsKnown);
}

TEST_F(Tally, SumsOverGroupsAndKeepsFileOrder) {
    // Group one lists the common lines and section [a]; group two the common lines and [b];
    // group three [a] again. Lines merge into the order of the file.
    m_tally.BeginGroup(
        "1: +1 Subject: \"x\"\r\n5: [a]\r\n6: +2 Subject: \"y\"\r\n9: [*]\r\n"
        "10: -1 Subject: \"z\"");
    Article(3, {"1: +1 Subject: \"x\"", "6: +2 Subject: \"y\""});
    m_tally.EndGroup();
    m_tally.BeginGroup(
        "1: +1 Subject: \"x\"\r\n7: [b]\r\n8: +4 Subject: \"w\"\r\n9: [*]\r\n"
        "10: -1 Subject: \"z\"");
    Article(1, {"1: +1 Subject: \"x\""});
    Article(0, {});
    m_tally.EndGroup();
    // This group has no articles: listing the same lines again must neither double them nor raise
    // their counts.
    m_tally.BeginGroup(
        "1: +1 Subject: \"x\"\r\n5: [a]\r\n6: +2 Subject: \"y\"\r\n9: [*]\r\n"
        "10: -1 Subject: \"z\"");
    m_tally.EndGroup();

    EXPECT_EQ(Places(m_tally), (std::vector<std::string>{"1", "5", "6", "7", "8", "9", "10"}));
    EXPECT_EQ(Rule(m_tally, "1").tested, 3);
    EXPECT_EQ(Rule(m_tally, "1").hits, 2);
    EXPECT_EQ(Rule(m_tally, "6").tested, 1);
    EXPECT_EQ(Rule(m_tally, "6").hits, 1);
    EXPECT_EQ(Rule(m_tally, "8").tested, 2);
    EXPECT_EQ(Rule(m_tally, "8").State(), RuleState::Dead);  // dead in the only group it has
    EXPECT_EQ(Rule(m_tally, "10").State(), RuleState::Dead);
}

TEST_F(Tally, AGroupThatCouldNotBeOpenedLeavesOnlyItsOwnLinesOut) {
    m_tally.BeginGroup("1: +1 Subject: \"x\"");
    m_tally.EndGroup();
    m_tally.BeginGroup("1: +1 Subject: \"x\"\r\n2: [b]\r\n3: +4 Subject: \"w\"");
    m_tally.AbandonGroup();
    EXPECT_EQ(Places(m_tally), (std::vector<std::string>{"1"}));
    // The same listing once more, to show that the abandoned try does not keep its lines from
    // being added later.
    m_tally.BeginGroup("1: +1 Subject: \"x\"\r\n2: [b]\r\n3: +4 Subject: \"w\"");
    Article(4, {"3: +4 Subject: \"w\""});
    m_tally.EndGroup();
    EXPECT_EQ(Places(m_tally), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(Rule(m_tally, "3").hits, 1);
}

TEST_F(Tally, CountsHitsOnLinesTheGroupDidNotList) {
    m_tally.BeginGroup("1: +1 Subject: \"x\"");
    Article(3, {"1: +1 Subject: \"x\"", "2: +2 Subject: \"neu\""});
    m_tally.EndGroup();
    EXPECT_EQ(m_tally.UnlistedHits(), 1);
    EXPECT_EQ(Rule(m_tally, "1").hits, 1);
}

// Both outcomes of a comparison are read through one table, because the ids in the result are
// looked up there.
class Comparison : public testing::Test {
  protected:
    Outcome Of(std::int32_t score, std::initializer_list<std::string> lines) {
        return ReadReport(m_table, score, Report(lines));
    }
    // Turns ids into the listed text, so that expectations can be written as lines and a failure
    // shows them.
    std::vector<std::string> Texts(const std::vector<LineTable::Id>& ids) {
        std::vector<std::string> texts;
        for (const LineTable::Id id : ids) texts.push_back(m_table[id].listed);
        return texts;
    }
    LineTable m_table;
};

TEST_F(Comparison, SameLinesAndScoreAreNoChange) {
    // The result tests false when nothing changed; two outcomes without any line are equal as
    // well.
    EXPECT_FALSE(
        Compare(m_table, Of(5, {"1: +5 Subject: \"x\""}), Of(5, {"1: +5 Subject: \"x\""})));
    EXPECT_FALSE(Compare(m_table, Of(0, {}), Of(0, {})));
}

TEST_F(Comparison, ALineThatMovedIsTheSameLine) {
    // The line number is no part of a line's identity, since an edit further up shifts it: 3 and 4
    // with the same text match.
    EXPECT_FALSE(
        Compare(m_table, Of(5, {"3: +5 Subject: \"x\""}), Of(5, {"4: +5 Subject: \"x\""})));
    // ...but not one that moved to another file.
    EXPECT_TRUE(Compare(m_table, Of(5, {"3: +5 Subject: \"x\""}),
                        Of(5, {"inc.score:3: +5 Subject: \"x\""})));
}

TEST_F(Comparison, NamesTheLinesThatStoppedAndStartedHitting) {
    const auto change = Compare(m_table, Of(15, {"1: +10 Subject: \"a\"", "2: +5 From: \"b\""}),
                                Of(12, {"2: +2 From: \"b\"", "1: +10 Subject: \"a\""}));
    ASSERT_TRUE(change);
    EXPECT_EQ(change->oldScore, 15);
    EXPECT_EQ(change->newScore, 12);
    EXPECT_EQ(Texts(change->stopped), (std::vector<std::string>{"2: +5 From: \"b\""}));
    EXPECT_EQ(Texts(change->started), (std::vector<std::string>{"2: +2 From: \"b\""}));
}

TEST_F(Comparison, ScoreAloneOrTheCountLeftOutIsAChange) {
    // The same line with another score is a change even though both lists stay empty, so a caller
    // cannot judge by the lists alone.
    const auto score = Compare(m_table, Of(1, {"1: Score: 1"}), Of(2, {"1: Score: 1"}));
    ASSERT_TRUE(score);
    EXPECT_TRUE(score->stopped.empty());
    EXPECT_TRUE(score->started.empty());
    // Here score and named lines are equal, and only the number of lines left out differs.
    const auto more = Compare(m_table, Of(1, {"1: +1 x", "(und 3 weitere Zeilen getroffen)"}),
                              Of(1, {"1: +1 x", "(und 4 weitere Zeilen getroffen)"}));
    ASSERT_TRUE(more);
    EXPECT_EQ(more->oldMore, 3);
    EXPECT_EQ(more->newMore, 4);
}

TEST_F(Comparison, ALineTwiceCountsTwice) {
    // Equal lines are paired off one by one: two against one leaves a single stopped hit.
    const auto change =
        Compare(m_table, Of(2, {"a.score:1: +1 x", "a.score:1: +1 x"}), Of(1, {"a.score:1: +1 x"}));
    ASSERT_TRUE(change);
    EXPECT_EQ(change->stopped.size(), 1u);
    EXPECT_TRUE(change->started.empty());
}

// The bounds are 64-bit because the outermost bins reach past the 32-bit scores, up to 4999999999.
struct BinCase {
    std::int32_t score;
    int bin;
    std::int64_t low;
    std::int64_t high;
};

class Bins : public testing::TestWithParam<BinCase> {};

// Besides the expected bin and bounds, checks that the score lies within them, which ties BinOf
// and RangeOf together.
TEST_P(Bins, PutsKillScoresAndSmallScoresInReadableBins) {
    const BinCase& c = GetParam();
    EXPECT_EQ(ScoreHistogram::BinOf(c.score), c.bin) << c.score;
    const auto [low, high] = ScoreHistogram::RangeOf(c.bin);
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(high, c.high);
    EXPECT_LE(low, c.score);
    EXPECT_GE(high, c.score);
}

// Each power of ten has three bins, starting at 1, 2 and 5; negative scores mirror them and bin 0
// holds zero alone. So 50 falls into bin 6, after 1, 2-4, 5-9, 10-19 and 20-49. The pairs around
// 9999 and 10000 test the step to the next power, the last two cases the ends of the 32-bit range.
INSTANTIATE_TEST_SUITE_P(
    Scores, Bins,
    testing::Values(BinCase{0, 0, 0, 0}, BinCase{1, 1, 1, 1}, BinCase{-1, -1, -1, -1},
                    BinCase{4, 2, 2, 4}, BinCase{5, 3, 5, 9}, BinCase{50, 6, 50, 99},
                    BinCase{-9999, -12, -9999, -5000}, BinCase{-10000, -13, -19999, -10000},
                    BinCase{9999, 12, 5000, 9999},
                    BinCase{2147483647, 29, 2000000000, 4999999999LL},
                    BinCase{-2147483647 - 1, -29, -4999999999LL, -2000000000}));

TEST(Histogram, SpansFromTheLowestToTheHighestBinWithZeroIn) {
    ScoreHistogram histogram;
    // Without scores the span is bin 0 alone.
    EXPECT_EQ(histogram.Span(), (std::pair{0, 0}));
    histogram.Add(50);
    histogram.Add(50);
    histogram.Add(7);
    // 7 is in bin 3 and 50 in bin 6, but the span begins at 0 although no score is zero.
    EXPECT_EQ(histogram.Span(), (std::pair{0, 6}));
    histogram.Add(-9999);
    EXPECT_EQ(histogram.Span(), (std::pair{-12, 6}));
    EXPECT_EQ(histogram.Count(6), 2);
    EXPECT_EQ(histogram.Total(), 4);
}

}  // namespace
