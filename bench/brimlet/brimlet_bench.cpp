// Speed of the embedded server through the typed wrapper, as the test run calls it.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fstream>

#include "bench/brimlet/spoolgen.h"
#include "brimlet/brimletserver.h"
#include "brimlet/crlf.h"
#include "score/scorefile.h"
#include "server/newsserver.h"

namespace {

namespace fs = std::filesystem;

// A generated spool and score files in a folder of their own, made once per run.
class Environment {
  public:
    // The spool is generated on the first call, so a run filtered down to benchmarks that need no
    // server does not pay for it. The static object is destroyed at normal program exit, which
    // removes the folder.
    static Environment& Get() {
        static Environment environment;
        return environment;
    }
    ~Environment() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor, which would end the program.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // The same name overwrites the earlier file, so a server that still needs the old rules must
    // not be in use when the name is written again.
    fs::path ScoreFile(const std::string& name, const std::string& text) {
        fs::path path = m_dir / name;
        // The temporary stream is closed at the end of this statement. The text must be on file
        // before the time stamp is set below, or the late write would make the file look new
        // again.
        std::ofstream(path, std::ios::binary) << text;
        // An hour old: a file changed just now is compared by content on every call for two
        // seconds (its time stamp may not show a second change), which is not the steady state.
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
        return path;
    }

    // Each call makes a new server over the one shared spool, so benchmarks differ in their score
    // file and format but not in their articles.
    std::unique_ptr<server::NewsServer> Server(const fs::path& scores,
                                               const std::string& format = "auto") {
        brimlet::Config config{(m_dir / "spool").string(), scores.string(), format};
        return std::make_unique<server::NewsServer>(
            std::make_unique<brimlet::BrimletServer>(config));
    }

    // There is a first group to return because GenerateSpool raises the group count to at least
    // one.
    const std::string& Group() const { return m_summary.groups.front(); }
    fs::path Dir() const { return m_dir; }

