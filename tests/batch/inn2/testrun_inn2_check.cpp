// The test run against the INN2 that inn2_scale_test.sh filled and "scripts/inn2-server run"
// started (INN2_* and INN2_SCALE_* variables): a run of 7 days over a group of ten years gives,
// walking only the existing articles and fetching only those of the period, the rows of a walk
// over every number, byte for byte, over NNTP and over INN's own spool folder.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <stdexcept>

#include "app/core/testrun.h"
#include "brimlet/brimletserver.h"
#include "brimlet/nntpserver.h"
#include "news/articledate.h"
#include "server/newsserver.h"
#include "tests/batch/inn2/onlytheten.h"
#include "tests/support/tempdir.h"

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        throw std::runtime_error(std::string(name) + " is not set: run by inn2_scale_test.sh");
    return value;
}

using Rows = std::vector<appcore::ResultRow>;

Rows RunOver(std::unique_ptr<server::AutomationObject> object,
             const appcore::TestRunOptions& options) {
    server::NewsServer server(std::move(object));
    appcore::TestRunObserver observer;
    Rows rows;
    RunTest(server, options, observer, rows);
    EXPECT_TRUE(observer.Notes().articles.empty());
    EXPECT_TRUE(observer.Notes().server.empty());
    return rows;
}

void ExpectSameRows(const Rows& expected, const Rows& rows, const char* what) {
    ASSERT_EQ(rows.size(), expected.size()) << what;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].cells, expected[i].cells) << what << " row " << i;
        EXPECT_EQ(rows[i].rowData, expected[i].rowData) << what << " row " << i;
    }
}

TEST(TestRunInn2, SevenDaysGiveTheRowsOfAWalkOverEveryNumber) {
    testutil::TempDir dir;
    brimlet::NntpConfig config;
    config.address = "127.0.0.1:" + Env("INN2_PORT");
    config.timeout = std::chrono::seconds(20);
    config.netrcFile = (dir.path() / "no.netrc").string();
    config.scoring.scoreFile = Env("INN2_SCALE_SCORE");
    const brimlet::Config spool{Env("INN2_SPOOL"), config.scoring.scoreFile};
    appcore::TestRunOptions options;
    options.group = Env("INN2_SCALE_GROUP");
    options.testDays = 7;
    options.localNow = news::LocalNow();
    options.timeZoneBias = news::TimeZoneBias();

    const Rows everyNumber = RunOver(
        std::make_unique<testutil::OnlyTheTen>(std::make_unique<brimlet::NntpServer>(config)),
        options);
    EXPECT_GE(everyNumber.size(), 39u);
    ExpectSameRows(everyNumber, RunOver(std::make_unique<brimlet::NntpServer>(config), options),
                   "NNTP");
    ExpectSameRows(everyNumber, RunOver(std::make_unique<brimlet::BrimletServer>(spool), options),
                   "spool");
    ExpectSameRows(everyNumber,
                   RunOver(std::make_unique<testutil::OnlyTheTen>(
                               std::make_unique<brimlet::BrimletServer>(spool)),
                           options),
                   "spool, every number");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
