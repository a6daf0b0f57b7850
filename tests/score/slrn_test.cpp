// The slrn dialect: one row per behaviour of slrn 1.0.3 as measured (a small score file, a
// small article, the score slrn gives), then the faults of slrn this reader mends.

#include <gtest/gtest.h>

#include "news/scorelines.h"
#include "score/slrnregex.h"
#include "tests/score/dialecttest.h"

namespace score {
namespace {

// The clock of these tests: 2026-12-15 12:00 UTC.
constexpr std::string_view kArticle =
    "From: Anna Alt <anna@example.org>\n"
    "Subject: Re: Hello world\n"
    "Date: Mon, 14 Dec 2026 12:00:00 +0000\n"
    "Message-ID: <a1@example.org>\n"
    "Lines: 12\n"
    "Xref: news.example.org de.test:5\n"
    "\n"
    "Body line\n";

// Engine, m_engine, m_matches and m_dir used in these tests are inherited from DialectTest; this
// class adds the dialect and a short way to score one article.
class Slrn : public DialectTest {
  protected:
    // The dialect for calls of Engine that name none, which is why the listings below say
    // "eingestellt". The test of the automatic choice passes its own.
    Slrn() : DialectTest(Dialect::Slrn) {}

    // Builds a new engine from the score text, then scores one article in one group. The matched
    // lines are left in m_matches, where a test can look at them until the next call replaces
    // them.
    std::int32_t Score(std::string_view scores, std::string_view article = kArticle,
                       std::string_view group = "de.test") {
        return Engine(scores).Test(group, article, m_matches);
    }
};

using Row = DialectRow;

// Each row becomes a test of its own, so one wrong behaviour does not hide the others, and a row
// can be run alone by its test name.
class SlrnRows : public Slrn, public ::testing::WithParamInterface<Row> {};

TEST_P(SlrnRows, ScoresAsSlrnDoes) {
    const Row& row = GetParam();
    // A null article stands for kArticle. Rows that need another header or a body bring their own
    // article, with the empty line that ends the headers.
    EXPECT_EQ(Score(row.scores, row.article ? row.article : kArticle), row.score) << row.what;
}

// Fields: name, score text, article, expected score. Dates count from the fixed clock. kArticle is
// exactly 24 hours old, so "Age: 1" takes it and one second more fails. A missing Date counts as
// 1970, about 20800 days back, hence the limits 20000 and 21000. 14 June is 184 days back: it
// fails "Age: 2" but passes "Age: 200", which shows that its month was read. "Subject: abc" with
// two line breaks is 14 bytes. Many behaviours have a passing and a failing row; keep such pairs
// together, as one alone could hold by chance.
const Row kRows[] = {
    // Entries: AND, OR, stop-entries, sums in file order.
    {"and: all tests", "Score: 10\nSubject: hello\nFrom: anna\n", nullptr, 10},
    {"and: one fails", "Score: 10\nSubject: hello\nFrom: bert\n", nullptr, 0},
    {"or: one passes", "Score:: 10\nSubject: nein\nFrom: anna\n", nullptr, 10},
    {"or: a negated test passes when it misses", "Score:: 10\nSubject: hello\n~From: anna\n",
     nullptr, 10},
    {"or: none passes", "Score:: 10\nSubject: nein\n~From: anna\n", nullptr, 0},
    {"score line alone never applies", "Score: 10\n", nullptr, 0},
    {"plus sign", "Score: +5\nSubject: hello\n", nullptr, 5},
    {"not a number counts 0", "Score: viel\nSubject: hello\n", nullptr, 0},
    {"atoi: 5x is 5", "Score: 5x\nSubject: hello\n", nullptr, 5},
    {"sums in order", "Score: 10\nSubject: hello\nScore: -3\nFrom: anna\n", nullptr, 7},
    {"the same entry twice counts twice", "Score: 4\nSubject: hello\nScore: 4\nSubject: hello\n",
     nullptr, 8},
    {"stop: discards earlier points, ends",
     "Score: 100\nSubject: hello\nScore: =7\nFrom: anna\nScore: 50\nFrom: anna\n", nullptr, 7},
    {"stop with blank and sign", "Score: = -5\nSubject: hello\n", nullptr, -5},
    {"stop not applying changes nothing", "Score: 3\nSubject: hello\nScore: =9\nFrom: nein\n",
     nullptr, 3},
    {"name after %", "Score: 5 % Gruß\nSubject: hello\n", nullptr, 5},
    // Comments, blanks and keywords.
    {"comments between tests", "Score: 5\n# c\n% c\n\nSubject: hello\n", nullptr, 5},
    {"keywords ignore letter case", "SCORE: 5\nsubject: HELLO\n", nullptr, 5},
    {"leading blanks of a line", "  \tScore: 5\n\t Subject: hello\n", nullptr, 5},
    {"no blank after the colon", "Score: 5\nSubject:hello\n", nullptr, 5},
    {"second blank belongs to the expression", "Score: 5\nSubject:  re\n", nullptr, 0},
    {"second blank that matches", "Score: 5\nSubject:  world\n", nullptr, 5},
    {"% on a test line is text", "Score: 5\nSubject: 100%\n", "Subject: 100%\n\n", 5},
    // Absent headers are the empty text.
    {"~ on an absent header passes", "Score: 5\n~X-Nope: foo\n", nullptr, 5},
    {"^$ on an absent header", "Score: 5\nX-Nope: ^$\n", nullptr, 5},
    {"any header by name", "Score: 5\nMessage-ID: a1@\n", nullptr, 5},
    // Lines, Bytes, Age, Has-Body.
    {"Lines >= N", "Score: 5\nLines: 12\n", nullptr, 5},
    {"Lines below", "Score: 5\nLines: 13\n", nullptr, 0},
    {"~Lines is <", "Score: 5\n~Lines: 13\n", nullptr, 5},
    {"Lines without header is 0, body not counted", "Score: 5\nLines: 1\n",
     "Subject: x\n\na\nb\nc\n", 0},
    {"Lines header atoi", "Score: 5\nLines: 7\n", "Lines: 7 Zeilen\n\n", 5},
    {"Bytes >= size", "Score: 5\nBytes: 14\n", "Subject: abc\n\n", 5},
    {"Bytes below size", "Score: 5\nBytes: 15\n", "Subject: abc\n\n", 0},
    {"Age: yesterday within 1 day", "Score: 5\nAge: 1\n", nullptr, 5},
    {"Age: one second too old", "Score: 5\nAge: 1\n", "Date: Mon, 14 Dec 2026 11:59:59 +0000\n\n",
     0},
    {"Age 0: future passes", "Score: 5\nAge: 0\n", "Date: Wed, 16 Dec 2026 00:00:00 +0000\n\n", 5},
    {"Age: missing Date is 1970", "Score: 5\nAge: 20000\n", "Subject: x\n\n", 0},
    {"Age: missing Date, 21000 days", "Score: 5\nAge: 21000\n", "Subject: x\n\n", 5},
    {"Age: unreadable Date is 1970", "Score: 5\nAge: 21000\n", "Date: gestern\n\n", 5},
    {"~Age", "Score: 5\n~Age: 0\n", nullptr, 5},
    {"Has-Body 1", "Score: 5\nHas-Body: 1\n", nullptr, 5},
    {"Has-Body 0", "Score: 5\nHas-Body: 0\n", nullptr, 0},
    // Expires: the day itself already drops it (local date).
    {"expires today", "Score: 5\nExpires: 12/15/2026\nSubject: hello\n", nullptr, 0},
    {"expires tomorrow", "Score: 5\nExpires: 12/16/2026\nSubject: hello\n", nullptr, 5},
    {"expires DD-MM-YYYY", "Score: 5\nExpires: 16-12-2026\nSubject: hello\n", nullptr, 5},
    {"expires yesterday", "Score: 5\nExpires: 14-12-2026\nSubject: hello\n", nullptr, 0},
    {"Expires later is a header test", "Score: 5\nSubject: hello\nExpires: 12/16/2026\n", nullptr,
     0},
    {"bad expiry date drops the entry", "Score: 5\nExpires: 2026-12-16\nSubject: hello\n", nullptr,
     0},
    // Groups of tests.
    {"{: all", "Score: 5\n{:\nSubject: hello\nFrom: anna\n}\n", nullptr, 5},
    {"{:: any", "Score: 5\n{::\nSubject: nein\nFrom: anna\n}\n", nullptr, 5},
    {"~{:: none", "Score: 5\n~{::\nSubject: nein\nFrom: bert\n}\n", nullptr, 5},
    {"~{:: one passes", "Score: 5\n~{::\nSubject: nein\nFrom: anna\n}\n", nullptr, 0},
    {"nested",
     "Score: 5\n{::\n{:\nSubject: hello\nFrom: bert\n}\n{:\nFrom: anna\nLines: 10\n}\n}\n", nullptr,
     5},
    {"group inside an OR entry", "Score:: 5\nSubject: nein\n{:\nFrom: anna\n}\n", nullptr, 5},
    {"empty group never passes", "Score: 5\n{:\n}\n", nullptr, 0},
    {"negated empty group passes", "Score: 5\n~{:\n}\n", nullptr, 5},
    {"Score: inside braces is a header test", "Score: 5\n{::\nScore: 7\nSubject: hello\n}\n",
     nullptr, 5},
    {"missing } breaks the entry", "Score: 5\n{:\nSubject: hello\n", nullptr, 0},
    {"stray } breaks the entry", "Score: 5\nSubject: hello\n}\n", nullptr, 0},
    // Sections.
    {"section matches", "[de.test]\nScore: 5\nSubject: hello\n", nullptr, 5},
    {"section is the whole name", "[de.tes]\nScore: 5\nSubject: hello\n", nullptr, 0},
    {"section prefix does not match", "[de]\nScore: 5\nSubject: hello\n", nullptr, 0},
    {"section star", "[de.*]\nScore: 5\nSubject: hello\n", nullptr, 5},
    {"? is a plain character", "[de?test]\nScore: 5\nSubject: hello\n", nullptr, 0},
    {"several patterns", "[at.x, de.test]\nScore: 5\nSubject: hello\n", nullptr, 5},
    {"section letter case", "[DE.TEST]\nScore: 5\nSubject: hello\n", nullptr, 5},
    {"[*] every group", "[at.x]\nScore: 1\nSubject: hello\n[*]\nScore: 5\nSubject: hello\n",
     nullptr, 5},
    {"[~...] negates the list", "[~de.*, at.x]\nScore: 5\nSubject: hello\n", nullptr, 0},
    {"[~...] applies elsewhere", "[~at.*, misc.x]\nScore: 5\nSubject: hello\n", nullptr, 5},
    {"~ before a later name is a character", "[at.x, ~de.test]\nScore: 5\nSubject: hello\n",
     nullptr, 0},
    {"entries before the first section", "Score: 5\nSubject: hello\n[at.x]\nScore: 1\n", nullptr,
     5},
    {"test before first Score: is an error", "[de.test]\nSubject: hello\nScore: 5\nFrom: anna\n",
     nullptr, 5},
    // Expressions.
    {"case ignored by default", "Score: 5\nSubject: HELLO WORLD\n", nullptr, 5},
    {"\\c makes the rest case-sensitive", "Score: 5\nSubject: hello \\cworld\n", nullptr, 5},
    {"\\c: capital misses", "Score: 5\nSubject: hello \\cWorld\n", nullptr, 0},
    {"\\C ignores case again", "Score: 5\nSubject: \\cHello \\CwoRLD\n", nullptr, 5},
    {"non-ASCII letters are not folded", "Score: 5\nSubject: \xC3\xA4rger\n",
     "Subject: \xC3\x84rger\n\n", 0},
    {"non-ASCII literal hits", "Score: 5\nSubject: \xC3\x84rger\n", "Subject: \xC3\x84rger\n\n", 5},
    {"| is a literal bar", "Score: 5\nSubject: hello|bye\n", nullptr, 0},
    {"\\| is a literal bar", "Score: 5\nSubject: a\\|b\n", "Subject: a|b\n\n", 5},
    {"\\w is the letter w", "Score: 5\nSubject: \\world\n", nullptr, 5},
    {"\\b is the letter b", "Score: 5\nSubject: \\bx\n", "Subject: bx\n\n", 5},
    {"[[:digit:]] matches nothing", "Score: 5\nSubject: [[:digit:]]\n", "Subject: 5 d]\n\n", 0},
    {"quantifier after a group is ignored: once", "Score: 5\nSubject: ^\\(re: \\)*hello\n", nullptr,
     5},
    {"quantifier after a group is ignored: not zero", "Score: 5\nSubject: ^\\(re: \\)*hello\n",
     "Subject: Hello world\n\n", 0},
    {"\\{m,n\\}", "Score: 5\nSubject: l\\{2,3\\}o\n", nullptr, 5},
    {"\\{m\\} too many", "Score: 5\nSubject: ^x\\{3\\}$\n", "Subject: xxxx\n\n", 0},
    {"literal braces and parentheses", "Score: 5\nSubject: (a){b}\n", "Subject: (a){b}\n\n", 5},
    {"\\d", "Score: 5\nSubject: qt \\d\n", "Subject: Qt 6\n\n", 5},
    {"\\s", "Score: 5\nSubject: re:\\shello\n", nullptr, 5},
    {"\\< word start", "Score: 5\nSubject: \\<world\n", nullptr, 5},
    {"\\< inside a word misses", "Score: 5\nSubject: \\<orld\n", nullptr, 0},
    {"\\> word end", "Score: 5\nSubject: hell\\>\n", nullptr, 0},
    {"\\> at the end", "Score: 5\nSubject: world\\>\n", nullptr, 5},
    {"_ is a word character", "Score: 5\nSubject: \\<world\n", "Subject: hello_world\n\n", 0},
    {"back-reference: entry dropped", "Score: 5\nSubject: \\(l\\)\\1\n", nullptr, 0},
    {"back-reference: the rest scores", "Score: 5\nSubject: \\(l\\)\\1\nScore: 3\nSubject: hello\n",
     nullptr, 3},
    {"bad expression drops the entry", "Score: 5\nSubject: [abc\nScore: 3\nFrom: anna\n", nullptr,
     3},
    {"^ and $ anchor the value", "Score: 5\nSubject: ^re: hello world$\n", nullptr, 5},
    {"^ in the middle is literal", "Score: 5\nSubject: a^b\n", "Subject: a^b\n\n", 5},
    // Built-in keywords.
    {"Message-Id is the <...> part", "Score: 5\nMessage-Id: ^<a1@example\\.org>$\n",
     "Message-ID: x <a1@example.org> y\n\n", 5},
    {"References falls back to In-Reply-To", "Score: 5\nReferences: ^<p@x>$\n",
     "In-Reply-To: Anna's message <p@x>\n\n", 5},
    {"Newsgroup is the group", "Score: 5\nNewsgroup: ^de\\.test$\n", nullptr, 5},
    {"Xref", "Score: 5\nXref: de\\.test:5\n", nullptr, 5},
    {"Date is the raw text", "Score: 5\nDate: ^Mon, 14 Dec\n", nullptr, 5},
    {"long header names never match", "Score: 5\nX-A-Very-Long-Header-Name1: .\n",
     "X-A-Very-Long-Header-Name1: x\n\n", 0},
    {"long header names: negated passes", "Score: 5\n~X-A-Very-Long-Header-Name1: .\n",
     "X-A-Very-Long-Header-Name1: x\n\n", 5},
    {"23 characters still match", "Score: 5\nX-A-Very-Long-Header-Na: .\n",
     "X-A-Very-Long-Header-Na: x\n\n", 5},
    // What the tests see of an article.
    {"folded: break and tab become spaces", "Score: 5\nSubject: ^folded  continuation$\n",
     "Subject: folded\n\tcontinuation\n\n", 5},
    {"folded with blanks", "Score: 5\nSubject: ^folded   x$\n", "Subject: folded\n  x\n\n", 5},
    {"trailing blanks kept", "Score: 5\nSubject: x $\n", "Subject: x \n\n", 5},
    {"value after one space", "Score: 5\nSubject: ^ x\n", "Subject:  x\n\n", 5},
    {"Subject: the first counts", "Score: 5\nSubject: ^one$\n", "Subject: one\nSubject: two\n\n",
     5},
    {"other headers: the last counts", "Score: 5\nX-A: ^two$\n", "X-A: one\nX-A: two\n\n", 5},
    {"header names ignore case", "Score: 5\nx-a: one\n", "X-A: one\n\n", 5},
    {"body is no header", "Score: 5\nFrom: spam\n", "Subject: x\n\nFrom: spam\n", 0},
    {"encoded word Q", "Score: 5\nSubject: ^M\xC3\xBCller$\n",
     "Subject: =?ISO-8859-1?Q?M=FCller?=\n\n", 5},
    {"encoded word b lower case", "Score: 5\nSubject: ^\xC3\xA4$\n",
     "Subject: =?utf-8?b?w6Q=?=\n\n", 5},
    {"adjacent words joined", "Score: 5\nSubject: ^ab$\n",
     "Subject: =?UTF-8?Q?a?= =?UTF-8?Q?b?=\n\n", 5},
    {"word glued to text", "Score: 5\nSubject: ^x\xC3\xA4y$\n", "Subject: x=?UTF-8?Q?=C3=A4?=y\n\n",
     5},
    {"Cyrillic subject and pattern", "Score: 5\nSubject: \xD0\xBF\xD1\x80\xD0\xB8\n",
     "Subject: =?windows-1251?B?7/Do4uXy?=\n\n", 5},
    {"KOI8-R through the C library", "Score: 5\nSubject: ^\xD0\xBF\xD1\x80\xD0\xB8\n",
     "Subject: =?KOI8-R?B?0NLJ18XU?=\n\n", 5},
    {"Kelvin sign is not k", "Score: 5\nSubject: \xE2\x84\xAA\nScore: 1\nSubject: k\n",
     "Subject: \xE2\x84\xAA\n\n", 5},
    {"raw Latin-1", "Score: 5\nSubject: ^\xC3\xA4$\n", "Subject: \xE4\n\n", 5},
    {"raw UTF-8", "Score: 5\nSubject: ^\xC3\xA4$\n", "Subject: \xC3\xA4\n\n", 5},
    // Mends: CR LF articles read as LF, dates read by the project's parser, Age in 64 bits.
    {"CR LF article", "Score: 5\nSubject: world$\nLines: 12\n",
     "Subject: Hello world\r\nLines: 12\r\n\r\nFrom: x\r\n", 5},
    {"CR LF body is no header", "Score: 5\nFrom: x\n", "Subject: a\r\n\r\nFrom: x\r\n", 0},
    {"lower-case month", "Score: 5\nAge: 2\n", "Date: 14 jun 2026 12:00:00 +0000\n\n", 0},
    {"lower-case month read", "Score: 5\nAge: 200\n", "Date: 14 jun 2026 12:00:00 +0000\n\n", 5},
    {"Age above 24855", "Score: 5\nAge: 30000\n", "Date: 1 Jan 2000 00:00:00 +0000\n\n", 5},
};

// gtest needs test names that are unique and made of ASCII letters, digits and underscores. Texts
// such as "{: all" cannot serve as they stand, so RowName supplies the names.
INSTANTIATE_TEST_SUITE_P(Behaviour, SlrnRows, ::testing::ValuesIn(kRows), RowName);

// An include acts as if its lines stood in the including file: a section it opens stays in force
// after it, and an entry it leaves open takes the lines that follow.
TEST_F(Slrn, IncludesContinueSectionAndEntry) {
    // Starts in the [de.*] of the including file, so its first entry counts there, and then opens
    // [at.*] for itself and for what comes after the include.
    m_dir.Write("inc/a.score",
                "Score: 2\n"
                "Subject: hello\n"
                "[at.*]\n"
                "Score: 100\n"
                "Subject: hello\n");
    // A score line without a test, which would never apply alone. It gets its test from the line
    // after the include.
    m_dir.Write("inc/b.score", "Score: 4\n");
    Engine(
        "[de.*]\n"
        "include inc/a.score\n"
        "Score: 8\n"  // in [at.*], opened by the included file
        "Subject: hello\n"
        "[de.*]\n"
        "include inc/b.score\n"
        "Subject: hello\n"  // joins b's last entry
        "include inc/b.score\n");
    // 2 comes from the first entry of a.score and 4 from b.score with the Subject line after it.
    // The 8 is missing because its entry landed in [at.*].
    EXPECT_EQ(m_engine->Test("de.test", kArticle, m_matches), 2 + 4);
    EXPECT_EQ(m_engine->Test("at.test", kArticle, m_matches), 100 + 8);
    std::string list = m_engine->ListFor("de.test");
    // The second include of b.score has to be checked in the listing. Read again, it would add an
    // entry without a test, which scores nothing, so the sums above would be the same either way.
    EXPECT_NE(list.find("8: \xAB"
                        "Fehler: include: Datei inc/b.score ist schon eingebunden"),
              std::string::npos)
        << list;
}

TEST_F(Slrn, ListsSectionsAndEntryLinesWithNoteAndMarks) {
    Engine(
        "% Kopf\n"
        "[de.*]\n"
        "Score: 10 % KDE\n"
        "Expires: 12/15/2026\n"
        "Subject:  kde\n"
        "[at.*]\n"
        "Score: 1\n"
        "Subject: x\n"
        "[de.test]\n"
        "Score: =3\n"
        "Subject: hello|bye\n"
        "From: \\(a\\)\\1\n");
    EXPECT_EQ(m_engine->ListFor("de.test"),
              "Format der Score-Datei: slrn (eingestellt)\r\n"
              "2: [de.*]\r\n"
              "3: \xAB"
              "Warnung: abgelaufen seit 2026-12-15\xBB Score: 10 % KDE\r\n"
              "4: Expires: 12/15/2026\r\n"
              "5: \xAB"
              "Warnung: ein zweites Leerzeichen nach ':' geh\xF6rt in slrn zum Ausdruck\xBB "
              "Subject:  kde\r\n"
              "9: [de.test]\r\n"
              "10: \xAB"
              "Warnung: der Eintrag wirkt nicht: eine seiner Zeilen ist fehlerhaft\xBB "
              "Score: =3\r\n"
              "11: \xAB"
              "Warnung: '|' ist in slrn ein gew\xF6hnliches Zeichen, kein 'oder'\xBB "
              "Subject: hello|bye\r\n"
              "12: \xAB"
              "Fehler: R\xFC"
              "ckverweise werden nicht unterst\xFCtzt\xBB From: \\(a\\)\\1");
    // Goes the other way, from a listed line back to its parts. The expiry is recognised from the
    // text of the mark, so whoever rewords that warning has to keep ParseListed and IsExpired in
    // step.
    std::optional<scorelines::ListedLine> expired = scorelines::ParseListed(
        "3: \xAB"
        "Warnung: abgelaufen seit 2026-12-15\xBB Score: 10 % KDE");
    // Ends the test if the line could not be parsed; the optional would be empty and must not be
    // dereferenced below.
    ASSERT_TRUE(expired);
    EXPECT_TRUE(scorelines::IsExpired(*expired));
}

TEST_F(Slrn, MatchedLinesAreTheScoreLinesInOrder) {
    // Without the stop-entry the sum would be 1 + 4 = 5: the second entry misses, and the third
    // needs just one of its tests because of "::". The entry with "=9" then drops these points and
    // ends the scoring, so the 100 is never added although its test would pass.
    EXPECT_EQ(Score("Score: 1 % eins\nSubject: hello\n"
                    "Score: 2\nFrom: nein\n"
                    "Score:: 4 % vier\nFrom: anna\nSubject: nein\n"
                    "Score: =9 % Schluss\nLines: 1\n"
                    "Score: 100\nLines: 1\n"),
              9);
    EXPECT_EQ(m_matches, "8: Score: =9 % Schluss\r\n");  // the stop-entry alone
    EXPECT_EQ(Score("Score: 1 % eins\nSubject: hello\n"
                    "Score: 2\nFrom: nein\n"
                    "Score:: 4 % vier\nFrom: anna\nSubject: nein\n"),
              5);
    EXPECT_EQ(m_matches, "1: Score: 1 % eins\r\n5: Score:: 4 % vier\r\n");
}

// Comments, empty lines, sections and includes say nothing about the dialect, so the search goes
// past them to the first line that can be a rule. Leading blanks and small letters in "  score: 5"
// do not hinder it.
TEST_F(Slrn, AutoChoosesByTheFirstRuleLine) {
    Engine("# slrn\n\n[de.*]\ninclude x\n  score: 5\nSubject: hello\n", Dialect::Auto);
    EXPECT_TRUE(m_engine->ListFor("de.test").starts_with("Format der Score-Datei: slrn (erkannt"));
    Engine("# eigenes\n+5 Subject: \"hello\"\n", Dialect::Auto);
    // The project's own dialect gets no format line at the top; its listing begins with the first
    // listed line, here number 2 after the comment.
    EXPECT_EQ(m_engine->ListFor("de.test"), "2: +5 Subject: \"hello\"");
    // Chosen, the project's dialect reads an slrn entry as lines it cannot read.
    Engine("Score: 5\nSubject: hello\n", Dialect::Brimlet);
    // A dialect named by the caller is kept even if the text looks like the other one, so the slrn
    // entry gives error lines and no automatic change of format.
    EXPECT_TRUE(m_engine->ListFor("de.test").starts_with(
        "1: \xAB"
        "Fehler: die Zeile beginnt nicht mit einer Punktzahl"));
}

// [comp.nirgends] does not apply to de.test, so at first its lines are not listed for it. Only
// when the groups of the server are known can a section be called one without a group.
TEST_F(Slrn, SectionsWithoutAGroupOfTheServerAreWarnedEverywhere) {
    Engine("[de.*]\nScore: 1\nSubject: x\n[comp.nirgends]\nScore: 2\nSubject: x\n");
    EXPECT_EQ(m_engine->ListFor("de.test"),
              "Format der Score-Datei: slrn (eingestellt)\r\n1: [de.*]\r\n2: Score: 1\r\n"
              "3: Subject: x");
    // The list may come after the score file was read; the next listing takes it into account
    // without a new engine.
    m_engine->SetServerGroups({"de.test", "de.alt"});
    EXPECT_EQ(m_engine->ListFor("de.test"),
              "Format der Score-Datei: slrn (eingestellt)\r\n1: [de.*]\r\n2: Score: 1\r\n"
              "3: Subject: x\r\n"
              "4: \xAB"
              "Warnung: der Abschnitt passt auf keine Gruppe des Servers\xBB [comp.nirgends]");
}

TEST_F(Slrn, ErrorLinesOfASectionWithoutAGroupAreListedForEveryGroup) {
    Engine("[de.*]\nScore: 1\nSubject: x\n[comp.nirgends]\nScore: 2\nSubject: [abc\n");
    m_engine->SetServerGroups({"de.test"});
    EXPECT_EQ(m_engine->ListFor("de.test"),
              "Format der Score-Datei: slrn (eingestellt)\r\n1: [de.*]\r\n2: Score: 1\r\n"
              "3: Subject: x\r\n"
              "4: \xAB"
              "Warnung: der Abschnitt passt auf keine Gruppe des Servers\xBB [comp.nirgends]\r\n"
              "6: \xAB"
              "Fehler: " +
                  TranslateSlrnRegex("[abc").error + "\xBB Subject: [abc");
}

// Both expressions draw a warning because they mean something else in other dialects. They are
// still matched the way slrn does: the bar is a plain character that the subject lacks, so the
// entry fails, and "\w" is the letter w, so "\world" finds "world". "Lines: 1" passes in both and
// leaves the result to the expression.
TEST_F(Slrn, WarningsNeverChangeAScore) {
    EXPECT_EQ(Score("Score: 5\nSubject: hello|x\nLines: 1\n"), 0);
    EXPECT_EQ(Score("Score: 5\nSubject: \\world\nLines: 1\n"), 5);
}

TEST_F(Slrn, AFileThatLooksWrittenForPanIsNamedOnce) {
    const std::string hint =
        "die Datei sieht nach Pan aus: so, wie Pan sie liest, mit "
        "--score-format pan (INI-Datei [Brimlet] Scoreformat=pan)";
    struct HintCase {
        const char* scores;
        std::string listed;  // the line with the hint
    };
    // Each text has its sign of Pan twice, so a hint given per line would show up two times. The
    // signs are three colons after Score, repeated Expires lines after a test, and "=" in place of
    // a colon. If the line already has a message, the hint follows it after a semicolon; if not,
    // it is the whole warning.
    const HintCase cases[] = {
        {"Score::: 5\nSubject: a\nScore::: 6\nSubject: b\n",
         "1: \xAB"
         "Warnung: die Punktzahl ist keine Zahl: der Eintrag z\xE4hlt 0; " +
             hint + "\xBB Score::: 5"},
        {"Score: 5\nSubject: a\nExpires: 12/31/2027\nExpires: 12/31/2027\n",
         "3: \xAB"
         "Warnung: " +
             hint + "\xBB Expires: 12/31/2027"},
        {"Score: 5\nSubject= a\nSubject= b\n",
         "2: \xAB"
         "Fehler: Zeile ohne ':' (weder Score:, Test, Abschnitt noch include); " +
             hint + "\xBB Subject= a"},
    };
    for (const HintCase& c : cases) {
        const std::string list = Engine(c.scores).ListFor("de.test");
        EXPECT_NE(list.find(c.listed + "\r\n"), std::string::npos) << list;
        // The first and the last place are the same only if the hint occurs once. That it occurs
        // at all is checked just before, since two failed searches would be equal as well.
        EXPECT_EQ(list.find(hint), list.rfind(hint)) << "once: " << list;
    }
    // A single Expires right after the score line is the normal slrn form, so it must not bring up
    // the hint.
    EXPECT_EQ(Engine("Score: 5\nExpires: 12/31/2027\nSubject: a\n").ListFor("de.test").find(hint),
              std::string::npos);
}

// RE2 repeats at most 1000 times; a larger count is named as written, not as cut short.
TEST_F(Slrn, ARepetitionOverTheLimitIsNamedAsWritten) {
    // The first count is over the limit by itself; in the second the lower bound is fine and only
    // the upper one is too large. Both are quoted whole, with the backslashes of slrn's notation,
    // so the user can find them in the file.
    Engine("Score: 5\nSubject: a\\{200000\\}\nScore: 6\nSubject: b\\{2,5000\\}\n");
    const std::string listing = m_engine->ListFor("de.test");
    EXPECT_NE(listing.find("Fehler: Wiederholungszahl zu gro\xDF (h\xF6"
                           "chstens 1000): \\{200000\\}\xBB"),
              std::string::npos)
        << listing;
    EXPECT_NE(listing.find("Fehler: Wiederholungszahl zu gro\xDF (h\xF6"
                           "chstens 1000): \\{2,5000\\}\xBB"),
              std::string::npos)
        << listing;
    // These digits stand nowhere in the score text, so finding them would mean that the message
    // shows another count than the one written.
    EXPECT_EQ(listing.find("100000"), std::string::npos) << listing;
    // The limit itself is still allowed; 1001 would be the first count refused.
    EXPECT_EQ(TranslateSlrnRegex("a\\{1000\\}").error, "");
}

// An expression as written in an slrn file and the RE2 pattern expected for it.
struct Translation {
    const char* slrn;
    const char* re2;
};

TEST(SlrnRegex, TranslatesToRe2) {
    // Case is ignored by writing each ASCII letter as a class, [Aa], not with RE2's (?i). That
    // flag would also match the Kelvin sign for k and fold letters such as \xC3\x84, which slrn
    // keeps apart. After \c letters stay single. Characters that are special in RE2 but plain in
    // slrn become codes: the bar gives \x{7C}, and a "*" with nothing before it \x{2A}. A
    // quantifier after a group is dropped, so \(x\)*y needs exactly one x.
    const Translation rows[] = {
        {"ab", "[Aa][Bb]"},
        {"\\cab", "ab"},
        {"1.2", "1(?s:.)2"},
        {"a|b", "[Aa]\\x{7C}[Bb]"},
        {"\\(x\\)*y", "(?:[Xx])[Yy]"},
        {"^\\d\\{2,\\}$", "^[0-9]{2,}$"},
        {"*a", "\\x{2A}[Aa]"},
    };
    for (const Translation& row : rows) {
        SlrnRegex regex = TranslateSlrnRegex(row.slrn);
        // Compared as text, so another spelling with the same meaning fails too. What the patterns
        // match is covered by the expression rows of the big table.
        EXPECT_EQ(regex.pattern, row.re2) << row.slrn;
        EXPECT_EQ(regex.error, "") << row.slrn;
    }
    // The dropped quantifier changes what the writer probably expects, so it is reported, but only
    // as a warning: the row with \(x\)*y above shows that such an expression is still translated
    // without an error.
    EXPECT_NE(TranslateSlrnRegex("\\(x\\)*").warning, "");
    // Back-references have no counterpart in RE2, so they are refused and not approximated. The
    // other three are a closing bracket without an opening one, and a group and a class left open.
    // An error here is what drops the entry in the rows above.
    EXPECT_NE(TranslateSlrnRegex("\\1").error, "");
    EXPECT_NE(TranslateSlrnRegex("\\)").error, "");
    EXPECT_NE(TranslateSlrnRegex("\\(").error, "");
    EXPECT_NE(TranslateSlrnRegex("[a").error, "");
}

}  // namespace
}  // namespace score
