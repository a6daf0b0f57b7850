/*
 * Covers a test run from the text of one article to the finished result rows. The first part calls
 * the pieces by themselves: splitting header lines, swapping cross-reference names, filling a
 * tHeader, dropping old articles, scoring and building row data. The second part lets RunTest walk
 * a group held by FakeServer, which answers by method name from a FakeGroup shared with the test.
 * A test fills that group, starts the run and then reads the calls, rows, progress and notes left
 * behind. Where the server offers NewsArtNoAtMost, RunTest takes a different walk, and both have
 * to give the same rows.
 */
#include "app/core/testrun.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "news/articledate.h"
#include "server/automation.h"
#include "server/newsserver.h"

namespace appcore {
namespace {

using namespace std::string_literals;
using news::EncodeDate;
using news::EncodeTime;

std::string Article(const std::string& headers, const std::string& body = "body\r\n") {
    return headers + "\r\n" + body;
}

// ---- ParseArticle --------------------------------------------------------------------------

struct Scored {
    int calls = 0;
    std::string group;
    std::string article;
};

// Builds a context whose score callback records what it was given and answers with fixed lines and
// a fixed score. The callback refers to scored, which has to outlive the context, but holds copies
// of lines and score. A call count of 0 shows that an article was dropped before scoring.
ParseContext ContextScoring(Scored& scored, std::string lines = "", std::int32_t score = 0) {
    ParseContext context;
    context.group = "de.test";
    context.score = [&scored, lines, score](std::string& group, std::string& article,
                                            std::string& matches) {
        ++scored.calls;
        scored.group = group;
        scored.article = article;
        matches = lines;
        return score;
    };
    return context;
}

TEST(ParseArticle, OldXrefBecomesXrefAndXrefBecomesNewXref) {
    const std::string text =
        Article("Subject: s\r\nXref: host b:2\r\nX-Old-Xref: host a:1\r\nLines: 1\r\n");
    Scored scored;
    tHeader header;
    EXPECT_TRUE(ParseArticle(text, header, ContextScoring(scored, "line\r\n", 7)));
    // The names move up by one: the delivered Xref is kept as X-New-Xref, and X-Old-Xref takes
    // over as Xref. The callback gets the changed text, and the header record shows host a:1 from
    // the old line.
    EXPECT_EQ(scored.article,
              Article("Subject: s\r\nX-New-Xref: host b:2\r\nXref: host a:1\r\nLines: 1\r\n"));
    EXPECT_EQ(header.XRef, "host a:1");
    EXPECT_EQ(header.XPost, 1);
    EXPECT_EQ(header.Bytes, static_cast<std::int32_t>(text.size()));
    EXPECT_EQ(header.Score, 7);
    EXPECT_EQ(header.ScoreLines, "line\r\n");
    EXPECT_EQ(header.Lines, 1);
}

struct RewriteCase {
    const char* name;
    std::string before;
    std::string after;
};

TEST(RewriteCrossReferences, OnlyHeaderLinesAtLineStarts) {
    // One prefix is cut off and another put in front, so the letter case of the rest stays:
    // x-OLD-xref becomes xref, XREF becomes X-New-XREF. Without an X-Old-Xref in the header block
    // nothing changes, and the block counts only with its closing empty line; an empty line at the
    // very start closes it at once. Of two old lines the first is used.
    const RewriteCase cases[] = {
        {"first line, any letter case", "x-OLD-xref: a:1\r\nXREF: b:2\r\n\r\nbody",
         "xref: a:1\r\nX-New-XREF: b:2\r\n\r\nbody"},
        {"no Xref line", "Subject: s\r\nX-Old-Xref: a:1\r\n\r\n",
         "Subject: s\r\nXref: a:1\r\n\r\n"},
        {"only in the body", "Xref: b:2\r\n\r\nX-Old-Xref: a:1\r\n",
         "Xref: b:2\r\n\r\nX-Old-Xref: a:1\r\n"},
        {"no empty line", "Xref: b:2\r\nX-Old-Xref: a:1\r\n", "Xref: b:2\r\nX-Old-Xref: a:1\r\n"},
        {"not at a line start", "Subject: X-Old-Xref: a\r\n\r\n", "Subject: X-Old-Xref: a\r\n\r\n"},
        {"LF only is no line start", "A: 1\nX-Old-Xref: a:1\r\n\r\n",
         "A: 1\nX-Old-Xref: a:1\r\n\r\n"},
        {"Xref in body not renamed", "X-Old-Xref: a:1\r\n\r\nXref: b:2\r\n",
         "Xref: a:1\r\n\r\nXref: b:2\r\n"},
        {"leading empty line", "\r\nX-Old-Xref: a:1\r\n\r\n", "\r\nX-Old-Xref: a:1\r\n\r\n"},
        {"two old lines, first taken", "X-Old-Xref: a:1\r\nX-Old-Xref: c:3\r\n\r\n",
         "Xref: a:1\r\nX-Old-Xref: c:3\r\n\r\n"},
    };
    for (const RewriteCase& c : cases) {
        std::string article = c.before;
        RewriteCrossReferences(article);
        EXPECT_EQ(article, c.after) << c.name;
    }
}

struct FieldCase {
    const char* name;
    std::string headers;
    std::string tHeader::*field;
    std::string expected;
};

TEST(ParseArticle, HeaderFieldRules) {
    // Unfolding removes the line break together with the blank or TAB after it, so Hello and World
    // join without a gap. Trimming takes codes 0 to 32 off both ends, while a 01 inside the value
    // stays. A later line of the same name overwrites an earlier one. The literal with E9 is split
    // because the c after it would be read as a further hex digit.
    const FieldCase cases[] = {
        {"folded with blank", "Subject: Hello\r\n World\r\n", &tHeader::Subject, "HelloWorld"},
        {"folded with TAB", "Subject: Hello\r\n\tWorld\r\n", &tHeader::Subject, "HelloWorld"},
        {"no blank after colon", "From:abc\r\n", &tHeader::From, "abc"},
        {"TAB after colon", "Subject:\tabc\r\n", &tHeader::Subject, "abc"},
        {"second line wins", "Subject: one\r\nSubject: two\r\n", &tHeader::Subject, "two"},
        {"name in any case", "sUbJeCt: x\r\nmessage-id: <m@x>\r\n", &tHeader::MessageId, "<m@x>"},
        {"trims codes 0 to 32", "References:  \t<a>\x01 <b> \x1F\r\n", &tHeader::References,
         "<a>\x01 <b>"},
        {"date as written", "Date: Mon, 15 Mar 2004 14:30:00 +0100\r\n", &tHeader::Date,
         "Mon, 15 Mar 2004 14:30:00 +0100"},
        {"name alone", "Subject:\r\n", &tHeader::Subject, ""},
        {"no empty line: last line without CR LF dropped", "Subject: a\r\nFrom: f", &tHeader::From,
         ""},
        {"8-bit name letters are not upper-cased",
         "Subj\xE9"
         "ct: x\r\n",
         &tHeader::Subject, ""},
        {"after the empty line ignored", "Subject: a\r\n\r\nSubject: b\r\n", &tHeader::Subject,
         "a"},
    };
    for (const FieldCase& c : cases) {
        Scored scored;
        ParseContext context = ContextScoring(scored);
        context.rawList = true;
        tHeader header;
        EXPECT_TRUE(ParseArticle(c.headers, header, context)) << c.name;
        EXPECT_EQ(header.*c.field, c.expected) << c.name;
    }
}

// Without a blank after the colon no field loses the first character of its value.
TEST(ParseArticle, EveryFieldTakesItsValueRightAfterTheColon) {
    Scored scored;
    tHeader header;
    ParseArticle(Article("Subject:s\r\nFrom:f\r\nDate:d\r\nMessage-ID:<m>\r\nReferences:<r>\r\n"
                         "Xref:h a:1\r\nLines:40\r\n"),
                 header, ContextScoring(scored));
    EXPECT_EQ(header.Subject, "s");
    EXPECT_EQ(header.From, "f");
    EXPECT_EQ(header.Date, "d");
    EXPECT_EQ(header.MessageId, "<m>");
    EXPECT_EQ(header.References, "<r>");
    EXPECT_EQ(header.XRef, "h a:1");
    EXPECT_EQ(header.XPost, 1);
    EXPECT_EQ(header.Lines, 40);
    EXPECT_EQ(header.LinesAsFound, std::nullopt);
}

TEST(ParseArticle, ArticleWithoutEmptyLineUsesLastLineOnlyWithCrLf) {
    Scored scored;
    tHeader header;
    // Without an empty line the whole text counts as header. From is taken because it ends in CR
    // LF; in the table above the same line without CR LF is dropped.
    ParseArticle("Subject: a\r\nFrom: f\r\n", header, ContextScoring(scored));
    EXPECT_EQ(header.From, "f");
}

struct LinesCase {
    std::string value;
    std::int32_t expected;
};

TEST(ParseArticle, LinesReadAsWholeNumbers) {
    const LinesCase cases[] = {{"Lines: 12", 12},   {"Lines:  -3 ", -3}, {"LINES: $1F", 31},
                               {"Lines: 0x10", 16}, {"Lines:40", 40},    {"Lines:\t+7", 7}};
    for (const LinesCase& c : cases) {
        Scored scored;
        tHeader header;
        ParseArticle(Article(c.value + "\r\n"), header, ContextScoring(scored));
        EXPECT_EQ(header.Lines, c.expected) << c.value;
    }
}

// A Lines value that is no whole number must not cost the article its score or its row: the
// row shows the value as found.
TEST(ParseArticle, LinesThatIsNoWholeNumberIsKeptAsFound) {
    const std::pair<const char*, const char*> cases[] = {{"Lines: n/a", "n/a"},
                                                         {"Lines:", ""},
                                                         {"Lines: 12abc", "12abc"},
                                                         {"Lines: 7 lines", "7 lines"},
                                                         {"Lines: 99999999999", "99999999999"}};
    // 12abc and 7 lines show that a leading number is not enough, and 99999999999 that a number
    // beyond 32 bits counts as unreadable too. The article is still scored, and cell 6 shows the
    // text where the count alone would say 0.
    for (const auto& [line, found] : cases) {
        Scored scored;
        tHeader header;
        EXPECT_TRUE(ParseArticle(Article(line + "\r\n"s), header, ContextScoring(scored)));
        EXPECT_EQ(header.LinesAsFound, found) << line;
        EXPECT_EQ(header.Lines, 0) << line;
        EXPECT_EQ(scored.calls, 1) << line;
        EXPECT_EQ(RowFor(header, "").cells[6], found) << line;
    }
}

TEST(ParseArticle, LastLinesHeaderDecides) {
    Scored scored;
    tHeader header;
    // One record serves three parses. A good value clears the bad one before it in the same
    // article, a bad one sets the count back to 0, and the last parse shows that the x of the
    // second article does not linger.
    ParseArticle(Article("Lines: abc\r\nLines: 4\r\n"), header, ContextScoring(scored));
    EXPECT_EQ(header.LinesAsFound, std::nullopt);
    EXPECT_EQ(header.Lines, 4);
    ParseArticle(Article("Lines: 4\r\nLines: x\r\n"), header, ContextScoring(scored));
    EXPECT_EQ(header.LinesAsFound, "x");
    EXPECT_EQ(header.Lines, 0);
    ParseArticle(Article("Lines: 5\r\n"), header, ContextScoring(scored));
    EXPECT_EQ(header.LinesAsFound, std::nullopt);
}

TEST(LinesNote, QuotesTheValue) {
    EXPECT_EQ(LinesNote("abc"), "'abc' ist kein g\xFCltiger ganzzahliger Wert (Lines-Zeile)");
}

TEST(ParseArticle, XPostCountsColons) {
    Scored scored;
    tHeader header;
    ParseArticle(Article("Xref: host a:1 b:2 c:3\r\n"), header, ContextScoring(scored));
    EXPECT_EQ(header.XPost, 3);
}

TEST(ParseArticle, PeriodFilter) {
    const double now = *EncodeDate(2004, 3, 20) + *EncodeTime(12, 0, 0);
    // 14:30:00 +0100 is 13:30:00 UTC, equal to the threshold and kept; one second less is dropped.
    // An unreadable date passes because localNow lies days after the threshold.
    const double threshold = *EncodeDate(2004, 3, 15) + *EncodeTime(13, 30, 0);
    const struct {
        const char* date;
        bool keep;
    } cases[] = {
        {"Date: Mon, 15 Mar 2004 14:30:00 +0100\r\n", true},  // exactly at the threshold
        {"Date: Mon, 15 Mar 2004 14:29:59 +0100\r\n", false},
        {"Date: garbage\r\n", true},  // unreadable: the local time
        {"", false},                  // no Date: 1 Jan 1999
    };
    for (const auto& c : cases) {
        Scored scored;
        ParseContext context = ContextScoring(scored, "hit\r\n", 5);
        context.threshold = threshold;
        context.localNow = now;
        tHeader header;
        EXPECT_EQ(ParseArticle(Article(c.date), header, context), c.keep) << c.date;
        // The filter comes before scoring, so a dropped article costs no call and leaves no score
        // lines in the record.
        EXPECT_EQ(scored.calls, c.keep ? 1 : 0) << c.date;
        EXPECT_EQ(header.ScoreLines, c.keep ? "hit\r\n" : "") << c.date;
    }
}

TEST(ParseArticle, ParserReusesItsBuffersAndClearsTheRecord) {
    Scored scored;
    ArticleParser parser(ContextScoring(scored));
    tHeader header;
    parser.Parse(Article("Subject: first\r\nFrom: f\r\nLines: 3\r\n"), header);
    // This article has neither From nor Lines, so anything left over from the first one would show
    // in the record or in the header lines.
    parser.Parse(Article("Subject: second\r\n"), header);
    EXPECT_EQ(header.Subject, "second");
    EXPECT_EQ(header.From, "");
    EXPECT_EQ(header.Lines, 0);
    EXPECT_EQ(parser.HeaderLines(), std::vector<std::string>{"Subject: second"});
}

struct SplitCase {
    const char* name;
    std::string block;
    std::vector<std::string> lines;
};

TEST(SplitHeaderLines, UnfoldsAndCuts) {
    // Two removals define the result, first CR LF TAB, then CR LF blank, each in a single pass. In
    // the case for this, the first removal brings a CR and an LF TAB together; the pass has
    // already gone by, so the new fold stays and splits the text into a and TAB b. A piece is a
    // line when CR LF follows it, which drops a last piece without one and a fold at the very end.
    const SplitCase cases[] = {
        {"plain", "A: 1\r\nB: 2\r\n", {"A: 1", "B: 2"}},
        {"last piece without CR LF dropped", "A: 1\r\nB: 2", {"A: 1"}},
        {"stops at empty line", "A: 1\r\n\r\nB: 2\r\n", {"A: 1"}},
        {"leading CR LF gives nothing", "\r\nA: 1\r\n", {}},
        {"TAB first, then blank", "x\r\n\t\r\n y\r\n", {"xy"}},
        {"single pass per pattern", "a\r\r\n\t\n\tb\r\n", {"a", "\tb"}},
        {"fold at the very end", "A: 1\r\n ", {}},
        {"bare LF stays inside", "A: 1\nB\r\n", {"A: 1\nB"}},
        {"empty", "", {}},
    };
    for (const SplitCase& c : cases) {
        // Starts with more strings than any case yields, so a split that refills the list in place
        // also has to shorten it.
        std::vector<std::string> list = {"old", "older", "oldest", "x", "y"};
        SplitHeaderLines(c.block, list, true);
        EXPECT_EQ(list, c.lines) << c.name;
    }
}

// The lines as the two removals and the split give them, step by step.
std::vector<std::string> SplitStepByStep(std::string text) {
    // The order matters: for a CR CR LF TAB LF blank b, removing TAB folds first creates a CR LF
    // blank that the second removal takes, giving ab. The other way round the text would split
    // into two lines.
    for (const std::string pattern : {"\r\n\t", "\r\n "}) {
        std::string out;
        std::size_t start = 0;
        // The search runs over the unchanged text and goes on behind each hit, so a fold that
        // arises where two pieces meet in out is not found in this pass.
        for (std::size_t at; (at = text.find(pattern, start)) != std::string::npos;) {
            out += text.substr(start, at - start);
            start = at + pattern.size();
        }
        text = out + text.substr(start);
    }
    std::vector<std::string> lines;
    // A hit at 0 is an empty line and ends the loop; a rest without CR LF ends it too and is not
    // taken as a line.
    for (std::size_t end; (end = text.find("\r\n")) != std::string::npos && end > 0;) {
        lines.push_back(text.substr(0, end));
        text.erase(0, end + 2);
    }
    return lines;
}

// Every block of up to seven characters of CR, LF, TAB, blank and a letter: the one pass over
// the block agrees with the removals one after the other, lone CRs and blank lines included.
TEST(SplitHeaderLines, AgreesWithTheStepsOnEveryShortBlock) {
    // Five characters in 0 to 7 places make 97656 blocks. The list is not renewed between them, so
    // leftovers of the block before would count as a disagreement.
    constexpr std::string_view kAlphabet = "\r\n\t a";
    std::vector<std::string> list;
    std::size_t disagreements = 0;
    for (std::size_t length = 0; length <= 7; ++length) {
        std::size_t combinations = 1;
        for (std::size_t i = 0; i < length; ++i) combinations *= kAlphabet.size();
        for (std::size_t n = 0; n < combinations; ++n) {
            std::string block;
            // Reads n as a number in base 5, lowest digit first: with length 2, n = 7 has the
            // digits 2 and 1, which give TAB and then LF.
            for (std::size_t i = 0, rest = n; i < length; ++i, rest /= kAlphabet.size())
                block += kAlphabet[rest % kAlphabet.size()];
            SplitHeaderLines(block, list, true);
            if (list != SplitStepByStep(block) && ++disagreements <= 5)
                ADD_FAILURE() << "block " << ::testing::PrintToString(block);
        }
    }
    EXPECT_EQ(disagreements, 0U);
}

TEST(SplitHeaderLines, DecodesEncodedWordsUnlessRaw) {
    const std::string block = "Subject: =?ISO-8859-1?Q?Gr=FC=DFe_aus?= Berlin\r\nFrom: a\r\n";
    std::vector<std::string> list;
    SplitHeaderLines(block, list, false);
    // Outside raw mode the encoded word is replaced by its Latin-1 bytes, =FC as FC and the
    // underscore as a blank. The expected literal is split so that the e is not read as a further
    // hex digit.
    EXPECT_EQ(list, (std::vector<std::string>{"Subject: Gr\xFC\xDF"
                                              "e aus Berlin",
                                              "From: a"}));
    SplitHeaderLines(block, list, true);
    EXPECT_EQ(list[0], "Subject: =?ISO-8859-1?Q?Gr=FC=DFe_aus?= Berlin");
}

TEST(ParseArticle, ListedFieldsDecodedButServerGetsTheTextAsDelivered) {
    const std::string text = Article("Subject: =?UTF-8?B?w6TDtsO8?=\r\n");
    Scored scored;
    tHeader header;
    ParseArticle(text, header, ContextScoring(scored));
    EXPECT_EQ(header.Subject, "\xE4\xF6\xFC");
    // Decoding touches the fields for the list, where UTF-8 has become one byte per letter. The
    // callback gets the encoded word as it came.
    EXPECT_EQ(scored.article, text);
}

TEST(RowData, Shape) {
    // The text starts with 1 in the case with score lines and with 0 in the one without, although
    // its score is -50. Then come group and number, an empty line, the lines, the score and a
    // closing empty line.
    EXPECT_EQ(RowDataFor("de.test", 42, "12: +5 Subject: \"x\"\r\n", 5),
              "1de.test:42\r\n\r\n12: +5 Subject: \"x\"\r\nScore: 5\r\n\r\n");
    EXPECT_EQ(RowDataFor("de.test", 7, "", -50), "0de.test:7\r\n\r\nScore: -50\r\n\r\n");
}

struct ScoreLinesCase {
    const char* name;
    std::string rowData;
    std::string lines;
};

class ScoreLinesOfRowData : public testing::TestWithParam<ScoreLinesCase> {};

TEST_P(ScoreLinesOfRowData, TakesTheLinesBetweenEmptyLineAndScore) {
    EXPECT_EQ(ScoreLinesOf(GetParam().rowData), GetParam().lines);
}

// ScoreLinesOf takes apart what RowDataFor builds. A line may itself quote the text Score: 9,
// which must not end the lines early. If the empty line or the score line is missing, the answer
// is empty. The case names become test names, so they keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    RowData, ScoreLinesOfRowData,
    testing::Values(ScoreLinesCase{"two_lines",
                                   RowDataFor("de.test", 3, "1: -50 a\r\n2: +20 b\r\n", -30),
                                   "1: -50 a\r\n2: +20 b\r\n"},
                    ScoreLinesCase{"none", RowDataFor("de.test", 5, "", 0), ""},
                    ScoreLinesCase{"line_quoting_score",
                                   RowDataFor("g", 1, "4: +1 Subject: \"Score: 9\"\r\n", 1),
                                   "4: +1 Subject: \"Score: 9\"\r\n"},
                    ScoreLinesCase{"no_empty_line", "1de.test:3Score: 5", ""},
                    ScoreLinesCase{"no_score", "1de.test:3\r\n\r\n1: +5 x\r\n", ""},
                    ScoreLinesCase{"empty", "", ""}),
    [](const testing::TestParamInfo<ScoreLinesCase>& info) { return info.param.name; });

TEST(RowFor, CellsInColumnOrder) {
    tHeader header;
    header.Subject = "s";
    header.From = "f";
    header.Date = "d";
    header.MessageId = "m";
    header.References = "r";
    header.Bytes = 100;
    header.Lines = 3;
    header.XRef = "x";
    header.XPost = 1;
    header.Score = -5;
    const appcore::ResultRow row = RowFor(header, "0g:1\r\n\r\nScore: -5\r\n\r\n");
    EXPECT_EQ(row.cells,
              (std::array<std::string, 10>{"s", "f", "d", "m", "r", "100", "3", "x", "1", "-5"}));
    EXPECT_TRUE(row.hasSubItems);
    EXPECT_EQ(row.rowData, "0g:1\r\n\r\nScore: -5\r\n\r\n");
    const appcore::ResultRow error = ErrorRow();
    EXPECT_EQ(error.cells[0], "Fehler!");
    EXPECT_FALSE(error.hasSubItems);
    EXPECT_FALSE(error.rowData.has_value());
}

// ---- RunTest against a fake server ---------------------------------------------------------

struct FakeGroup {
    std::int32_t handle = 3;  // what NewsGrpOpen returns
    std::int32_t count = 0;
    std::int32_t min = 1;
    std::int32_t max = 0;
    std::map<std::int32_t, std::string> articles;
    std::map<std::int32_t, std::string> scoreLines;  // by Message-ID
    std::int32_t failTextAt = -1;                    // NewsArtText throws there
    std::set<std::int32_t> undeliverable;            // NewsArtText cannot deliver these
    std::vector<std::string> calls;
    std::vector<std::int32_t> textCalls;
    int closeCalls = 0;
    std::string openedGroup;
    // NewsArtNoAtMost: offered or not; the Date it gives where it differs from the article's
    // (the article's Date line otherwise); what it was asked; a call that fails once, mended.
    bool offersAtMost = false;
    std::map<std::int32_t, std::string> listedDates;
    std::vector<std::int32_t> atMostCalls;
    std::vector<std::string> cutoffs;
    std::int32_t retryOnceAt = -1;
};

// The value of the article's Date line, as a server lists it.
std::string DateLineOf(const std::string& article) {
    // Cuts from 6 characters behind the hit, the length of the name with its blank, up to the CR
    // LF. Encoded words are left undecoded.
    const std::size_t at = article.find("Date: ");
    if (at == std::string::npos) return {};
    return article.substr(at + 6, article.find("\r\n", at) - at - 6);
}

// The NewsServer takes ownership of this object, so the test reaches what it recorded through the
// shared FakeGroup.
class FakeServer : public server::AutomationObject {
  public:
    explicit FakeServer(std::shared_ptr<FakeGroup> group) : m_group(std::move(group)) {}

