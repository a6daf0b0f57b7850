// A test that holds for every text (its expression matches the empty text) is warned in every
// dialect; the project's own "" (documented as "always") is not.

#include <gtest/gtest.h>

#include "score/scorefile.h"

namespace score {
namespace {

struct EveryTextCase {
    Dialect dialect;
    const char* text;
    std::size_t line;  // the line warned, 0 for none
};

TEST(EveryText, IsWarnedInEveryDialect) {
    const EveryTextCase cases[] = {
        {Dialect::Brimlet, "+1 Subject: /x*/\n", 1},
        {Dialect::Brimlet, "+1 Subject: /^/ & From: \"a\"\n", 1},
        {Dialect::Brimlet, "+1 Subject: /^$/\n", 0},
        {Dialect::Brimlet, "+1 X-Fehlt: \"\"\n", 0},
        {Dialect::Slrn, "Score: 1\nSubject: x*\n", 2},
        {Dialect::Slrn, "Score: 1\nSubject: ^\n", 2},
        {Dialect::Slrn, "Score: 1\nSubject: ^$\n", 0},
        {Dialect::Slrn, "Score: 1\nSubject: \\bx\n", 0},
        {Dialect::Pan, "[*]\nScore: 1\nSubject: (x|)\n", 3},
        {Dialect::Pan, "[*]\nScore: 1\nSubject: $\n", 3},
        {Dialect::Pan, "[*]\nScore: 1\nSubject: ^$\n", 0},
        {Dialect::Pan, "[*]\nScore: 1\nSubject: \\b\n", 0},
    };
    for (const EveryTextCase& c : cases) {
        const ScoreFile file = ParseScoreText(c.text, c.dialect);
        std::size_t warned = 0;
        for (const ScoreLine& line : file.lines) {
            if (line.warning.find("trifft auch den leeren Text, also jeden Artikel") !=
                std::string::npos)
                warned = line.number;
        }
        EXPECT_EQ(warned, c.line) << c.text;
    }
}

}  // namespace
}  // namespace score
