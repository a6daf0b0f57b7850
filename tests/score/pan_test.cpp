// The Pan dialect: one row per behaviour of Pan 0.154 as the notes on Pan's reading measured it
// (a small score file, a small article, the score Pan gives a new article), then the listing
// with its warnings, the limits of the expressions and the article views.

#include <gtest/gtest.h>

#include <thread>

#include "decode/codepage.h"
#include "news/scorelines.h"
#include "score/panarticle.h"
#include "score/panpattern.h"
#include "score/pcreexpression.h"
#include "tests/score/dialecttest.h"

namespace score {
namespace {

// The clock of these tests: 2026-12-15 12:00 UTC. Three lines of body, a Lines header that
// says 40, an Xref of two groups and a Newsgroups header of three.
constexpr std::string_view kArticle =
    "From: Anna Alt <anna@example.org>\n"
    "Subject: Re: Hello world\n"
    "Date: Mon, 14 Dec 2026 12:00:00 +0000\n"
    "Message-ID: <a1@example.org>\n"
    "References: <p0@example.org> kaputt <nope> <p1@example.org>\n"
    "Newsgroups: de.test,de.alt,de.comp\n"
    "Organization: Beispiel\n"
    "Lines: 40\n"
    "Xref: news.example.org de.test:5 de.alt:7\n"
    "\n"
    "Body line 1\n"
    "Body line 2\n"
    "Body line 3\n";

class Pan : public DialectTest {
  protected:
    Pan() : DialectTest(Dialect::Pan) {}

