/*
 * Builds a news server over the bundled sample spool with a chosen score file and a fixed clock,
 * and compares its scores with a table. SampleServer makes the server; ExpectSampleScores opens
 * each group in turn and demands a table row for each article that has text.
 */
#include "tests/brimlet/samplescores.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "brimlet/brimletserver.h"
#include "tests/support/tempdir.h"

namespace brimlet {

// TZ is changed for the whole process before the server exists; tzset makes the C library take it
// up.
server::NewsServer SampleServer(const std::string& folder, const std::string& format) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const std::filesystem::path dir =
        std::filesystem::path(BRIMLET_GOLDEN_DIR).parent_path() / folder;
    return server::NewsServer(std::make_unique<BrimletServer>(
        Config{(std::filesystem::path(BRIMLET_SAMPLE_DIR) / "spool").string(),
               (dir / "scores").string(), format},
        [] { return testutil::At(2026, 12, 15, 12); }));
}

void ExpectSampleScores(server::NewsServer& news, std::span<const SampleScore> expected) {
    ASSERT_EQ(news.NewsGrpCount(), 3);
    std::size_t checked = 0;
    for (std::string group : {"de.alt.test", "de.comp.os.unix.linux", "de.rec.fahrrad"}) {
        std::int32_t handle = news.NewsGrpOpen(group);
        for (std::int32_t n = news.NewsArtNoMin(handle); n <= news.NewsArtNoMax(handle); ++n) {
            std::int32_t number = n;
            std::string article = news.NewsArtText(handle, number);
            // A number without an article gives an empty text and is not counted.
            if (article.empty()) continue;
            std::string matches;
            std::int32_t score = news.NewsScoreTest(group, article, matches);
            bool found = false;
            for (const SampleScore& e : expected) {
                if (e.group != group || e.number != n) continue;
                found = true;
                EXPECT_EQ(score, e.score) << group << " " << n << "\n" << matches;
            }
            EXPECT_TRUE(found) << group << " " << n;
            ++checked;
        }
        news.NewsGrpClose(handle);
    }
    // Equal counts show that no row is left over for an article the spool lacks.
    EXPECT_EQ(checked, expected.size());
}

}  // namespace brimlet