    // This answer selects the walk: with yes the run asks for existing articles, with no it tries
    // one number after the other.
    bool Offers(std::string_view method) const override {
        return m_group->offersAtMost && method == "NewsArtNoAtMost";
    }

    server::Variant Invoke(std::string_view method, std::span<server::Argument> args) override {
        FakeGroup& g = *m_group;
        g.calls.emplace_back(method);
        if (method == "NewsArtNoAtMost") {
            const std::int32_t number = args[1].value().toInt();
            g.atMostCalls.push_back(number);
            g.cutoffs.push_back(args[2].value().toString());
            args[1].value() = 999999;  // by reference: must not steer the run
            if (number == g.retryOnceAt) {
                // Cleared before the throw, so the same call succeeds when it is made again. The
                // number was noted above and therefore shows up twice.
                g.retryOnceAt = -1;
                throw server::AutomationError("NewsArtNoAtMost: Server vertr\xE4gt kein Pipelining",
                                              server::AutomationError::Kind::Retry);
            }
            // upper_bound finds the first article above number, and one step back is the highest
            // at or below it: with 1, 2 and 5 present, 4 leads to 5 and back to 2. If none lies so
            // low, the answer is 0.
            auto it = g.articles.upper_bound(number);
            if (it == g.articles.begin()) return 0;
            --it;
            const auto listed = g.listedDates.find(it->first);
            args[3].value() =
                listed != g.listedDates.end() ? listed->second : DateLineOf(it->second);
            return it->first;
        }
        if (method == "NewsGrpOpen") {
            g.openedGroup = args[0].value().toString();
            return g.handle;
        }
        if (method == "NewsArtCount") return g.count;
        if (method == "NewsArtNoMax") return g.max;
        if (method == "NewsArtNoMin") return g.min;
        if (method == "NewsGrpClose") {
            ++g.closeCalls;
            return {};
        }
        if (method == "NewsArtText") {
            const std::int32_t number = args[1].value().toInt();
            g.textCalls.push_back(number);
            // A plain error ends the run, while the kind Undeliverable below costs it this one
            // article.
            if (number == g.failTextAt) throw server::AutomationError("NewsArtText: kaputt");
            if (g.undeliverable.count(number))
                throw server::AutomationError(
                    "NewsArtText: Artikel " + std::to_string(number) + " ist zu gro\xDF",
                    server::AutomationError::Kind::Undeliverable);
            args[1].value() = 999999;  // by reference: must not steer the run
            // A number without an article gives an empty text and no error, which the walk over
            // every number takes as a gap.
            const auto it = g.articles.find(number);
            return it == g.articles.end() ? std::string() : it->second;
        }
        if (method == "NewsScoreTest") {
            const std::string article = args[1].value().toString();
            // Score lines are looked up by the Message-ID read as a number, so an article that
            // reaches scoring has to carry a numeric one. The 12 is the length of the name with
            // its blank.
            const std::size_t at = article.find("Message-ID: ");
            const std::string id = article.substr(at + 12, article.find("\r\n", at) - at - 12);
            const auto it = g.scoreLines.find(std::stoi(id));
            // Overwrites the group argument, yet the row data must still say de.test, so the run
            // has to keep the name apart from what it passes.
            args[0].value() = "changed.by.server";
            args[2].value() = it == g.scoreLines.end() ? std::string() : it->second;
            // The score is the length of the lines, so a test can foretell it: 1: +1 x with its CR
            // LF gives 9.
            return it == g.scoreLines.end() ? 0 : static_cast<std::int32_t>(it->second.size());
        }
        throw server::AutomationError("unknown method " + std::string(method));
    }

