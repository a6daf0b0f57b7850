#pragma once
// What the behaviour tables of slrn's and Pan's readings share: a score file in a folder of
// its own, an engine over it on 15 December 2026 at 12:00 UTC, and the rows of a table.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cctype>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "score/scoreengine.h"
#include "tests/support/tempdir.h"

namespace score {

class DialectTest : public ::testing::Test {
  protected:
    explicit DialectTest(Dialect dialect) : m_dialect(dialect) {}

    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }

    ScoreEngine& Engine(std::string_view scores) { return Engine(scores, m_dialect); }
    ScoreEngine& Engine(std::string_view scores, Dialect dialect) {
        std::filesystem::path path = m_dir.Write("score", scores);
        m_engine = std::make_unique<ScoreEngine>(
            "score", path, [] { return testutil::At(2026, 12, 15, 12); }, ScoreEngine::CheckClock{},
            dialect);
        return *m_engine;
    }

    Dialect m_dialect;
    testutil::TempDir m_dir;
    std::unique_ptr<ScoreEngine> m_engine;
    std::string m_matches;
};

// A row of a behaviour table: a small score file, an article (nullptr: the table's own), the
// score the reading gives.
struct DialectRow {
    const char* what;
    const char* scores;
    const char* article;
    std::int32_t score;
};

// The test name of a row: its index and what it shows.
inline std::string RowName(const ::testing::TestParamInfo<DialectRow>& info) {
    std::string name = std::to_string(info.index) + "_";
    for (const char* c = info.param.what; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

}  // namespace score
