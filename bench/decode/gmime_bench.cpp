// DecodeHeader, DecodeText and ParseArticleDate side by side with GMime 3 on the same inputs,
// so that the ratios of one run can be read off: every pair is named X/brimlet and X/gmime.
// bench/decode/compare_gmime.sh prints the ratios of the medians.

#include <benchmark/benchmark.h>
#include <gmime/gmime.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/decode/inputs.h"
#include "decode/base64.h"
#include "decode/codepage.h"
#include "decode/uDecode.h"
#include "news/articledate.h"

namespace {

using namespace bench;

// Called after the timing loop, when iterations() holds the finished count. The size is that of
// the encoded input, so both sides of a pair are rated on the same number of bytes, whatever their
// output length.
void Bytes(benchmark::State& state, std::size_t size) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// GMime writes into a buffer of the caller; like DecodeText's result it is new for every call.
template <typename Step>
std::size_t GMimeDecode(const std::string& in, Step step) {
    // Neither Base64 nor Quoted-Printable decodes to more bytes than it was given, so the input
    // size plus a small reserve holds the whole output.
    std::unique_ptr<unsigned char[]> out(new unsigned char[in.size() + 4]);
    // GMime's step functions keep an unfinished group in state and save between calls. Both must
    // start at zero for a new body; here the whole body goes through in one call, so nothing is
    // carried over.
    int state = 0;
    guint32 save = 0;
    const std::size_t size = step(reinterpret_cast<const unsigned char*>(in.data()), in.size(),
                                  out.get(), &state, &save);
    benchmark::DoNotOptimize(out.get());
    return size;
}

// Shared body of the four long-line benchmarks. The line is built before the loop and stays
// untimed; the flag is tested in each iteration, which costs nothing noticeable beside decoding
// thousands of words.
void HeaderLine(benchmark::State& state, std::size_t words, bool gmime) {
    const std::string line = WordsLine(words);
    for (auto _ : state) {
        if (gmime) {
            // A null first argument selects GMime's default parser options. The returned string
            // belongs to the caller, so g_free is part of the timed work, just as the temporary
            // from DecodeHeader is destroyed inside the loop.
            char* decoded = g_mime_utils_header_decode_text(nullptr, line.c_str());
            benchmark::DoNotOptimize(decoded);
            g_free(decoded);
        } else {
            benchmark::DoNotOptimize(DecodeHeader(line));
        }
    }
    Bytes(state, line.size());
    state.SetLabel(std::to_string(line.size()) + " bytes");
}

void BM_Header5000Words_brimlet(benchmark::State& state) {
    HeaderLine(state, 5000, false);
}
void BM_Header5000Words_gmime(benchmark::State& state) {
    HeaderLine(state, 5000, true);
}
// Eight times the words of the 5000 case: a decoder with linear cost takes about eight times as
// long, and one that rescans the line for each word takes far more.
void BM_Header40000Words_brimlet(benchmark::State& state) {
    HeaderLine(state, 40000, false);
}
void BM_Header40000Words_gmime(benchmark::State& state) {
    HeaderLine(state, 40000, true);
}
BENCHMARK(BM_Header5000Words_brimlet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Header5000Words_gmime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Header40000Words_brimlet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Header40000Words_gmime)->Unit(benchmark::kMillisecond);

// Sets no byte or item count, so only the time for a pass over all 10000 lines is reported. The
// GMime twin must keep the same count for the ratio to hold.
void BM_TypicalHeaders_brimlet(benchmark::State& state) {
    const std::vector<std::string> lines = TypicalHeaderLines(10000);
    for (auto _ : state) {
        for (const std::string& line : lines) benchmark::DoNotOptimize(DecodeHeader(line));
    }
}
void BM_TypicalHeaders_gmime(benchmark::State& state) {
    const std::vector<std::string> lines = TypicalHeaderLines(10000);
    for (auto _ : state) {
        for (const std::string& line : lines) {
            char* decoded = g_mime_utils_header_decode_text(nullptr, line.c_str());
            benchmark::DoNotOptimize(decoded);
            g_free(decoded);
        }
    }
}
BENCHMARK(BM_TypicalHeaders_brimlet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypicalHeaders_gmime)->Unit(benchmark::kMillisecond);

// Quoted-Printable alone: no charset, so DecodeText has no conversion step.
void BM_QuotedPrintable10MB_brimlet(benchmark::State& state) {
    const std::string body = QuotedPrintableBody(kBodySize);
    for (auto _ : state) benchmark::DoNotOptimize(DecodeText(body, "", 'Q', false));
    Bytes(state, body.size());
}
void BM_QuotedPrintable10MB_gmime(benchmark::State& state) {
    const std::string body = QuotedPrintableBody(kBodySize);
    for (auto _ : state) GMimeDecode(body, g_mime_encoding_quoted_decode_step);
    Bytes(state, body.size());
}
BENCHMARK(BM_QuotedPrintable10MB_brimlet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuotedPrintable10MB_gmime)->Unit(benchmark::kMillisecond);

// DecodeText has no parameter for the code path, so the level is switched around the run through
// UseLevel. The prose is 7864320 bytes, which become about 10.49 million Base64 characters and
// some 276000 bytes of line breaks; the reported rate includes those breaks.
void DecodeBase64Body(benchmark::State& state, decode::base64::Level level) {
    const decode::base64::Level previous = decode::base64::UseLevel(level);
    const std::string body = Base64Body(Utf8Prose(kBodySize / 4 * 3));
    for (auto _ : state) benchmark::DoNotOptimize(DecodeText(body, "", 'B', false));
    Bytes(state, body.size());
    // Puts back the level found on entry; otherwise the portable run would leave its slow path
    // switched on for benchmarks that run after it.
    decode::base64::UseLevel(previous);
}
void BM_Base64Body10MB_brimlet(benchmark::State& state) {
    DecodeBase64Body(state, decode::base64::BestLevel());
}
// The same on the portable path, for the ratio of the vector path to it.
void BM_Base64Body10MB_portable(benchmark::State& state) {
    DecodeBase64Body(state, decode::base64::Level::Scalar);
}
void BM_Base64Body10MB_gmime(benchmark::State& state) {
    const std::string body = Base64Body(Utf8Prose(kBodySize / 4 * 3));
    for (auto _ : state) GMimeDecode(body, g_mime_encoding_base64_decode_step);
    Bytes(state, body.size());
}
BENCHMARK(BM_Base64Body10MB_brimlet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Body10MB_gmime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Body10MB_portable)->Unit(benchmark::kMillisecond);

// A Base64 body declared UTF-8 into local text: DecodeText against GMime's decoder followed
// by iconv from UTF-8 into the local code page, as a reader that shows such a part does.
void BM_Base64Utf8Body10MB_brimlet(benchmark::State& state) {
    const std::string body = Base64Body(Utf8Prose(kBodySize / 4 * 3));
    for (auto _ : state) benchmark::DoNotOptimize(DecodeText(body, "UTF-8", 'B', false));
    Bytes(state, body.size());
}
void BM_Base64Utf8Body10MB_gmime(benchmark::State& state) {
    const std::string body = Base64Body(Utf8Prose(kBodySize / 4 * 3));
    // The iconv target follows the local code page setting: UTF-8 in UTF-8 mode, otherwise
    // WINDOWS-1252.
    const char* local = codepage::Utf8Mode() ? "UTF-8" : "WINDOWS-1252";
    // Opened once outside the loop, so the charset lookup is not timed. Neither charset has shift
    // states, so the converter can be reused without a reset.
    const iconv_t converter = g_mime_iconv_open(local, "UTF-8");
    for (auto _ : state) {
        std::unique_ptr<char[]> decoded(new char[body.size() + 4]);
        int step = 0;
        guint32 save = 0;
        // First the number of decoded bytes, then iconv's count of input bytes still to convert.
        // The text buffer below must be sized before g_mime_iconv counts it down.
        std::size_t left = g_mime_encoding_base64_decode_step(
            reinterpret_cast<const unsigned char*>(body.data()), body.size(),
            reinterpret_cast<unsigned char*>(decoded.get()), &step, &save);
        // The converted text is never longer than its UTF-8 source: the euro sign shrinks from
        // three bytes to one in WINDOWS-1252, and UTF-8 to UTF-8 keeps its length.
        std::unique_ptr<char[]> text(new char[left + 4]);
        // iconv advances both pointers, so it gets copies while the unique_ptrs keep the start
        // addresses they must free.
        char* from = decoded.get();
        char* to = text.get();
        std::size_t room = left + 4;
        g_mime_iconv(converter, &from, &left, &to, &room);
        benchmark::DoNotOptimize(text.get());
    }
    g_mime_iconv_close(converter);
    Bytes(state, body.size());
}
BENCHMARK(BM_Base64Utf8Body10MB_brimlet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Utf8Body10MB_gmime)->Unit(benchmark::kMillisecond);

void BM_Dates_brimlet(benchmark::State& state) {
    // Read once before the loop, so the clock is not part of the measurement and each date is
    // parsed against the same moment.
    const double now = news::LocalNow();
    for (auto _ : state) {
        // One iteration parses the whole list, so the reported time is for eight dates and not for
        // one.
        for (const std::string& date : Dates()) {
            benchmark::DoNotOptimize(ParseArticleDate(date, now));
        }
    }
}
void BM_Dates_gmime(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string& date : Dates()) {
            GDateTime* parsed = g_mime_utils_header_decode_date(date.c_str());
            benchmark::DoNotOptimize(parsed);
            // GMime returns null for a value it cannot parse, and the list holds such a one on
            // purpose; g_date_time_unref must not be given null.
            if (parsed) g_date_time_unref(parsed);
        }
    }
}
BENCHMARK(BM_Dates_brimlet);
BENCHMARK(BM_Dates_gmime);

}  // namespace

// The code page is set before any benchmark runs, because the decoding and the choice of the iconv
// target depend on it. An unknown name in CODEPAGE falls back to Windows-1252; without the
// variable the default stays. GMime must be initialised before its first call and shut down after
// the last.
int main(int argc, char** argv) {
    // CODEPAGE=UTF-8 measures the UTF-8 setting of the local code page.
    if (const char* name = std::getenv("CODEPAGE"))
        codepage::SetLocalCodePage(
            codepage::CodePageNamed(name).value_or(codepage::CodePage::Windows1252));
    g_mime_init();
    // Removes the flags it knows from argv, so what is left for the next check is a mistyped or
    // foreign argument and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_mime_shutdown();
    return 0;
}