  private:
    std::shared_ptr<FakeGroup> m_group;
};

std::string NumberedArticle(std::int32_t number) {
    return Article("Subject: article " + std::to_string(number) +
                   "\r\nMessage-ID: " + std::to_string(number) + "\r\n");
}

class Recorder : public TestRunObserver {
  public:
    void Progress(const std::string& text) override { progress.push_back(text); }
    void ProcessMessages() override {
        ++pumps;
        if (stopAtPump == pumps) RequestStop();
    }
    std::vector<std::string> progress;
    int pumps = 0;
    int stopAtPump = -1;
};

class TestRunFixture : public testing::Test {
  protected:
    // Numbers between min and max that are not in present are gaps. The count covers the articles
    // present and is where the remaining figure of the progress starts.
    void Fill(std::int32_t min, std::int32_t max, std::initializer_list<std::int32_t> present) {
        m_group->min = min;
        m_group->max = max;
        for (std::int32_t n : present) m_group->articles[n] = NumberedArticle(n);
        m_group->count = static_cast<std::int32_t>(present.size());
    }
    void Run() { RunTest(m_server, m_options, m_observer, m_rows); }
    std::vector<std::string> Captions() const {
        std::vector<std::string> captions;
        for (const appcore::ResultRow& row : m_rows) captions.push_back(row.cells[0]);
        return captions;
    }
    int CallCount(std::string_view method) const {
        return static_cast<int>(
            std::count(m_group->calls.begin(), m_group->calls.end(), std::string(method)));
    }

