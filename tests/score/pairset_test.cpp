#include "score/pairset.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace score {
namespace {

using namespace std::string_view_literals;

struct PairCase {
    std::string_view text;
    std::string_view pattern;
    bool mayContain;
};

class PairSetCases : public ::testing::TestWithParam<PairCase> {};

TEST_P(PairSetCases, RulesOutOnlyMisses) {
    const PairCase& c = GetParam();
    PairSet pairs;
    pairs.Build(c.text);
    EXPECT_EQ(pairs.MayContain(c.pattern), c.mayContain) << c.text << " / " << c.pattern;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PairSetCases,
    ::testing::Values(PairCase{"datei qt", "datei qt", true}, PairCase{"datei qt", "qt", true},
                      PairCase{"datei qt", "", true},           // empty: never ruled out
                      PairCase{"datei qt", "z", true},          // one byte: never ruled out
                      PairCase{"", "ab", false},                // nothing built
                      PairCase{"a", "ab", false},               // no pair at all
                      PairCase{"datei qt", "kernel", false},    // first pair missing
                      PairCase{"datei qt", "datei qx", false},  // last pair missing
                      PairCase{"abcdefghijklmnopqrstuvwxyz0123456789",
                               "abcdefghijklmnopqrstuvwxyz0123456789", true},    // long pattern
                      PairCase{"\xFF\xFE\x80\x00z"sv, "\xFE\x80\x00z"sv, true},  // any bytes
                      PairCase{"\xFF\xFE\x80\x00z"sv, "\x80\x01z"sv, false}));

// Every piece of a random text is allowed, whatever its bytes; pieces of another text mostly
// are not.
TEST(PairSet, NeverRulesOutAPieceOfTheText) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> letter('a', 'z');
    PairSet pairs;
    std::size_t ruledOut = 0;
    std::size_t misses = 0;
    for (int round = 0; round < 200; ++round) {
        std::string text;
        for (int i = 0; i < 80; ++i)
            text += static_cast<char>(round % 2 ? byte(random) : letter(random));
        pairs.Build(text);
        for (std::size_t start = 0; start < text.size(); ++start)
            for (std::size_t length = 0; start + length <= text.size(); length += 3)
                ASSERT_TRUE(pairs.MayContain(std::string_view(text).substr(start, length)));
        std::string other;
        for (int i = 0; i < 6; ++i) other += static_cast<char>(letter(random));
        if (text.find(other) == std::string::npos) {
            ++misses;
            ruledOut += !pairs.MayContain(other);
        }
    }
    EXPECT_GT(ruledOut * 10, misses * 8);  // the filter is worth having
}

}  // namespace
}  // namespace score
