/*
 * Checks how a multipart body is turned into one readable text, part by part, together with the
 * ranges in it that hold part headers. The table compares whole results for small bodies; the
 * later tests build large or deeply nested bodies to reach the limits on depth, number of parts
 * and output size. At a limit the walk does not fail: what it has formatted stays, and the rest
 * follows as fetched, delimiters included. An empty result means that nothing was formatted, so
 * the caller has to show the body itself. The size and the line shown for an attachment are also
 * tested on their own.
 */
#include "viewer/core/mimewalk.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "decode/uDecode.h"
#include "tests/viewercore/localcodepage.h"

namespace {

using viewercore::FormatMultipartBody;
using viewercore::PartsText;

constexpr std::string_view kMixed = "Content-Type: multipart/mixed; boundary=\"b\"\r\n";
// 1,048,576 characters, more than any body used with it needs, so the size budget never decides
// those results.
constexpr std::size_t kNoLimit = 1 << 20;

// The texts that the header ranges cover.
std::vector<std::string> HeaderTexts(const PartsText& parts) {
    std::vector<std::string> texts;
    // Ranges are half open offsets into parts.text. They leave out the CR LF that ends the last
    // header line, so a one-line header compares without a line break.
    for (const viewercore::TextRange& range : parts.headerRanges) {
        texts.push_back(parts.text.substr(range.begin, range.end - range.begin));
    }
    return texts;
}

struct WalkCase {
    const char* name;
    std::string header;
    std::string body;
    std::string expected;
    // One entry for each header shown, in text order. Parts without a header add none, and the
    // header passed to the call is not part of the text.
    std::vector<std::string> headers;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WalkCase. Failures then show the row's name instead of a dump of the struct.
void PrintTo(const WalkCase& c, std::ostream* os) {
    *os << c.name;
}

class FormatMultipartBodyTest : public testing::TestWithParam<WalkCase> {};

// Each leaf part is shown as header, CR LF, empty line, body and CR LF, with one more CR LF
// between parts. Without a header only the empty line remains, so "Eins" gives "\r\nEins\r\n". Two
// empty parts therefore make five line breaks: two for each part and one between them. A nested
// multipart adds its header and empty line but no ending of its own.
TEST_P(FormatMultipartBodyTest, ShowsPartByPart) {
    const WalkCase& c = GetParam();
    const std::optional<PartsText> parts = FormatMultipartBody(c.header, c.body, kNoLimit);
    // Ends the test here when the result is empty, since the next lines dereference it.
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->text, c.expected);
    EXPECT_EQ(HeaderTexts(*parts), c.headers);
}

// RFC 2046, section 5.1.1: the CR LF in front of a delimiter belongs to it; blanks may follow
// it; preamble and epilogue are to be ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatMultipartBodyTest,
    testing::Values(
        WalkCase{"PreambleAndEpilogueLeftOut",
                 std::string(kMixed),
                 "pre\r\n--b\r\nContent-Type: text/plain\r\n\r\nEins\r\n--b\r\nX-Note: 2\r\n\r\n"
                 "Zwei\r\n--b--\r\nepi\r\n",
                 "Content-Type: text/plain\r\n\r\nEins\r\n\r\nX-Note: 2\r\n\r\nZwei\r\n",
                 {"Content-Type: text/plain", "X-Note: 2"}},
        WalkCase{"UnquotedBoundaryAndTransportPadding",
                 "Content-Type: multipart/mixed; boundary=b\r\n",
                 "--b \t\r\n\r\nEins\r\n--b-- \r\n",
                 "\r\nEins\r\n",
                 {}},
        WalkCase{"MissingCloseEndsTheLastPart",
                 std::string(kMixed),
                 "--b\r\n\r\nEins\r\n",
                 "\r\nEins\r\n\r\n",
                 {}},
        WalkCase{"LongerBoundaryLineIsText",
                 std::string(kMixed),
                 "--b\r\n\r\nA\r\n--bb\r\n--b -x\r\n--b--",
                 "\r\nA\r\n--bb\r\n--b -x\r\n",
                 {}},
        WalkCase{"DelimiterOnlyAtLineStart",
                 std::string(kMixed),
                 "--b\r\n\r\nA --b\r\n--b--",
                 "\r\nA --b\r\n",
                 {}},
        WalkCase{"EmptyParts",
                 std::string(kMixed),
                 "--b\r\n--b\r\n\r\n\r\n--b--",
                 "\r\n\r\n\r\n\r\n\r\n",
                 {}},
        WalkCase{"PartWithHeaderOnly",
                 std::string(kMixed),
                 "--b\r\nContent-Type: text/plain\r\n--b--",
                 "Content-Type: text/plain\r\n\r\n\r\n",
                 {"Content-Type: text/plain"}},
        WalkCase{"PartWithoutHeaderOrEmptyLine",
                 std::string(kMixed),
                 "--b\r\nno field here\r\n--b--",
                 "\r\nno field here\r\n",
                 {}},
        WalkCase{"NestedAlternative",
                 std::string(kMixed),
                 "--b\r\nContent-Type: multipart/alternative; boundary=c\r\n\r\n"
                 "--c\r\n\r\nplain\r\n--c\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n"
                 "--c--\r\n--b\r\n\r\nlast\r\n--b--\r\n",
                 "Content-Type: multipart/alternative; boundary=c\r\n\r\n"
                 "\r\nplain\r\n\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n\r\n\r\nlast\r\n",
                 {"Content-Type: multipart/alternative; boundary=c", "Content-Type: text/html"}},
        WalkCase{"NestedWithoutDelimiterAsFetched",
                 std::string(kMixed),
                 "--b\r\nContent-Type: multipart/mixed; boundary=c\r\n\r\nno parts\r\n--b--",
                 "Content-Type: multipart/mixed; boundary=c\r\n\r\nno parts\r\n",
                 {"Content-Type: multipart/mixed; boundary=c"}},
        WalkCase{"MessageWithItsOwnHeader",
                 std::string(kMixed),
                 "--b\r\nContent-Type: message/rfc822\r\n\r\nFrom: x\r\nSubject: y\r\n\r\n"
                 "Innen\r\n--b--",
                 "Content-Type: message/rfc822\r\n\r\nFrom: x\r\nSubject: y\r\n\r\nInnen\r\n",
                 {"Content-Type: message/rfc822", "From: x\r\nSubject: y"}},
        // RFC 2046, section 5.1.5.
        WalkCase{"DigestPartsAreMessages",
                 "Content-Type: multipart/digest; boundary=b\r\n",
                 "--b\r\n\r\nFrom: x\r\n\r\nInnen\r\n--b--",
                 "\r\nFrom: x\r\n\r\nInnen\r\n",
                 {"From: x"}},
        // RFC 2046, section 5.2.1: a message only in 7bit, 8bit or binary.
        WalkCase{"EncodedMessageIsAnAttachment",
                 std::string(kMixed),
                 "--b\r\nContent-Type: message/rfc822\r\nContent-Transfer-Encoding: base64\r\n"
                 "\r\nRnJvbTogeA==\r\n--b--",
                 "Content-Type: message/rfc822\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                 "[Anhang: message/rfc822, 7 Bytes]\r\n",
                 {"Content-Type: message/rfc822\r\nContent-Transfer-Encoding: base64"}},
        // RFC 2045, section 6.4: an unknown encoding makes the part application/octet-stream.
        WalkCase{"UnknownTransferEncodingIsAnAttachment",
                 std::string(kMixed),
                 "--b\r\nContent-Type: text/plain; name=a.txt\r\n"
                 "Content-Transfer-Encoding: x-uuencode\r\n\r\nbegin 644 a.txt\r\n--b--",
                 "Content-Type: text/plain; name=a.txt\r\nContent-Transfer-Encoding: x-uuencode"
                 "\r\n\r\n[Anhang: text/plain, a.txt, 15 Bytes]\r\n",
                 {"Content-Type: text/plain; name=a.txt\r\nContent-Transfer-Encoding: x-uuencode"}},
        WalkCase{"ContentTypeOnTheFirstLineOfTheArticle",
                 "Content-Type: multipart/mixed; boundary=b\r\nFrom: a\r\n",
                 "--b\r\n\r\nA\r\n--b--",
                 "\r\nA\r\n",
                 {}}),
    [](const testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

TEST(FormatMultipartBody, BodyAsFetchedWhenNothingToWalk) {
    // Not a multipart, no boundary, an empty boundary, no matching delimiter, a close without a
    // part, and an empty body. The row with the empty boundary has "--" and "----" in its body,
    // which would match if such a boundary were accepted.
    const std::pair<const char*, const char*> cases[] = {
        {"Content-Type: text/plain\r\n", "--b\r\n\r\nA\r\n--b--"},
        {"Content-Type: multipart/mixed\r\n", "--b\r\n\r\nA\r\n--b--"},
        {"Content-Type: multipart/mixed; boundary=\"\"\r\n", "--\r\n\r\nA\r\n----"},
        {"Content-Type: multipart/mixed; boundary=b\r\n", "no delimiter\r\n--c\r\n"},
        {"Content-Type: multipart/mixed; boundary=b\r\n", "only the close\r\n--b--\r\n"},
        {"Content-Type: multipart/mixed; boundary=b\r\n", ""},
    };
    for (const auto& [header, body] : cases) {
        EXPECT_FALSE(FormatMultipartBody(header, body, kNoLimit)) << header << body;
    }
}

// The [Anhang: ...] lines of a text.
std::vector<std::string> AttachmentLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = text.find("[Anhang: "); at != std::string::npos;
         at = text.find("[Anhang: ", at + 1)) {
        // Cuts at the next CR LF, which is left out of the line. If none follows, the count is
        // huge and substr stops at the end of the text.
        lines.push_back(text.substr(at, text.find("\r\n", at) - at));
    }
    return lines;
}

