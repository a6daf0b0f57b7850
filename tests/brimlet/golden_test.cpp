// Golden folders: each folder below golden/ holds spool/, the score file "scores" (and what it
// includes) and expected.txt, the answers of the server for every group and article as the
// test run asks for them. BRIMLET_UPDATE_GOLDEN=1 writes expected.txt anew. The bundled
// sample is checked the same way against sample.expected.txt.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "brimlet/brimletserver.h"
#include "server/newsserver.h"
#include "tests/support/tempdir.h"

namespace brimlet {
namespace {

namespace fs = std::filesystem;

std::string WithLf(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

// Every answer of the server for the spool, in the order the tool asks, with the given threads
// working ahead; answeredAhead receives how many scores came from them.
std::string Transcript(const fs::path& spool, const fs::path& scores, std::size_t aheadThreads,
                       std::uint64_t& answeredAhead) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    auto object = std::make_unique<BrimletServer>(
        Config{spool.string(), scores.string()}, [] { return testutil::At(2026, 12, 15, 12); },
        aheadThreads);
    const BrimletServer& brimlet = *object;
    server::NewsServer news(std::move(object));
    std::string out;
    std::int32_t groups = news.NewsGrpCount();
    out += "Gruppen: " + std::to_string(groups) + "\n";
    for (std::int32_t i = 0; i < groups; ++i) {
        std::string group = news.NewsGrpName(i);
        out += "\n# " + group + "\n## Scorezeilen\n" + WithLf(news.NewsScoreListFor(group)) + "\n";
        std::int32_t handle = news.NewsGrpOpen(group);
        out += "## Artikel: " + std::to_string(news.NewsArtCount(handle)) + "\n";
        for (std::int32_t n = news.NewsArtNoMax(handle); n >= news.NewsArtNoMin(handle); --n) {
            std::int32_t number = n;
            std::string article = news.NewsArtText(handle, number);
            if (article.empty()) continue;
            std::string matches;
            std::int32_t score = news.NewsScoreTest(group, article, matches);
            out += std::to_string(n) + ": " + std::to_string(score) + "\n" + WithLf(matches);
        }
        news.NewsGrpClose(handle);
    }
    answeredAhead = brimlet.AnsweredAhead();
    return out;
}

void Compare(const std::string& actual, const fs::path& expectedFile) {
    if (std::getenv("BRIMLET_UPDATE_GOLDEN")) {
        std::ofstream(expectedFile, std::ios::binary) << actual;
        return;
    }
    ASSERT_TRUE(fs::exists(expectedFile)) << expectedFile;
    EXPECT_EQ(actual, testutil::ReadAll(expectedFile)) << expectedFile;
}

// The transcript without threads working ahead and with two, which must give the same answers;
// how many the threads answered (none in groups of two articles or fewer).
std::uint64_t CompareBothWays(const fs::path& spool, const fs::path& scores,
                              const fs::path& expectedFile) {
    std::uint64_t answeredAhead = 0;
    const std::string single = Transcript(spool, scores, 0, answeredAhead);
    EXPECT_EQ(answeredAhead, 0u);
    Compare(single, expectedFile);
    const std::string pooled = Transcript(spool, scores, 2, answeredAhead);
    EXPECT_EQ(pooled, single) << expectedFile;
    return answeredAhead;
}

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, ServerAnswersAsExpected) {
    fs::path dir = fs::path(BRIMLET_GOLDEN_DIR) / GetParam();
    CompareBothWays(dir / "spool", dir / "scores", dir / "expected.txt");
}

std::vector<std::string> Cases() {
    std::vector<std::string> cases;
    for (const auto& entry : fs::directory_iterator(BRIMLET_GOLDEN_DIR))
        if (entry.is_directory()) cases.push_back(entry.path().filename().string());
    std::sort(cases.begin(), cases.end());
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param; });

TEST(Sample, ServerAnswersAsExpected) {
    fs::path sample(BRIMLET_SAMPLE_DIR);
    EXPECT_GT(CompareBothWays(sample / "spool", sample / "brimlet.score",
                              fs::path(BRIMLET_GOLDEN_DIR).parent_path() / "sample.expected.txt"),
              0u);
}

}  // namespace
}  // namespace brimlet
