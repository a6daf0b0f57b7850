/*
 * Tests the text helpers, which fold case in Windows-1252, convert between that code page and
 * UTF-8, and name bytes and code points, together with the Wildmat patterns for group names. The
 * tests share no state; most run through a table of cases.
 */
#include "brimlet/text.h"

#include <gtest/gtest.h>

#include "brimlet/wildmat.h"

namespace brimlet {
namespace {

TEST(Text, FoldsWindows1252Letters) {
    // \xD7 is the multiplication sign amid the capitals and must stay; \x9F folds to \xFF, far
    // from the usual distance of 32.
    EXPECT_EQ(Folded("ABC xyz \xC4\xD6\xDC \xE4\xF6\xFC \xDF \x8A\x8C\x8E\x9F \xD7"),
              "abc xyz \xE4\xF6\xFC \xE4\xF6\xFC \xDF \x9A\x9C\x9E\xFF \xD7");
}

TEST(Text, Utf8Conversions) {
    struct Case {
        std::string_view utf8;
        std::string_view local;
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
        // Only a conversion without loss can be turned back: a "?" no longer tells which character
        // it replaced.
        if (c.missing == 0) {
            EXPECT_EQ(LocalToUtf8(c.local), c.utf8);
        }
    }
    // In order: a stray byte, a cut sequence, an overlong form, a surrogate, a value above
    // U+10FFFF and another cut sequence.
    for (std::string_view bad :
         {"\xFC", "\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"})
        EXPECT_FALSE(IsValidUtf8(bad)) << bad;
}

TEST(Text, NamesOfBytesAndCodePoints) {
    EXPECT_EQ(HexByte(0x1B), "0x1B");
    EXPECT_EQ(CodePointName(0x20AC), "U+20AC");
    // Padded to four digits; longer values keep all theirs.
    EXPECT_EQ(CodePointName(0x41), "U+0041");
    EXPECT_EQ(CodePointName(0x1F600), "U+1F600");
}

TEST(Wildmat, Patterns) {
    struct Case {
        const char* text;
        const char* pattern;
        bool matches;
    };
    const Case cases[] = {
        {"de.comp.misc", "de.comp.misc", true},
        {"de.comp.misc", "de.*", true},
        {"de.comp.misc", "*.misc", true},
        {"de.comp.misc", "*", true},
        {"", "*", true},
        {"de.comp.misc", "de.comp", false},
        {"de.comp", "de.comp.*", false},
        {"de.comp.misc", "de.*.misc", true},
        {"de.comp.misc", "d?.comp.m?sc", true},
        {"de.comp.misc", "de.comp.mis", false},
        {"de.comp.misc", "DE.COMP.MISC", true},
        {"de.comp.misc", "de.comp.[l-n]isc", true},
        {"de.comp.misc", "de.comp.[!l-n]isc", false},
        {"de.comp.misc", "de.comp.[^a-c]isc", true},
        {"a]b", "a[]]b", true},
        {"a-b", "a[x-]b", true},
        {"a*b", "a\\*b", true},
        {"axb", "a\\*b", false},
        {"a[b", "a[b", true},  // an unclosed class is a literal "["
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", false},
    };
    // The last row has nine stars and no match: a matcher that tried every split for each star
    // would take very long.
    for (const Case& c : cases)
        EXPECT_EQ(Wildmat(c.text, c.pattern), c.matches) << c.text << " " << c.pattern;
}

}  // namespace
}  // namespace brimlet