    std::shared_ptr<FakeGroup> m_group = std::make_shared<FakeGroup>();
    server::NewsServer m_server{std::make_unique<FakeServer>(m_group)};
    TestRunOptions m_options{"de.test", 0, 0, *EncodeDate(2004, 3, 20), true, false};
    Recorder m_observer;
    // Two rows stand in the list before the run, so a run that did not empty it would be noticed.
    std::vector<appcore::ResultRow> m_rows{ErrorRow(), ErrorRow()};
};

TEST_F(TestRunFixture, GroupThatCannotBeOpenedGivesErrorRowWithoutClose) {
    m_group->handle = -1;
    Run();
    ASSERT_EQ(m_rows.size(), 1u);
    EXPECT_EQ(m_rows[0].cells[0], "Fehler!");
    EXPECT_FALSE(m_rows[0].hasSubItems);
    EXPECT_FALSE(m_rows[0].rowData);
    // Without a handle there is nothing to close, but the count is asked all the same.
    EXPECT_EQ(m_group->calls, (std::vector<std::string>{"NewsGrpOpen", "NewsArtCount"}));
}

TEST_F(TestRunFixture, HighestBelowLowestListsNothing) {
    Fill(10, 5, {});
    Run();
    EXPECT_TRUE(m_rows.empty());
    EXPECT_TRUE(m_group->textCalls.empty());
    EXPECT_EQ(m_group->closeCalls, 1);
    EXPECT_EQ(m_group->openedGroup, "de.test");
}

TEST_F(TestRunFixture, WalksDownOverGapsAndAsksLowestEveryTurn) {
    Fill(1, 6, {1, 2, 5});
    Run();
    EXPECT_EQ(m_group->textCalls, (std::vector<std::int32_t>{6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"article 5", "article 2", "article 1"}));
    // Six numbers are tried, and the lowest is asked once more in the turn that ends the loop.
    EXPECT_EQ(CallCount("NewsArtNoMin"), 7);
    EXPECT_EQ(m_group->closeCalls, 1);
    // The figures are articles remaining, current number and rows so far. The report comes before
    // the row is added, so article 5 shows 0 rows; the gaps at 6, 4 and 3 send none.
    EXPECT_EQ(m_observer.progress,
              (std::vector<std::string>{"2 / 5 / 0", "1 / 2 / 1", "0 / 1 / 2"}));
}

TEST_F(TestRunFixture, ProgressAtEveryHundredAndAfterEveryArticle) {
    // 200 is both a full hundred and an article, so it reports twice, with 2 and then 1 remaining.
    // 100 is a gap and reports for the hundred alone, 99 for the article alone. There is one pump
    // to each report.
    Fill(99, 201, {200, 99});
    Run();
    EXPECT_EQ(m_observer.progress, (std::vector<std::string>{"2 / 200 / 0", "1 / 200 / 0",
                                                             "1 / 100 / 1", "0 / 99 / 1"}));
    EXPECT_EQ(m_observer.pumps, 4);
}

TEST_F(TestRunFixture, RowDataCarriesGroupNumberLinesAndScore) {
    Fill(1, 2, {1, 2});
    m_group->scoreLines[2] = "3: +5 Subject: \"x\"\r\n";
    Run();
    ASSERT_EQ(m_rows.size(), 2u);
    EXPECT_EQ(m_rows[0].rowData, "1de.test:2\r\n\r\n3: +5 Subject: \"x\"\r\nScore: 20\r\n\r\n");
    EXPECT_EQ(m_rows[1].rowData, "0de.test:1\r\n\r\nScore: 0\r\n\r\n");
    EXPECT_EQ(m_rows[0].cells[9], "20");
}

TEST_F(TestRunFixture, HideUnscoredKeepsRowsWithScoreLinesOnly) {
    Fill(1, 3, {1, 2, 3});
    m_group->scoreLines[3] = "";
    m_group->scoreLines[2] = "x";  // listed; its score is 1
    m_options.hideUnscored = true;
    Run();
    EXPECT_EQ(Captions(), (std::vector<std::string>{"article 2"}));
}

TEST_F(TestRunFixture, StopEndsAfterTheArticleInHand) {
    Fill(1, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // No full hundred lies between 10 and 1, so each article brings one pump, and the third
    // belongs to article 8. Its row is still added.
    m_observer.stopAtPump = 3;  // while article 8 is in hand
    Run();
    EXPECT_EQ(Captions(), (std::vector<std::string>{"article 10", "article 9", "article 8"}));
    EXPECT_EQ(m_group->closeCalls, 1);
}

TEST_F(TestRunFixture, StopRequestedBeforeTheLoopListsNothing) {
    Fill(1, 3, {1, 2, 3});
    m_observer.RequestStop();
    Run();
    EXPECT_TRUE(m_rows.empty());
    EXPECT_EQ(m_group->closeCalls, 1);
}

TEST_F(TestRunFixture, RowCapEndsRunAfterTheArticleThatReachesIt) {
    m_group->min = 1;
    // Ten numbers more than the cap: the run goes from kMaxRows + 10 down to 11, where the last
    // row fits, and the note names 10 as the highest number left out.
    m_group->max = static_cast<std::int32_t>(kMaxRows) + 10;
    for (std::int32_t n = 1; n <= m_group->max; ++n) m_group->articles[n] = NumberedArticle(n);
    Run();
    EXPECT_EQ(m_rows.size(), kMaxRows);
    EXPECT_EQ(m_group->textCalls.back(), 11);
    EXPECT_EQ(m_group->closeCalls, 1);
    EXPECT_EQ(m_observer.Notes().rowCapBefore, 10);
}

TEST_F(TestRunFixture, RowCapAtTheLastArticleLeavesNothingToNote) {
    m_group->min = 1;
    // The cap is reached at article 1, the lowest, so nothing was left out and no note may claim
    // it.
    m_group->max = static_cast<std::int32_t>(kMaxRows);
    for (std::int32_t n = 1; n <= m_group->max; ++n) m_group->articles[n] = NumberedArticle(n);
    Run();
    EXPECT_EQ(m_rows.size(), kMaxRows);
    EXPECT_FALSE(m_observer.Notes().rowCapBefore);
}

TEST_F(TestRunFixture, ServerErrorClosesHandleKeepsRowsAndRethrows) {
    Fill(1, 5, {1, 2, 3, 4, 5});
    m_group->failTextAt = 3;
    // The exception goes on to the caller, yet the group is closed on the way and the rows for 5
    // and 4 stay in the caller's list.
    EXPECT_THROW(Run(), server::AutomationError);
    EXPECT_EQ(m_group->closeCalls, 1);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"article 5", "article 4"}));
}

