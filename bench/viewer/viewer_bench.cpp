// Rendering of large articles in the article window's formatted view, colouring included.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/viewer/harness.h"
#include "viewer/core/formatarticle.h"

namespace {

// A Quoted-Printable ISO-8859-1 article of about the given size, in lines of 72 characters.
std::string MakeArticle(std::size_t bytes) {
    std::string article =
        "From: Bench <bench@example.invalid>\r\n"
        "Subject: =?ISO-8859-1?Q?Gro=DFer_Artikel?=\r\n"
        "Content-Type: text/plain; charset=iso-8859-1\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    // 72 characters plus CR LF, of which five escapes decode to one character each, leaving 62 to
    // show. Whole lines are appended, so the article may exceed the requested size by up to 73
    // bytes.
    const std::string line =
        "Gr=FC=DFe aus dem Benchmark, eine Zeile mit Umlauten: =E4=F6=FC und mehr\r\n";
    while (article.size() < bytes) article += line;
    return article;
}

// Group and number must match the place where RenderFormatted stores the article: BenchRow(1)
// names de.bench:1.
appcore::ResultRow BenchRow(std::int32_t number) {
    appcore::ResultRow row;
    row.rowData = "1de.bench:" + std::to_string(number) +
                  "\r\n\r\n12: +50 Subject: \"Artikel\"\r\nScore: 50\r\n\r\n";
    return row;
}

void RenderFormatted(benchmark::State& state, std::size_t bytes, std::int32_t maxLength) {
    FakeNews::Instance().Reset();
    FakeNews::Instance().groups["de.bench"][1] = MakeArticle(bytes);
    ViewerHarness harness(
        "[Farben]\r\nInfoFarbe=255\r\nInfoFett=1\r\nScoreFarbe=65280\r\n"
        "HeaderFarbe=16711680\r\nBodyFarbe=8421376\r\nBodyFett=1\r\n");
    // Both callers pass a limit above their article size, 2000000 for 1048576 bytes and 10000000
    // for 9437184.
    Haupt->MaxArticleLength = maxLength;
    THeaderinfo& view = *harness.headerinfo;
    view.ShowRaw = false;
    const appcore::ResultRow row = BenchRow(1);
    // The view gets only the address, so row has to be a local that lives through the whole loop.
    view.CurrentItem = &row;
    // Shown before timing starts, since Qt does not paint a hidden widget and processEvents would
    // then miss that cost.
    view.show();
    for (auto _ : state) {
        view.RenderArticle();
        // Layout and painting of the new text belong to what the user waits for.
        QCoreApplication::processEvents();
    }
    view.hide();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_RenderFormatted1MB(benchmark::State& state) {
    RenderFormatted(state, 1u << 20, 2000000);
}
BENCHMARK(BM_RenderFormatted1MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_RenderFormatted9MB(benchmark::State& state) {
    RenderFormatted(state, 9u << 20, 10000000);
}
// A fixed count of three keeps the run short, in place of the library's own search for enough
// iterations.
BENCHMARK(BM_RenderFormatted9MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same text as in BM_RenderFormatted1MB, but without window, layout or painting.
void BM_FormatArticle1MB(benchmark::State& state) {
    const std::string article = MakeArticle(1u << 20);
    for (auto _ : state) benchmark::DoNotOptimize(FormatArticle(article));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * article.size()));
}
BENCHMARK(BM_FormatArticle1MB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, whose constructor loads the platform plugin. Offscreen lets
    // the benchmark run without a display; a value already set by the user wins.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Takes Qt's own options out of argv before the benchmark library reads the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