TEST(FormatMultipartBody, AttachmentLineNamesTypeNameAndDecodedSize) {
    // Part 1 has two names, and the filename of Content-Disposition wins over the name of
    // Content-Type; its four base64 characters make 3 bytes. Part 2 has only the latter. Part 3
    // has no name, and "=00" is one byte while the "=" at the line end is a soft break that adds
    // nothing. Part 4 has an empty body, because its last CR LF belongs to the delimiter; it is
    // listed although its disposition is inline.
    const std::string body =
        "--b\r\nContent-Type: image/gif; name=ct.gif\r\n"
        "Content-Disposition: attachment; filename=cd.gif\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nR0lG\r\n"
        "--b\r\nContent-Type: image/gif; name=\"ct.gif\"\r\n\r\nGIF\r\n"
        "--b\r\nContent-Type: application/octet-stream\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\n=00=\r\n\r\n"
        "--b\r\nContent-Type: Application/PDF\r\nContent-Disposition: inline;\r\n"
        " filename*=UTF-8''Bericht%20Nr.%201.pdf\r\n\r\n\r\n--b--";
    const auto parts = FormatMultipartBody(kMixed, body, kNoLimit);
    ASSERT_TRUE(parts);
    const std::vector<std::string> expected = {
        "[Anhang: image/gif, cd.gif, 3 Bytes]",
        "[Anhang: image/gif, ct.gif, 3 Bytes]",
        "[Anhang: application/octet-stream, 1 Byte]",
        "[Anhang: application/pdf, Bericht Nr. 1.pdf, 0 Bytes]",
    };
    EXPECT_EQ(AttachmentLines(parts->text), expected);
}

