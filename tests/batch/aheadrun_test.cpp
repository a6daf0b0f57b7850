// The test run over the embedded server with threads working ahead and without: the same rows
// and notes whether the run goes to the end, is stopped by "A&bbruch" or by the row cap, and
// the server serves a full run again after a stopped one.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/testrun.h"
#include "brimlet/brimletserver.h"
#include "server/newsserver.h"
#include "tests/support/tempdir.h"

namespace {

using appcore::ResultRow;
using appcore::TestRunObserver;

// Stops the run once the given number of articles was scored.
class StoppingObserver : public TestRunObserver {
  public:
    explicit StoppingObserver(std::size_t stopAfter) : m_stopAfter(stopAfter) {}
    void Scored(std::int32_t, const std::string&, const tHeader&) override {
        if (++m_scored == m_stopAfter) RequestStop();
    }

  private:
    std::size_t m_stopAfter;
    std::size_t m_scored = 0;
};

// The rows as text, with the notes' row cap.
std::string Listed(const std::vector<ResultRow>& rows, const TestRunObserver& observer) {
    std::string text;
    for (const ResultRow& row : rows) {
        for (const std::string& cell : row.cells) text += cell + "|";
        text += row.rowData.value_or("-") + "\n";
    }
    if (observer.Notes().rowCapBefore)
        text += "Grenze vor " + std::to_string(*observer.Notes().rowCapBefore) + "\n";
    return text;
}

class AheadRun : public testing::Test {
  protected:
    void Fill(int articles) {
        const std::filesystem::path folder = m_dir.path() / "spool/de/test";
        std::filesystem::create_directories(folder);
        for (int n = 1; n <= articles; ++n) {
            std::string text = "Subject: Artikel " + std::to_string(n) + "\nFrom: a" +
                               std::to_string(n % 7) +
                               "@example.org\nXref: neu de.a:" + std::to_string(n) + "\n";
            if (n % 5 == 0) text += "X-Old-Xref: alt de.b:" + std::to_string(n) + "\n";
            text += "\nText\n";
            std::ofstream(folder / std::to_string(n), std::ios::binary) << text;
        }
        m_dir.Write("brimlet.score", "+1 Xref: \"alt\"\n+2 From: \"a3@\"\n-5 Subject: /[0-9]7$/\n");
    }

    // Runs the group on a server with the given threads working ahead; with stopAfter > 0 the
    // run is stopped after that many articles, then run again to its end.
    std::string Run(std::size_t threads, std::size_t stopAfter, std::uint64_t& answeredAhead) {
        auto object = std::make_unique<brimlet::BrimletServer>(
            brimlet::Config{(m_dir.path() / "spool").string(),
                            (m_dir.path() / "brimlet.score").string()},
            score::ScoreEngine::Clock{}, threads);
        const brimlet::BrimletServer& brimlet = *object;
        server::NewsServer news(std::move(object));
        appcore::TestRunOptions options;
        options.group = "de.test";
        std::string listed;
        std::vector<ResultRow> rows;
        if (stopAfter > 0) {
            StoppingObserver stopping(stopAfter);
            RunTest(news, options, stopping, rows);
            listed += Listed(rows, stopping) + "--\n";
        }
        TestRunObserver observer;
        RunTest(news, options, observer, rows);
        answeredAhead = brimlet.AnsweredAhead();
        return listed + Listed(rows, observer);
    }

    testutil::TempDir m_dir;
};

TEST_F(AheadRun, StoppedAndFullRunsListTheSameRows) {
    Fill(300);
    for (const std::size_t stopAfter : {0, 1, 2, 37, 299}) {
        std::uint64_t answeredAhead = 0;
        const std::string single = Run(0, stopAfter, answeredAhead);
        EXPECT_EQ(answeredAhead, 0u);
        EXPECT_EQ(Run(2, stopAfter, answeredAhead), single) << stopAfter;
        EXPECT_GT(answeredAhead, 250u) << stopAfter;
    }
}

TEST_F(AheadRun, TheRowCapEndsTheRunAtTheSameArticle) {
    Fill(static_cast<int>(appcore::kMaxRows) + 25);
    std::uint64_t answeredAhead = 0;
    const std::string single = Run(0, 0, answeredAhead);
    EXPECT_NE(single.find("Grenze vor 25\n"), std::string::npos);
    EXPECT_EQ(Run(2, 0, answeredAhead), single);
    EXPECT_GT(answeredAhead, appcore::kMaxRows - 100);
}

}  // namespace
