/*
 * Checks how a header is read step by step: a field is found by name and unfolded, its value is
 * split into parameters, and a parameter is then looked up as it stands or turned into display
 * text. Media type and transfer encoding are read straight from the whole header and fall back to
 * defaults when their field is missing. Where a text needs charset conversion, the expected value
 * is computed with the decode library instead of being spelled out.
 */
#include "viewer/core/mimeheader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "decode/uDecode.h"

namespace {

using viewercore::mime::FieldValue;
using viewercore::mime::MediaTypeOf;
using viewercore::mime::ParameterText;
using viewercore::mime::ParameterValue;
using viewercore::mime::ParseStructuredField;
using viewercore::mime::TransferEncodingOf;

// The name becomes part of the GoogleTest name through the lambda at the end of the table, so it
// must be unique there and made of letters and digits.
struct FieldCase {
    const char* name;
    const char* header;
    // std::nullopt means that the header has no field of that name.
    std::optional<std::string> expected;
};

class FieldValueTest : public testing::TestWithParam<FieldCase> {};

TEST_P(FieldValueTest, FindsUnfoldedValue) {
    EXPECT_EQ(FieldValue(GetParam().header, "Content-Type"), GetParam().expected);
}

// Unfolding takes out only the CR LF: "a/b;\r\n\tname=x\r\n  y" becomes "a/b;\tname=x  y", with
// the tab and both blanks kept. Blanks in front of the value are dropped, so a value that stands
// on the continuation line alone comes out as "a/b".
INSTANTIATE_TEST_SUITE_P(
    Table, FieldValueTest,
    testing::Values(
        FieldCase{"FirstLineCounts", "Content-Type: text/plain\r\nX: 1\r\n", "text/plain"},
        FieldCase{"AnyLetterCase", "X: 1\r\ncontent-TYPE:image/png\r\n", "image/png"},
        FieldCase{"BlankBeforeColon", "Content-Type : a/b\r\n", "a/b"},
        FieldCase{"FoldedKeepsTheBlank", "Content-Type: a/b;\r\n\tname=x\r\n  y\r\nZ: 1\r\n",
                  "a/b;\tname=x  y"},
        FieldCase{"FirstOfTwo", "Content-Type: a/b\r\nContent-Type: c/d\r\n", "a/b"},
        FieldCase{"LongerNameIsAnotherField", "Content-Type-X: a/b\r\n", std::nullopt},
        FieldCase{"ValueOnContinuationOnly", "Content-Type:\r\n a/b", "a/b"},
        FieldCase{"Missing", "X: 1\r\n", std::nullopt}, FieldCase{"EmptyHeader", "", std::nullopt}),
    [](const testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

struct ParameterCase {
    const char* name;
    const char* value;
    const char* attribute;
    std::optional<std::string> expected;
};

class ParameterValueTest : public testing::TestWithParam<ParameterCase> {};

TEST_P(ParameterValueTest, ReadsParameter) {
    const ParameterCase& c = GetParam();
    const auto field = ParseStructuredField(c.value);
    const auto value = ParameterValue(field, c.attribute);
    // Copied into an optional string so that two outcomes stay apart: "c=" gives an empty string,
    // a missing attribute gives std::nullopt.
    EXPECT_EQ(value ? std::optional<std::string>(*value) : std::nullopt, c.expected);
}

// The boundaries are those of RFC 2046 and of common mail programs.
INSTANTIATE_TEST_SUITE_P(
    Table, ParameterValueTest,
    testing::Values(
        ParameterCase{"Quoted", "multipart/mixed; boundary=\"simple boundary\"", "boundary",
                      "simple boundary"},
        ParameterCase{"Unquoted", "multipart/mixed; boundary=----=_NextPart_000_0001", "boundary",
                      "----=_NextPart_000_0001"},
        ParameterCase{"AttributeInAnyCase", "text/plain; CharSet=UTF-8", "charset", "UTF-8"},
        ParameterCase{"BlanksAroundEquals", "text/plain; charset = utf-8 ;x=1", "charset", "utf-8"},
        ParameterCase{"UnquotedEndsAtComment", "text/plain; charset=us-ascii (Plain text)",
                      "charset", "us-ascii"},
        ParameterCase{"QuotedWithSemicolonAndEscape", "a/b; name=\"x;\\\"y\"; c=d", "name",
                      "x;\"y"},
        ParameterCase{"AfterAParameterWithoutValue", "a/b; junk; c=d", "c", "d"},
        ParameterCase{"UnterminatedQuoteRunsToTheEnd", "a/b; c=\"d; e=f", "c", "d; e=f"},
        ParameterCase{"EmptyValue", "a/b; c=", "c", ""},
        ParameterCase{"Missing", "a/b; c=d", "e", std::nullopt},
        ParameterCase{"NoParameters", "a/b", "c", std::nullopt}),
    [](const testing::TestParamInfo<ParameterCase>& info) { return std::string(info.param.name); });

// RFC 2231's own examples, sections 3 to 5.
TEST(ParameterText, ReadsRfc2231Forms) {
    const auto text = [](const char* value, const char* attribute) {
        return ParameterText(ParseStructuredField(value), attribute);
    };
    // Segments *0 and *1 are joined with nothing between them, and "url" finds "URL" because
    // attribute names match in any letter case.
    EXPECT_EQ(text("message/external-body; access-type=URL;\r\n"
                   " URL*0=\"ftp://\";\r\n"
                   " URL*1=\"cs.utk.edu/pub/moore/bulk-mailer/bulk-mailer.tar\"",
                   "url"),
              "ftp://cs.utk.edu/pub/moore/bulk-mailer/bulk-mailer.tar");
    // The trailing star marks the form charset'language'text: both prefixes are cut off and each
    // %XX becomes one byte, here %20 a blank and %2A a "*".
    EXPECT_EQ(text("application/x-stuff;\r\n"
                   " title*=us-ascii'en-us'This%20is%20%2A%2A%2Afun%2A%2A%2A",
                   "title"),
              "This is ***fun***");
    // The segments stand in the order 2, 1, 0 but are joined by number. Segment 2 has no trailing
    // star, so it is taken literally and its apostrophe is text, not the end of a charset.
    EXPECT_EQ(text("application/x-stuff;\r\n"
                   " title*2=\"isn't it!\";\r\n"
                   " title*1*=%2A%2A%2Afun%2A%2A%2A%20;\r\n"
                   " title*0*=us-ascii'en'This%20is%20even%20more%20",
                   "title"),
              "This is even more ***fun*** isn't it!");
    // Segments after a gap are left out; a "%" without hex digits stays.
    EXPECT_EQ(text("a/b; n*0=x; n*1*=%zz; n*3=z", "n"), "x%zz");
    EXPECT_EQ(text("a/b; n*=''50%25", "n"), "50%");
    // The extended form wins over the plain one.
    EXPECT_EQ(text("a/b; n=plain; n*=''ext", "n"), "ext");
}

// The charset conversion itself is DecodeText's and DecodeHeader's.
TEST(ParameterText, ConvertsByTheDeclaredCharset) {
    const auto text = [](const char* value) {
        return ParameterText(ParseStructuredField(value), "filename");
    };
    // With '8' DecodeText has no transfer encoding to undo and converts just the bytes that the
    // percent escapes stand for.
    EXPECT_EQ(text("attachment; filename*=UTF-8''B%C3%A4r.png"),
              DecodeText("B\xC3\xA4r.png", "UTF-8", '8', false));
    // Segment 0 declares the charset for the whole name; the plain segment 1 is appended, and the
    // expected value converts the joined bytes in one call.
    EXPECT_EQ(text("attachment; filename*0*=iso-8859-1''B%E4r; filename*1=.png"),
              DecodeText("B\xE4r.png", "iso-8859-1", '8', false));
    EXPECT_EQ(text("attachment; filename=\"=?UTF-8?Q?B=C3=A4r.png?=\""),
              DecodeHeader("=?UTF-8?Q?B=C3=A4r.png?="));
    // Line breaks in a name never reach the text of the window.
    EXPECT_EQ(text("attachment; filename=\"=?UTF-8?Q?a=0D=0Ab=09c?=\""), "a  b c");
}

struct MediaCase {
    const char* name;
    const char* header;
    const char* fullName;
    // Number of parameters left after parsing. The 0 in the fallback rows shows that an unreadable
    // type takes its parameters with it.
    std::size_t parameters;
};

class MediaTypeOfTest : public testing::TestWithParam<MediaCase> {};

TEST_P(MediaTypeOfTest, ReadsTypeOrDefault) {
    const auto media = MediaTypeOf(GetParam().header, "text/plain");
    EXPECT_EQ(media.FullName(), GetParam().fullName);
    EXPECT_EQ(media.field.parameters.size(), GetParam().parameters);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MediaTypeOfTest,
    testing::Values(MediaCase{"LowerCased", "Content-Type: IMAGE/Png; Name=x\r\n", "image/png", 1},
                    MediaCase{"BlanksAndComment",
                              "Content-Type: multipart / mixed (mail); boundary=b\r\n",
                              "multipart/mixed", 1},
                    MediaCase{"Missing", "X: 1\r\n", "text/plain", 0},
                    // RFC 2045, section 5.2: unreadable means text/plain, parameters dropped.
                    MediaCase{"NoSlash", "Content-Type: text; charset=x\r\n", "text/plain", 0},
                    MediaCase{"EmptySubtype", "Content-Type: image/\r\n", "text/plain", 0},
                    MediaCase{"Tspecial", "Content-Type: image/p@g\r\n", "text/plain", 0},
                    MediaCase{"EightBit", "Content-Type: te\xF6t/plain\r\n", "text/plain", 0}),
    [](const testing::TestParamInfo<MediaCase>& info) { return std::string(info.param.name); });

TEST(MediaTypeOf, DefaultOfTheCaller) {
    EXPECT_EQ(MediaTypeOf("", "message/rfc822").FullName(), "message/rfc822");
}

TEST(TransferEncodingOf, MapsEncodings) {
    // The letters are the codes that DecodeText takes as its encoding. A missing or empty field
    // counts as '7'. The whole token has to match, so "base64x" is unknown and gives std::nullopt,
    // while a comment after "Base64" does no harm.
    const std::pair<const char*, std::optional<char>> cases[] = {
        {"", '7'},
        {"Content-Transfer-Encoding: 7bit\r\n", '7'},
        {"Content-Transfer-Encoding:\r\n", '7'},
        {"Content-Transfer-Encoding: 8BIT\r\n", '8'},
        {"Content-Transfer-Encoding: binary\r\n", '8'},
        {"Content-Transfer-Encoding:  Base64 (encoded)\r\n", 'B'},
        {"Content-Transfer-Encoding: Quoted-Printable\r\n", 'Q'},
        {"Content-Transfer-Encoding: x-uuencode\r\n", std::nullopt},
        {"Content-Transfer-Encoding: base64x\r\n", std::nullopt},
    };
    for (const auto& [header, expected] : cases) {
        EXPECT_EQ(TransferEncodingOf(header), expected) << header;
    }
}

}  // namespace