// Text parts decoded as DecodeText decodes them, whatever the local code page.
TEST(FormatMultipartBody, TextPartsByTheirOwnCharsetAndEncoding) {
    const std::string body =
        "--b\r\nContent-Type: text/plain; charset=\"ISO-8859-2\"\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\n=A3=F3d=BC\r\n"
        "--b\r\nContent-Type: text/plain; charset=koi8-r\r\n"
        "Content-Transfer-Encoding: 8bit\r\n\r\n\xE9\xD7\xC1\xCE\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nraw \xC3\xA4\r\n--b--";
    for (const codepage::CodePage page :
         {codepage::CodePage::Windows1252, codepage::CodePage::Utf8}) {
        // Has to be set before both the walk and the DecodeText calls below, so that both run
        // under the same page. It ends with each round, also when the ASSERT leaves the test
        // early.
        const LocalCodePageScope scope(page);
        const auto parts = FormatMultipartBody(kMixed, body, kNoLimit);
        ASSERT_TRUE(parts);
        // The third part declares neither charset nor encoding, so US-ASCII and '7' are expected
        // for it.
        const std::string expected =
            "Content-Type: text/plain; charset=\"ISO-8859-2\"\r\n"
            "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
            DecodeText("=A3=F3d=BC", "ISO-8859-2", 'Q', false) +
            "\r\n\r\nContent-Type: text/plain; charset=koi8-r\r\n"
            "Content-Transfer-Encoding: 8bit\r\n\r\n" +
            DecodeText("\xE9\xD7\xC1\xCE", "koi8-r", '8', false) +
            "\r\n\r\nContent-Type: text/plain\r\n\r\n" +
            DecodeText("raw \xC3\xA4", "US-ASCII", '7', false) + "\r\n";
        EXPECT_EQ(parts->text, expected);
    }
}

