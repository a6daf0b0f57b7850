// Speed of the parts a test run and the result list repeat most: date parsing, article
// parsing and sorting a full list.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "app/core/resultorder.h"
#include "app/core/testrun.h"
#include "news/articledate.h"

namespace {

// The entries mix dates with and without a weekday, numeric offsets and zone names, a trailing
// comment and one text that holds no date. The reported speed is an average over this mix, so
// adding or removing an entry shifts it.
const char* const kDates[] = {
    "Mon, 15 Mar 2004 14:30:00 +0100",
    "Tue, 2 Jan 2001 09:05:07 -0500",
    "15 mar 04 14:30 gmt",
    "Thu, 1 Apr 2004 23:10:00 +0530",
    "Mon, 15 Mar 2004 10:00:00 CEST",
    "Sat, 27 Dec 2025 18:01:44 +0000 (UTC)",
    "Wed, 31 Dec 1997 23:59:59 PST",
    "garbage in a date header",
};

// The clock is read once before the loop, which keeps its cost out of the timing and gives each
// parse the same reference time.
void BM_ParseArticleDate(benchmark::State& state) {
    const double now = news::LocalNow();
    std::size_t i = 0;
    for (auto _ : state) {
        // The index walks round the table: iterations 0 to 7 take the entries in order, and
        // iteration 8 starts again at the first.
        news::ArticleDate date = ParseArticleDate(kDates[i++ % std::size(kDates)], now);
        benchmark::DoNotOptimize(date);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ParseArticleDate);

// A typical news article of about 3 KB: 25 header lines (one folded, one encoded word), body.
std::string TypicalArticle() {
    std::string article =
        "Path: news.example.org!feeder.example.net!not-for-mail\r\n"
        "From: =?ISO-8859-1?Q?J=FCrgen_M=FCller?= <juergen@example.de>\r\n"
        "Newsgroups: de.comp.os.unix.linux.misc,de.comp.lang.c++\r\n"
        "Subject: Re: AW: Frage zu Qt 6 und der Sortierung von Listen\r\n"
        "Date: Mon, 15 Mar 2004 14:30:00 +0100\r\n"
        "Organization: Example Organisation\r\n"
        "Lines: 42\r\n"
        "Message-ID: <c3k2a1$2b3c$1@news.example.org>\r\n"
        "References: <c3j0a1$1a2b$1@news.example.org> <c3j9z8$1f2e$1@news.example.org>\r\n"
        "\t<c3k0b2$2a1c$1@news.example.org>\r\n"
        "NNTP-Posting-Host: dialin-123.example.net\r\n"
        "Mime-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=ISO-8859-1\r\n"
        "Content-Transfer-Encoding: 8bit\r\n"
        "X-Trace: news.example.org 1079357400 12345 192.0.2.1 (15 Mar 2004 13:30:00 GMT)\r\n"
        "X-Complaints-To: abuse@example.org\r\n"
        "NNTP-Posting-Date: Mon, 15 Mar 2004 13:30:00 +0000 (UTC)\r\n"
        "User-Agent: ExampleReader/1.0 (Linux)\r\n"
        "Xref: news.example.org de.comp.os.unix.linux.misc:123456 de.comp.lang.c++:7890\r\n"
        "X-Old-Xref: feeder.example.net de.comp.os.unix.linux.misc:99999\r\n"
        "\r\n";
    // With its CR LF this line is 75 bytes long, so the loop below ends with an article of 3000 to
    // 3074 bytes.
    const std::string line =
        "> Das ist eine Zeile zitierten Textes, wie sie in Antworten oft vorkommt.\r\n";
    while (article.size() < 3000) article += line;
    return article;
}

// Context, parser, article text and header are made once, so the loop times the parse alone. The
// same header object receives each result, so every parse after the first writes into one that is
// already filled.
void BM_ParseArticle(benchmark::State& state) {
    appcore::ParseContext context;
    context.group = "de.comp.os.unix.linux.misc";
    context.localNow = news::LocalNow();
    // Derived from localNow and not from a second reading of the clock, so the two values keep the
    // same distance in each run.
    context.threshold = context.localNow - 30000;
    // The callback leaves its three strings alone and returns 0 at once, so the figures show the
    // parser without the cost of a score file.
    context.score = [](std::string&, std::string&, std::string&) { return 0; };
    appcore::ArticleParser parser(context);
    const std::string article = TypicalArticle();
    tHeader header;
    for (auto _ : state) {
        benchmark::DoNotOptimize(parser.Parse(article, header));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * article.size()));
}
BENCHMARK(BM_ParseArticle);

// A full list of rows with realistic cells.
std::vector<appcore::ResultRow> FullList() {
    // The fixed seed gives the same rows in each run. The draws are consumed in program order, so
    // a draw added or removed in the loop changes the cells that follow it, and timings from
    // before and after can no longer be compared.
    std::mt19937 random(42);
    // The empty prefix stands here twice, so about a third of the subjects start without a reply
    // mark.
    const char* const prefixes[] = {"", "", "Re: ", "AW: ", "Re: Re: ", "Antwort: "};
    const char* const words[] = {"Qt",        "Linux",     "Frage", "Sortierung", "Liste", "Fehler",
                                 "gel\xF6st", "Scorefile", "News",  "Server",     "Hilfe", "KDE"};
    const char* const names[] = {"J\xFCrgen M\xFCller <jm@example.de>",
                                 "=?ISO-8859-1?Q?J=FCrgen?= <j@example.de>",
                                 "anna@example.org (Anna)", "Bob <bob@example.net>"};
    std::vector<appcore::ResultRow> rows(appcore::kMaxRows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        appcore::ResultRow& row = rows[i];
        std::string subject = prefixes[random() % std::size(prefixes)];
        for (int w = 0; w < 4; ++w)
            subject += std::string(words[random() % std::size(words)]) + " ";
        row.cells[0] = subject;
        row.cells[1] = names[random() % std::size(names)];
        // Adds between 0 and about 4123.7 to the start of 2004. Dividing by 97 leaves a fraction
        // in most values, so the hours and minutes vary too: a draw of 97 adds exactly 1, a draw
        // of 98 a little more.
        const double date =
            *news::EncodeDate(2004, 1, 1) + static_cast<double>(random() % 400000) / 97;
        const news::DateParts p = news::DecodeDateTime(date);
        static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        // The weekday is fixed text, and the numbers are not padded: day 5, 9 hours and 5 minutes
        // give "Mon, 5 Mar 2004 9:5:00 +0100". The month must lie in 1 to 12 to index the table.
        row.cells[2] = "Mon, " + std::to_string(p.day) + " " + months[p.month - 1] + " " +
                       std::to_string(p.year) + " " + std::to_string(p.hour) + ":" +
                       std::to_string(p.minute) + ":00 +0100";
        row.cells[3] = "<" + std::to_string(random()) + "$" + std::to_string(i) + "@example.org>";
        // About a third of the rows get an empty cell here, and those rows use one draw fewer.
        row.cells[4] =
            random() % 3 == 0 ? std::string() : "<" + std::to_string(random()) + "@example.org>";
        row.cells[5] = std::to_string(1000 + random() % 20000);
        row.cells[6] = std::to_string(random() % 500);
        row.cells[7] = "news.example.org de.test:" + std::to_string(i);
        row.cells[8] = std::to_string(1 + random() % 3);
        // Half of the rows hold "0", the others a value from -100 to 99. The cast comes before the
        // subtraction because the generator's numbers are unsigned: 5 - 100 would wrap round to a
        // huge positive value.
        row.cells[9] =
            random() % 2 == 0 ? "0" : std::to_string(static_cast<int>(random() % 200) - 100);
        row.rowData = "0de.test:" + std::to_string(i) + "\r\n\r\nScore: 0\r\n\r\n";
    }
    return rows;
}

void BM_SortRows(benchmark::State& state) {
    const int sortCode = static_cast<int>(state.range(0));
    const std::vector<appcore::ResultRow> rows = FullList();
    std::vector<appcore::ResultRow> copy;
    for (auto _ : state) {
        // Copying and freeing the rows is the list's business, not the sort's.
        state.PauseTiming();
        // Each iteration must start from the unsorted rows. Without this copy, every sort after
        // the first would get a list that is already in order.
        copy = rows;
        state.ResumeTiming();
        appcore::SortRows(copy, sortCode, false);
        benchmark::DoNotOptimize(copy.data());
    }
    // The items are rows, not sorts, so the rate reads as rows sorted per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows.size()));
}
// Both ranges include their ends, which makes twenty benchmarks, one for each sort code from -10
// to 10 except 0.
BENCHMARK(BM_SortRows)->DenseRange(-10, -1)->DenseRange(1, 10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
