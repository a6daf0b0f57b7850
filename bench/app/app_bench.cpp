// The main window over a generated spool of 32,000 articles in one group with a 50-rule score
// file, on the offscreen platform: a whole test run from Start to the sorted list, filling the
// view with the rows, re-sorting by a column click, the re-test after a save of the score file,
// the test-run loop with and without the score-line figures, and the peak memory at the end.
//
// app_bench [benchmark options]
//   SPOOL_ARTICLES  article count (default 32000)
//   SPOOL_DIR       keep the generated spool there and reuse it on the next start

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "app/application.h"
#include "app/core/testrun.h"
#include "app/messagebox.h"
#include "app/resultmodel.h"
#include "app/resultview.h"
#include "app/rulefigures.h"
#include "app/uHaupt.h"
#include "app/windowanalysis.h"
#include "bench/brimlet/spoolgen.h"
#include "program/cmdline.h"

namespace {

THaupt* g_window = nullptr;
std::size_t g_articles = 32000;
std::string g_scoreFile;

// A line of /proc/self/status, e.g. "VmHWM", in kB.
long StatusKb(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
    return -1;
}

void Repaint() {
    g_window->Nachrichten->viewport()->repaint();
    QCoreApplication::processEvents();
}

void BM_TestRunThroughWindow(benchmark::State& state) {
    for (auto _ : state) {
        g_window->bStartClick();
        Repaint();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * g_articles));
    state.counters["rows"] = static_cast<double>(g_window->Nachrichten->model()->rowCount());
}

void BM_FillView(benchmark::State& state) {
    auto* model = static_cast<app::ResultModel*>(g_window->Nachrichten->model());
    const std::vector<appcore::ResultRow> rows = model->Rows();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<appcore::ResultRow> copy = rows;
        model->SetRows({});
        Repaint();
        state.ResumeTiming();
        model->SetRows(std::move(copy));
        g_window->Nachrichten->setCurrentIndex(model->index(0, 0));
        Repaint();
    }
    state.counters["rows"] = static_cast<double>(model->rowCount());
}

void BM_ColumnClick(benchmark::State& state) {
    const int column = static_cast<int>(state.range(0));
    for (auto _ : state) {
        g_window->NachrichtenColumnClick(column);
        Repaint();
    }
    state.counters["rows"] = static_cast<double>(g_window->Nachrichten->model()->rowCount());
}

// The test-run loop as the window runs it, without the window: alone, and with the figures of
// the score lines collected (keep: also the articles kept for the re-test).
class FiguresObserver : public appcore::TestRunObserver {
  public:
    explicit FiguresObserver(app::RunFigures* figures) : m_figures(figures) {}
    void Scored(std::int32_t number, const std::string& article, const tHeader& header) override {
        if (m_figures) m_figures->Add(number, article, header);
    }

  private:
    app::RunFigures* m_figures;
};

void BM_RunLoop(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));  // 0 plain, 1 figures, 2 figures kept
    appcore::TestRunOptions options;
    options.group = g_window->CurrentGroup;
    for (auto _ : state) {
        app::RunFigures figures;
        if (mode > 0)
            figures.Begin(options.group, g_window->Server->NewsScoreListFor(options.group),
                          mode == 2);
        FiguresObserver observer(mode > 0 ? &figures : nullptr);
        std::vector<appcore::ResultRow> rows;
        ::RunTest(*g_window->Server, options, observer, rows);
        if (mode > 0) figures.End(true);
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * g_articles));
}

// A save of the score file (a rule's points changed, so that the articles it hits change) and
// the re-test of the kept articles that follows, up to the list shown again.
void BM_RetestAfterSave(benchmark::State& state) {
    const std::string original = [] {
        std::ifstream in(g_scoreFile, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    bool changed = false;
    for (auto _ : state) {
        state.PauseTiming();
        changed = !changed;
        std::ofstream(g_scoreFile, std::ios::binary)
            << (changed ? original + "+1 Subject: \"e\"\n" : original);
        state.ResumeTiming();
        g_window->Analysis->Retest();
        Repaint();
    }
    std::ofstream(g_scoreFile, std::ios::binary) << original;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * g_articles));
}

// Articles per second of wall-clock time: reading the spool files is part of the job.
BENCHMARK(BM_TestRunThroughWindow)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FillView)->Unit(benchmark::kMillisecond);
// Subject (decoded, reply prefixes), Date (parsed), Bytes (numeric), Score (zero rule).
BENCHMARK(BM_ColumnClick)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(2)->Arg(5)->Arg(9);
BENCHMARK(BM_RunLoop)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1)->Arg(2)->UseRealTime();
BENCHMARK(BM_RetestAfterSave)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    if (const char* n = std::getenv("SPOOL_ARTICLES")) g_articles = std::strtoull(n, nullptr, 10);
    app::Application app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir temporary;
    const char* kept = std::getenv("SPOOL_DIR");
    const std::string root = kept ? std::string(kept) : temporary.path().toStdString();
    const std::string marker = root + "/spool-" + std::to_string(g_articles) + ".done";
    if (!std::filesystem::exists(marker)) {
        std::filesystem::remove_all(root + "/spool");
        brimlet::bench::SpoolOptions spool;
        spool.articles = g_articles;
        spool.groups = 1;
        brimlet::bench::SpoolSummary summary =
            brimlet::bench::GenerateSpool(root + "/spool", spool);
        std::ofstream(root + "/bench.score", std::ios::binary)
            << brimlet::bench::GenerateScoreFile(50, spool.seed);
        std::ofstream(marker) << summary.articles << " articles, " << summary.bytes / 1024
                              << " KiB\n";
    }
    std::cout << std::ifstream(marker).rdbuf()
              << "peak memory before the window: " << StatusKb("VmHWM") << " kB\n";

    program::NewsServerPaths paths{root + "/spool", root + "/bench.score"};
    program::RegisterNewsServer(paths);
    app::MessageBox::SetTestHook([](const std::string& caption, const std::string& text) {
        std::cerr << caption << ": " << text << "\n";
        std::exit(1);
    });
    g_scoreFile = root + "/bench.score";
    appcore::StartOptions options{root + "/bench.INI"};
    options.ScoreFile = g_scoreFile;
    options.ScoreFiles = [] { return std::vector<std::filesystem::path>{g_scoreFile}; };
    auto window = std::make_unique<THaupt>(options);
    g_window = window.get();
    window->show();
    QCoreApplication::processEvents();
    // One run first, so that every benchmark finds the rows, and the peak of a program that
    // has listed them once.
    window->bStartClick();
    std::cout << "peak memory after the first run (VmHWM): " << StatusKb("VmHWM")
              << " kB, rows: " << window->Nachrichten->model()->rowCount() << "\n";

    benchmark::RunSpecifiedBenchmarks();
    std::cout << "peak memory at the end, after re-runs (VmHWM): " << StatusKb("VmHWM")
              << " kB, now (VmRSS): " << StatusKb("VmRSS")
              << " kB, rows held: " << window->Nachrichten->model()->rowCount() << "\n";
    benchmark::Shutdown();
    return 0;
}
