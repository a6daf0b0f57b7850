// One test run timed inside the process: over brimlet.nntp or brimlet.app, walking only the
// existing articles (NewsArtNoAtMost) or, as a server with only the ten methods makes it, every
// number from the highest down. The time runs from opening the group (the connection included)
// to closing it. For bench/run_nntp_scale.sh.
//
//   testrun_walk (--nntp HOST:PORT | --spool DIR) SCORE GROUP DAYS existing|every [RUNS]
//
// Prints "rows N median_ms M runs_ms A,B,...".

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/core/testrun.h"
#include "brimlet/brimletserver.h"
#include "brimlet/nntpserver.h"
#include "news/articledate.h"
#include "server/newsserver.h"
#include "tests/batch/inn2/onlytheten.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 7) {
        std::cerr << "usage: testrun_walk (--nntp HOST:PORT | --spool DIR) SCORE GROUP DAYS "
                     "existing|every [RUNS]\n";
        return 2;
    }
    const std::string kind = argv[1];
    const std::string where = argv[2];
    const std::string score = argv[3];
    const bool every = std::string(argv[6]) == "every";
    const int runs = argc > 7 ? std::atoi(argv[7]) : 3;
    appcore::TestRunOptions options;
    options.group = argv[4];
    options.testDays = std::atoi(argv[5]);
    std::vector<double> times;
    std::size_t rows = 0;
    for (int i = 0; i < runs; ++i) {
        std::unique_ptr<server::AutomationObject> object;
        if (kind == "--nntp") {
            brimlet::NntpConfig config;
            config.address = where;
            config.netrcFile = "/dev/null/keine";  // no login
            // The test server's plain port offers STARTTLS and refuses it, which costs tens of
            // milliseconds that a run against a server with TLS spends on its handshake.
            config.tls = brimlet::TlsMode::Off;
            config.scoring.scoreFile = score;
            object = std::make_unique<brimlet::NntpServer>(config);
        } else {
            object = std::make_unique<brimlet::BrimletServer>(brimlet::Config{where, score});
        }
        if (every) object = std::make_unique<testutil::OnlyTheTen>(std::move(object));
        server::NewsServer server(std::move(object));
        options.localNow = news::LocalNow();
        options.timeZoneBias = news::TimeZoneBias();
        appcore::TestRunObserver observer;
        std::vector<appcore::ResultRow> result;
        const auto start = std::chrono::steady_clock::now();
        RunTest(server, options, observer, result);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        rows = result.size();
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    std::cout << "rows " << rows << " median_ms " << sorted[sorted.size() / 2] << " runs_ms ";
    for (std::size_t i = 0; i < times.size(); ++i) std::cout << (i ? "," : "") << times[i];
    std::cout << "\n";
    return 0;
}
