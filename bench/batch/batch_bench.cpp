// Writing a full result list (32,000 rows, the row cap) as TSV, CSV and JSON; the main job
// end to end is bench/run_main_job.sh.
#include <benchmark/benchmark.h>

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "app/core/testrun.h"
#include "batch/batchoutput.h"

namespace {

// Builds the text with appends (GCC 12 warns wrongly about "literal" + std::string).
std::string Join(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts) text.append(part);
    return text;
}

// One header object is refilled for each row, and the row number drives the fields that vary, so
// the list is the same in each run without a random generator. Quotes, commas, line breaks and
// Latin-1 bytes in the fields give the writers something to escape.
std::vector<appcore::ResultRow> FullList() {
    std::vector<appcore::ResultRow> rows;
    rows.reserve(appcore::kMaxRows);
    tHeader header;
    for (std::size_t i = 0; i < appcore::kMaxRows; ++i) {
        // The literal is split after \xDF because a hex escape takes in all hex digits that
        // follow, and the "e" of the next word would become part of it.
        header.Subject.assign(
            "Re: Gr\xFC\xDF"
            "e aus K\xF6ln, \"Frage\" ");
        header.Subject.append(std::to_string(i % 977));
        // The std::to_string temporaries live until the end of the full expression, so the views
        // that Join reads stay valid during the call.
        header.From = Join({"Thomas Wagner <user", std::to_string(i % 500), "@example.at>"});
        header.Date = "Mon, 8 Jun 2026 16:17:54 +0200";
        header.MessageId = Join({"<", std::to_string(i), ".990183@example.org>"});
        header.References = "<7779.881759@example.net> <7780.881759@example.net>";
        header.Bytes = static_cast<std::int32_t>(2000 + i % 2000);
        header.Lines = static_cast<std::int32_t>(30 + i % 40);
        header.XRef = Join({"news.example.org de.comp.misc:", std::to_string(i)});
        header.XPost = 1;
        // Runs through -100, -50, 0 and so on up to 200, then starts again: row 2 gets 0, row 6
        // gets 200, row 7 gets -100.
        header.Score = static_cast<std::int32_t>(i % 7) * 50 - 100;
        header.ScoreLines =
            i % 3 ? "12: +50 Subject: \"Frage\"\r\n40: -100 From: \"user1\"\r\n" : "";
        rows.push_back(appcore::RowFor(
            header, appcore::RowDataFor("de.comp.misc", static_cast<std::int32_t>(i),
                                        header.ScoreLines, header.Score)));
    }
    return rows;
}

// Counts what is written and drops it, as a pipe to another program would take it.
class CountingBuffer : public std::streambuf {
  public:
    std::size_t count = 0;

  protected:
    // The class sets up no put area, so output arrives here or in overflow. Returning less than n
    // would tell the stream that the write failed.
    std::streamsize xsputn(const char*, std::streamsize n) override {
        count += static_cast<std::size_t>(n);
        return n;
    }
    int_type overflow(int_type c) override {
        ++count;
        // not_eof yields a value other than eof even if c is eof, since returning eof would mark
        // the stream as bad.
        return traits_type::not_eof(c);
    }
};

// The rows are static, so they are built on the first call and shared by the three formats.
void BM_WriteRows(benchmark::State& state) {
    static const std::vector<appcore::ResultRow> rows = FullList();
    const auto format = static_cast<batch::OutputFormat>(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A new buffer in each iteration makes bytes the size of one complete output, which is
        // multiplied by the iterations below.
        CountingBuffer buffer;
        std::ostream out(&buffer);
        batch::WriteRows(out, format, "de.comp.misc", rows);
        bytes = buffer.count;
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteRows)
    ->ArgName("format")
    ->Arg(static_cast<int>(batch::OutputFormat::Tsv))
    ->Arg(static_cast<int>(batch::OutputFormat::Csv))
    ->Arg(static_cast<int>(batch::OutputFormat::Json))
    ->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