  private:
    Environment() {
        // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
        // afterwards.
        std::string pattern = (fs::temp_directory_path() / "brimlet-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        m_dir = pattern;
        brimlet::bench::SpoolOptions options;
        options.articles = 4000;
        options.groups = 4;
        // A fixed seed keeps the articles the same from run to run, so timings can be compared.
        options.seed = 42;
        m_summary = brimlet::bench::GenerateSpool(m_dir / "spool", options);
    }

    fs::path m_dir;
    brimlet::bench::SpoolSummary m_summary;
};

// Reads the group from the highest number down to the lowest and then starts again at the top. The
// range includes the gaps that GenerateSpool leaves, so some iterations ask for a number that has
// no article file, and they count as items too.
void BM_NewsArtText(benchmark::State& state) {
    Environment& env = Environment::Get();
    auto news = env.Server(env.ScoreFile("empty.score", ""));
    std::string group = env.Group();
    std::int32_t handle = news->NewsGrpOpen(group);
    std::int32_t low = news->NewsArtNoMin(handle), high = news->NewsArtNoMax(handle);
    std::int32_t number = high;
    std::size_t bytes = 0;
    for (auto _ : state) {
        // The call gets a copy, so nothing it does to its argument can disturb the countdown in
        // number.
        std::int32_t n = number;
        std::string text = news->NewsArtText(handle, n);
        bytes += text.size();
        benchmark::DoNotOptimize(text);
        if (--number < low) number = high;
    }
    news->NewsGrpClose(handle);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_NewsArtText);

// Articles of the group as the test run hands them to the server.
std::vector<std::string> LoadArticles(server::NewsServer& news, std::string group,
                                      std::size_t count) {
    // Collects up to count texts, starting with the highest number. Numbers that give an empty
    // text are skipped, so the result can be shorter than the range of numbers, and callers can
    // rely on each entry having content.
    std::vector<std::string> articles;
    std::int32_t handle = news.NewsGrpOpen(group);
    for (std::int32_t n = news.NewsArtNoMax(handle);
         n >= news.NewsArtNoMin(handle) && articles.size() < count; --n) {
        std::int32_t number = n;
        std::string text = news.NewsArtText(handle, number);
        if (!text.empty()) articles.push_back(std::move(text));
    }
    news.NewsGrpClose(handle);
    return articles;
}

void ScoreArticles(benchmark::State& state, const std::string& scoreText,
                   const std::string& format = "auto") {
    // Shared body of the scoring benchmarks: it writes the rules, opens a server on them and loads
    // the articles before the timed loop, so the loop measures the scoring call and a copy of the
    // group name. The limit of 4000 is the size of the whole spool and cannot cut the group short.
    Environment& env = Environment::Get();
    auto news = env.Server(env.ScoreFile("bench.score", scoreText), format);
    // Every article of the group (about 1,000), not a few hundred over and over: cached
    // automaton states must not flatter what a run over many different articles costs.
    std::vector<std::string> articles = LoadArticles(*news, env.Group(), 4000);
    // The index i goes round the loaded articles, so articles must not be empty.
    std::size_t i = 0, bytes = 0;
    std::int64_t hits = 0;
    std::string matches;
    for (auto _ : state) {
        std::string group = env.Group();
        std::string& article = articles[i];
        bytes += article.size();
        std::int32_t score = news->NewsScoreTest(group, article, matches);
        benchmark::DoNotOptimize(score);
        // An article counts as a hit if matches holds text after the call, whatever its score is.
        hits += !matches.empty();
        if (++i == articles.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    // The share of scored articles with a match, from 0 to 1. It helps to judge a timing, since a
    // rule set that rarely matches does different work from one that often does.
    state.counters["hit_share"] = static_cast<double>(hits) / state.iterations();
}

void BM_NewsScoreTest_100Rules(benchmark::State& state) {
    ScoreArticles(state, brimlet::bench::GenerateScoreFile(100, 7));
}
BENCHMARK(BM_NewsScoreTest_100Rules);

// 100 regular expressions on one header: the case the expression sets are for.
void BM_NewsScoreTest_100SlrnEntries(benchmark::State& state) {
    ScoreArticles(state, brimlet::bench::GenerateSlrnScoreFile(100, 7));
}
BENCHMARK(BM_NewsScoreTest_100SlrnEntries);

// Entries of the same kinds written for Pan, read as Pan reads them (PCRE2).
void BM_NewsScoreTest_100PanEntries(benchmark::State& state) {
    ScoreArticles(state, brimlet::bench::GeneratePanScoreFile(100, 7), "pan");
}
BENCHMARK(BM_NewsScoreTest_100PanEntries);

// For i = 12 the rule reads +1 Subject: /\bw12[a-z]*\b|Kette.*Preis12/. Generated subjects can
// contain Kette and Preis but no digit right after Preis or after a w, so the expressions have to
// be tried without finding a match.
void BM_NewsScoreTest_100RegexOnSubject(benchmark::State& state) {
    std::string rules;
    for (int i = 0; i < 100; ++i)
        rules += "+1 Subject: /\\bw" + std::to_string(i) + "[a-z]*\\b|Kette.*Preis" +
                 std::to_string(i) + "/\n";
    ScoreArticles(state, rules);
}
BENCHMARK(BM_NewsScoreTest_100RegexOnSubject);

void BM_NewsScoreTest_1000Rules(benchmark::State& state) {
    ScoreArticles(state, brimlet::bench::GenerateScoreFile(1000, 7));
}
BENCHMARK(BM_NewsScoreTest_1000Rules);

// Parses from memory, so neither the spool nor a file read is part of the figure.
void BM_ParseScoreFile_10000Rules(benchmark::State& state) {
    std::string text = brimlet::bench::GenerateScoreFile(10000, 3);
    for (auto _ : state) {
        score::ScoreFile file = score::ParseScoreText(text);
        benchmark::DoNotOptimize(file.rules.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_ParseScoreFile_10000Rules)->Unit(benchmark::kMillisecond);

// Each iteration closes its handle, so open groups do not pile up. The time covers opening,
// counting and closing together.
void BM_NewsGrpOpenClose(benchmark::State& state) {
    Environment& env = Environment::Get();
    auto news = env.Server(env.ScoreFile("empty.score", ""));
    std::int32_t count = 0;
    for (auto _ : state) {
        std::string group = env.Group();
        std::int32_t handle = news->NewsGrpOpen(group);
        count = news->NewsArtCount(handle);
        news->NewsGrpClose(handle);
    }
    state.counters["articles"] = count;
}
BENCHMARK(BM_NewsGrpOpenClose)->Unit(benchmark::kMicrosecond);

void BM_NewsGrpCount(benchmark::State& state) {
    Environment& env = Environment::Get();
    auto news = env.Server(env.ScoreFile("empty.score", ""));
    for (auto _ : state) benchmark::DoNotOptimize(news->NewsGrpCount());
}
BENCHMARK(BM_NewsGrpCount)->Unit(benchmark::kMicrosecond);

void BM_ToCrLf(benchmark::State& state) {
    std::string article = brimlet::bench::GenerateArticle(5, 1, "de.test");
    for (auto _ : state) benchmark::DoNotOptimize(brimlet::ToCrLf(article));
    // The rate refers to the size of the input, not to the converted text, which is longer by one
    // byte for each bare line feed.
    state.SetBytesProcessed(static_cast<std::int64_t>(article.size()) * state.iterations());
}
BENCHMARK(BM_ToCrLf);

}  // namespace

BENCHMARK_MAIN();
