/*
 * Feeds score text in the project's own dialect to ParseScoreText and checks the ScoreFile that
 * comes back: the listed lines with their number, kind and reason, and the rules, terms, fields
 * and sections built from them. Each test parses its own text, so the tests share no state and run
 * in any order. The German texts expected are Windows-1252 bytes. A literal is split after an
 * escape such as \xDF when the next letter is a hex digit, because the compiler would otherwise
 * read that letter as part of the escape. Section matching and ParseIsoDate have tables of their
 * own at the end.
 */
#include "score/scorefile.h"

#include <gtest/gtest.h>

#include "score/ruleparser.h"

namespace score {
namespace {

// The one listed line of a one-line score file.
const ScoreLine& OnlyLine(const ScoreFile& file) {
    EXPECT_EQ(file.lines.size(), 1u);
    // The reference points into the caller's ScoreFile, so the callers keep the parsed file in a
    // named variable for as long as they use the line.
    return file.lines.front();
}

// The line cap leaves the rest of the file unread for every group, so its error line is
// listed for every group, whatever section is in force where it hits.
TEST(ScoreFile, LineCapIsListedForEveryGroup) {
    std::string text;
    // With "<=" the text has kMaxLines + 1 lines, one more than is read. The first kMaxLines are
    // listed as sections and the last one as the error, which gives the kMaxLines + 1 entries
    // expected below.
    for (std::size_t i = 0; i <= kMaxLines; ++i) text += "[de.anders]\n";
    const ScoreFile file = ParseScoreText(text);
    ASSERT_EQ(file.lines.size(), kMaxLines + 1);
    const ScoreLine& cap = file.lines.back();
    EXPECT_EQ(cap.kind, ScoreLine::Kind::Error);
    EXPECT_EQ(cap.number, kMaxLines + 1);
    EXPECT_NE(cap.reason.find("zu viele Zeilen"), std::string::npos) << cap.reason;
    // Here -1 means no section. The cap hits while [de.anders] is in force, so an error tied to
    // that section would be missing from the listing of the other groups.
    EXPECT_EQ(cap.section, -1);
}

// The forms cover the signed, bare and "=" scores, conditions without blanks around the operators,
// escaped quotes and slashes, a label after "#", and a few nested "~". In the row with "Expires:"
// the same word is once a header name and once the keyword before the date, and only its place
// tells them apart.
TEST(ScoreFile, ReadsEveryFormOfRule) {
    const char* rules[] = {
        "-9999 From: \"spam@example.invalid\"",
        "+50   Subject= \"KDE\"",
        "+500  Subject: /\\bQt ?6\\b/",
        "-200  Lines > 1000 & ~Subject: \"FAQ\"",
        "-300  Subject: \"verkaufe\" | Subject: \"biete\" expires 2026-12-31",
        "=9999 References: \"<start@example.org>\"",
        "+100  Age <= 2 & From: \"@example.org\"",
        "=-5 Crossposts >= 3 # Kreuzpostings",
        "7 Bytes<100&Lines!=0|(Age=0)",
        "+1 X-Header.Name_2: \"a \\\"b\\\" c\\\\\" # label with \"quotes\"",
        "+1 Subject: /a\\/b/",
        "+1 Expires: \"x\" expires 2030-01-01",
        "+1 Lines < -1",
        "+1 ~~~(Subject: \"a\")",
    };
    for (const char* text : rules) {
        ScoreFile file = ParseScoreText(text);
        const ScoreLine& line = OnlyLine(file);
        EXPECT_EQ(line.kind, ScoreLine::Kind::Rule) << text << ": " << line.reason;
        // A rule read without complaint is listed as written, label included, with only its number
        // in front. A mark between the two would make this fail, so the check also shows that none
        // of these rows draws a warning.
        EXPECT_EQ(line.numbered, std::string("1: ") + text);
    }
}

TEST(ScoreFile, ReadsScoreModeAndTerms) {
    // In the file the pattern reads A\"b, and the backslash is dropped to give A"b. "=" compares
    // with case, so the capital A stays. The condition has three comparisons but makes two terms:
    // "Lines >= 7" is a number test and adds neither a term nor a field. Field names are kept in
    // capitals, in the order they are first used.
    ScoreFile file =
        ParseScoreText("=-5 Subject= \"A\\\"b\" & ~From: /x/ | Lines >= 7 expires 2026-02-28");
    ASSERT_EQ(file.rules.size(), 1u);
    const Rule& rule = file.rules.front();
    EXPECT_TRUE(rule.setsScore);
    EXPECT_EQ(rule.score, -5);
    EXPECT_EQ(rule.expires, 20260228);
    ASSERT_EQ(file.terms.size(), 2u);
    EXPECT_EQ(file.terms[0].pattern, "A\"b");
    EXPECT_TRUE(file.terms[0].caseSensitive);
    EXPECT_TRUE(file.terms[1].regex);
    EXPECT_EQ(file.fields, (std::vector<std::string>{"SUBJECT", "FROM"}));
    // The node list ends with the operator applied last. Read as (Subject & ~From) | Lines, that
    // is Or; if "|" bound tighter, the list would end with And.
    EXPECT_EQ(rule.nodes.back().kind, Node::Kind::Or);  // "&" binds tighter
}

// Two comments, an empty line and a line of blanks are counted but not listed, so the rule keeps
// number 5, the one an editor shows. The carriage return at its end is not part of the listed
// text.
TEST(ScoreFile, SkipsCommentsAndBlankLinesButKeepsNumbers) {
    ScoreFile file = ParseScoreText("# Kommentar\n% auch\n\n   \r\n+1 Subject: \"x\"\r\n");
    EXPECT_EQ(OnlyLine(file).numbered, "5: +1 Subject: \"x\"");
}

TEST(ScoreFile, UnreadableLinesNameTheirReason) {
    struct Case {
        // A std::string, because one row holds a NUL byte. That row passes its length of 15
        // explicitly; a plain literal would end at the NUL, and the closing quote would be lost.
        // Positions in the reasons count from 1: the NUL follows 13 characters and is named at 14.
        std::string line;
        std::string reason;
    };
    // The reasons are compared in full, so a changed wording has to be changed here as well. The
    // rows with 60 "~" or "(" go over the nesting limit of 50. In the last row the euro sign
    // passes, since Windows-1252 has it, and only the second character is reported.
    const Case cases[] = {
        {"-200 Lines => 1000", "unbekannter Vergleich '=>'"},
        {"Subject: \"x\"", "die Zeile beginnt nicht mit einer Punktzahl (+N, -N, N oder =N)"},
        {"+5", "nach der Punktzahl fehlt die Bedingung"},
        {"+5 # nur Kommentar", "nach der Punktzahl fehlt die Bedingung"},
        {"+5Subject: \"x\"", "nach der Punktzahl fehlt ein Leerzeichen"},
        {"+99999999999 Subject: \"x\"",
         "Punktzahl '+99999999999' au\xDF"
         "erhalb von -2147483648 bis 2147483647"},
        {"+1 Subject: \"offen",
         "Text ohne schlie\xDF"
         "endes Anf\xFChrungszeichen"},
        {"+1 Subject: /offen",
         "regul\xE4rer Ausdruck ohne schlie\xDF"
         "enden '/'"},
        {"+1 Subject: /(a/",
         "regul\xE4rer Ausdruck nicht lesbar: '(' ohne schlie\xDF"
         "ende ')' (RE2: missing ): (a)"},
        {"+1 Subject \"x\"", "nach 'Subject' fehlt ':', '=' oder ein Zahlenvergleich"},
        {"+1 Subject:", "nach 'Subject:' fehlt der Wert"},
        {"+1 Subject: x", "Wert erwartet statt 'x' (\"Text\", /Ausdruck/ oder Zahl)"},
        {"+1 Subject > 5",
         "'Subject' ist kein Zahlenfeld (Zahlenfelder: Lines, Bytes, Age, "
         "Crossposts)"},
        {"+1 Lines: 5", "Zahlen werden mit < <= = != >= > verglichen, nicht mit ':'"},
        {"+1 Lines > \"5\"", "'>' vergleicht nur Zahlen; Text wird mit ':' oder '=' verglichen"},
        {"+1 Lines > 99999999999999999999", "Zahl zu gro\xDF: '99999999999999999999'"},
        {"+1 Lines > 5x", "Zahl erwartet statt '5x'"},
        {"+1 Subject: \"a\" &", "Bedingung unvollst\xE4ndig: am Ende fehlt ein Vergleich"},
        {"+1 Subject: \"a\" | & Lines > 1", "Feldname erwartet statt '& Lines > 1'"},
        {"+1 (Subject: \"a\"", "')' fehlt"},
        {"+1 (Subject: \"a\" Lines > 1)", "')' fehlt vor 'Lines > 1)'"},
        {"+1 Subject: \"a\")", "unerwarteter Text ')'"},
        {"+1 Subject: \"a\" Lines > 1", "unerwarteter Text 'Lines > 1'"},
        {"+1 Subject: \"a\" expires 2026-02-30",
         "ung\xFCltiges Datum nach 'expires': '2026-02-30' (erwartet JJJJ-MM-TT)"},
        {"+1 Subject: \"a\" expires 31.12.2026",
         "ung\xFCltiges Datum nach 'expires': '31.12.2026' (erwartet JJJJ-MM-TT)"},
        {"+1 Subject: \"a\" expires ", "nach 'expires' fehlt das Datum (JJJJ-MM-TT)"},
        {"+1 Subject: \"a\" expires 2026-12-31 x", "unerwarteter Text 'x'"},
        {"+1 " + std::string(60, '~') + "Subject: \"a\"",
         "Bedingung zu tief verschachtelt (mehr als 50 Klammern oder '~')"},
        {"+1 " + std::string(60, '(') + "Subject: \"a\"",
         "Bedingung zu tief verschachtelt (mehr als 50 Klammern oder '~')"},
        {"[de.*",
         "Abschnitt ohne schlie\xDF"
         "ende Klammer ']'; die Regeln bis zum n\xE4"
         "chsten "
         "Abschnitt gelten f\xFCr keine Gruppe"},
        {"[]",
         "leerer Abschnitt: Gruppenmuster fehlen; die Regeln bis zum n\xE4"
         "chsten "
         "Abschnitt gelten f\xFCr keine Gruppe"},
        {"[de.*,,at.*]",
         "leeres Gruppenmuster im Abschnitt; die Regeln bis zum n\xE4"
         "chsten "
         "Abschnitt gelten f\xFCr keine Gruppe"},
        {"[de.*] x",
         "unerwarteter Text nach ']': 'x'; die Regeln bis zum n\xE4"
         "chsten "
         "Abschnitt gelten f\xFCr keine Gruppe"},
        {"include", "include ohne Dateinamen"},
        {"include nirgends.score", "include: Datei nirgends.score nicht gefunden"},
        {"+1 Subject: \"a\x01\"", "Steuerzeichen 0x01 an Stelle 15 (keine Textdatei?)"},
        {std::string("+1 Subject: \"\0\"", 15),
         "Steuerzeichen 0x00 an Stelle 14 (keine Textdatei?)"},
        {"+1 Subject: \"\xE2\x82\xAC \xE5\xB1\xB1\"",
         "das Zeichen U+5C71 gibt es in Windows-1252 nicht"},
    };
    for (const Case& c : cases) {
        ScoreFile file = ParseScoreText(c.line);
        const ScoreLine& line = OnlyLine(file);
        EXPECT_EQ(line.kind, ScoreLine::Kind::Error) << c.line;
        EXPECT_EQ(line.reason, c.reason) << c.line;
        EXPECT_EQ(line.number, 1u) << c.line;
        // Some rows fail late, such as the one with 2026-02-30, where score and comparison are
        // already read when the date is refused. Still no rule may remain, or it would score
        // without the expiry the user asked for.
        EXPECT_TRUE(file.rules.empty());
        EXPECT_TRUE(file.terms.empty()) << c.line;  // a failed line leaves no term behind
    }
}

// RE2's reasons in German, its own text after them; the numbers as the user wrote them.
TEST(ScoreFile, RegexErrorsGiveAGermanReasonAndTheLibrarysText) {
    struct Case {
        std::string expression;
        std::string reason;  // after "regul\xE4rer Ausdruck nicht lesbar: "
    };
    // Ends inside the bracket opened by "(RE2: "; each row that uses it adds the count RE2
    // complains about and the closing bracket.
    const std::string repeat =
        "Wiederholungszahl ung\xFCltig oder zu gro\xDF (h\xF6"
        "chstens 1000, auch verschachtelt zusammen) (RE2: invalid repetition size: ";
    // In (a{100}){100} each count is below 1000, but nested they multiply to 10000, so RE2 refuses
    // the outer one. In the row for "a)" the first bracket after the "a" belongs to the quoted
    // expression and the last one closes "(RE2: ".
    const Case cases[] = {
        {"a{100000}", repeat + "{100000})"},
        {"a{2000}", repeat + "{2000})"},
        {"(a{100}){100}", repeat + "{100})"},
        {"a)",
         "')' ohne \xF6"
         "ffnende '(' (RE2: unexpected ): a))"},
        {"[a",
         "'[' ohne schlie\xDF"
         "ende ']' (RE2: missing ]: [a)"},
        {"[z-a]",
         "ung\xFCltiger Bereich in einer Zeichenklasse (RE2: invalid character class range: "
         "z-a)"},
        {"\\q", "unbekannte Escape-Folge mit '\\' (RE2: invalid escape sequence: \\q)"},
        {"*a",
         "Wiederholung ohne etwas davor, das sich wiederholen lie\xDF"
         "e (RE2: no argument for repetition operator: *)"},
        {"a**", "Wiederholung einer Wiederholung (RE2: bad repetition operator: **)"},
        {"(?<a)", "unbekannte Gruppe '(?...)' (RE2: invalid perl operator: (?<)"},
    };
    for (const Case& c : cases) {
        // The expression is put between slashes unchanged, so a new row with a "/" in it would
        // have to write it as "\/".
        const ScoreFile file = ParseScoreText("+1 Subject: /" + c.expression + "/");
        EXPECT_EQ(OnlyLine(file).reason, "regul\xE4rer Ausdruck nicht lesbar: " + c.reason)
            << c.expression;
    }
}

TEST(ScoreFile, ErrorLineShowsTheTextAndTheReason) {
    ScoreFile file = ParseScoreText("\n+1 Subject: \"x\"\n-200 Lines => 1000   \n");
    ASSERT_EQ(file.lines.size(), 2u);
    // The mark stands between the number and the text, and the blanks at the end of the line are
    // dropped. The index is 1 but the number 3, since the empty first line is counted without
    // being listed.
    EXPECT_EQ(file.lines[1].numbered,
              "3: \xAB"
              "Fehler: unbekannter Vergleich '=>'\xBB -200 Lines => 1000");
    EXPECT_EQ(file.lines[1].number, 3u);
    EXPECT_EQ(file.lines[1].reason, "unbekannter Vergleich '=>'");
}

TEST(ScoreFile, TextEncodingsOfLines) {
    // UTF-8 lines are turned into Windows-1252; other lines are Windows-1252 already.
    ScoreFile utf8 = ParseScoreText(
        "+1 Subject: \"Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC\"");
    // \xFC cannot occur in UTF-8, so this line counts as Windows-1252 and its bytes stay as they
    // are. Both spellings have to end in the same pattern.
    ScoreFile local = ParseScoreText(
        "+1 Subject: \"Gr\xFC\xDF"
        "e \x80\"");
    ASSERT_EQ(utf8.terms.size(), 1u);
    ASSERT_EQ(local.terms.size(), 1u);
    // ":" ignores case, so the pattern is stored in small letters, while the listed text below
    // keeps the capital G.
    EXPECT_EQ(utf8.terms[0].pattern,
              "gr\xFC\xDF"
              "e \x80");
    EXPECT_EQ(local.terms[0].pattern,
              "gr\xFC\xDF"
              "e \x80");
    EXPECT_EQ(utf8.lines[0].text,
              "+1 Subject: \"Gr\xFC\xDF"
              "e \x80\"");
    // A byte order mark at the start of the file is no character of the first line.
    EXPECT_EQ(ParseScoreText("\xEF\xBB\xBF+1 Subject: \"x\"").lines[0].kind, ScoreLine::Kind::Rule);
}

TEST(ScoreFile, HugeAndBinaryInputGivesErrorLines) {
    // The first line has 13 characters before the run, 1048576 times "a" and the closing quote,
    // 1048590 in all. It is refused as a whole, and reading goes on with the next line.
    std::string huge = "+1 Subject: \"" + std::string(1 << 20, 'a') + "\"\n+2 Lines > 1\n";
    ScoreFile file = ParseScoreText(huge);
    ASSERT_EQ(file.lines.size(), 2u);
    EXPECT_EQ(file.lines[0].reason,
              "Zeile zu lang (1048590 Zeichen, h\xF6"
              "chstens 65536)");
    // The listing shortens such a line; otherwise a megabyte of text would be shown to the user.
    EXPECT_LT(file.lines[0].numbered.size(), 200u);
    EXPECT_EQ(file.lines[1].kind, ScoreLine::Kind::Rule);

    std::string binary;
    // 7919 is odd, so the products run through all 256 byte values, 16 times over in 4096 steps.
    // Line breaks, NUL and the other control characters are among them.
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) % 256);
    ScoreFile garbage = ParseScoreText(binary);
    for (const ScoreLine& line : garbage.lines) {
        for (char c : line.numbered) {
            // The cast matters where char is signed: bytes from 0x80 up would be negative there
            // and fail the comparison.
            EXPECT_TRUE(c == '\t' || static_cast<unsigned char>(c) >= 0x20);
        }
    }
}

