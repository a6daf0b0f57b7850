#include "viewer/core/formatarticle.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct FieldCase {
    const char* name;
    const char* field;
    const char* upperHeader;
    const char* expected;
};

class GetHeaderFieldTest : public testing::TestWithParam<FieldCase> {};

TEST_P(GetHeaderFieldTest, ReturnsUnfoldedTrimmedValue) {
    const FieldCase& c = GetParam();
    EXPECT_EQ(GetHeaderField(c.field, c.upperHeader), c.expected);
}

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

struct CharsetCase {
    const char* name;
    const char* contentType;
    const char* expected;
};

class CharsetOfContentTypeTest : public testing::TestWithParam<CharsetCase> {};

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

struct ArticleCase {
    const char* name;
    std::string article;
    std::string expected;
};

void PrintTo(const ArticleCase& c, std::ostream* os) {
    *os << c.name;
}

class FormatArticleTest : public testing::TestWithParam<ArticleCase> {};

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

TEST(FormatArticleBadInput, LongHeaderAndNulBytesPassUnchanged) {
    std::string article = "From: a\r\nSubject: ";
    article.append(200000, 'x');
    article.append("\r\n\r\n");
    article.append(std::string("body\0with nul\xFF", 14));
    EXPECT_EQ(FormatArticle(article), article);
}

}  // namespace