// Nested multiparts, each level one part with the boundary of its level.
std::string NestedBody(int levels, std::string_view innermost) {
    // Two levels around "x" give "--b1", a header naming b2, an empty line, "--b2", an empty line,
    // "x", "--b2--" and "--b1--". The innermost part has no header, only the empty line.
    std::string body;
    std::vector<std::string> closings;
    for (int level = 1; level <= levels; ++level) {
        // From ten levels on, "--b1" is also the start of "--b10". The outer levels are still
        // split correctly only because a delimiter line may hold nothing but blanks after the
        // boundary.
        const std::string boundary = "--b" + std::to_string(level);
        body += boundary + "\r\n";
        if (level < levels) {
            body += "Content-Type: multipart/mixed; boundary=b" + std::to_string(level + 1) +
                    "\r\n\r\n";
        } else {
            body += "\r\n";
        }
        closings.push_back("\r\n" + boundary + "--");
    }
    body += innermost;
    // Closed in reverse, the innermost level first.
    for (auto closing = closings.rbegin(); closing != closings.rend(); ++closing) body += *closing;
    return body;
}

TEST(FormatMultipartBody, ContainersBeyondDepthEightAsFetched) {
    const std::string header = "Content-Type: multipart/mixed; boundary=b1\r\n";
    const auto eight = FormatMultipartBody(header, NestedBody(8, "innen"), kNoLimit);
    ASSERT_TRUE(eight);
    EXPECT_EQ(eight->text.find("--b"), std::string::npos);
    EXPECT_NE(eight->text.find("\r\n\r\ninnen\r\n"), std::string::npos);
    // Seven, not eight: the header of b1 is passed to the call, the parts of levels 1 to 7 carry
    // those of b2 to b8, and the innermost part has none.
    EXPECT_EQ(eight->headerRanges.size(), 7u);

    const auto nine = FormatMultipartBody(header, NestedBody(9, "innen"), kNoLimit);
    ASSERT_TRUE(nine);
    EXPECT_EQ(nine->text.find("--b8"), std::string::npos);
    // The part on level 8 still shows its header, which names b9, but the container it announces
    // is kept with its delimiters.
    EXPECT_NE(nine->text.find("boundary=b9\r\n\r\n--b9\r\n\r\ninnen\r\n--b9--\r\n"),
              std::string::npos);

    // Far deeper: the walk stops at its limit, the rest is text.
    const auto deep = FormatMultipartBody(header, NestedBody(20000, "innen"), 1u << 30);
    ASSERT_TRUE(deep);
    // The headers naming b2 to b9; those further inside are plain text and get no range.
    EXPECT_EQ(deep->headerRanges.size(), 8u);
}

TEST(FormatMultipartBody, MessagesCountAsLevels) {
    // Level by level: multipart m4, message, multipart m3, message, ... multipart m0.
    std::string body = "--m0\r\n\r\ninnen\r\n--m0--";
    // Wraps from the inside out: each round puts the body so far into a message and that message
    // into a new multipart, so m4 ends up outermost. Counted from there, m4 is level 1, its
    // message level 2, and m0 would be level 9.
    for (int level = 1; level <= 4; ++level) {
        const std::string boundary = "--m" + std::to_string(level);
        body = boundary + "\r\nContent-Type: message/rfc822\r\n\r\n" +
               "Content-Type: multipart/mixed; boundary=m" + std::to_string(level - 1) +
               "\r\n\r\n" + body + "\r\n" + boundary + "--";
    }
    const auto parts =
        FormatMultipartBody("Content-Type: multipart/mixed; boundary=m4\r\n", body, kNoLimit);
    ASSERT_TRUE(parts);
    // The fourth message is the eighth level: its header shows, its multipart as fetched.
    EXPECT_EQ(parts->headerRanges.size(), 8u);
    EXPECT_EQ(parts->text.find("--m1"), std::string::npos);
    EXPECT_NE(parts->text.find("boundary=m0\r\n\r\n--m0\r\n\r\ninnen\r\n--m0--\r\n"),
              std::string::npos);
}

std::string FlatBody(int parts) {
    std::string body;
    // The CR LF after each number belongs to the next delimiter, so the body of a part is just
    // "part 1", "part 2" and so on.
    for (int i = 1; i <= parts; ++i) body += "--b\r\n\r\npart " + std::to_string(i) + "\r\n";
    return body + "--b--";
}

