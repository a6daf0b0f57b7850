// Throughput of DecodeText over large bodies and of DecodeHeader over header lines.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "bench/decode/inputs.h"
#include "decode/base64.h"
#include "decode/uDecode.h"

namespace {

using namespace bench;

void BM_DecodeTextBase64Utf8(benchmark::State& state) {
    const std::string body = Base64Body(Utf8Prose(kBodySize / 4 * 3));
    for (auto _ : state) benchmark::DoNotOptimize(DecodeText(body, "utf-8", 'B', false));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeTextBase64Utf8)->Unit(benchmark::kMillisecond);

// The Base64 decoder alone on a 10 MB body in lines of 76 with CR LF, at each code path
// (Arg: 0 portable, 1 SSE2, 2 SSSE3, 3 AVX2; a path the CPU lacks is skipped).
void BM_Base64Level(benchmark::State& state) {
    using decode::base64::Level;
    const auto level = static_cast<Level>(state.range(0));
    if (level > decode::base64::BestLevel()) {
        state.SkipWithError("not available on this CPU");
        return;
    }
    const Level previous = decode::base64::UseLevel(level);
    const std::string body = Base64Body(Utf8Prose(kBodySize / 4 * 3));
    std::string out(body.size(), '\0');
    for (auto _ : state) {
        decode::base64::Decoder decoder;
        const std::size_t size = decoder.Decode(body, out.data());
        benchmark::DoNotOptimize(decoder.Finish(out.data() + size));
        benchmark::ClobberMemory();
    }
    decode::base64::UseLevel(previous);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_Base64Level)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_DecodeTextQuotedPrintableLatin1(benchmark::State& state) {
    const std::string body = QuotedPrintableBody(kBodySize);
    for (auto _ : state) {
        benchmark::DoNotOptimize(DecodeText(body, "iso-8859-1", 'Q', false));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeTextQuotedPrintableLatin1)->Unit(benchmark::kMillisecond);

void BM_DecodeHeaderTypicalLines(benchmark::State& state) {
    const std::vector<std::string> lines = TypicalHeaderLines(100000);
    for (auto _ : state) {
        for (const std::string& line : lines) benchmark::DoNotOptimize(DecodeHeader(line));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(BM_DecodeHeaderTypicalLines)->Unit(benchmark::kMillisecond);

// Header lines of N encoded words (Arg 1) in several shapes (Arg 0); the time per byte should
// not grow with N.
std::string ShapedLine(int shape, int words) {
    std::string line = "Subject: ";
    for (int i = 0; i < words; ++i) {
        switch (shape) {
            case 0:  // words of one opening, merged into one in the first pass
                line += "=?UTF-8?Q?W=C3=B6rter?= ";
                break;
            case 1:  // words separated by plain text: one pass per word
                line += i % 2 == 0 ? "=?UTF-8?B?w6Rh?= xy " : "=?ISO-8859-1?Q?=E4?= xy ";
                break;
            case 2:  // adjacent words of alternating openings
                line += i % 2 == 0 ? "=?UTF-8?Q?=C3=A4b?= " : "=?ISO-8859-1?Q?=E4?= ";
                break;
            case 3:  // each decoded word ends in "?= ", a new junction with the next word
                line += i % 2 == 0 ? "=?ISO-8859-1?Q?a=3F=3D_?=" : "=?ISO-8859-2?Q?b=3F=3D_?=";
                break;
            default:  // pairs of one opening between other words: one merge per pass
                line += i % 2 == 0 ? "=?UTF-8?Q?a?= =?UTF-8?Q?b?= " : "=?ISO-8859-1?Q?c?= ";
                break;
        }
    }
    return line;
}

void BM_DecodeHeaderShapes(benchmark::State& state) {
    const std::string line =
        ShapedLine(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(DecodeHeader(line));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
    state.SetLabel(std::to_string(line.size()) + " bytes");
}
BENCHMARK(BM_DecodeHeaderShapes)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {5000, 40000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
