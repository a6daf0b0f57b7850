// Input: a listing (NewsScoreListFor), two NUL bytes, a report, two NUL bytes, another report
// (NewsScoreTest), as a server might send them. Tallies both reports, compares them, writes
// the tables in every format and the HTML page, and checks what must hold whatever the input:
// the page's markup is the writer's own, whatever rule, article, group, file or error text it
// escapes, and it holds no control character.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/report.h"
#include "batch/analysisoutput.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// The elements and attributes the report writer uses.
const std::set<std::string_view> kTags = {
    "!DOCTYPE", "html", "head", "meta", "title",  "style", "body",  "h1",    "h2",    "p",   "dl",
    "dt",       "dd",   "div",  "b",    "br",     "code",  "table", "thead", "tbody", "tr",  "th",
    "td",       "span", "ul",   "li",   "footer", "svg",   "rect",  "line",  "path",  "text"};
const std::set<std::string_view> kAttributes = {
    "lang",       "charset",     "http-equiv", "content",     "name",        "class",    "colspan",
    "xmlns",      "viewBox",     "width",      "height",      "role",        "x",        "y",
    "x1",         "y1",          "x2",         "y2",          "fill",        "d",        "stroke",
    "aria-label", "aria-hidden", "font-size",  "font-weight", "text-anchor", "transform"};

// One tag without its angle brackets: a known element, then attributes name="value".
void CheckTag(std::string_view tag) {
    if (tag == "!DOCTYPE html") return;
    if (!tag.empty() && tag.front() == '/') tag.remove_prefix(1);
    const std::size_t nameEnd = std::min(tag.find_first_of(" /"), tag.size());
    Check(kTags.count(tag.substr(0, nameEnd)) == 1);
    tag.remove_prefix(nameEnd);
    while (!tag.empty() && tag != "/") {
        Check(tag.front() == ' ');
        tag.remove_prefix(1);
        const std::size_t equals = tag.find("=\"");
        Check(equals != std::string_view::npos && kAttributes.count(tag.substr(0, equals)) == 1);
        const std::size_t end = tag.find('"', equals + 2);
        Check(end != std::string_view::npos);
        tag.remove_prefix(end + 1);
    }
}

// Every "<" starts one of the writer's tags, no ">" stands outside one, and the only control
// character is the line feed; the page is UTF-8 without C1 characters.
void CheckPage(std::string_view page) {
    for (std::size_t i = 0; i < page.size(); ++i) {
        const auto byte = static_cast<unsigned char>(page[i]);
        Check(byte >= 0x20 || byte == '\n');
        Check(byte != 0x7F);
        if (byte == 0xC2 && i + 1 < page.size())
            Check(static_cast<unsigned char>(page[i + 1]) >= 0xA0);
    }
    while (!page.empty()) {
        const std::size_t open = page.find('<');
        Check(page.substr(0, open).find('>') == std::string_view::npos);
        if (open == std::string_view::npos) break;
        const std::size_t close = page.find('>', open);
        Check(close != std::string_view::npos);
        CheckTag(page.substr(open + 1, close - open - 1));
        page.remove_prefix(close + 1);
    }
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
    analysis::LineTable table;
    analysis::RuleTally tally;
    analysis::ScoreHistogram histogram;
    tally.BeginGroup(parts[0]);
    const analysis::Outcome first =
        analysis::ReadReport(table, static_cast<std::int32_t>(size), parts[1]);
    const analysis::Outcome second =
        analysis::ReadReport(table, -static_cast<std::int32_t>(size), parts[2]);
    tally.AddArticle(table, first);
    tally.AddArticle(table, second);
    tally.EndGroup();
    histogram.Add(first.score);
    histogram.Add(second.score);
    for (const analysis::RuleFigures* rule : tally.Rules()) {
        Check(rule->hits <= rule->tested && rule->tested == 2);
        Check(rule->cutListed <= rule->cutArticles);
        Check(rule->Share() >= 0 && rule->Share() <= 1);
    }
    std::vector<analysis::Change> changes;
    if (std::optional<analysis::Change> change = analysis::Compare(table, first, second)) {
        Check(change->stopped.size() <= first.lines.size());
        Check(change->started.size() <= second.lines.size());
        change->subject = std::string(parts[1].substr(0, 80));
        changes.push_back(std::move(*change));
    }
    const std::vector<const analysis::RuleFigures*> rules = tally.Rules();
    const std::vector<std::string> groups = {std::string(parts[0].substr(0, 40))};
    for (batch::OutputFormat format :
         {batch::OutputFormat::Tsv, batch::OutputFormat::Csv, batch::OutputFormat::Json}) {
        const std::string tables = batch::AnalysisTables(format, &rules, table, groups, &changes);
        Check(!tables.empty());
    }
    analysis::ReportData data;
    data.groups = {{groups[0], 2}};
    data.scoreFile = std::string(parts[2].substr(0, 80));
    data.histogram = &histogram;
    data.rules = rules;
    data.table = &table;
    data.changes = &changes;
    data.changesAgainst = std::string(parts[1].substr(0, 40));
    data.failures = {std::string(parts[2].substr(0, 200))};
    data.version = std::string(parts[0].substr(0, 20));
    const std::string page = analysis::ReportHtml(data);
    Check(page.find("<script") == std::string::npos && page.find("<img") == std::string::npos);
    CheckPage(page);
    return 0;
}
