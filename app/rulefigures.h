#pragma once
// The analysis of the window's last run, from what the server reported for each article: the
// figures per score line (the same tally as --rules), which lines hit which article, and the
// articles kept with their rows so that a changed score file re-scores them (as --watch does).

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/report.h"
#include "analysis/rescore.h"
#include "app/core/resultorder.h"

struct tHeader;
namespace server {
class NewsServer;
}

namespace app {

// The article number of a row's RowData ("1de.test:17\r\n..."); nullopt for another shape.
std::optional<std::int32_t> ArticleNumberOf(std::string_view rowData);

// What a re-test changed, by article.
struct RetestSummary {
    std::int64_t newlyHit = 0;                 // no line hit before, some hit now
    std::int64_t noLongerHit = 0;              // the other way round
    std::int64_t otherScore = 0;               // hit before and now, with another score
    std::unordered_set<std::int32_t> changed;  // every article whose score or lines changed
};

// "3 Artikel neu getroffen, 1 nicht mehr, 12 mit anderem Score".
std::string RetestText(const RetestSummary& summary);

// How a line of the score-line pane looks after a run.
enum class PaneLook { Plain, Dead };

struct PaneLine {
    std::string text;   // the listed line and, for a rule, its figures
    std::string place;  // "12", "inc/x.score:3"; empty for a line without a place
    PaneLook look = PaneLook::Plain;
    bool rule = false;  // a rule with figures: a filter may be set by it
};

// The figures of a rule as the pane writes them after its text: "2 Treffer, +100 Punkte";
// "mind." before figures that are lower bounds, "Punkte unbekannt" when they are not known.
std::string FiguresText(const analysis::RuleFigures& rule);

class RunFigures {
  public:
    // Starts a run over the group with the server's listing for it; keep: whether the
    // articles are kept for a re-test.
    void Begin(const std::string& group, std::string_view listing, bool keep);
    // An article the run scored (article: as the server scored it).
    void Add(std::int32_t number, const std::string& article, const tHeader& header);
    // Ends the run; opened: whether the group could be opened and something was read.
    void End(bool opened);
    void Clear();

    bool HasRun() const { return m_hasRun; }
    const std::string& Group() const { return m_groups.empty() ? m_none : m_groups[0]; }
    std::int64_t Tested() const;
    // The listing with each rule's figures.
    std::vector<PaneLine> Pane(std::string_view listing) const;
    const analysis::RuleFigures* FiguresAt(std::string_view place) const;
    // The articles a line (by its place) hit in the last run or re-test.
    std::unordered_set<std::int32_t> ArticlesHitBy(std::string_view place) const;
    // The places of the lines that hit an article.
    std::unordered_set<std::string> PlacesHitting(std::int32_t number) const;

    // Whether a re-test can score the kept articles (else the run has to be repeated).
    bool CanRetest() const { return m_hasRun && m_opened && m_keeping && !m_kept.TooLarge(); }
    // Scores the kept articles again; nullopt when stop ended it. The kept rows take the new
    // scores. Throws what the server throws.
    std::optional<RetestSummary> Retest(server::NewsServer& server,
                                        const std::function<bool()>& stop);
    // The kept rows with their current scores (all articles of the run), in article order.
    std::vector<appcore::ResultRow> Rows() const;

    // The data of the --report page of the last run or re-test (pointing into this object).
    analysis::ReportData Report(std::int32_t testDays, const std::string& scoreFile) const;

  private:
    struct Article {
        std::int32_t number = 0;
        analysis::Outcome outcome;
    };

    std::string m_none;
    std::vector<std::string> m_groups;  // the one group of the run
    std::vector<bool> m_groupOpened{false};
    bool m_hasRun = false;
    bool m_opened = false;
    bool m_keeping = false;
    std::time_t m_started = 0;
    analysis::LineTable m_table;
    analysis::Version m_version;
    std::vector<Article> m_articles;
    std::unordered_map<std::int32_t, std::size_t> m_index;  // article number: its place
    analysis::KeptArticles m_kept{false};
    std::vector<appcore::ResultRow> m_rows;  // of the kept articles
    std::optional<std::vector<analysis::Change>> m_changes;
};

}  // namespace app
