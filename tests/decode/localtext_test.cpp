/*
 * Checks the helpers for local text in the Windows-1252 setting: case folding, conversion to and
 * from UTF-8, UTF-8 validation, and the names given to bytes and code points.
 */
#include "decode/localtext.h"

#include <gtest/gtest.h>

namespace codepage {
namespace {

TEST(LocalText, FoldsWindows1252Letters) {
    EXPECT_EQ(Folded("ABC xyz \xC4\xD6\xDC \xE4\xF6\xFC \xDF \x8A\x8C\x8E\x9F \xD7"),
              "abc xyz \xE4\xF6\xFC \xE4\xF6\xFC \xDF \x9A\x9C\x9E\xFF \xD7");
}

TEST(LocalText, Utf8Conversions) {
    struct Case {
        std::string_view utf8;
        std::string_view local;
        // The first character without a local byte, or 0 if there is none.
        char32_t missing;
    };
    const Case cases[] = {
        {"abc", "abc", 0},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         "Gr\xFC\xDF"
         "e",
         0},
        {"\xE2\x82\xAC \xE2\x80\x9E\xE2\x80\x9C", "\x80 \x84\x93", 0},
        {"\xE5\xB1\xB1x", "?x", 0x5C71},
        {"\xF0\x9F\x98\x80", "?", 0x1F600},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(IsValidUtf8(c.utf8));
        Utf8Conversion conversion = Utf8ToLocal(c.utf8);
        EXPECT_EQ(conversion.text, c.local);
        EXPECT_EQ(conversion.firstMissing, c.missing);
        // A question mark can't be turned back into the lost character, so only complete
        // conversions make the round trip.
        if (c.missing == 0) {
            EXPECT_EQ(LocalToUtf8(c.local), c.utf8);
        }
    }
    // In order: a byte that starts no sequence, a cut-off one, an overlong zero, a surrogate, a
    // value above U+10FFFF, and another cut-off one.
    for (std::string_view bad :
         {"\xFC", "\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"})
        EXPECT_FALSE(IsValidUtf8(bad)) << bad;
}

TEST(LocalText, NamesOfBytesAndCodePoints) {
    EXPECT_EQ(HexByte(0x1B), "0x1B");
    EXPECT_EQ(CodePointName(0x20AC), "U+20AC");
    EXPECT_EQ(CodePointName(0x41), "U+0041");
    EXPECT_EQ(CodePointName(0x1F600), "U+1F600");
}

}  // namespace
}  // namespace codepage