// A bad Lines value is the article's fault, not the run's: the run goes on, the row shows the
// value, a note names it.
TEST_F(TestRunFixture, BadLinesValueIsListedAsFoundAndNoted) {
    Fill(1, 3, {1, 3});
    m_group->articles[2] = Article("Subject: bad\r\nLines: abc\r\nMessage-ID: 2\r\n");
    Run();
    EXPECT_EQ(Captions(), (std::vector<std::string>{"article 3", "bad", "article 1"}));
    EXPECT_EQ(m_rows[1].cells[6], "abc");
    EXPECT_EQ(CallCount("NewsScoreTest"), 3);
    ASSERT_EQ(m_observer.Notes().articles.size(), 1u);
    const ArticleNote& note = m_observer.Notes().articles[0];
    EXPECT_EQ(note.articleNumber, 2);
    EXPECT_FALSE(note.skipped);
    EXPECT_EQ(note.reason, LinesNote("abc"));
    EXPECT_EQ(m_group->closeCalls, 1);
}

TEST_F(TestRunFixture, UndeliverableArticleIsSkippedAndNoted) {
    Fill(1, 5, {1, 2, 3, 4, 5});
    // Each of these leaves a note marked as skipped, in the order of the walk, so 4 comes before
    // 2. The articles below them are still fetched and scored.
    m_group->undeliverable = {2, 4};
    m_group->scoreLines[1] = "1: +1 x\r\n";
    Run();
    EXPECT_EQ(Captions(), (std::vector<std::string>{"article 5", "article 3", "article 1"}));
    EXPECT_EQ(m_rows[2].cells[9], "9");
    ASSERT_EQ(m_observer.Notes().articles.size(), 2u);
    EXPECT_EQ(m_observer.Notes().articles[0].articleNumber, 4);
    EXPECT_TRUE(m_observer.Notes().articles[0].skipped);
    EXPECT_EQ(m_observer.Notes().articles[0].reason, "NewsArtText: Artikel 4 ist zu gro\xDF");
    EXPECT_EQ(m_observer.Notes().articles[1].articleNumber, 2);
    EXPECT_FALSE(m_observer.Notes().rowCapBefore);
    // Remaining counts only the articles that came.
    EXPECT_EQ(m_observer.progress.back(), "2 / 1 / 2");
    EXPECT_EQ(m_group->closeCalls, 1);
}

