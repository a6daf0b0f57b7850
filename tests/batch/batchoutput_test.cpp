// The output formats: UTF-8 conversion, TSV cells, CSV quoting (RFC 4180), JSON strings
// (RFC 8259), and reading a row's RowData back.

#include <gtest/gtest.h>

#include <sstream>

#include "analysis/reporttext.h"
#include "app/core/testrun.h"
#include "batch/batchoutput.h"
#include "decode/codepage.h"

namespace {

using batch::OutputFormat;

// Checks the text that the batch writers produce, byte by byte, for rows and for group lists. Row
// builds a result row from a mostly fixed header, and Write sends rows through batch::WriteRows
// into a string that the tests compare or search. The conversion functions below the writers are
// also called directly, with every byte value at every place of a cell. A table covers
// SplitRowData, which reads the article number and the score lines back from a row's data. The
// last test switches the global code page to UTF-8 and has to set it back, since the other tests
// expect Windows-1252.
appcore::ResultRow Row(std::string subject, std::string from, std::int32_t number,
                       std::string lines, std::int32_t score) {
    tHeader header;
    header.Subject = std::move(subject);
    header.From = std::move(from);
    header.Date = "Mon, 03 Jan 2000 10:00:00 +0100";
    header.MessageId = "<m@x>";
    header.Bytes = 120;
    header.Lines = 3;
    header.XRef = "h g:1";
    header.XPost = 1;
    header.Score = score;
    header.ScoreLines = std::move(lines);
    // The score lines are read from the header because the parameter has been moved from by now.
    // The article number is not part of the header; it reaches the output only through this row
    // data.
    return appcore::RowFor(header,
                           appcore::RowDataFor("de.g", number, header.ScoreLines, header.Score));
}

// The group is the one that Row puts into the row data. The two must agree, because row data is
// read back by matching the group name at its start.
std::string Write(OutputFormat format, const std::vector<appcore::ResultRow>& rows) {
    std::ostringstream out;
    batch::WriteRows(out, format, "de.g", rows);
    return out.str();
}

TEST(AppendUtf8, ConvertsEveryWindows1252Byte) {
    EXPECT_EQ(batch::ToUtf8("abc"), "abc");
    EXPECT_EQ(batch::ToUtf8("\xE4\xF6\xFC\xDF"), "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F");
    EXPECT_EQ(batch::ToUtf8("\x80"), "\xE2\x82\xAC");  // euro sign
    EXPECT_EQ(batch::ToUtf8("\x81"), "\xC2\x81");      // undefined byte: its C1 code point
    // The length is given because a plain C string would end at the NUL, and the test would
    // compare two empty strings.
    EXPECT_EQ(batch::ToUtf8(std::string_view("\0", 1)), std::string_view("\0", 1));
}

TEST(WriteRows, TsvReplacesTabsAndLineBreaksByBlanks) {
    // Each character is replaced by itself, so the CR and LF between 'b' and 'c' become two
    // blanks. The empty References cell still gets its tab, which keeps the later columns in
    // place.
    const std::string out = Write(OutputFormat::Tsv, {Row("a\tb\r\nc", "K\xF6ln", 5, "", 0)});
    EXPECT_EQ(
        out,
        "Subject\tFrom\tDate\tMessage-Id\tReferences\tBytes\tLines\tXRef\tXPost\tScore\n"
        "a b  c\tK\xC3\xB6ln\tMon, 03 Jan 2000 10:00:00 +0100\t<m@x>\t\t120\t3\th g:1\t1\t0\n");
}

// What a hostile article could send to a terminal: ESC sequences, NUL, BEL, backspace, DEL,
// and the C1 characters of the five undefined Windows-1252 bytes (0x9D is OSC, 0x90 DCS).
constexpr std::string_view kControls("\x1B[31mrot\0\x07\x08\x7F\x81\x8D\x8F\x90\x9D|", 18);
// A control character below 0x20 is shown by the symbol at U+2400 plus its code: ESC, 0x1B,
// becomes U+241B, in UTF-8 E2 90 9B. DEL has its own symbol U+2421. The five C1 characters have no
// symbol and each becomes U+FFFD, in UTF-8 EF BF BD.
constexpr std::string_view kShownControls =
    "\xE2\x90\x9B[31mrot\xE2\x90\x80\xE2\x90\x87\xE2\x90\x88\xE2\x90\xA1"
    "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|";

// The cells of the first row after the header line.
std::string FirstRow(const std::string& out) {
    // Fits TSV only, where a line feed inside a cell is replaced and a line feed therefore ends a
    // record.
    const std::size_t start = out.find('\n') + 1;
    return out.substr(start, out.find('\n', start) - start);
}

TEST(WriteRows, TsvShowsControlCharactersByStandIns) {
    const std::string out =
        Write(OutputFormat::Tsv, {Row(std::string(kControls), "a\x1B\x9Bz", 5, "", 0)});
    EXPECT_TRUE(
        FirstRow(out).starts_with(std::string(kShownControls) + "\ta\xE2\x90\x9B\xE2\x80\xBAz\t"))
        << FirstRow(out);
    // 0x9B is a printable letter in Windows-1252 (U+203A), not the C1 CSI.
    for (char c : out) {
        // Where char is signed, bytes from 0x80 on are negative and would count as below 0x20
        // without this cast.
        const auto b = static_cast<unsigned char>(c);
        EXPECT_FALSE((b < 0x20 && c != '\t' && c != '\n') || b == 0x7F) << int(b);
    }
    // The loop looks at single bytes below 0x80 and cannot see a C1 character, which takes two
    // bytes in UTF-8. U+009D would be C2 9D.
    EXPECT_EQ(out.find("\xC2\x9D"), std::string::npos);
}

TEST(WriteRows, CsvShowsControlCharactersByStandInsAndKeepsItsLineBreaks) {
    const std::string out =
        Write(OutputFormat::Csv, {Row(std::string(kControls) + "\t,\r\n", "x\x1B", 5, "", 0)});
    // The header record ends at the first CR LF. The date cell is quoted because of its comma, so
    // the text ',"Mon' marks the end of the From cell. Searching for a line end would stop too
    // early, as the subject contains one.
    const std::size_t start = out.find("\r\n") + 2;
    EXPECT_EQ(out.substr(start, out.find(",\"Mon") - start),
              "\"" + std::string(kShownControls) + "\t,\r\n\",x\xE2\x90\x9B");
}

// JSON escapes the characters instead of replacing them, so a reader gets the original values
// back. RFC 8259 demands this only below 0x20; here DEL and C1 are escaped as well, so that they
// do not reach a terminal raw.
TEST(WriteRows, JsonEscapesDelAndC1Too) {
    const std::string out = Write(OutputFormat::Json, {Row(std::string(kControls), "f", 5, "", 0)});
    EXPECT_NE(out.find("\"Subject\":\"\\u001b[31mrot\\u0000\\u0007\\u0008\\u007f\\u0081"
                       "\\u008d\\u008f\\u0090\\u009d|\""),
              std::string::npos)
        << out;
}

TEST(WriteGroups, ShowsControlCharactersOfGroupNames) {
    std::ostringstream tsv;
    batch::WriteGroups(tsv, OutputFormat::Tsv, {{"de.\x7F\x9D", 3}});
    EXPECT_EQ(tsv.str(), "Group\tArticles\nde.\xE2\x90\xA1\xEF\xBF\xBD\t3\n");
}

// Cells are looked at eight bytes at a time: every byte at every place of a cell comes out
// as it does alone, between plain letters.
TEST(AppendRecord, EveryByteAtEveryPlaceAsAlone) {
    // With the tested byte the cell has 18 bytes: two full blocks of eight and a rest of two. The
    // byte so passes through every offset of a block and through the rest.
    const std::string kLetters(17, 'x');
    for (int value = 0; value < 256; ++value) {
        const std::string byte(1, static_cast<char>(value));
        for (std::size_t place = 0; place <= kLetters.size(); ++place) {
            const std::string before = kLetters.substr(0, place);
            const std::string after = kLetters.substr(place);
            const std::string cell = before + byte + after;
            for (OutputFormat format : {OutputFormat::Tsv, OutputFormat::Csv}) {
                std::string alone, whole;
                batch::AppendRecord(alone, format, {byte});
                batch::AppendRecord(whole, format, {cell});
                // Tells whether the byte alone was put in quotes. In CSV a comma comes out as
                // '","' plus CR LF, five characters. In TSV a quote character is written as it is,
                // so that record also starts with a quote but has only two characters; the size
                // check keeps it out.
                const std::size_t quote = alone.front() == '"' && alone.size() > 3 ? 1 : 0;
                std::string expected = alone;
                // The letters go in before the record's end, which is two characters in CSV and
                // one in TSV, and before the closing quote if there is one. For the comma in CSV
                // that is position 5 - 2 - 1 = 2, right behind the comma.
                expected.insert(expected.size() - (format == OutputFormat::Csv ? 2 : 1) - quote,
                                after);
                expected.insert(quote, before);
                ASSERT_EQ(whole, expected) << value << " at " << place;
            }
            std::string alone, whole;
            batch::AppendJsonText(alone, byte);
            batch::AppendJsonText(whole, cell);
            // Taking off the first and last character leaves the escaped form of the byte without
            // its enclosing quotes.
            ASSERT_EQ(whole, "\"" + before + alone.substr(1, alone.size() - 2) + after + "\"")
                << value << " at " << place;
            ASSERT_EQ(batch::ToUtf8(cell), before + batch::ToUtf8(byte) + after);
            ASSERT_EQ(batch::ToShownUtf8(cell), before + batch::ToShownUtf8(byte) + after);
        }
    }
}

TEST(ToShownUtf8, KeepsTabAndLineFeedShowsOtherControls) {
    // Unlike in a TSV cell, tab and line feed pass unchanged here. The carriage return does not:
    // it becomes U+240D.
    EXPECT_EQ(batch::ToShownUtf8("a\tb\nc\rq\x1B\xFC"), "a\tb\nc\xE2\x90\x8Dq\xE2\x90\x9B\xC3\xBC");
}

TEST(WriteRows, CsvQuotesPerRfc4180) {
    const std::string out =
        Write(OutputFormat::Csv, {Row("say \"hi\", then\r\nbye", "plain", 5, "", -7)});
    // Only cells with a comma, a quote or a line break are quoted, and a quote inside is doubled.
    // The empty References cell and the negative score stay bare.
    EXPECT_EQ(out,
              "Subject,From,Date,Message-Id,References,Bytes,Lines,XRef,XPost,Score\r\n"
              "\"say \"\"hi\"\", then\r\nbye\",plain,\"Mon, 03 Jan 2000 10:00:00 +0100\","
              "<m@x>,,120,3,h g:1,1,-7\r\n");
}

TEST(WriteRows, JsonHasNumbersStringsScoreLinesGroupAndNumber) {
    const std::string out = Write(
        OutputFormat::Json,
        {Row("q\"b\\s\x01\t\xE9", "f", 12, "3: +5 Subject: \"x\"\r\n7: -1 From: \"y\"\r\n", 4),
         Row("s", "f", 11, "", 0)});
    // The score lines come in as one text with CR LF line ends and go out as an array with one
    // string per line; no score lines give an empty array. Tab has the short escape, 0x01 the long
    // one.
    EXPECT_EQ(out,
              "[\n"
              "{\"Subject\":\"q\\\"b\\\\s\\u0001\\t\xC3\xA9\",\"From\":\"f\","
              "\"Date\":\"Mon, 03 Jan 2000 10:00:00 +0100\",\"Message-Id\":\"<m@x>\","
              "\"References\":\"\",\"Bytes\":120,\"Lines\":3,\"XRef\":\"h g:1\",\"XPost\":1,"
              "\"Score\":4,\"ScoreLines\":[\"3: +5 Subject: \\\"x\\\"\",\"7: -1 From: \\\"y\\\"\"],"
              "\"Group\":\"de.g\",\"ArticleNumber\":12},\n"
              "{\"Subject\":\"s\",\"From\":\"f\","
              "\"Date\":\"Mon, 03 Jan 2000 10:00:00 +0100\",\"Message-Id\":\"<m@x>\","
              "\"References\":\"\",\"Bytes\":120,\"Lines\":3,\"XRef\":\"h g:1\",\"XPost\":1,"
              "\"Score\":0,\"ScoreLines\":[],\"Group\":\"de.g\",\"ArticleNumber\":11}\n"
              "]\n");
    EXPECT_EQ(Write(OutputFormat::Json, {}), "[]\n");
}

TEST(WriteRows, JsonKeepsALinesValueAsFoundAsString) {
    tHeader header;
    // Once this text is set, it is written in place of the number. A reader of the JSON must
    // therefore expect a number or a string under "Lines".
    header.LinesAsFound = "n/a";
    const appcore::ResultRow row = appcore::RowFor(header, appcore::RowDataFor("de.g", 1, "", 0));
    const std::string out = Write(OutputFormat::Json, {row});
    EXPECT_NE(out.find("\"Bytes\":0,\"Lines\":\"n/a\",\"XRef\""), std::string::npos) << out;
}

// Each format refuses the row by an exception, so a caller has to take the error row out before
// writing.
TEST(WriteRows, RefusesTheErrorRow) {
    for (OutputFormat format : {OutputFormat::Tsv, OutputFormat::Csv, OutputFormat::Json})
        EXPECT_THROW(Write(format, {appcore::ErrorRow()}), std::logic_error);
}

TEST(WriteRows, LargeOutputArrivesWhole) {
    std::vector<appcore::ResultRow> rows(5000, Row(std::string(40, 's'), "f", 1, "", 0));
    const std::string out = Write(OutputFormat::Tsv, rows);
    // One header line and 5000 rows. With 40 letters in each subject the text exceeds 200000
    // bytes, and the check of its end shows that the last part was written out too.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 5001);
    EXPECT_TRUE(out.ends_with("\t0\n"));
}

struct RowDataCase {
    const char* rowData;
    const char* group;
    std::optional<std::int32_t> number;  // nullopt: refused
    std::vector<std::string_view> lines;
};

class SplitRowDataTest : public testing::TestWithParam<RowDataCase> {};

TEST_P(SplitRowDataTest, ReadsNumberAndScoreLines) {
    const RowDataCase& c = GetParam();
    const auto parts = batch::SplitRowData(c.rowData, c.group);
    // Compares only whether there is a result. After this line a present result means that
    // c.number may be dereferenced as well.
    ASSERT_EQ(parts.has_value(), c.number.has_value());
    if (!parts) return;
    EXPECT_EQ(parts->articleNumber, *c.number);
    EXPECT_EQ(parts->scoreLines, c.lines);
}

// Row data is a digit, the group, a colon, the article number, an empty line, the score lines, a
// closing 'Score: n' line and another empty line. The closing line is not returned, while '2: -5
// Score: b' is kept as a score line. Refused are empty data, another group, a number that is none,
// and data without the line breaks at its end.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitRowDataTest,
    testing::Values(RowDataCase{"0de.g:17\r\n\r\nScore: 0\r\n\r\n", "de.g", 17, {}},
                    RowDataCase{"1de.g:3\r\n\r\n1: +5 a\r\n2: -5 Score: b\r\nScore: 0\r\n\r\n",
                                "de.g",
                                3,
                                {"1: +5 a", "2: -5 Score: b"}},
                    // A group name with a colon is taken whole.
                    RowDataCase{"1a:b:9\r\n\r\nx\r\nScore: 1\r\n\r\n", "a:b", 9, {"x"}},
                    RowDataCase{"", "de.g", std::nullopt, {}},
                    RowDataCase{"1other:3\r\n\r\nScore: 0\r\n\r\n", "de.g", std::nullopt, {}},
                    RowDataCase{"1de.g:x\r\n\r\nScore: 0\r\n\r\n", "de.g", std::nullopt, {}},
                    RowDataCase{"1de.g:3\r\n\r\nScore: 0", "de.g", std::nullopt, {}}));

