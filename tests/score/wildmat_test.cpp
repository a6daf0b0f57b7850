/*
 * Runs a table of text and pattern pairs through Wildmat and compares each result with the
 * expected one. The cases cover stars, question marks, character classes and escapes; a pattern
 * has to match the whole text, and letter case is ignored.
 */
#include "score/wildmat.h"

#include <gtest/gtest.h>

namespace score {
namespace {

TEST(Wildmat, Patterns) {
    struct Case {
        const char* text;
        const char* pattern;
        bool matches;
    };
    // The last row allows many splits among the stars before the missing "c" decides, so a matcher
    // that tries them all would take very long.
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
    for (const Case& c : cases)
        EXPECT_EQ(Wildmat(c.text, c.pattern), c.matches) << c.text << " " << c.pattern;
}

}  // namespace
}  // namespace score
