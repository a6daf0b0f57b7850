/*
 * Checks how a fetched article becomes display text, from small lookups up to whole articles. The
 * first two tables cover the steps that find a header value and take a charset name out of it. The
 * article table then runs complete articles through FormatArticle, and the multipart tests compare
 * FormatArticleParts with it in both local code pages. That code page is shared state: the table
 * expects single Windows-1252 bytes and sets nothing itself, while the multipart tests switch the
 * page through a scope object.
 */
#include "viewer/core/formatarticle.h"

#include <gtest/gtest.h>

#include <string>

#include "decode/uDecode.h"
#include "tests/viewercore/localcodepage.h"
#include "tests/viewercore/multipartfixture.h"

namespace {

// The field name is passed with its colon. The header text is given in upper case, so the values
// come back in upper case too; only the field name may be in any case.
struct FieldCase {
    const char* name;
    const char* field;
    const char* upperHeader;
    const char* expected;
};

class GetHeaderFieldTest : public testing::TestWithParam<FieldCase> {};

// A name counts only directly after a line break, which is why "Type:" does not match inside
// "CONTENT-TYPE:" and why a field on the very first line gives an empty result. Unfolding drops
// the CR LF but keeps the blanks or tabs that follow it, and then both ends are trimmed of blanks
// and control characters.
TEST_P(GetHeaderFieldTest, ReturnsUnfoldedTrimmedValue) {
    const FieldCase& c = GetParam();
    EXPECT_EQ(GetHeaderField(c.field, c.upperHeader), c.expected);
}

// Most headers start with "X: 1" so that the wanted field has a line break in front of it. In
// FoldedTwiceWithBlanks, "A", " B" and "  C" join to "A B  C": the one and two leading blanks
// survive because trimming touches only the ends of the joined value. A missing field and an empty
// one both give "".
INSTANTIATE_TEST_SUITE_P(
    Table, GetHeaderFieldTest,
    testing::Values(
        FieldCase{"Plain", "Content-Type:", "X: 1\r\nCONTENT-TYPE: TEXT/PLAIN\r\nY: 2\r\n",
                  "TEXT/PLAIN"},
        FieldCase{"FieldNameInAnyCase", "content-type:", "X: 1\r\nCONTENT-TYPE: A\r\n", "A"},
        FieldCase{"FoldedWithTab", "Content-Type:",
                  "X: 1\r\nCONTENT-TYPE: TEXT/PLAIN;\r\n\tCHARSET=UTF-8\r\nY: 2\r\n",
                  "TEXT/PLAIN;\tCHARSET=UTF-8"},
        FieldCase{"FoldedTwiceWithBlanks",
                  "Subject:", "X: 1\r\nSUBJECT: A\r\n B\r\n  C\r\nY: 2\r\n", "A B  C"},
        FieldCase{"TrimsBlanksAndControls", "Subject:", "X: 1\r\nSUBJECT:\t \x01 A B \x02\r\n",
                  "A B"},
        FieldCase{"LastLineWithoutLineEnd", "Subject:", "X: 1\r\nSUBJECT: A", "A"},
        FieldCase{"FirstMatchCounts", "Subject:", "X: 1\r\nSUBJECT: A\r\nSUBJECT: B\r\n", "A"},
        FieldCase{"FirstLineNeverFound", "Subject:", "SUBJECT: A\r\nX: 1\r\n", ""},
        FieldCase{"Missing", "Subject:", "X: 1\r\nY: 2\r\n", ""},
        FieldCase{"NameMustFollowLineBreak", "Type:", "X: 1\r\nCONTENT-TYPE: A\r\n", ""},
        FieldCase{"FoldAtHeaderEndIsDropped", "Subject:", "X: 1\r\nSUBJECT: A\r\n", "A"},
        FieldCase{"EmptyValue", "Subject:", "X: 1\r\nSUBJECT:\r\nY: 2\r\n", ""}),
    [](const testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

// The input has the form GetHeaderField returns: one unfolded line in upper case, without the
// field name.
struct CharsetCase {
    const char* name;
    const char* contentType;
    const char* expected;
};

class CharsetOfContentTypeTest : public testing::TestWithParam<CharsetCase> {};

// The name starts right after "CHARSET=" and runs to the first semicolon, blank or tab, or to the
// end of the value if there is none. Quotes of either kind are not part of the result. No charset
// and an empty charset look the same to the caller, both being "".
TEST_P(CharsetOfContentTypeTest, ExtractsName) {
    const CharsetCase& c = GetParam();
    EXPECT_EQ(viewercore::CharsetOfContentType(c.contentType), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CharsetOfContentTypeTest,
    testing::Values(
        CharsetCase{"Plain", "TEXT/PLAIN; CHARSET=ISO-8859-1", "ISO-8859-1"},
        CharsetCase{"DoubleQuotesRemoved", "TEXT/PLAIN; CHARSET=\"ISO-8859-1\"", "ISO-8859-1"},
        CharsetCase{"SingleQuotesRemoved", "TEXT/PLAIN; CHARSET='UTF-8'", "UTF-8"},
        CharsetCase{"EndsAtSemicolon", "TEXT/PLAIN; CHARSET=UTF-8; FORMAT=FLOWED", "UTF-8"},
        CharsetCase{"EndsAtBlank", "TEXT/PLAIN; CHARSET=UTF-8 FORMAT=FLOWED", "UTF-8"},
        CharsetCase{"EndsAtTab", "TEXT/PLAIN; CHARSET=UTF-8\tX", "UTF-8"},
        // The value's last character is never a delimiter.
        CharsetCase{"TrailingSemicolonKept", "TEXT/PLAIN; CHARSET=UTF-8;", "UTF-8;"},
        // The name's first character is never a delimiter.
        CharsetCase{"FirstCharacterTaken", "TEXT/PLAIN; CHARSET=;UTF-8", ";UTF-8"},
        CharsetCase{"SingleCharacter", "TEXT/PLAIN; CHARSET=X", "X"},
        CharsetCase{"EmptyAtEnd", "TEXT/PLAIN; CHARSET=", ""},
        CharsetCase{"Missing", "TEXT/PLAIN", ""}),
    [](const testing::TestParamInfo<CharsetCase>& info) { return std::string(info.param.name); });

// The expected text holds the whole output, header included, so a case also fails if formatting
// changes a header line it should keep.
struct ArticleCase {
    const char* name;
    std::string article;
    std::string expected;
};

// GoogleTest finds this overload through the namespace of ArticleCase, so it must stay in the same
// one. Without it a failure would print the struct as raw bytes instead of the case's name.
void PrintTo(const ArticleCase& c, std::ostream* os) {
    *os << c.name;
}

class FormatArticleTest : public testing::TestWithParam<ArticleCase> {};

// Header and body part at the first empty line; an article without one is all header and gets a CR
// LF added, so "" becomes "\r\n". The body is converted only if a charset is found and the
// transfer encoding is one that is handled here, such as 8bit, quoted-printable or base64. For
// example, "=E4_b=\r\nc\r\n" becomes "\xE4_bc\r\n": the soft line break goes and the underscore
// stays, unlike in an encoded word.
TEST_P(FormatArticleTest, FormatsArticle) {
    const ArticleCase& c = GetParam();
    EXPECT_EQ(FormatArticle(c.article), c.expected);
}

// "w6RiYw==" is Base64 of the UTF-8 bytes of "\xE4" "bc".
INSTANTIATE_TEST_SUITE_P(
    Table, FormatArticleTest,
    testing::Values(
        ArticleCase{"EmptyArticle", "", "\r\n"},
        ArticleCase{"WithoutEmptyLineAllHeader", "From: a\r\nSubject: b",
                    "From: a\r\nSubject: b\r\n"},
        ArticleCase{"HeaderOnlyWithEmptyLine", "From: a\r\n\r\n", "From: a\r\n\r\n"},
        ArticleCase{"NoContentTypeBodyAsFetched",
                    "From: a\r\nContent-Transfer-Encoding: base64\r\n\r\nw6RiYw==\r\n",
                    "From: a\r\nContent-Transfer-Encoding: base64\r\n\r\nw6RiYw==\r\n"},
        ArticleCase{"NoCharsetBodyAsFetched",
                    "From: a\r\nContent-Type: text/plain\r\n"
                    "Content-Transfer-Encoding: quoted-printable\r\n\r\n=E4\r\n",
                    "From: a\r\nContent-Type: text/plain\r\n"
                    "Content-Transfer-Encoding: quoted-printable\r\n\r\n=E4\r\n"},
        ArticleCase{"MultipartBodyAsFetched",
                    "From: a\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                    "--b\r\nContent-Type: text/plain; charset=utf-8\r\n"
                    "Content-Transfer-Encoding: base64\r\n\r\nw6RiYw==\r\n--b--\r\n",
                    "From: a\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                    "--b\r\nContent-Type: text/plain; charset=utf-8\r\n"
                    "Content-Transfer-Encoding: base64\r\n\r\nw6RiYw==\r\n--b--\r\n"},
        ArticleCase{"FoldedContentTypeUtf8",
                    "From: a\r\nContent-Type: text/plain;\r\n\tcharset=utf-8\r\n"
                    "Content-Transfer-Encoding: 8bit\r\n\r\n\xC3\xA4"
                    "bc\r\n",
                    "From: a\r\nContent-Type: text/plain;\r\n\tcharset=utf-8\r\n"
                    "Content-Transfer-Encoding: 8bit\r\n\r\n\xE4"
                    "bc\r\n"},
        ArticleCase{"QuotedCharsetQuotedPrintable",
                    "From: a\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\n"
                    "Content-Transfer-Encoding: quoted-printable\r\n\r\n=E4_b=\r\nc\r\n",
                    "From: a\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\n"
                    "Content-Transfer-Encoding: quoted-printable\r\n\r\n\xE4_bc\r\n"},
        ArticleCase{"Base64AnyCaseWithBlanks",
                    "From: a\r\nContent-Type: text/plain; charset=utf-8\r\n"
                    "Content-Transfer-Encoding:   BaSe64  \r\n\r\nw6RiYw==\r\n",
                    "From: a\r\nContent-Type: text/plain; charset=utf-8\r\n"
                    "Content-Transfer-Encoding:   BaSe64  \r\n\r\n\xE4"
                    "bc"},
        ArticleCase{"UuencodeAsFetched",
                    "From: a\r\nContent-Type: text/plain; charset=utf-8\r\n"
                    "Content-Transfer-Encoding: x-uuencode\r\n\r\nw6RiYw==\r\n",
                    "From: a\r\nContent-Type: text/plain; charset=utf-8\r\n"
                    "Content-Transfer-Encoding: x-uuencode\r\n\r\nw6RiYw==\r\n"},
        ArticleCase{"BinaryAsFetched",
                    "From: a\r\nContent-Type: text/plain; charset=utf-8\r\n"
                    "Content-Transfer-Encoding: binary\r\n\r\n\xC3\xA4\r\n",
                    "From: a\r\nContent-Type: text/plain; charset=utf-8\r\n"
                    "Content-Transfer-Encoding: binary\r\n\r\n\xC3\xA4\r\n"},
        ArticleCase{"ContentTypeOnFirstLineIgnored",
                    "Content-Type: text/plain; charset=utf-8\r\n"
                    "Content-Transfer-Encoding: 8bit\r\n\r\n\xC3\xA4\r\n",
                    "Content-Type: text/plain; charset=utf-8\r\n"
                    "Content-Transfer-Encoding: 8bit\r\n\r\n\xC3\xA4\r\n"},
        ArticleCase{"EncodedWordsDecodedCaseKept",
                    "From: a\r\nSubject: =?ISO-8859-1?Q?M=FCller?= Test\r\n\r\nBody\r\n",
                    "From: a\r\nSubject: M\xFCller Test\r\n\r\nBody\r\n"},
        ArticleCase{
            "OnlyFirstEmptyLineSeparates",
            "From: a\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Transfer-Encoding: 8bit\r\n\r\n\xC3\xA4\r\n\r\nX: =?UTF-8?B?w6Q=?=\r\n",
            "From: a\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Transfer-Encoding: 8bit\r\n\r\n\xE4\r\n\r\nX: =?UTF-8?B?w6Q=?=\r\n"}),
    [](const testing::TestParamInfo<ArticleCase>& info) { return std::string(info.param.name); });

// There is no Content-Type, so the body must come back byte for byte, and the very long subject
// must not be shortened.
TEST(FormatArticleBadInput, LongHeaderAndNulBytesPassUnchanged) {
    std::string article = "From: a\r\nSubject: ";
    article.append(200000, 'x');
    article.append("\r\n\r\n");
    // The explicit length of 14 keeps the bytes after the NUL; built from the pointer alone, the
    // string would end at "body".
    article.append(std::string("body\0with nul\xFF", 14));
    EXPECT_EQ(FormatArticle(article), article);
}

namespace fixture = multipartfixture;

// The ranges are half-open, so the length is end minus begin. They are offsets into the formatted
// text, not into the fetched article.
std::vector<std::string> PartHeaderTexts(const viewercore::FormattedArticle& formatted) {
    std::vector<std::string> texts;
    for (const viewercore::TextRange& range : formatted.partHeaders) {
        texts.push_back(formatted.text.substr(range.begin, range.end - range.begin));
    }
    return texts;
}

// Cuts two bytes without looking at them, so the header must end in CR LF. The result is a copy,
// which lets callers pass a temporary string.
std::string WithoutLastLineEnd(std::string_view header) {
    return std::string(header.substr(0, header.size() - 2));
}

// The text as the parts' own charsets and encodings give it, whatever DecodeText makes of
// them in the local code page.
TEST(FormatArticleMultipart, Utf8ModeShowsPartByPart) {
    // Must come before the expected text is built as well, since the decoding functions used for
    // it depend on the local code page.
    const LocalCodePageScope scope(codepage::CodePage::Utf8);
    const std::string article = fixture::Article();
    const viewercore::FormattedArticle formatted = viewercore::FormatArticleParts(article);
    // Each part is its header, an empty line and its content. A text part is followed by two line
    // ends, whether or not its body already ends in one; the image is replaced by a line with its
    // type, name and decoded size.
    std::string expected = DecodeHeader(fixture::kHeader) + "\r\n";
    expected += DecodeHeader(fixture::kUtf8Text.header) + "\r\n";
    expected += DecodeText(fixture::kUtf8Text.body, "UTF-8", 'Q', false) + "\r\n\r\n";
    expected += DecodeHeader(fixture::kLatin1Text.header) + "\r\n";
    expected += DecodeText(fixture::kLatin1Text.body, "ISO-8859-1", 'B', false) + "\r\n\r\n";
    expected += DecodeHeader(fixture::kImage.header) + "\r\n";
    expected += "[Anhang: image/png, " + DecodeHeader(fixture::kImageName) + ", 69 Bytes]\r\n";
    EXPECT_EQ(formatted.text, expected);
    EXPECT_EQ(FormatArticle(article), expected);

    // The image's header has a range too, although its content is not shown as text. The ranges
    // stop before the header's last line end and come in the order of the parts.
    const std::vector<std::string> headers = {
        WithoutLastLineEnd(DecodeHeader(fixture::kUtf8Text.header)),
        WithoutLastLineEnd(DecodeHeader(fixture::kLatin1Text.header)),
        WithoutLastLineEnd(DecodeHeader(fixture::kImage.header))};
    EXPECT_EQ(PartHeaderTexts(formatted), headers);

    // What needs no conversion, exactly.
    EXPECT_NE(formatted.text.find("\r\n\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                                  "Content-Transfer-Encoding: quoted-printable\r\n\r\nGr"),
              std::string::npos);
    EXPECT_NE(formatted.text.find(
                  "\r\neine sehr lange Zeile, die mit einem weichen Zeilenumbruch weitergeht\r\n"
                  "\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n"),
              std::string::npos);
    // Three line ends: one is the body's own, two are added between parts.
    EXPECT_NE(formatted.text.find("vom Rhein\r\n\r\n\r\nContent-Type: image/png;"),
              std::string::npos);
    EXPECT_NE(formatted.text.find("\r\n\r\n[Anhang: image/png, P"), std::string::npos);
    EXPECT_TRUE(formatted.text.ends_with("ktchen.png, 69 Bytes]\r\n"));
    for (const char* left : {"Dies ist eine Nachricht", "Epilog", "--=_Teil_0815", "U2No"}) {
        EXPECT_EQ(formatted.text.find(left), std::string::npos) << left;
    }
}

// Here the delimiters and encoded parts stay visible, and with no part taken out there are no
// header ranges to report.
TEST(FormatArticleMultipart, Windows1252ModeShowsTheBodyAsFetched) {
    const LocalCodePageScope scope(codepage::CodePage::Windows1252);
    const std::string article = fixture::Article();
    const viewercore::FormattedArticle formatted = viewercore::FormatArticleParts(article);
    EXPECT_EQ(formatted.text, DecodeHeader(fixture::kHeader) + "\r\n" + fixture::Body());
    EXPECT_EQ(FormatArticle(article), formatted.text);
    EXPECT_TRUE(formatted.partHeaders.empty());
}

// Only a multipart body is shown part by part; everything else as in the Windows-1252 mode.
TEST(FormatArticleMultipart, Utf8ModeKeepsTheRestOfTheFormattedView) {
    // In turn: a single image, a single text, a multipart body without a delimiter line, a
    // multipart header without a body, and nothing at all. The results are plain ASCII, so the
    // same bytes are right in both code pages.
    const std::string articles[] = {
        "From: a\r\nContent-Type: image/png; name=x.png\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nR0lG\r\n",
        "From: a\r\nContent-Type: text/plain; charset=us-ascii\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\nA=3DB\r\n",
        "From: a\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\nno delimiter\r\n",
        "From: a\r\nContent-Type: multipart/mixed; boundary=b\r\n",
        "",
    };
    for (const std::string& article : articles) {
        // Taken before the scope object exists, so it uses the page in force outside. The scope
        // ends with each pass, which gives the next article the same starting point.
        const std::string windows = FormatArticle(article);
        const LocalCodePageScope scope(codepage::CodePage::Utf8);
        const viewercore::FormattedArticle formatted = viewercore::FormatArticleParts(article);
        EXPECT_EQ(formatted.text, windows) << article;
        EXPECT_TRUE(formatted.partHeaders.empty());
    }
}

// The walk's text may not grow beyond the article's own size.
TEST(FormatArticleMultipart, Utf8ModeWalkStaysWithinTheArticlesSize) {
    const LocalCodePageScope scope(codepage::CodePage::Utf8);
    // Content-Type is the first line here and the parts are still walked, although GetHeaderField
    // never finds a field in that place.
    const std::string header = "Content-Type: multipart/mixed; boundary=b\r\n";
    std::string body;
    // Each part takes 28 bytes as fetched but at least 45 when shown: 19 for its header, 2 for the
    // empty line and 24 for the attachment line. Twenty of them would need 900 bytes against an
    // article of 610, so the walk has to stop early.
    for (int i = 0; i < 20; ++i) body += "--b\r\nContent-Type: a/b\r\n\r\n\r\n";
    body += "--b--";
    const std::string article = header + "\r\n" + body;
    const std::string formatted = FormatArticle(article);
    // Shown parts carry no delimiter, so the first one found marks where the unformatted rest
    // begins. What lies between the header with its empty line and this point is the walk's own
    // text.
    const std::size_t firstRest = formatted.find("--b\r\n");
    ASSERT_NE(firstRest, std::string::npos);
    EXPECT_LE(firstRest - header.size() - 2, article.size());
    // The rest follows as fetched down to the closing delimiter, so stopping early loses no part.
    EXPECT_TRUE(formatted.ends_with("--b\r\nContent-Type: a/b\r\n\r\n\r\n--b--"));
    // At least one part must have been formatted; a body passed on entirely as fetched would meet
    // the two checks above.
    EXPECT_NE(formatted.find("[Anhang: a/b, 0 Bytes]\r\n"), std::string::npos);
}

}  // namespace
