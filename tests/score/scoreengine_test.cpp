/*
 * Scores short hand-made articles against rule texts and compares totals, reports of matched lines
 * and annotated listings with fixed expectations. Rules go through the fixture into a real file in
 * a temporary directory, from which an engine is built. Test then returns the total and fills the
 * report, while ListFor shows the file's lines for one group with errors and warnings inline. Both
 * clocks are fixture members that the engine reads through callbacks, so a test moves time by
 * assigning to them. The expected German messages are Windows-1252 bytes.
 */
#include "score/scoreengine.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <ctime>
#include <thread>

#include "decode/codepage.h"
#include "news/scorelines.h"
#include "score/ruleparser.h"
#include "tests/support/tempdir.h"

namespace score {
namespace {

using testutil::At;
using testutil::TempDir;

// Dated one and a half days before the clock of the tests (2026-12-15 12:00 UTC).
constexpr std::string_view kArticle =
    "From: Max Mustermann <SPAM@example.invalid>\r\n"
    "Subject: Verkaufe KDE-Handbuch zu Qt 6\r\n"
    "Date: Mon, 14 Dec 2026 00:00:00 +0000\r\n"
    "Message-ID: <a1@example.org>\r\n"
    "References: <start@example.org> <b@example.org>\r\n"
    "Lines: 1200\r\n"
    "Xref: news.example.org de.test:5 de.alt.test:7\r\n"
    "X-Encoded: =?ISO-8859-1?Q?M=FCller?=\r\n"
    "X-Raw: Gr\xC3\xBC\xC3\x9F"
    "e\r\n"
    "Folded: erste\r\n"
    "  zweite\r\n"
    "\r\n"
    "Hallo,\r\n"
    "ich verkaufe ...\r\n";

// Holds the directory, the two clocks and the engine that the helpers share. Member order matters:
// m_engine stands after the directory and the clocks, so it is destroyed before them and its
// callbacks cannot outlive what they read.
class ScoreEngineTest : public ::testing::Test {
  protected:
    // Expiry dates are local dates: the clock's 12:00 UTC is the same day here.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }

    // Overwrites the score file and replaces the engine, so a reference from an earlier call
    // dangles after the next one. The clocks keep the values the test has given them.
    ScoreEngine& Engine(std::string_view rules) {
        std::filesystem::path path = m_dir.Write("brimlet.score", rules);
        // The callbacks capture this, not the values, so a later change of m_now or m_ticks
        // reaches the engine that already exists.
        m_engine = std::make_unique<ScoreEngine>(
            "brimlet.score", path, [this] { return m_now; }, [this] { return m_ticks; });
        return *m_engine;
    }
    // Builds a new engine on each call, so nothing carries over from earlier rules. The engine
    // stays in m_engine, which lets a test ask for the listing of the same rules afterwards.
    std::int32_t Score(std::string_view rules, std::string_view article = kArticle,
                       std::string_view group = "de.test") {
        return Engine(rules).Test(group, article, m_matches);
    }