TEST(ScoreFile, ManyRules) {
    std::string text;
    for (int i = 0; i < 10000; ++i)
        text +=
            "+1 Subject: /w" + std::to_string(i) + "[a-z]+/ | Lines > " + std::to_string(i) + "\n";
    ScoreFile file = ParseScoreText(text);
    EXPECT_EQ(file.rules.size(), 10000u);
    // One term for each Subject expression; the Lines comparisons add none, though there are 20000
    // comparisons in all.
    EXPECT_EQ(file.terms.size(), 10000u);
}

TEST(ScoreFile, RegexMemoryIsBounded) {
    // Multiplied out, this asks for 100 million repetitions. It has to end as an error line at
    // reading time, not as a huge compiled expression.
    ScoreFile file = ParseScoreText("+1 Subject: /((((a{100}){100}){100}){100})/");
    EXPECT_EQ(OnlyLine(file).kind, ScoreLine::Kind::Error);
}

TEST(Section, WildmatPatternsWithExclusions) {
    struct Case {
        const char* header;
        const char* group;
        bool applies;
    };
    // A list with nothing but exclusions applies to the groups it does not exclude. Blanks around
    // a pattern and after its "!" do not count, nor does letter case. A "]" that closes a
    // character class does not end the header: in [de.comp.[a-m]*] the class takes the "m" of misc
    // and "*" the rest.
    const Case cases[] = {
        {"[de.comp.*,!de.comp.misc]", "de.comp.lang", true},
        {"[de.comp.*,!de.comp.misc]", "de.comp.misc", false},
        {"[de.comp.*,!de.comp.misc]", "de.alt.test", false},
        {"[ de.comp.* , ! de.comp.misc ]", "de.comp.misc", false},
        {"[!de.alt.*]", "de.comp.lang", true},
        {"[!de.alt.*]", "de.alt.test", false},
        {"[de.*,at.*]", "at.test", true},
        {"[DE.Comp.*]", "de.comp.x", true},
        {"[de.comp.?isc]", "de.comp.misc", true},
        {"[de.comp.[a-m]*]", "de.comp.misc", true},
        {"[de.comp.[!a-m]*]", "de.comp.misc", false},
        {"[*]", "alles", true},
        {"[de.*] # Kommentar", "de.x", true},
    };
    for (const Case& c : cases) {
        ScoreFile file = ParseScoreText(c.header);
        // A header without rules still makes a section. The assertion ends the test before
        // sections[0] is read from an empty list.
        ASSERT_EQ(file.sections.size(), 1u) << c.header;
        EXPECT_EQ(file.sections[0].Matches(c.group), c.applies) << c.header << " " << c.group;
    }
}

// A date becomes the number year * 10000 + month * 100 + day, so dates compare as plain integers,
// and 0 means the text is no date. Month and day need two digits, the day has to exist in that
// month (2024 is a leap year, 2026 is not), and the year 0000 is refused.
TEST(ParseIsoDate, CalendarDatesOnly) {
    EXPECT_EQ(ParseIsoDate("2026-12-31"), 20261231);
    EXPECT_EQ(ParseIsoDate("2024-02-29"), 20240229);
    EXPECT_EQ(ParseIsoDate("2026-02-29"), 0);
    EXPECT_EQ(ParseIsoDate("2026-13-01"), 0);
    EXPECT_EQ(ParseIsoDate("2026-1-01"), 0);
    EXPECT_EQ(ParseIsoDate("0000-01-01"), 0);
}

}  // namespace
}  // namespace score