    std::int32_t Score(std::string_view scores, std::string_view article = kArticle,
                       std::string_view group = "de.test") {
        return Engine(scores).Test(group, article, m_matches);
    }
    // The listed lines of the group with a mark, as "number reason".
    std::vector<std::string> Marked(std::string_view group = "de.test") {
        std::vector<std::string> marked;
        scorelines::ForEachLine(m_engine->ListFor(group), [&](std::string_view line) {
            const std::optional<scorelines::ListedLine> listed = scorelines::ParseListed(line);
            if (listed && listed->mark != scorelines::Mark::None)
                marked.push_back(std::to_string(listed->number) + " " +
                                 std::string(listed->reason));
        });
        return marked;
    }
};

// The scores of a row stand below "[*]" unless they start with "[" or "!" (then as written).
using Row = DialectRow;

class PanRows : public Pan, public ::testing::WithParamInterface<Row> {
  protected:
    void ExpectRowScore() {
        const Row& row = GetParam();
        std::string scores = row.scores;
        if (scores.front() == '!')
            scores.erase(0, 1);
        else if (scores.front() != '[')
            scores = "[*]\n" + scores;
        EXPECT_EQ(Score(scores, row.article ? row.article : kArticle), row.score) << row.what;
    }
};

// A test in UTF-8 mode, Windows-1252 (the libraries' default) again after it.
template <class Base>
class InUtf8Mode : public Base {
  protected:
    void SetUp() override {
        Base::SetUp();
        codepage::SetLocalCodePage(codepage::CodePage::Utf8);
    }
    void TearDown() override {
        codepage::SetLocalCodePage(codepage::CodePage::Windows1252);
        Base::TearDown();
    }
};
using PanRowsInUtf8Mode = InUtf8Mode<PanRows>;
using PanInUtf8Mode = InUtf8Mode<Pan>;

TEST_P(PanRows, ScoresAsPanDoes) {
    ExpectRowScore();
}

// Pan matches UTF-8 text whatever the local code page; in UTF-8 mode, where the project's own
// ':' folds letter case by Unicode, Pan's plain text still folds ASCII letters only.
TEST_P(PanRowsInUtf8Mode, ScoresAsPanDoes) {
    ExpectRowScore();
}

const Row kRows[] = {
    // Score: with several tests is OR, Score:: too; only Score::: is AND.
    {"Score: several tests: one passes", "Score: 10\nSubject: nein\nFrom: anna\n", nullptr, 10},
    {"Score:: one passes", "Score:: 10\nSubject: nein\nFrom: anna\n", nullptr, 10},
    {"Score::: one fails", "Score::: 10\nSubject: nein\nFrom: anna\n", nullptr, 0},
    {"Score::: all pass", "Score::: 10\nSubject: hello\nFrom: anna\n", nullptr, 10},
    {"Score: none passes", "Score: 10\nSubject: nein\nFrom: bert\n", nullptr, 0},
    {"rule without a test hits every article", "Score: 10\n", nullptr, 10},
    {"rule without a test before another", "Score: 3\nScore: 4\nSubject: hello\n", nullptr, 7},
    // Groups {: and {:: as slrn; ~{: ends the reading.
    {"{: all", "Score: 5\n{:\nSubject: hello\nFrom: bert\n}\n", nullptr, 0},
    {"{:: any", "Score: 5\n{::\nSubject: nein\nFrom: anna\n}\n", nullptr, 5},
    {"{: inside Score:::", "Score::: 5\nSubject: hello\n{:\nFrom: anna\nLines: 2\n}\n", nullptr, 5},
    {"~{: is an error that ends the reading",
     "Score: 5\nSubject: hello\nScore: 7\n~{:\nSubject: x\n}\nScore: 100\n", nullptr, 5},
    // Lines: body lines, strictly greater; the Lines header is not used.
    {"Lines: more body lines", "Score: 5\nLines: 2\n", nullptr, 5},
    {"Lines: as many is not more", "Score: 5\nLines: 3\n", nullptr, 0},
    {"~Lines: at most", "Score: 5\n~Lines: 3\n", nullptr, 5},
    {"Lines header not used", "Score: 5\nLines: 10\n", nullptr, 0},
    // Bytes: strictly greater, CR LF counted as one byte.
    {"Bytes: more", "Score: 5\nBytes: 13\n", "Subject: abc\r\n\r\n", 5},
    {"Bytes: as many", "Score: 5\nBytes: 14\n", "Subject: abc\r\n\r\n", 0},
    // Age: now - Date <= (N+1) days.
    {"Age 0: a day old", "Score: 5\nAge: 0\n", nullptr, 5},
    {"Age 0: a second more", "Score: 5\nAge: 0\n", "Date: Mon, 14 Dec 2026 11:59:59 +0000\n\n", 0},
    {"Age 1: two days", "Score: 5\nAge: 1\n", "Date: Sun, 13 Dec 2026 12:00:00 +0000\n\n", 5},
    {"~Age 0: older than a day", "Score: 5\n~Age: 0\n", "Date: Mon, 14 Dec 2026 11:59:59 +0000\n\n",
     5},
    {"Age: a future Date passes", "Score: 5\nAge: 0\n", "Date: Wed, 16 Dec 2026 12:00:00 +0000\n\n",
     5},
    {"Age: unreadable Date is 1970", "Score: 5\nAge: 20000\n", "Date: gestern\n\n", 0},
    {"Age: unreadable Date, 21000 days", "Score: 5\nAge: 21000\n", "Date: gestern\n\n", 5},
    // Expires anywhere, today already expired, a bad date keeps the rule.
    {"expires today", "Score: 5\nExpires: 12/15/2026\nSubject: hello\n", nullptr, 0},
    {"expires tomorrow", "Score: 5\nExpires: 12/16/2026\nSubject: hello\n", nullptr, 5},
    {"Expires after the tests", "Score: 5\nSubject: hello\nExpires: 12/15/2026\n", nullptr, 0},
    {"Expires DD-MM-YYYY", "Score: 5\nSubject: hello\nExpires: 16-12-2026\n", nullptr, 5},
    {"bad Expires date keeps the rule", "Score: 5\nExpires: 2026-12-01\nSubject: hello\n", nullptr,
     5},
    // ":" ignores letter case, "=" does not; the first ":" or "=" delimits.
    {"= respects case: miss", "Score: 5\nSubject= hello\n", nullptr, 0},
    {"= respects case: hit", "Score: 5\nSubject= Hello\n", nullptr, 5},
    {": ignores case", "Score: 5\nSubject: HELLO\n", nullptr, 5},
    {"= before a colon delimits", "Score: 5\nSubject= Re: Hello\n", nullptr, 5},
    // Keywords any case, header names exact; values trimmed, empty never matches.
    {"keywords in any case", "SCORE: 5\nlines: 2\nEXPIRES: 12/16/2026\n", nullptr, 5},
    {"header name in lower case is not seen", "Score: 5\nsubject: hello\n", nullptr, 0},
    {"value trimmed", "Score: 5\nSubject:    Hello\n", nullptr, 5},
    {"empty value never matches", "Score: 5\nSubject:\n", nullptr, 0},
    {"~ of an empty value", "Score: 5\n~Subject:\n", nullptr, 5},
    // Only Subject, From, Message-ID, References, Newsgroups and Xref before the body.
    {"Date is not seen", "Score: 5\nDate: 2026\n", nullptr, 0},
    {"other headers are not seen", "Score: 5\nOrganization: Beispiel\n", nullptr, 0},
    {"Message-ID", "Score: 5\nMessage-ID: ^<a1@example\\.org>$\n", nullptr, 5},
    {"Message-Id", "Score: 5\nMessage-Id: a1@\n", nullptr, 5},
    {"Has-Body: 1 is false", "Score: 5\nHas-Body: 1\n", nullptr, 0},
    {"Has-Body: 0 holds", "Score: 5\nHas-Body: 0\n", nullptr, 5},
    // ~ on a header Pan does not see.
    {"~ unseen alone hits every article", "Score: 5\n~Organization: Beispiel\n", nullptr, 5},
    {"~ unseen under AND passes", "Score::: 5\n~Organization: Beispiel\nSubject: hello\n", nullptr,
     5},
    {"~ unseen under AND: the other test counts", "Score::: 5\n~Organization: x\nSubject: nein\n",
     nullptr, 0},
    {"~ unseen under OR fails", "Score: 5\n~Organization: nein\nSubject: nein\n", nullptr, 0},
    // Newsgroups and Xref rebuilt from the Xref entries.
    {"Newsgroups from Xref", "Score: 5\nNewsgroups: ^de\\.test,de\\.alt$\n", nullptr, 5},
    {"Newsgroups header not used", "Score: 5\nNewsgroups: de\\.comp\n", nullptr, 0},
    {"Newsgroups without Xref: the group", "Score: 5\nNewsgroups: ^de\\.test$\n",
     "Newsgroups: de.alt\n\n", 5},
    {"Newsgroups once each", "Score: 5\nNewsgroups: ^a,b$\n", "Xref: h a:1 a:2 b:3\n\n", 5},
    {"Xref (.*:){N counts groups", "Score: 5\nXref: (.*:){2}\n", nullptr, 5},
    {"Xref (.*:){N too many", "Score: 5\nXref: (.*:){3}\n", nullptr, 0},
    {"Xref .*:.* counts colons", "Score: 5\nXref: .*:.*:.*\n", nullptr, 5},
    {"Xref names the server localhost", "Score: 5\nXref: ^localhost de\\.test:5 de\\.alt:7$\n",
     nullptr, 5},
    {"Xref: the article's host is gone", "Score: 5\nXref: news\\.example\\.org\n", nullptr, 0},
    // References cleaned; Subject decoded, part numbers cut.
    {"References cleaned", "Score: 5\nReferences: ^<p0@example\\.org> <p1@example\\.org>$\n",
     nullptr, 5},
    {"part numbers cut", "Score: 5\nSubject: ^Bilder Urlaub$\n",
     "Subject: Bilder (1/5) Urlaub [2/3]\n\n", 5},
    {"part number not there", "Score: 5\nSubject: \\(1/5\\)\n", "Subject: Bilder (1/5) Urlaub\n\n",
     0},
    {"encoded words decoded", "Score: 5\nSubject: ^M\xC3\xBCller$\n",
     "Subject: =?ISO-8859-1?Q?M=FCller?=\n\n", 5},
    // PCRE.
    {"a|b", "Score: 5\nSubject: nein|world\n", nullptr, 5},
    {"\\b", "Score: 5\nSubject: \\bworld\\b\n", nullptr, 5},
    {"\\d", "Score: 5\nSubject: qt \\d\n", "Subject: Qt 6\n\n", 5},
    {"(...)+", "Score: 5\nSubject: ^(re: )+hello\n", nullptr, 5},
    {"\\< is a literal <", "Score: 5\nSubject: \\<world\n", nullptr, 0},
    {"\\c[ is ESC: never there", "Score: 5\n~Subject: \\c[a-z]\n", nullptr, 5},
    {"\\S lowered to \\s under :", "Score: 5\nSubject: re:\\Shello\n", nullptr, 5},
    {"\\S kept under =", "Score: 5\nSubject= Re:\\SHello\n", nullptr, 0},
    {"\\W lowered to \\w under :", "Score: 5\nSubject: hello\\Wworld\n", nullptr, 0},
    {"expression folds Unicode", "Score: 5\nSubject: \xC3\xA4rger.\n", "Subject: \xC3\x84rger!\n\n",
     5},
    {". does not match CR", "Score: 5\nSubject: a.b\n", "Subject: =?UTF-8?Q?a=0Db?=\n\n", 0},
    // Plain text: ASCII letters folded only.
    {"plain: capital beyond ASCII misses", "Score: 5\nSubject: \xC3\x84rger\n",
     "Subject: \xC3\x84rger im B\xC3\xBCro\n\n", 0},
    {"plain: small beyond ASCII hits", "Score: 5\nSubject: \xC3\x84rger\n",
     "Subject: \xC3\xA4rger im B\xC3\xBCro\n\n", 5},
    {"plain prefix", "Score: 5\nSubject: ^re: hello\n", nullptr, 5},
    {"plain prefix misses", "Score: 5\nSubject: ^hello\n", nullptr, 0},
    {"plain suffix", "Score: 5\nSubject: WORLD$\n", nullptr, 5},
    {"plain whole", "Score: 5\nSubject: ^re: hello world$\n", nullptr, 5},
    // An invalid expression: the test is false, the rule stays.
    {"invalid expression is false", "Score: 5\nSubject: [abc\n", nullptr, 0},
    {"~ invalid expression is true", "Score: 5\n~Subject: [abc\n", nullptr, 5},
    {"invalid expression: the rule stays", "Score: 5\nSubject: [abc\nFrom: anna\n", nullptr, 5},
    // Sections: expressions of the whole name, letter case counts, merged by name.
    {"section", "[de.*]\nScore: 5\n", nullptr, 5},
    {"section is the whole name", "[de.tes]\nScore: 5\n", nullptr, 0},
    {"section letter case counts", "[DE.*]\nScore: 5\n", nullptr, 0},
    {"section: . is a dot", "[de.t.st]\nScore: 5\n", nullptr, 0},
    {"section: other regex characters work", "[de.te(s|x)t]\nScore: 5\n", nullptr, 5},
    {"section: comma or blank", "[at.x de.test]\nScore: 5\n", nullptr, 5},
    {"[~a, b]: one pattern misses", "[~de.*, at.x]\nScore: 5\n", nullptr, 5},
    {"[~a]: the pattern matches", "[~de.*]\nScore: 5\n", nullptr, 0},
    {"sections of one name merge into the first",
     "[de.*]\nScore: 1\n[de.test]\nScore: =7\n[de.*]\nScore: =3\n", nullptr, 3},
    // Errors: the first ends the reading; what came before stays.
    {"a rule before the first section is an error", "!Score: 5\n[*]\nScore: 7\n", nullptr, 0},
    {"an unreadable line ends the reading",
     "Score: 5\nSubject: hello\nScore: 3\nkaputt\nScore: 7\n", nullptr, 5},
    {"a missing include is empty", "include fehlt.score\nScore: 5\n", nullptr, 5},
    // =N ends the scoring with N.
    {"=N ends the scoring", "Score: 100\nScore: =7\nSubject: hello\nScore: 50\n", nullptr, 7},
    // An article Pan would not keep is scored by the rules that apply.
    {"article without Subject", "Score: 5\nFrom: x\n", "From: x\n\nText\n", 5},
};

INSTANTIATE_TEST_SUITE_P(Behaviour, PanRows, ::testing::ValuesIn(kRows), RowName);
INSTANTIATE_TEST_SUITE_P(Behaviour, PanRowsInUtf8Mode, ::testing::ValuesIn(kRows), RowName);

struct Warned {
    std::size_t line;
    const char* warning;  // a piece of the line's warning
};

TEST_F(Pan, WarnsWhereTheFileMeansSomethingElseInPan) {
    Engine(
        "[*]\n"
        "Score: 10 % zwei Tests\n"
        "Subject: hallo\n"
        "From: anna\n"
        "Score: 3\n"
        "Score:: 1\n"
        "Date: 2026\n"
        "~X-Foo: bar\n"
        "subject: x\n"
        "Subject: \\<qt\\>\n"
        "Subject: \\cKDE\n"
        "Subject: \\S+\\W\n"
        "Subject: \xC3\x84rger\n"
        "Subject:\n"
        "Subject: [abc\n"
        "Subject: .*\n"
        "Expires: 2026-12-31\n"
        "Has-Body: 1\n"
        "include fehlt.score\n"
        "Subject= ^\n");
    const Warned expected[] = {
        {2, "in Pan: ODER, nicht UND (alle Tests: Score:::)"},
        {5, "ein Eintrag ohne Test trifft in Pan jeden Artikel"},
        {7, "Pan sieht 'Date' erst im geladenen Artikel"},
        {8, "verneint gilt der Test als erf\xFCllt, in einem ODER mit weiteren Tests als nicht"},
        {9, "nur 'Subject' sieht Pan vor dem Laden des Artikels; der Test ist nie erf\xFCllt"},
        {10, "'\\<' und '\\>' sind in Pan die Zeichen '<' und '>'"},
        {11, "'\\c' ist in Pan ein Steuerzeichen"},
        {12, "klein: \\S wird \\s, \\W wird \\w"},
        {13, "nur ASCII-Buchstaben gleich"},
        {14, "ein leerer Wert trifft in Pan nie"},
        {15,
         "regul\xE4rer Ausdruck nicht lesbar: '[' ohne schlie\xDF"
         "ende ']' an Stelle 5 (PCRE2: missing terminating ] for character class): Pan nimmt "
         "den Test als nicht erf\xFCllt"},
        {16, "der Ausdruck trifft auch den leeren Text, also jeden Artikel"},
        {17, "Pan liest dieses Datum nicht"},
        {18, "neue Artikel haben in Pan noch keinen Text"},
        {19, "include: Datei fehlt.score nicht gefunden, gelesen als leere Datei"},
        {20, "der Ausdruck trifft auch den leeren Text"},
    };
    const std::vector<std::string> marked = Marked();
    ASSERT_EQ(marked.size(), std::size(expected)) << ::testing::PrintToString(marked);
    for (std::size_t i = 0; i < marked.size(); ++i) {
        EXPECT_TRUE(marked[i].starts_with(std::to_string(expected[i].line) + " ")) << marked[i];
        EXPECT_NE(marked[i].find(expected[i].warning), std::string::npos)
            << marked[i] << "\n  wanted: " << expected[i].warning;
    }
    EXPECT_TRUE(
        m_engine->ListFor("de.test").starts_with("Format der Score-Datei: Pan (eingestellt)"));
}

TEST_F(Pan, TheFirstErrorEndsTheReadingAndTheRestIsListedAsNotRead) {
    Engine("[*]\nScore: 5\nSubject: hello\nScore: 3\nkaputt\nScore: 7\n[de.*]\nScore: 1\n");
    EXPECT_EQ(m_engine->ListFor("at.test"),
              "Format der Score-Datei: Pan (eingestellt)\r\n"
              "1: [*]\r\n2: Score: 5\r\n3: Subject: hello\r\n"
              "4: \xAB"
              "Warnung: der Eintrag wirkt nicht: eine seiner Zeilen ist fehlerhaft\xBB Score: 3\r\n"
              "5: \xAB"
              "Fehler: Zeile ohne ':' oder '=' (weder Score:, Test, Abschnitt noch include)\xBB "
              "kaputt\r\n"
              "6: \xAB"
              "Warnung: nicht gelesen nach dem Fehler in Zeile 5\xBB Score: 7\r\n"
              "7: \xAB"
              "Warnung: nicht gelesen nach dem Fehler in Zeile 5\xBB [de.*]\r\n"
              "8: \xAB"
              "Warnung: nicht gelesen nach dem Fehler in Zeile 5\xBB Score: 1");
}

// In UTF-8 mode the listing and the report are UTF-8 (the lines as written, the marks in
// UTF-8) and a group's name is UTF-8 as it is; the scores stay Pan's.
TEST_F(PanInUtf8Mode, ListsInUtf8AndScoresAsPan) {
    const std::string article =
        "Subject: =?UTF-8?Q?=C3=84rger_im_B=C3=BCro?=\nXref: h de.b\xC3\xBCro:3\n\n";
    const std::string scores =
        "[de.b\xC3\xBCro]\n"
        "Score: 1\nSubject: \xC3\x84rger\n"
        "Score: 2\nSubject= \xC3\x84rger\n"
        "Score: 4\nSubject: B\xC3\x9CRO\n"
        "Score: 8\nNewsgroups: ^de\\.b\xC3\xBCro$\n";
    EXPECT_EQ(Score(scores, article, "de.b\xC3\xBCro"), 2 + 4 + 8);
    EXPECT_EQ(m_matches, "4: Score: 2\r\n6: Score: 4\r\n8: Score: 8\r\n");
    const std::string listed = m_engine->ListFor("de.b\xC3\xBCro");
    EXPECT_NE(listed.find("\r\n3: \xC2\xAB"
                          "Warnung: ohne Sonderzeichen setzt Pan nur ASCII-Buchstaben gleich"),
              std::string::npos)
        << listed;
    EXPECT_NE(listed.find("\xC2\xBB Subject: \xC3\x84rger\r\n"), std::string::npos) << listed;
    // The project's own ':' finds the capital in UTF-8 mode; Pan's does not (above).
    EXPECT_EQ(Engine("[de.*]\n+1 Subject: \"\xC3\xA4rger\"\n", Dialect::Brimlet)
                  .Test("de.b\xC3\xBCro", article, m_matches),
              1);
}

TEST_F(Pan, ReportsTheScoreLinesThatHitAndAStopEntryAlone) {
    EXPECT_EQ(Score("[*]\nScore: 1 % eins\nSubject: hello\nScore: 2\nFrom: nein\n"
                    "Score::: 4 % vier\nFrom: anna\nLines: 1\n"),
              5);
    EXPECT_EQ(m_matches, "2: Score: 1 % eins\r\n6: Score::: 4 % vier\r\n");
    EXPECT_EQ(Score("[*]\nScore: 1\nSubject: hello\nScore: =9 % Schluss\nLines: 1\nScore: 50\n"),
              9);
    EXPECT_EQ(m_matches, "4: Score: =9 % Schluss\r\n");
}

TEST_F(Pan, AnExpressionThatReachesALimitMissesAndSaysSo) {
    const std::string article = "Subject: " + std::string(40, 'a') + "b\n\n";
    EXPECT_EQ(Score("[*]\nScore: 5\nSubject: ^(a+)+$\nScore: 7\n~Subject: ^(a+)+$\n", article), 7);
    const std::vector<std::string> marked = Marked();
    ASSERT_EQ(marked.size(), 2u);
    for (const std::string& line : marked)
        EXPECT_NE(line.find("der Ausdruck hat bei 1 Artikel eine Grenze erreicht"),
                  std::string::npos)
            << line;
}

// On an article whose expressions use up its work, the first that cannot start and every one
// after it miss; that line says so once for all articles, the others get no warning.
TEST_F(Pan, AnArticleWhoseExpressionsUseUpItsWorkSaysSoOnce) {
    const std::string scores =
        "[*]\n"
        "Score: 1\nSubject: ^(a+)+$\n"
        "Score: 2\nSubject: ^(a+)+[bc]$\n"
        "Score: 4\nSubject: ^(a+)+[bd]$\n"
        "Score: 8\n~Subject: ^(a+)+[be]$\n"
        "Score: 16\nFrom: x\n";
    const std::string article = "From: x\nSubject: " + std::string(40, 'a') + "b\n\n";
    EXPECT_EQ(Score(scores, article), 8 + 16);
    EXPECT_EQ(m_engine->Test("de.test", article, m_matches), 8 + 16);
    // A short subject needs little work: every expression is tried.
    EXPECT_EQ(m_engine->Test("de.test", "From: x\nSubject: aab\n\n", m_matches), 2 + 4 + 16);
    const std::vector<std::string> marked = Marked();
    ASSERT_EQ(marked.size(), 2u) << ::testing::PrintToString(marked);
    EXPECT_TRUE(marked[0].starts_with("3 der Ausdruck hat bei 2 Artikeln eine Grenze erreicht"))
        << marked[0];
    EXPECT_EQ(marked[1],
              "5 die Rechenzeit f\xFCr Pans Ausdr\xFC"
              "cke war bei 2 Artikeln aufgebraucht (zuerst hier): dort galten die weiteren als "
              "nicht getroffen");
}

// A relative include counts from the including file (Pan: from its working folder); the
// included file continues the section, and one that includes itself ends the reading.
TEST_F(Pan, IncludesCountFromTheIncludingFile) {
    m_dir.Write("inc/a.score", "Score: 2\nSubject: hello\ninclude b.score\n");
    m_dir.Write("inc/b.score", "[at.*]\nScore: 4\n");
    m_dir.Write("inc/self.score", "Score: 8\ninclude self.score\nScore: 16\n");
    Engine("[de.*]\ninclude inc/a.score\nScore: 32\n[*]\ninclude inc/self.score\nScore: 64\n");
    EXPECT_EQ(m_engine->Test("de.test", kArticle, m_matches), 2 + 8);
    EXPECT_EQ(m_engine->Test("at.test", kArticle, m_matches), 4 + 32 + 8);
    const std::string list = m_engine->ListFor("de.test");
    EXPECT_NE(list.find("inc/self.score:2: \xAB"
                        "Fehler: include bildet einen Kreis"),
              std::string::npos)
        << list;
    EXPECT_NE(list.find("6: \xAB"
                        "Warnung: nicht gelesen nach dem Fehler in inc/self.score, Zeile 2\xBB "
                        "Score: 64"),
              std::string::npos)
        << list;
}

TEST_F(Pan, TheServerNameOfXrefCanBeSet) {
    Engine("[*]\nScore: 5\nXref: ^news\\.example\\.net de\\.test:5\n");
    EXPECT_EQ(m_engine->Test("de.test", kArticle, m_matches), 0);
    m_engine->SetServerName("news.example.net");
    EXPECT_EQ(m_engine->Test("de.test", kArticle, m_matches), 5);
}

// Scored ahead on another thread, Pan's file gives what the engine gives: the server name of
// Xref, and an expression that reaches its limit counted once for an article answered from
// ahead, as for one scored by the engine. Xref comes first: the costly expression spends the
// article's work, after which later expressions are not looked at.
TEST_F(Pan, ScoresWorkedOutAheadCountLimitsAndKeepTheServerName) {
    const std::string article =
        "Subject: " + std::string(40, 'a') + "b\nXref: news.example.net " + "de.test:5\n\n";
    ScoreEngine& engine = Engine(
        "[*]\nScore: 100\nXref: ^news\\.example\\.net de\\.test:5\n"
        "Score: 5\nSubject: ^(a+)+$\nScore: 7\n~Subject: ^(a+)+$\n");
    engine.SetServerName("news.example.net");
    ScoredAhead ahead;
    ahead.article = article;
    const ScoreEngine::AheadRules rules = engine.RulesFor("de.test");
    std::thread([&] { AheadScorer().Score(rules, ahead); }).join();
    bool answered = false;
    EXPECT_EQ(engine.Test("de.test", article, m_matches, ahead, &answered), 107);
    EXPECT_TRUE(answered);
    EXPECT_EQ(m_matches, ahead.matches);
    EXPECT_EQ(engine.Test("de.test", article, m_matches), 107);
    const std::vector<std::string> marked = Marked();
    ASSERT_EQ(marked.size(), 2u);
    for (const std::string& line : marked)
        EXPECT_NE(line.find("der Ausdruck hat bei 2 Artikeln eine Grenze erreicht"),
                  std::string::npos)
            << line;
}

TEST(PanExpression, MatchesOnSeveralThreadsAtOnce) {
    const PcreExpression expression("\\bqt ?(\\d+)\\b", {.caseless = true});
    std::vector<std::thread> threads;
    std::vector<int> hits(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i)
                hits[t] += expression.Matches(i % 2 ? "Neu: Qt 6 ist da" : "Neu: Qtx ist da");
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(hits, std::vector<int>(4, 1000));
}

TEST(PanExpression, ReadsAsPansGlibDoes) {
    EXPECT_TRUE(PcreExpression("\\w+\\s\\d", {}).Matches("\xC3\xA4\xC3\xB6 \xD9\xA3"));  // ä ö ٣
    EXPECT_FALSE(PcreExpression("a.b", {}).Matches("a\rb"));
    EXPECT_FALSE(
        PcreExpression("a.b", {}).Matches("a\xC2\x85"
                                          "b"));  // NEL ends a line too
    EXPECT_TRUE(PcreExpression("\xC3\xA4rger", {.caseless = true}).Matches("\xC3\x84RGER"));
    EXPECT_TRUE(PcreExpression("de\\..*", {.whole = true}).Matches("de.test"));
    EXPECT_FALSE(PcreExpression("de\\..*", {.whole = true}).Matches("xde.test"));
}

// What PCRE2 itself checks first rules a text out before any match: too short for the
// expression, or without a byte every match holds (a letter in either case, k and s never:
// caseless they match the Kelvin sign and the long s). Such a miss costs no work.
TEST(PanExpression, ATextThatCannotHoldAMatchMissesAtNoCost) {
    const PcreExpression address("spammer@spam\\.com", {.caseless = true});
    std::int64_t work = 1000;
    EXPECT_EQ(address.Match("spam", true, work), PcreExpression::Result::Miss);
    EXPECT_EQ(address.Match("spa@spa.co, nothing else to see", true, work),
              PcreExpression::Result::Miss);
    EXPECT_EQ(work, 1000);
    EXPECT_EQ(address.Match("From SPAMMER@SPAM.COM", true, work), PcreExpression::Result::Hit);
    EXPECT_LT(work, 1000);
    EXPECT_TRUE(PcreExpression("tes", {.caseless = true}).Matches("TE\xC5\xBF"));  // long s
    EXPECT_TRUE(PcreExpression("(?i)hello", {}).Matches("HELLO"));
    EXPECT_TRUE(PcreExpression("x\\d", {}).Matches("x1"));
    EXPECT_FALSE(PcreExpression("x\\d", {}).Matches("y1"));
}

// The work of an article bounds its matches: a costly match gets larger limits while it needs
// them and the work allows, up to its own limit; the rest of the article's work is its last
// limit; once the work is gone the next match does not start.
TEST(PanExpression, TheWorkOfAnArticleBoundsItsMatches) {
    const PcreExpression costly("^(a+)+$", {});
    const std::string text = std::string(40, 'a') + "b";
    std::int64_t ample = 100 * kPcreArticleWork;
    EXPECT_EQ(costly.Match(text, true, ample), PcreExpression::Result::Failed);
    EXPECT_LE(ample, 100 * kPcreArticleWork - std::int64_t{kPcreMatchLimit} * kPcreStepWork);
    std::int64_t work = kPcreArticleWork;
    EXPECT_EQ(costly.Match(text, true, work), PcreExpression::Result::Failed);
    EXPECT_LT(work, kPcreFirstSteps * kPcreStepWork);
    const PcreExpression cheap("a+b", {});
    EXPECT_EQ(cheap.Match(text, true, work), PcreExpression::Result::Spent);
    work = kPcreArticleWork;
    EXPECT_EQ(cheap.Match(text, true, work), PcreExpression::Result::Hit);
    EXPECT_GT(work, kPcreArticleWork - 1000);
}

struct Refused {
    const char* pattern;
    const char* message;
};

TEST(PanExpression, ARefusedPatternIsNamedInGermanWithWhereAndThePcreText) {
    const Refused cases[] = {
        {"(a",
         "'(' ohne schlie\xDF"
         "ende ')' an Stelle 3 (PCRE2: missing closing parenthesis)"},
        {"a)",
         "')' ohne \xF6"
         "ffnende '(' an Stelle 2 (PCRE2: unmatched closing parenthesis)"},
        {"*a",
         "Wiederholung ohne etwas davor, das sich wiederholen lie\xDF"
         "e an Stelle 1 (PCRE2: quantifier does not follow a repeatable item)"},
        {"a{9,2}",
         "Wiederholungszahl ung\xFCltig oder zu gro\xDF (h\xF6"
         "chstens 65535) an Stelle 6 (PCRE2: numbers out of order in {} quantifier)"},
        {"[z-a]", "ung\xFCltiger Bereich in einer Zeichenklasse an Stelle 4"},
        {"a\\", "'\\' am Ende des Ausdrucks an Stelle 3"},
        {"(?<=a+)b",
         "R\xFC"
         "ckschau '(?<=...)' ohne feste L\xE4nge an Stelle "},
        {"\xC3(", "kein g\xFCltiges UTF-8 an Stelle 1 (PCRE2: UTF-8 error:"},
        {"(?C256)", "Fehler der Bibliothek PCRE2 an Stelle "},
    };
    for (const Refused& c : cases) {
        try {
            PcreExpression(c.pattern, {});
            ADD_FAILURE() << c.pattern << " was read";
        } catch (const std::runtime_error& error) {
            const std::string message = error.what();
            EXPECT_TRUE(message.starts_with("regul\xE4rer Ausdruck nicht lesbar: ")) << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        }
    }
}

struct PatternCase {
    const char* value;
    bool caseSensitive;
    bool plain;
    TextTerm::Anchor anchor;
    const char* text;
};

TEST(PanPatternTest, PlainTextOrExpressionAsPanTellsThem) {
    using A = TextTerm::Anchor;
    const PatternCase cases[] = {
        {"Hello World", false, true, A::Anywhere, "hello world"},
        {"Hello World", true, true, A::Anywhere, "Hello World"},
        {"^Re: Hi", false, true, A::Start, "re: hi"},
        {"Hi$", false, true, A::End, "hi"},
        {"^Hi$", false, true, A::Whole, "hi"},
        {"\xC3\x84RGER", false, true, A::Anywhere, "\xC3\xA4rger"},
        {"a^b", false, false, A::Anywhere, "a^b"},
        {"a$b", false, false, A::Anywhere, "a$b"},
        {"a.b", false, false, A::Anywhere, "a.b"},
        {"\\S\\W\\D\\B", false, false, A::Anywhere, "\\s\\w\\d\\b"},
        {"\\S\\W", true, false, A::Anywhere, "\\S\\W"},
        {"\xCE\xA3(A|B)", false, false, A::Anywhere, "\xCF\x83(a|b)"},
    };
    for (const PatternCase& c : cases) {
        const PanPattern pattern = ReadPanPattern(c.value, c.caseSensitive);
        EXPECT_EQ(pattern.plain, c.plain) << c.value;
        EXPECT_EQ(pattern.anchor, c.anchor) << c.value;
        EXPECT_EQ(pattern.text, c.text) << c.value;
    }
}

TEST(PanArticle, SubjectReferencesAndXrefAsPanMakesThem) {
    EXPECT_EQ(PanSubject("Bilder (1/5) Urlaub [02/13]"), "Bilder Urlaub");
    EXPECT_EQ(PanSubject("[1/2] Anfang"), "Anfang");
    EXPECT_EQ(PanSubject("Ende (3/3)"), "Ende");
    EXPECT_EQ(PanSubject("kein (a/5) Teil (5/) (/5) [1/2"), "kein (a/5) Teil (5/) (/5) [1/2");
    EXPECT_EQ(PanReferences("  <a@b>\t<c@d><e@f> kaputt <g> <h i@j> <k@l"), "<a@b> <c@d> <e@f>");
    EXPECT_EQ(PanXref("host a.b:1 c.d:2 a.b:3 junk", "localhost", "x.y"), "localhost a.b:1 c.d:2");
    EXPECT_EQ(PanXref("", "news.example.net", "x.y"), "news.example.net x.y");
    EXPECT_EQ(PanNewsgroups("host a.b:1 c.d:2 a.b:3", "x.y"), "a.b,c.d");
    EXPECT_EQ(PanNewsgroups("host", "x.y"), "x.y");
    EXPECT_EQ(PanGroupCount("host a.b:1 c.d:2 a.b:3"), 2);
    EXPECT_EQ(PanGroupCount(""), 1);
    EXPECT_EQ(LowerUtf8("\xC3\x84\xC3\x96\xC3\x9C \xCE\xA3 \xD0\x96 ABC \xE2\x84\xAA \xFF"),
              "\xC3\xA4\xC3\xB6\xC3\xBC \xCF\x83 \xD0\xB6 abc k \xFF");
}

}  // namespace
}  // namespace score