    TempDir m_dir;
    // Ages and expiry are judged by this clock. kArticle is 36 hours older, and only whole days
    // count, hence Age = 1.
    std::chrono::system_clock::time_point m_now = At(2026, 12, 15, 12);
    // Starts at the clock's epoch and stands still, so the interval between looks passes only
    // where a test advances it.
    std::chrono::steady_clock::time_point m_ticks;  // times the looks for changes
    std::unique_ptr<ScoreEngine> m_engine;
    std::string m_matches;
};

// Each condition becomes a one-rule file worth 1, so the total itself tells hit from miss. ':'
// ignores letter case and '=' keeps it, for substrings as for expressions.
TEST_F(ScoreEngineTest, ConditionsHitOrMiss) {
    struct Case {
        const char* condition;
        bool hits;
    };
    // The numbers come from kArticle: Lines is its header value 1200, not the two body lines, and
    // Crossposts is 2 for the two groups in Xref. Unfolding drops only the line break, so both
    // blanks before "zweite" stay in the value.
    const Case cases[] = {
        {"From: \"spam@EXAMPLE.invalid\"", true},
        {"From= \"spam@example.invalid\"", false},
        {"From= \"SPAM@example.invalid\"", true},
        {"subject= \"KDE\"", true},
        {"Subject= \"kde\"", false},
        {"Subject: /\\bQt ?6\\b/", true},
        {"Subject: /\\bqt ?6\\b/", true},
        {"Subject= /\\bqt ?6\\b/", false},
        {"Subject: /^Verkaufe/", true},
        {"Subject: /^KDE/", false},
        {"Lines > 1000", true},
        {"Lines >= 1200", true},
        {"Lines = 1200", true},
        {"Lines != 1200", false},
        {"Lines < 1200", false},
        {"Lines <= 1199", false},
        {"Bytes > 100", true},
        {"Bytes = 0", false},
        {"Crossposts = 2", true},
        {"Age = 1", true},
        {"Age <= 2", true},
        {"Age > 1", false},
        {"Lines > 1000 & ~Subject: \"FAQ\"", true},
        {"Lines > 1000 & ~Subject: \"kde\"", false},
        {"~~Subject: \"KDE\"", true},
        // "&" binds tighter than "|"
        {"Subject: \"nein\" & From: \"nein\" | Lines > 0", true},
        {"Lines > 0 | Subject: \"nein\" & From: \"nein\"", true},
        {"(Lines > 0 | Subject: \"nein\") & From: \"nein\"", false},
        {"Subject: \"nein\" | Lines > 0 & From: \"nein\"", false},
        // a missing header is the empty text
        {"X-Missing: \"\"", true},
        {"X-Missing: /^$/", true},
        {"X-Missing: /./", false},
        {"~X-Missing: /./", true},
        // values are unfolded and decoded
        {"Folded: \"erste  zweite\"", true},
        {"X-Encoded: \"m\xFCller\"", true},
        {"X-Encoded= \"M\xFCller\"", true},
        {"X-Encoded: /M\xDCLLER/", true},
        {"X-Encoded= /M\xDCLLER/", false},
        {"X-Raw: \"GR\xDC\xDF"
         "E\"",
         true},
        {"References: \"<start@example.org>\"", true},
        {"Message-ID: \"<a1@example.org>\"", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Score(std::string("+1 ") + c.condition), c.hits ? 1 : 0) << c.condition;
        // The report repeats the rule as it was written, after its line number, and ends with
        // CRLF. A miss has to leave the report empty.
        EXPECT_EQ(m_matches, c.hits ? std::string("1: +1 ") + c.condition + "\r\n" : "");
    }
}

// In UTF-8 mode the project's own score file is UTF-8, its rules match the decoded Unicode
// text, and ':' folds letter case by Unicode simple case folding.
TEST_F(ScoreEngineTest, UnicodeRulesInUtf8Mode) {
    // The setting belongs to the process, not to the engine, so it has to be made before the rules
    // are read and undone before other tests run.
    codepage::SetLocalCodePage(codepage::CodePage::Utf8);
    // Each header arrives in another encoding: UTF-8, KOI8-R, ISO-8859-7 and raw Latin-1 bytes.
    // The rules can only hit if all of them are brought to the same Unicode text first.
    const std::string article =
        "From: =?UTF-8?Q?=C5=81=C3=B3d=C5=BA?= <l@example.pl>\r\n"
        "Subject: =?KOI8-R?B?6dfBziDwxdTSz9c=?=\r\n"
        "X-Greek: =?ISO-8859-7?Q?=D3=F9=EA=F1=DC=F4=E7=F2?=\r\n"
        "X-Latin: Gr\xFC\xDF"
        "e\r\n"
        "\r\n"
        "Text\r\n";
    // The values are powers of two, so the total shows exactly which rules hit. 16 is missing
    // because the decoded subject begins with a capital and '=' keeps case; 64 is missing because
    // its line is an error. The Greek rule ends in a capital sigma and the header in a final small
    // one, which simple case folding treats as equal.
    const std::string rules =
        "+1 From: \"\xC5\x82\xC3\xB3"
        "d\xC5\xBA\"\n"                                                                // łódź
        "+2 Subject: \"\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD \xD0\x9F\xD0\x95\xD0\xA2\"\n"  // иван ПЕТ
        "+4 Subject: /^\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD /\n"  // /^иван /
        "+8 X-Greek: \"\xCE\xA3\xCE\xA9\xCE\x9A\xCE\xA1\xCE\x86\xCE\xA4\xCE\x97\xCE\xA3\"\n"  // ΣΩΚΡΆΤΗΣ
        "+16 Subject= \"\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD\"\n"  // иван, case kept
        "+32 X-Latin: \"GR\xC3\x9C\xC3\x9F"
        "E\"\n"                         // GRÜßE
        "+64 Subject: \"a\xC2\x85\"\n"  // a C1 control
        "+128 X-Latin: \"gr\xFC\"\n";   // a line in Latin-1
    const std::int32_t score = Score(rules, article);
    // Taken while UTF-8 is still set, because the listing is encoded when it is made.
    const std::string listed = m_engine->ListFor("de.test");
    // Scored ahead on another thread, the same Unicode rules and UTF-8 report.
    ScoredAhead ahead;
    // The article has to be filled in before Score, which adds the total and the report to the
    // same object.
    ahead.article = article;
    // The rules are fetched from the engine on this thread; the other thread works with this
    // object and its own scorer and does not call the engine.
    const ScoreEngine::AheadRules aheadRules = m_engine->RulesFor("de.test");
    // Joined at once, so the results can be read without a lock and the code page does not change
    // while the thread is scoring.
    std::thread([&] { AheadScorer().Score(aheadRules, ahead); }).join();
    // Put back before the comparisons, which only look at strings already built.
    codepage::SetLocalCodePage(codepage::CodePage::Windows1252);
    EXPECT_EQ(ahead.score, score);
    EXPECT_EQ(ahead.matches, m_matches);
    // 175 in all. The last rule holds the single byte FC, which is not valid UTF-8; it is read as
    // Latin-1, hits, and appears in the report as the UTF-8 pair C3 BC.
    EXPECT_EQ(score, 1 + 2 + 4 + 8 + 32 + 128);
    EXPECT_EQ(
        m_matches,
        "1: +1 From: \"\xC5\x82\xC3\xB3"
        "d\xC5\xBA\"\r\n"
        "2: +2 Subject: \"\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD \xD0\x9F\xD0\x95\xD0\xA2\"\r\n"
        "3: +4 Subject: /^\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD /\r\n"
        "4: +8 X-Greek: \"\xCE\xA3\xCE\xA9\xCE\x9A\xCE\xA1\xCE\x86\xCE\xA4\xCE\x97\xCE\xA3\"\r\n"
        "6: +32 X-Latin: \"GR\xC3\x9C\xC3\x9F"
        "E\"\r\n"
        "8: +128 X-Latin: \"gr\xC3\xBC\"\r\n");
    // The position counts from 1 at the start of the line: "+64 Subject: " takes 13 places, the
    // quote is 14, the letter 15 and the control 16. The listing shows a question mark in place of
    // the control.
    EXPECT_NE(listed.find("7: \xC2\xAB"
                          "Fehler: Steuerzeichen U+0085 an Stelle 16 (keine "
                          "Textdatei?)\xC2\xBB +64 Subject: \"a?\""),
              std::string::npos)
        << listed;
}

// Covers where the values of Lines, Age and Crossposts come from when a header is missing,
// malformed or written in an unusual form.
TEST_F(ScoreEngineTest, NumberFieldsOfOtherArticles) {
    struct Case {
        const char* article;
        const char* condition;
        bool hits;
    };
    // A Lines value that is no whole number, or is too large like 99999999999, falls back to
    // counting body lines, here 1. Ages round down to whole days: 13:30 +0200 is 11:30 UTC, half
    // an hour ago, so 0; a date exactly 24 hours ahead gives -1. Without an age the comparison
    // fails and its negation hits, so "~Age >= 0" is not the same as "Age < 0".
    const Case cases[] = {
        // without a Lines header the body lines count
        {"Subject: x\r\n\r\na\r\nb\r\nc\r\n", "Lines = 3", true},
        {"Subject: x\r\nLines: viele\r\n\r\na\r\n", "Lines = 1", true},
        {"Subject: x\r\n\r\n", "Lines = 0", true},
        {"Subject: x\r\n", "Lines = 0", true},
        // the Lines header is read as the result list reads it (sign, "$" and "0x" hex), so
        // that the score and the list agree on every whole number
        {"Lines: +40\r\n\r\na\r\n", "Lines = 40", true},
        {"Lines:40\r\n\r\na\r\n", "Lines = 40", true},
        {"Lines: $20\r\n\r\na\r\n", "Lines = 32", true},
        {"Lines: 0x10\r\n\r\na\r\n", "Lines = 16", true},
        {"Lines: -3\r\n\r\na\r\n", "Lines = -3", true},
        {"Lines: 99999999999\r\n\r\na\r\n", "Lines = 1", true},
        {"Lines: 7 Zeilen\r\n\r\na\r\n", "Lines = 1", true},
        // a missing or unreadable date has no age: every Age comparison fails
        {"Subject: x\r\n\r\n", "Age >= 0", false},
        {"Subject: x\r\n\r\n", "Age < 0", false},
        {"Date: gestern\r\n\r\n", "Age != 5", false},
        {"Date: gestern\r\n\r\n", "~Age >= 0", true},
        {"Date: Tue, 15 Dec 2026 11:00:00 +0000\r\n\r\n", "Age = 0", true},
        {"Date: Wed, 16 Dec 2026 12:00:00 +0000\r\n\r\n", "Age = -1", true},
        {"Date: 15 Dec 2025 12:00:00 GMT\r\n\r\n", "Age = 365", true},
        {"Date: Tue, 15 Dec 2026 13:30:00 +0200\r\n\r\n", "Age = 0", true},
        // Crossposts counts the group:number entries of Xref
        {"Subject: x\r\n\r\n", "Crossposts = 0", true},
        {"Xref: host a:1 b:2 c:3\r\n\r\n", "Crossposts = 3", true},
        {"Xref: host\r\n\r\n", "Crossposts = 0", true},
        // LF-only articles are read too
        {"Subject: Hallo\n\nText\n", "Subject: \"hallo\" & Lines = 1", true},
        // a later header line of the same field replaces the earlier one
        {"Subject: erster\r\nSubject: zweiter\r\n\r\n", "Subject: \"zweiter\"", true},
        {"Subject: erster\r\nSubject: zweiter\r\n\r\n", "Subject: \"erster\"", false},
        // a header line in the body is no header
        {"Subject: x\r\n\r\nFrom: spam\r\n", "From: \"spam\"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Score(std::string("+1 ") + c.condition, c.article), c.hits ? 1 : 0)
            << c.condition << " in " << c.article;
}

// One engine scores two articles in a row. The second has no References, so the header value of
// the first must not be left standing, or the total would be 1 instead of 0. The report is emptied
// as well.
TEST_F(ScoreEngineTest, NothingOfOneArticleSticksToTheNext) {
    ScoreEngine& engine = Engine("+1 References: \"<start@\"\n+2 Subject: \"x\"\n");
    EXPECT_EQ(engine.Test("g", "References: <start@example.org>\r\nSubject: x\r\n\r\n", m_matches),
              3);
    EXPECT_EQ(engine.Test("g", "Subject: y\r\n\r\n", m_matches), 0);
    EXPECT_EQ(m_matches, "");
}

TEST_F(ScoreEngineTest, ScoresAddUpInFileOrder) {
    EXPECT_EQ(Score("+10 Subject: \"KDE\"\n"
                    "-3 From: \"spam\"\n"
                    "+1000 Subject: \"nein\"\n"
                    "7 Lines > 5\n"),
              14);
    EXPECT_EQ(m_matches, "1: +10 Subject: \"KDE\"\r\n2: -3 From: \"spam\"\r\n4: 7 Lines > 5\r\n");
}

// A hit on an '=' rule replaces the sum so far and stops: 10 becomes 50, and the +5 after it is
// not counted. Rules that hit earlier stay in the report. The '=9999' rule misses and therefore
// ends nothing.
TEST_F(ScoreEngineTest, SetScoreEndsTheEvaluation) {
    EXPECT_EQ(Score("+10 Subject: \"KDE\"\n"
                    "=9999 Subject: \"nein\"\n"
                    "=50 References: \"<start@example.org>\"\n"
                    "+5 Lines > 0\n"),
              50);
    EXPECT_EQ(m_matches,
              "1: +10 Subject: \"KDE\"\r\n3: =50 References: \"<start@example.org>\"\r\n");
    EXPECT_EQ(Score("=-20 Lines > 0\n+5 Lines > 0\n"), -20);
}

// Each value fits into 32 bits, but the sum of 4000000000 does not. The total has to stop at the
// limit; wrapping round would turn a strongly positive score negative.
TEST_F(ScoreEngineTest, TotalsStayWithinThirtyTwoBits) {
    EXPECT_EQ(Score("+2000000000 Lines > 0\n+2000000000 Lines > 0\n"), INT32_MAX);
    EXPECT_EQ(Score("-2000000000 Lines > 0\n-2000000000 Lines > 0\n"), INT32_MIN);
}

// The expiry date is the last day on which a rule counts. On 2026-12-15 the first rule is over and
// the second still holds, which gives 2 + 4 = 6.
TEST_F(ScoreEngineTest, ExpiredRulesAreListedButNeverScore) {
    const char* rules =
        "+1 Lines > 0 expires 2026-12-14\n"
        "+2 Lines > 0 expires 2026-12-15\n"
        "+4 Lines > 0 expires 2099-01-01\n";
    EXPECT_EQ(Score(rules), 6);
    EXPECT_EQ(m_engine->ListFor("de.test"),
              "1: \xAB"
              "Warnung: abgelaufen seit 2026-12-14\xBB +1 Lines > 0 expires 2026-12-14\r\n"
              "2: +2 Lines > 0 expires 2026-12-15\r\n"
              "3: +4 Lines > 0 expires 2099-01-01");
    // Only the clock moves, not the file, and the same engine drops the second rule. Expiry must
    // therefore be judged while scoring and not be settled once when the file is read.
    m_now = At(2026, 12, 16);
    EXPECT_EQ(m_engine->Test("de.test", kArticle, m_matches), 4);
}

// A faulty line costs only itself: the rules around it still give 1 + 4 = 5, and the numbering
// goes on. For a faulty expression the listing adds RE2's own message to the German one.
TEST_F(ScoreEngineTest, ErrorLinesAreListedButNeverScore) {
    const char* rules =
        "+1 Lines > 0\n"
        "-200 Lines => 1000\n"
        "+2 Subject: /(/\n"
        "+4 Lines > 0\n";
    EXPECT_EQ(Score(rules), 5);
    EXPECT_EQ(m_engine->ListFor("de.test"),
              "1: +1 Lines > 0\r\n"
              "2: \xAB"
              "Fehler: unbekannter Vergleich '=>'\xBB -200 Lines => 1000\r\n"
              "3: \xAB"
              "Fehler: regul\xE4rer Ausdruck nicht lesbar: '(' ohne schlie\xDF"
              "ende ')' (RE2: missing ): ()\xBB +2 Subject: /(/\r\n"
              "4: +4 Lines > 0");
}

// Rules before the first section apply to every group. An exclusion wins over a match in the same
// list, so de.alt.test misses the +2, and a list of exclusions alone takes in the remaining
// groups, so at.test gets the +4. A section without its closing bracket applies to no group, so
// the +8 counts nowhere.
TEST_F(ScoreEngineTest, SectionsChooseTheGroups) {
    Engine(
        "+1 Lines > 0\n"
        "[de.*,!de.alt.*]\n"
        "+2 Lines > 0\n"
        "[!de.*]\n"
        "+4 Lines > 0\n"
        "[de.alt.*\n"
        "+8 Lines > 0\n"
        "[*]\n"
        "+16 Lines > 0\n");
    struct Case {
        const char* group;
        std::int32_t score;
        const char* list;
    };
    // The sums are written out by rule to show which sections apply. A null list means that only
    // the score is compared.
    const Case cases[] = {
        {"de.test", 1 + 2 + 16,
         "1: +1 Lines > 0\r\n2: [de.*,!de.alt.*]\r\n3: +2 Lines > 0\r\n"
         "6: \xAB"
         "Fehler: Abschnitt ohne schlie\xDF"
         "ende Klammer ']'; die Regeln bis "
         "zum n\xE4"
         "chsten Abschnitt gelten f\xFCr keine Gruppe\xBB [de.alt.*\r\n"
         "8: [*]\r\n9: +16 Lines > 0"},
        {"de.alt.test", 1 + 16, nullptr},
        {"at.test", 1 + 4 + 16, nullptr},
    };
    for (const Case& c : cases) {
        // The same engine answers for all three groups in turn, so a selection of rules made for
        // one group must not be used for the next.
        EXPECT_EQ(m_engine->Test(c.group, kArticle, m_matches), c.score) << c.group;
        if (c.list) {
            EXPECT_EQ(m_engine->ListFor(c.group), c.list);
        }
    }
}

// slrn refuses a file with an error anywhere in it, so no error line is hidden here either:
// those of a section that applies to no group of the server are listed for every group.
TEST_F(ScoreEngineTest, ErrorLinesOfSectionsWithoutAGroupAreListedForEveryGroup) {
    Engine(
        "+1 Lines > 0\n"
        "[de.*]\n"
        "+2 Lines > 0\n"
        "[comp.nirgends]\n"
        "-5 Lines => 3\n"
        "+4 Lines > 0\n"
        "[de.alt\n"
        "+8 Lines => 1\n");
    const std::string head = "1: +1 Lines > 0\r\n2: [de.*]\r\n3: +2 Lines > 0\r\n";
    const std::string unreadableSection =
        "7: \xAB"
        "Fehler: Abschnitt ohne schlie\xDF"
        "ende Klammer ']'; die Regeln bis zum n\xE4"
        "chsten Abschnitt gelten f\xFCr keine Gruppe\xBB [de.alt\r\n"
        "8: \xAB"
        "Fehler: unbekannter Vergleich '=>'\xBB +8 Lines => 1";
    // Before the server names its groups, only the unreadable section surely applies to none.
    EXPECT_EQ(m_engine->ListFor("de.test"), head + unreadableSection);
    // Changes the listing although the file stays the same: now it is known that no group matches
    // comp.nirgends, so its heading gets a warning and its error line appears.
    m_engine->SetServerGroups({"de.test", "at.test"});
    const std::string withoutGroup =
        "4: \xAB"
        "Warnung: der Abschnitt passt auf keine Gruppe des Servers\xBB [comp.nirgends]\r\n"
        "5: \xAB"
        "Fehler: unbekannter Vergleich '=>'\xBB -5 Lines => 3\r\n";
    EXPECT_EQ(m_engine->ListFor("de.test"), head + withoutGroup + unreadableSection);
    EXPECT_EQ(m_engine->ListFor("at.test"),
              "1: +1 Lines > 0\r\n" + withoutGroup + unreadableSection);
    // Being listed does not make a line count: the total is still that of the first two rules.
    EXPECT_EQ(m_engine->Test("de.test", kArticle, m_matches), 1 + 2);
}

// An included file starts in the section of the line that includes it, and a section it opens ends
// with it. The +2 therefore counts for at.* only, and the +8 after the include is back in at.*
// although the file had moved on to de.*.
TEST_F(ScoreEngineTest, IncludedFilesAreNumberedWithTheirNames) {
    // Names in an include are relative to the directory of the file they stand in, so the way back
    // to the main file needs "../". The resulting circle is an error on that line, and the rest of
    // the file is still read.
    m_dir.Write("inc/more.score",
                "+2 Lines > 0\n"
                "include ../brimlet.score\n"
                "[de.*]\n"
                "+4 Lines > 0\n");
    // An included file that is missing is an error line, unlike a missing main file, which throws.
    Engine(
        "[at.*]\n"
        "include inc/more.score\n"
        "+8 Lines > 0\n"
        "[*]\n"
        "include fehlt.score\n");
    EXPECT_EQ(m_engine->Test("at.test", kArticle, m_matches), 2 + 8);
    EXPECT_EQ(m_matches, "inc/more.score:1: +2 Lines > 0\r\n3: +8 Lines > 0\r\n");
    EXPECT_EQ(m_engine->Test("de.test", kArticle, m_matches), 4);  // the section ends with the file
    EXPECT_EQ(m_engine->ListFor("at.test"),
              "1: [at.*]\r\n"
              "inc/more.score:1: +2 Lines > 0\r\n"
              "inc/more.score:2: \xAB"
              "Fehler: include bildet einen Kreis: "
              "brimlet.score -> inc/more.score -> brimlet.score\xBB include ../brimlet.score\r\n"
              "3: +8 Lines > 0\r\n"
              "4: [*]\r\n"
              "5: \xAB"
              "Fehler: include: Datei fehlt.score nicht gefunden\xBB include fehlt.score");
}

// Plays through the ways a change is noticed: the interval running out, a request to look at the
// next Test, and the listing.
TEST_F(ScoreEngineTest, ReadsTheFileAgainWhenItChanged) {
    ScoreEngine& engine = Engine("+1 Lines > 0\n");
    EXPECT_EQ(engine.Test("de.test", kArticle, m_matches), 1);
    m_dir.Write("brimlet.score", "+20 Lines > 0\n");  // other size
    // One millisecond short of the interval the old rule still scores 1; the next millisecond
    // reaches it exactly, and the new rule gives 20.
    m_ticks += ScoreEngine::kCheckInterval - std::chrono::milliseconds(1);
    EXPECT_EQ(engine.Test("de.test", kArticle, m_matches), 1);  // scoring looks once a second
    m_ticks += std::chrono::milliseconds(1);
    EXPECT_EQ(engine.Test("de.test", kArticle, m_matches), 20);
    // "+30" is as long as "+20", so the size cannot give the change away. The clock has not moved
    // either, so without the request the next Test would still answer 20.
    m_dir.Write("brimlet.score", "+30 Lines > 0\n");  // same size, same moment
    engine.CheckOnNextTest();                         // as opening a group does
    EXPECT_EQ(engine.Test("de.test", kArticle, m_matches), 30);
    m_dir.Write("brimlet.score", "+40 Lines > 0\n");
    EXPECT_EQ(engine.ListFor("x"), "1: +40 Lines > 0");  // listing always looks
    EXPECT_EQ(engine.Test("de.test", kArticle, m_matches), 40);
    // The listing has already read the current file, so there is nothing left to load.
    EXPECT_FALSE(engine.ReloadIfChanged());
}

// A score worked out ahead (on another thread) is what Test works out, and Test takes it only
// for the same text, group, second and reading of the file.
TEST_F(ScoreEngineTest, ScoresWorkedOutAheadHoldOnlyForWhatTheyWereWorkedOutFor) {
    ScoreEngine& engine = Engine("+3 Subject: \"Handbuch\"\n+4 Age >= 1\n[at.*]\n+50 Lines > 0\n");
    AheadScorer scorer;
    ScoredAhead ahead;
    ahead.article = kArticle;
    // 3 for the subject and 4 for the age of one day; the rule worth 50 belongs to at.* and is not
    // among those for de.test.
    scorer.Score(engine.RulesFor("de.test"), ahead);
    EXPECT_EQ(ahead.score, engine.Test("de.test", kArticle, m_matches));
    EXPECT_EQ(ahead.matches, m_matches);
    EXPECT_EQ(ahead.score, 7);

    // Marked, so that an answer from it shows.
    ahead.score = 12345;
    ahead.matches = "aus dem Voraus\r\n";
    // Set by Test to say whether the total was taken from the work done ahead. It stays true from
    // here on, so the later checks for false also show that Test writes it on a refusal.
    bool answered = false;
    EXPECT_EQ(engine.Test("de.test", kArticle, m_matches, ahead, &answered), 12345);
    EXPECT_TRUE(answered);
    EXPECT_EQ(m_matches, "aus dem Voraus\r\n");

    struct Case {
        const char* name;
        std::string group;
        std::string article;
        std::chrono::seconds later;
    };
    std::string changed(kArticle);
    // Replaces the final line feed and keeps the length, so a comparison of lengths alone would
    // take the text for the same.
    changed.back() = 'X';
    const Case cases[] = {
        {"one byte other", "de.test", changed, std::chrono::seconds(0)},
        {"other group", "at.test", std::string(kArticle), std::chrono::seconds(0)},
        {"next second", "de.test", std::string(kArticle), std::chrono::seconds(1)},
    };
    // The expected total is worked out first, at the later time, without any help. The clock then
    // goes back for the scoring ahead and forward again for the question, so that only the one
    // difference named by the case separates the two. "Next second" would give 7 either way; the
    // marked total is what shows that it was refused.
    for (const Case& c : cases) {
        m_now += c.later;
        const std::int32_t expected =
            Engine("+3 Subject: \"Handbuch\"\n+4 Age >= 1\n[at.*]\n+50 Lines > 0\n")
                .Test(c.group, c.article, m_matches);
        // The reference taken at the start of the test no longer holds, because Engine has
        // replaced the object. From here on the current engine is used.
        ScoreEngine& fresh = *m_engine;
        ScoredAhead other;
        other.article = kArticle;
        m_now -= c.later;
        scorer.Score(fresh.RulesFor("de.test"), other);
        other.score = 12345;
        m_now += c.later;
        EXPECT_EQ(fresh.Test(c.group, c.article, m_matches, other, &answered), expected) << c.name;
        EXPECT_FALSE(answered) << c.name;
        m_now -= c.later;
    }

    // A reading of the file again voids what was worked out before.
    ScoreEngine& reloaded = Engine("+3 Subject: \"Handbuch\"\n");
    ScoredAhead before;
    before.article = kArticle;
    scorer.Score(reloaded.RulesFor("de.test"), before);
    before.score = 12345;
    m_dir.Write("brimlet.score", "+30 Subject: \"Handbuch\"\n");
    // The clock stands still, so without this the changed file would not be looked at and the
    // marked total would still be valid.
    reloaded.CheckOnNextTest();
    EXPECT_EQ(reloaded.Test("de.test", kArticle, m_matches, before, &answered), 30);
    EXPECT_FALSE(answered);
    // The generation has to change with the groups too, not just with the file, or a total worked
    // out for the earlier selection of rules would be accepted.
    const std::uint64_t generation = reloaded.Generation();
    reloaded.SetServerGroups({"de.test"});  // the groups change what applies
    EXPECT_NE(reloaded.Generation(), generation);
}

// A file that is missing at the first reading is watched as well: when it appears the total goes
// from 1 to 11, and when it changes, to 101. The first change is found by request, the second by
// the interval.
TEST_F(ScoreEngineTest, NoticesChangesOfIncludedAndOfMissingFiles) {
    ScoreEngine& engine = Engine("include a.score\n+1 Lines > 0\n");
    EXPECT_EQ(engine.Test("g", kArticle, m_matches), 1);
    m_dir.Write("a.score", "+10 Lines > 0\n");
    engine.CheckOnNextTest();
    EXPECT_EQ(engine.Test("g", kArticle, m_matches), 11);
    m_dir.Write("a.score", "+100 Lines > 0\n");
    m_ticks += ScoreEngine::kCheckInterval;
    EXPECT_EQ(engine.Test("g", kArticle, m_matches), 101);
}

TEST_F(ScoreEngineTest, MainFileThatVanishesIsAnErrorUntilItIsBack) {
    ScoreEngine& engine = Engine("+1 Lines > 0\n");
    std::filesystem::remove(m_dir.path() / "brimlet.score");
    // Caught by hand because the text matters here; EXPECT_THROW checks only the type. ADD_FAILURE
    // reports the case in which nothing is thrown.
    try {
        engine.ListFor("g");
        ADD_FAILURE();
    } catch (const ScoreFileError& e) {
        EXPECT_STREQ(e.what(), "Score-Datei nicht gefunden: brimlet.score");
    }
    // No old rules are used in place of the missing file. Neither this failure nor the recovery
    // below waits for the interval, as the clock is not moved.
    EXPECT_THROW(engine.Test("g", kArticle, m_matches), ScoreFileError);
    m_dir.Write("brimlet.score", "+3 Lines > 0\n");
    EXPECT_EQ(engine.Test("g", kArticle, m_matches), 3);
}

TEST_F(ScoreEngineTest, ManyExpressionsOnOneHeaderGiveTheSameHitsAsSingleOnes) {
    // Enough expressions to be matched as a set, mixed with a few that stand alone.
    std::string rules;
    for (int i = 0; i < 40; ++i) rules += "+1 Subject: /w" + std::to_string(i) + "\\b/\n";
    rules += "+1000 Subject= /Qt \\d/\n+2000 From: /mustermann/\n";
    std::string article = "Subject: w3 w17 W39 Qt 6 w400\r\nFrom: Max Mustermann\r\n\r\n";
    // Three hits worth 1, then 1000 and 2000. The report must keep the order of the file although
    // the expressions are not all matched in the same way.
    EXPECT_EQ(Score(rules, article), 3003);
    EXPECT_EQ(m_matches,
              "4: +1 Subject: /w3\\b/\r\n18: +1 Subject: /w17\\b/\r\n40: +1 Subject: /w39\\b/\r\n"
              "41: +1000 Subject= /Qt \\d/\r\n42: +2000 From: /mustermann/\r\n");
}

// Exactly three rules hit: 17 and 9999 by their expression and 5 by the number of lines. The
// closing x keeps a shorter number from matching the start of a longer one.
TEST_F(ScoreEngineTest, TenThousandRules) {
    std::string rules;
    for (int i = 0; i < 10000; ++i)
        rules += "+1 Subject: /w" + std::to_string(i) + "x/ | Lines = " + std::to_string(i) + "\n";
    EXPECT_EQ(Score(rules, "Subject: w17x w9999x\r\nLines: 5\r\n\r\n"), 3);
}

// Faults found by scoring hand-made edge articles against docs/scorefile.md.
TEST_F(ScoreEngineTest, EdgeArticlesAsTheDocumentSays) {
    struct Case {
        const char* article;
        const char* condition;
        bool hits;
    };
    // The anchors show whether blanks were trimmed after decoding, since the encoded words carry
    // one on each side. In Windows-1252 the added letters do not have the usual case distance of
    // 0x20: 8A and 9A lie 0x10 apart, 9F and FF 0x60, so they need pairs of their own. Of the Xref
    // entries, one has no number, one no group and one no digits after the colon.
    const Case cases[] = {
        // Blanks from a decoded word are trimmed like raw ones.
        {"Subject: =?ISO-8859-1?Q?_Hallo_?=\r\n\r\n", "Subject: /^Hallo$/", true},
        {"Subject: =?UTF-8?B?IEhhbGxvIA==?=\r\n\r\n", "Subject= \"Hallo\" & Subject: /o$/", true},
        // Expressions fold the capitals Windows-1252 adds as substrings do.
        {"Subject: \x8Akoda\r\n\r\n", "Subject: /\x9Akoda/", true},
        {"Subject: \x9Akoda\r\n\r\n", "Subject: /^[\x8A]koda/", true},
        {"Subject: \x8Cuvre\r\n\r\n", "Subject: /\x9Cuvre/", true},
        {"Subject: \x8Eivot\r\n\r\n", "Subject: /\x9Eivot/", true},
        {"Subject: \x9F\r\n\r\n", "Subject: /^\xFF$/", true},
        {"Subject: \x8Akoda\r\n\r\n", "Subject= /\x9Akoda/", false},
        // An empty Date line has no Age.
        {"Date:\r\n\r\n", "Age >= 0", false},
        {"Date:   \r\n\r\n", "~Age >= 0", true},
        // Crossposts counts only "group:number" entries.
        {"Xref: host a.b:1 junk:x\r\n\r\n", "Crossposts = 1", true},
        {"Xref: host a.b:1 :2 c:\r\n\r\n", "Crossposts = 1", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Score(std::string("+1 ") + c.condition, c.article), c.hits ? 1 : 0)
            << c.condition << " in " << c.article;
}

// 101 rules hit. The report holds kMaxMatchedLines of them and one closing line that counts the
// other 69, while the total still includes them all.
TEST_F(ScoreEngineTest, MatchedLinesAreCappedButTheScoreCountsAll) {
    std::string rules;
    for (int i = 0; i < 100; ++i) rules += "+1 Lines > 0 # Zeile " + std::to_string(i) + "\n";
    rules += "+1 Subject: \"" + std::string(500, 'x') + "\" | Lines > 0\n";
    EXPECT_EQ(Score(rules), 101);
    std::vector<std::string> lines;
    scorelines::ForEachLine(m_matches, [&](std::string_view line) { lines.emplace_back(line); });
    ASSERT_EQ(lines.size(), scorelines::kMaxMatchedLines + 1);
    EXPECT_EQ(lines.front(), "1: +1 Lines > 0 # Zeile 0");
    EXPECT_EQ(lines.back(), "(und 69 weitere Zeilen getroffen)");
    // A long line is cut.
    EXPECT_EQ(Score("+1 Subject: \"" + std::string(500, 'x') + "\" | Lines > 0\n"), 1);
    // The cut applies to the rule text: "1: " before it adds 3 characters and CRLF 2.
    EXPECT_EQ(m_matches.size(), 3 + scorelines::kMaxMatchedLineLength + 2);
}

// Equal conditions share one term, and equal expressions share one compiled object even across
// headers. Two thousand copies of an expression this large would be costly, yet each rule still
// adds its own point.
TEST_F(ScoreEngineTest, EachDistinctExpressionIsCompiledOnce) {
    std::string rules;
    for (int i = 0; i < 2000; ++i) rules += "+1 Subject: /[^x]{999}[^y]{999}/\n";
    rules += "+1 From: /[^x]{999}[^y]{999}/\n";
    ScoreFile file = ParseScoreText(rules);
    EXPECT_EQ(file.terms.size(), 2u);  // one per header
    EXPECT_EQ(file.terms[0].re, file.terms[1].re);
    // The expression needs 999 + 999 = 1998 characters, so a subject of 2000 is just long enough.
    EXPECT_EQ(Score(rules, "Subject: " + std::string(2000, 'a') + "\r\n\r\n"), 2000);
}

TEST_F(ScoreEngineTest, ExpressionsPastTheBudgetAreErrorLines) {
    ScoreFile file;
    // Lowered so that a few small expressions use it up.
    file.regexBudget = 100000;
    int compiled = 0;
    std::string reason;
    for (int i = 0; i < 100 && reason.empty(); ++i) {
        try {
            // Each round asks for another repeat count, so no expression is known from before and
            // each one takes its share of the budget. The loop ends at the first refusal.
            file.Compile("a{" + std::to_string(100 + i) + "}", RegexOptions(false));
            ++compiled;
        } catch (const std::runtime_error& e) {
            reason = e.what();
        }
    }
    EXPECT_GT(compiled, 5);
    EXPECT_LT(compiled, 100);
    // The message gives the limit in whole MiB, and 100000 bytes round down to 0.
    EXPECT_EQ(reason,
              "Speicher f\xFCr regul\xE4re Ausdr\xFC"
              "cke ersch\xF6pft (alle zusammen h\xF6"
              "chstens 0 MiB); dieser Ausdruck wirkt nicht");
    // This was the first expression of the loop. It is found among the compiled ones and needs
    // nothing more from the budget.
    EXPECT_NO_THROW(file.Compile("a{100}", RegexOptions(false)));  // known ones stay usable
}

// The constructor itself throws, so there is no engine without a main file. The message carries
// the name given first, not the full path.
TEST_F(ScoreEngineTest, MissingScoreFileIsNamed) {
    try {
        ScoreEngine("fehlt.score", m_dir.path() / "fehlt.score");
        ADD_FAILURE();
    } catch (const ScoreFileError& e) {
        EXPECT_STREQ(e.what(), "Score-Datei nicht gefunden: fehlt.score");
    }
}

}  // namespace
}  // namespace score