TEST(FormatMultipartBody, RestFromPartOneHundredAndOneAsFetched) {
    const auto hundred = FormatMultipartBody(kMixed, FlatBody(100), kNoLimit);
    ASSERT_TRUE(hundred);
    EXPECT_EQ(hundred->text.find("--b"), std::string::npos);
    EXPECT_NE(hundred->text.find("part 100\r\n"), std::string::npos);

    const auto more = FormatMultipartBody(kMixed, FlatBody(102), kNoLimit);
    ASSERT_TRUE(more);
    // The rest starts right at the delimiter of part 101, with no separator in front, and runs to
    // the end of the body with the close included.
    EXPECT_EQ(more->text, hundred->text + "--b\r\n\r\npart 101\r\n--b\r\n\r\npart 102\r\n--b--");
}

TEST(FormatMultipartBody, PartsOfNestedMultipartsCount) {
    // The nested multipart is part 1, its 99 parts 2 to 100; the top level's second part is
    // the 101st.
    std::string inner = FlatBody(99);
    // Renames the close delimiter too. Searching again from the same place is fine, as the
    // replaced text no longer matches.
    for (std::size_t at = inner.find("--b"); at != std::string::npos; at = inner.find("--b", at))
        inner.replace(at, 3, "--c");
    const std::string body = "--b\r\nContent-Type: multipart/mixed; boundary=c\r\n\r\n" + inner +
                             "\r\n--b\r\n\r\ntop 2\r\n--b--";
    const auto parts = FormatMultipartBody(kMixed, body, kNoLimit);
    ASSERT_TRUE(parts);
    EXPECT_NE(parts->text.find("part 99\r\n"), std::string::npos);
    EXPECT_TRUE(parts->text.ends_with("part 99\r\n--b\r\n\r\ntop 2\r\n--b--"));
}

TEST(FormatMultipartBody, RestBeyondTheBudgetAsFetched) {
    const std::string body = "--b\r\n\r\n" + std::string(100, 'x') + "\r\n--b\r\n\r\n" +
                             std::string(100, 'y') + "\r\n--b--";
    // The first part takes 2 + 100 + 2 characters, the second one 2 more for its separator.
    const auto both = FormatMultipartBody(kMixed, body, 2 * 104 + 2);
    // 104 characters for the first part and 106 for the second make 210, exactly the budget, so
    // reaching it is still allowed.
    ASSERT_TRUE(both);
    EXPECT_EQ(both->text.find("--b"), std::string::npos);
    const auto first = FormatMultipartBody(kMixed, body, 2 * 104 + 1);
    ASSERT_TRUE(first);
    // One character less and the second part is left as fetched. The budget covers formatted parts
    // only: the whole text has 104 + 114 = 218 characters, more than the 209 allowed.
    EXPECT_EQ(first->text, "\r\n" + std::string(100, 'x') + "\r\n--b\r\n\r\n" +
                               std::string(100, 'y') + "\r\n--b--");
    // Not even the first part fits into 103 characters, so there is no result at all instead of a
    // text that is all rest.
    EXPECT_FALSE(FormatMultipartBody(kMixed, body, 103));
}

// The sizes are those of the bytes DecodeText gives with a charset that converts nothing.
TEST(DecodedSize, CountsTheBytesOfTheTransferDecoding) {
    // Pins the local code page, so that the sizes from DecodeText do not depend on the machine
    // running the test.
    const LocalCodePageScope scope(codepage::CodePage::Windows1252);
    for (const char* body :
         {"", "QQ==", "QUI=", "QUJD", "QU\r\nJD\r\nRA", "Q", "Q!U@J#D$", "=", "a=", "a=4", "=41=42",
          "=4G", "soft=\r\nbreak", "=\r\n", "x==41", "plain text with no escapes at all"}) {
        // Each body runs through all four encodings, also those it was not written for, so broken
        // input such as a lone "Q" or a cut-off "a=4" has to be counted just as DecodeText decodes
        // it.
        for (const char encoding : {'B', 'Q', '7', '8'}) {
            EXPECT_EQ(viewercore::DecodedSize(body, encoding),
                      DecodeText(body, "US-ASCII", encoding, false).size())
                << body << ' ' << encoding;
        }
    }
}

TEST(AttachmentLine, LeavesOutAMissingName) {
    EXPECT_EQ(viewercore::AttachmentLine("image/png", "a.png", 69),
              "[Anhang: image/png, a.png, 69 Bytes]");
    // An empty name takes its comma with it. Only a size of 1 gets the singular "Byte"; 0 has the
    // plural.
    EXPECT_EQ(viewercore::AttachmentLine("image/png", "", 0), "[Anhang: image/png, 0 Bytes]");
    EXPECT_EQ(viewercore::AttachmentLine("a/b", "c", 1), "[Anhang: a/b, c, 1 Byte]");
}

}  // namespace