TEST_F(TestRunFixture, NotesAreBoundedAndEmptiedByTheNextRun) {
    // Five more failures than notes are kept. The surplus is just counted in moreArticles, so a
    // group full of such articles cannot grow the list without bound.
    const auto many = static_cast<std::int32_t>(kMaxArticleNotes) + 5;
    m_group->min = 1;
    m_group->max = many + 1;
    m_group->articles[many + 1] = NumberedArticle(many + 1);
    for (std::int32_t n = 1; n <= many; ++n) m_group->undeliverable.insert(n);
    Run();
    EXPECT_EQ(Captions(), (std::vector<std::string>{"article " + std::to_string(many + 1)}));
    EXPECT_EQ(m_observer.Notes().articles.size(), kMaxArticleNotes);
    EXPECT_EQ(m_observer.Notes().moreArticles, 5u);
    m_group->undeliverable.clear();
    m_group->max = 0;
    Run();
    EXPECT_TRUE(m_observer.Notes().articles.empty());
    EXPECT_EQ(m_observer.Notes().moreArticles, 0u);
}

TEST_F(TestRunFixture, TestPeriodUsesLocalNowDaysAndBias) {
    Fill(1, 3, {});
    m_group->articles[3] = Article("Message-ID: 3\r\nDate: 19 Mar 2004 00:00 +0000\r\n");
    m_group->articles[2] = Article("Message-ID: 2\r\nDate: 17 Mar 2004 23:00 +0000\r\n");
    m_group->articles[1] = Article("Message-ID: 1\r\nDate: 18 Mar 2004 01:00 +0000\r\n");
    m_options.testDays = 2;
    // 20 March less two days is 18 March 00:00 local time, and the bias of one hour is added to
    // reach UTC. Article 1 lies exactly on that limit and stays; article 2 is two hours older and
    // is dropped before scoring.
    m_options.timeZoneBias = 1.0 / 24;  // threshold: 18 Mar 2004 01:00 UTC
    Run();
    EXPECT_EQ(CallCount("NewsScoreTest"), 2);
    ASSERT_EQ(m_rows.size(), 2u);
    EXPECT_EQ(m_rows[1].cells[2], "18 Mar 2004 01:00 +0000");
}

