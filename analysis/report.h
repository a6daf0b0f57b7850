#pragma once
// The page of --report: one self-contained HTML file (no scripts, fonts, images or anything
// else from outside; the charts are SVG drawn here) with the run's summary, the distribution
// of the scores, the figures per score line and the changed articles. Every text from
// articles and score files is escaped.

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis.h"

namespace analysis {

struct ReportGroup {
    std::string name;  // local text
    std::int64_t tested = 0;
};

struct ReportData {
    std::vector<ReportGroup> groups;
    bool allGroups = false;
    std::int32_t testDays = 0;
    std::time_t started = 0;
    std::string scoreFile;    // local text
    std::string scoreFormat;  // as the listing names it: "slrn (eingestellt)", "brimlet"
    std::optional<std::time_t> scoreFileTime;
    const ScoreHistogram* histogram = nullptr;
    std::vector<const RuleFigures*> rules;
    std::int64_t cutArticles = 0;  // articles whose report the server cut short
    const LineTable* table = nullptr;
    const std::vector<Change>* changes = nullptr;  // none: nothing compared
    std::string changesAgainst;  // local text: what the changes are measured against
    // Local text: why groups were read only in part or not at all (a server that failed).
    std::vector<std::string> failures;
    std::string version;
};

// Most changed articles the page lists; the command's output has all of them.
inline constexpr std::size_t kMaxReportChanges = 2000;

// The page, UTF-8.
std::string ReportHtml(const ReportData& data);

// Writes the page to the file (file system bytes) as appcore::WriteWholeFile does, so that a
// reader never sees half a page. Returns the German message, with the reason, on failure.
std::optional<std::string> WriteReportFile(const std::string& fileName, const ReportData& data);

}  // namespace analysis