// An unknown count is not the same as zero: it gives an empty cell in TSV and null in JSON, while
// a count of 0 is written as 0.
TEST(WriteGroups, CsvAndTsv) {
    std::ostringstream tsv;
    batch::WriteGroups(tsv, OutputFormat::Tsv, {{"de.a", 3}, {"de.b", std::nullopt}});
    EXPECT_EQ(tsv.str(), "Group\tArticles\nde.a\t3\nde.b\t\n");
    std::ostringstream csv;
    batch::WriteGroups(csv, OutputFormat::Csv, {{"de,x", 0}});
    EXPECT_EQ(csv.str(), "Group,Articles\r\n\"de,x\",0\r\n");
    std::ostringstream json;
    batch::WriteGroups(json, OutputFormat::Json, {{"de.b", std::nullopt}});
    EXPECT_EQ(json.str(), "[\n{\"Group\":\"de.b\",\"Articles\":null}\n]\n");
}

}  // namespace

// In UTF-8 mode the output works on characters: a sequence passes whole, a C1 character (two
// bytes) becomes one stand-in, and a byte that is no UTF-8 is read as Windows-1252.
TEST(Utf8Mode, OutputWorksOnCharacters) {
    // The setting is global, so all texts are produced between this line and the reset, and the
    // checks come after it.
    codepage::SetLocalCodePage(codepage::CodePage::Utf8);
    // Three kinds of input in one string: a two-byte character that passes, a lone F6 that is read
    // as Windows-1252 and becomes C3 B6, and a four-byte character that passes.
    const std::string utf8 = batch::ToUtf8("\xC5\x81\xF6\xF0\x9F\x98\x80");
    const std::string shown = batch::ToShownUtf8(
        "a\xC2\x85"
        "b\x1B\xC5\x81");
    const std::string tsv = Write(OutputFormat::Tsv, {Row("\xC5\x81\xC3\xB3"
                                                          "d\xC5\xBA\t\xC2\x9D",
                                                          "\xD0\x98", 1, "", 0)});
    const std::string json = Write(OutputFormat::Json, {Row("\xC2\x85\xC5\x81", "x", 1, "", 0)});
    const std::string html = analysis::Html("\xC2\x85\xC5\x81<\xE4");
    codepage::SetLocalCodePage(codepage::CodePage::Windows1252);
    EXPECT_EQ(utf8, "\xC5\x81\xC3\xB6\xF0\x9F\x98\x80");
    EXPECT_EQ(shown,
              "a\xEF\xBF\xBD"
              "b\xE2\x90\x9B\xC5\x81");
    EXPECT_NE(tsv.find("\n\xC5\x81\xC3\xB3"
                       "d\xC5\xBA \xEF\xBF\xBD\t\xD0\x98\t"),
              std::string::npos)
        << tsv;
    // JSON keeps the code point of the C1 character as an escape, where TSV writes U+FFFD for it.
    EXPECT_NE(json.find("\"Subject\":\"\\u0085\xC5\x81\""), std::string::npos) << json;
    EXPECT_EQ(html, "&#65533;\xC5\x81&lt;\xE4");
}