// ---- The walk over existing articles (NewsArtNoAtMost) -------------------------------------

// A run of the fixture as both walks make it: the rows, notes and progress of the walk over
// every number, and what the walk over existing articles fetched.
struct WalkCase {
    const char* name;
    std::int32_t testDays;
    bool rawList;
    bool hideUnscored;
    std::vector<std::int32_t> fetched;  // by the walk over existing articles
};

// A period of 2 puts the threshold at 18 March, one of -5 at 25 March. In raw mode the encoded
// date of 11 stays unreadable and counts as the current time, so 11 is fetched there and not in
// Period. With -5 even the current time is too old; 5 alone is fetched because the server cannot
// tell its Date, and its text then rules it out.
const WalkCase kWalks[] = {
    {"Everything", 0, false, false, {40, 31, 30, 12, 11, 10, 5, 2, 1}},
    {"Period", 2, false, false, {40, 31, 12, 5, 2}},
    {"PeriodRaw", 2, true, false, {40, 31, 12, 11, 5, 2}},
    {"PeriodHidingUnscored", 2, false, true, {40, 31, 12, 5, 2}},
    {"NegativePeriod", -5, false, false, {5}},
};

class WalkTest : public TestRunFixture, public testing::WithParamInterface<WalkCase> {
  protected:
    void SetUp() override {
        m_group->min = 1;
        m_group->max = 45;
        const char* dates[][2] = {
            {"40", "19 Mar 2004 12:00 +0000"},
            {"31", "unlesbar"},  // the current time: in every period from the past
            {"30", "1 Jan 2004 00:00 +0000"},
            {"12", "Fri, 19 Mar 2004 10:00:00 +0000"},
            {"11", "=?US-ASCII?Q?1_Jan_2004_00:00_+0000?="},  // old once decoded
            {"10", ""},                                       // no Date line: 1999
            {"5", "?"},                                       // fetched: unknown to the server
            {"2", "18 Mar 2004 09:00 +0000"},
            {"1", "3 Mar 2004 00:00 +0000"},
        };
        for (const auto& [number, date] : dates) {
            const std::int32_t n = std::stoi(number);
            // An empty date leaves the whole line out. That is not the same as an unreadable
            // value: a missing Date counts as 1999, an unreadable one as the current time.
            const std::string dateLine = *date ? "Date: " + std::string(date) + "\r\n" : "";
            m_group->articles[n] = Article("Subject: article " + std::string(number) + "\r\n" +
                                           dateLine + "Message-ID: " + number + "\r\n");
        }
        // The server cannot tell article 5's Date; the article has an old one.
        m_group->articles[5] =
            Article("Subject: article 5\r\nDate: 1 Jan 2004 00:00 +0000\r\nMessage-ID: 5\r\n");
        m_group->listedDates[5] = std::string(server::kUnknownDate);
        m_group->count = static_cast<std::int32_t>(m_group->articles.size());
        m_group->scoreLines[12] = "1: +1 x\r\n";
        m_group->scoreLines[40] = "2: +2 y\r\n";
        const WalkCase& c = GetParam();
        m_options.testDays = c.testDays;
        m_options.rawList = c.rawList;
        m_options.hideUnscored = c.hideUnscored;
        m_options.localNow = *EncodeDate(2004, 3, 20);
    }

