// Input: a listing (NewsScoreListFor), two NUL bytes, a report, two NUL bytes, another report
// (NewsScoreTest), as a server might send them. Tallies both reports, compares them, writes
// the tables in every format and the HTML page, and checks what must hold whatever the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "batch/analysis.h"
#include "batch/analysisoutput.h"
#include "batch/report.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

std::vector<std::string_view> Split(std::string_view data) {
    std::vector<std::string_view> parts;
    for (int i = 0; i < 2; ++i) {
        const std::size_t at = data.find(std::string_view("\0\0", 2));
        if (at == std::string_view::npos) break;
        parts.push_back(data.substr(0, at));
        data.remove_prefix(at + 2);
    }
    parts.push_back(data);
    while (parts.size() < 3) parts.emplace_back();
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::vector<std::string_view> parts =
        Split(std::string_view(reinterpret_cast<const char*>(bytes), size));
    batch::LineTable table;
    batch::RuleTally tally;
    batch::ScoreHistogram histogram;
    tally.BeginGroup(parts[0]);
    const batch::Outcome first =
        batch::ReadReport(table, static_cast<std::int32_t>(size), parts[1]);
    const batch::Outcome second =
        batch::ReadReport(table, -static_cast<std::int32_t>(size), parts[2]);
    tally.AddArticle(table, first);
    tally.AddArticle(table, second);
    tally.EndGroup();
    histogram.Add(first.score);
    histogram.Add(second.score);
    for (const batch::RuleFigures* rule : tally.Rules()) {
        Check(rule->hits <= rule->tested && rule->tested == 2);
        Check(rule->cutListed <= rule->cutArticles);
        Check(rule->Share() >= 0 && rule->Share() <= 1);
    }
    std::vector<batch::Change> changes;
    if (std::optional<batch::Change> change = batch::Compare(table, first, second)) {
        Check(change->stopped.size() <= first.lines.size());
        Check(change->started.size() <= second.lines.size());
        change->subject = std::string(parts[1].substr(0, 80));
        changes.push_back(std::move(*change));
    }
    const std::vector<const batch::RuleFigures*> rules = tally.Rules();
    const std::vector<std::string> groups = {std::string(parts[0].substr(0, 40))};
    for (batch::OutputFormat format :
         {batch::OutputFormat::Tsv, batch::OutputFormat::Csv, batch::OutputFormat::Json}) {
        const std::string tables = batch::AnalysisTables(format, &rules, table, groups, &changes);
        Check(!tables.empty());
    }
    batch::ReportData data;
    data.groups = {{groups[0], 2}};
    data.scoreFile = std::string(parts[2].substr(0, 80));
    data.histogram = &histogram;
    data.rules = rules;
    data.table = &table;
    data.changes = &changes;
    data.changesAgainst = std::string(parts[1].substr(0, 40));
    const std::string page = batch::ReportHtml(data);
    // Whatever the texts hold, the page has no element of theirs.
    Check(page.find("<script") == std::string::npos && page.find("<img") == std::string::npos);
    return 0;
}