    struct Outcome {
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> notes;
    };
    // Switches the fake between the two walks and collects the rows and notes. The fetched numbers
    // and the observer start afresh, while cutoffs and closeCalls run on, so the test expects two
    // closes after two walks.
    Outcome Walk(bool existing) {
        m_group->offersAtMost = existing;
        m_group->textCalls.clear();
        m_observer = Recorder();
        Run();
        Outcome outcome;
        for (const appcore::ResultRow& row : m_rows) {
            std::vector<std::string> cells(row.cells.begin(), row.cells.end());
            cells.push_back(row.rowData.value_or("-"));
            outcome.rows.push_back(std::move(cells));
        }
        outcome.notes = ArticleNoteLines(m_observer.Notes());
        return outcome;
    }
};

TEST_P(WalkTest, GivesTheRowsOfTheWalkOverEveryNumberFetchingOnlyWhatThePeriodKeeps) {
    const WalkCase& c = GetParam();
    const Outcome everyNumber = Walk(false);
    // Has to come second: Walk empties textCalls, and the list compared with c.fetched is to be
    // the one of this walk.
    const Outcome existing = Walk(true);
    EXPECT_EQ(existing.rows, everyNumber.rows);
    EXPECT_EQ(existing.notes, everyNumber.notes);
    EXPECT_EQ(m_group->textCalls, c.fetched);
    EXPECT_EQ(m_group->closeCalls, 2);
    // The cut-off as the date key of the threshold, empty without a period.
    ASSERT_FALSE(m_group->cutoffs.empty());
    if (c.testDays == 0) {
        EXPECT_EQ(m_group->cutoffs.front(), "");
    } else {
        std::string key;
        // A negative period moves the day forward: 20 March less -5 is 25 March.
        news::DateKeyInto(*EncodeDate(2004, 3, 20) - c.testDays, key);
        EXPECT_EQ(m_group->cutoffs.front(), key);
    }
}

INSTANTIATE_TEST_SUITE_P(Walks, WalkTest, testing::ValuesIn(kWalks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TestRunFixture, TheWalkOverExistingArticlesAsksNoNumberThatDoesNotExist) {
    m_group->offersAtMost = true;
    m_group->min = 1;
    // The highest signed 32-bit number, so trying each number in turn would take about two billion
    // calls, and a step above max would overflow.
    m_group->max = 2147483647;
    for (std::int32_t n : {2147483647, 1000000, 1}) m_group->articles[n] = NumberedArticle(n);
    m_group->count = 3;
    Run();
    EXPECT_EQ(Captions(),
              (std::vector<std::string>{"article 2147483647", "article 1000000", "article 1"}));
    // Each question is the article found less 1: 2147483646 leads to 1000000, and 999999 leads to
    // 1. Nothing lies below the lowest number, so no fourth call follows.
    EXPECT_EQ(m_group->atMostCalls, (std::vector<std::int32_t>{2147483647, 2147483646, 999999}));
    EXPECT_EQ(m_group->textCalls, (std::vector<std::int32_t>{2147483647, 1000000, 1}));
    // The progress shows where a walk over every number would have: after each article, and
    // at the hundreds passed.
    EXPECT_EQ(m_observer.progress,
              (std::vector<std::string>{"2 / 2147483647 / 0", "2 / 1000000 / 1", "1 / 1000000 / 1",
                                        "1 / 1 / 2", "0 / 1 / 2"}));
}

TEST_F(TestRunFixture, TheWalkOverExistingArticlesStopsAtTheRowCapAsTheOtherDoes) {
    m_group->min = 1;
    m_group->max = static_cast<std::int32_t>(kMaxRows) + 100;
    for (std::int32_t n = 1; n <= m_group->max; ++n) {
        // Leaves out one number in a thousand, so the number at which the cap is reached cannot be
        // worked out from the row count alone.
        if (n % 1000 != 7) m_group->articles[n] = NumberedArticle(n);
    }
    Run();
    ASSERT_EQ(m_rows.size(), kMaxRows);
    const std::optional<std::int64_t> everyNumber = m_observer.Notes().rowCapBefore;
    m_group->offersAtMost = true;
    m_group->textCalls.clear();
    m_observer = Recorder();
    Run();
    EXPECT_EQ(m_rows.size(), kMaxRows);
    EXPECT_EQ(m_observer.Notes().rowCapBefore, everyNumber);
    // The note names the number right below the last article fetched, whether or not an article
    // exists there.
    EXPECT_EQ(m_observer.Notes().rowCapBefore, m_group->textCalls.back() - 1);
}

TEST_F(TestRunFixture, AMendedCallIsMadeAgainAndNotedOnce) {
    Fill(1, 3, {1, 2, 3});
    m_group->offersAtMost = true;
    m_group->retryOnceAt = 2;
    Run();
    EXPECT_EQ(Captions(), (std::vector<std::string>{"article 3", "article 2", "article 1"}));
    // 2 is asked twice, the failed call and its repeat. The walk goes on from there and lists no
    // article twice.
    EXPECT_EQ(m_group->atMostCalls, (std::vector<std::int32_t>{3, 2, 2, 1}));
    // The note drops the method name that stands in front of the error text.
    EXPECT_EQ(m_observer.Notes().server,
              (std::vector<std::string>{"Server vertr\xE4gt kein Pipelining"}));
    EXPECT_EQ(ArticleNoteLines(m_observer.Notes()).front(), "Server vertr\xE4gt kein Pipelining");
}

TEST_F(TestRunFixture, NegativePeriodLetsNoArticlePass) {
    Fill(1, 2, {1, 2});
    // The threshold lies five days after localNow. The articles from Fill have no Date line and
    // count as 1999, so they are dropped before scoring.
    m_options.testDays = -5;
    Run();
    EXPECT_TRUE(m_rows.empty());
    EXPECT_EQ(CallCount("NewsScoreTest"), 0);
}

}  // namespace
}  // namespace appcore
