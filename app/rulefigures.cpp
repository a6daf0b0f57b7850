/*
 * Collects the figures of one test run over a single group and answers questions about rules and
 * articles from them. The order is Begin, Add for each article, then End; Begin discards the run
 * before. Add turns an article's score report into ids of m_table, which the tally and the lookups
 * by place or article share. If articles are kept, m_kept and m_rows grow in step, and Retest
 * scores the kept articles again and replaces outcomes, rows and m_version, so that Pane and
 * Report then show the new figures.
 */
#include "app/rulefigures.h"

#include <charconv>

#include "analysis/reporttext.h"
#include "app/core/startup.h"
#include "app/core/testrun.h"
#include "news/scorelines.h"

namespace app {

// Takes the digits between the last colon of the first line and its CR LF: a first line ending in
// ":4711" gives 4711. Colons in later lines do not matter, as rfind searches backwards from the
// line's end.
std::optional<std::int32_t> ArticleNumberOf(std::string_view rowData) {
    const std::size_t end = rowData.find("\r\n");
    if (end == std::string_view::npos) return std::nullopt;
    const std::size_t colon = rowData.rfind(':', end);
    if (colon == std::string_view::npos) return std::nullopt;
    std::int32_t number = 0;
    const auto [last, error] =
        std::from_chars(rowData.data() + colon + 1, rowData.data() + end, number);
    // The number must reach exactly to the CR LF, so ":12a" gives nothing; neither does a missing
    // number or one too large for 32 bits.
    if (error != std::errc() || last != rowData.data() + end) return std::nullopt;
    return number;
}

std::string RetestText(const RetestSummary& summary) {
    return std::to_string(summary.newlyHit) + " Artikel neu getroffen, " +
           std::to_string(summary.noLongerHit) + " nicht mehr, " +
           std::to_string(summary.otherScore) + " mit anderem Score";
}

std::string FiguresText(const analysis::RuleFigures& rule) {
    const std::string atLeast = rule.LowerBound() ? "mind. " : "";
    std::string text = atLeast + analysis::CountText(rule.hits) + " Treffer, ";
    if (rule.pointsKnown)
        text += atLeast + analysis::SignedText(rule.points) + " Punkte";
    else
        text += "Punkte unbekannt";
    return text;
}

// Assigning a fresh object also resets fields that are added later.
void RunFigures::Clear() {
    *this = RunFigures();
}

void RunFigures::Begin(const std::string& group, std::string_view listing, bool keep) {
    Clear();
    m_groups = {group};
    m_keeping = keep;
    m_kept = analysis::KeptArticles(keep);
    m_started = std::time(nullptr);
    // One counter for the one group; Add and Tested use index 0.
    m_version.tested.assign(1, 0);
    m_version.tally.BeginGroup(listing);
}

// Must follow Begin, which creates the counter and the group name used here. The outcome is copied
// into m_kept and moved into m_articles last, since nothing may read it after the move.
void RunFigures::Add(std::int32_t number, const std::string& article, const tHeader& header) {
    analysis::Outcome outcome = analysis::ReadReport(m_table, header.Score, header.ScoreLines);
    m_version.tally.AddArticle(m_table, outcome);
    m_version.histogram.Add(header.Score);
    ++m_version.tested[0];
    // Taken before the push_back below, so the size is the position this article is about to get:
    // 0 for the first one.
    m_index[number] = m_articles.size();
    if (m_keeping && !m_kept.TooLarge()) {
        // A row is added only when Keep accepts the article, so m_rows[i] belongs to kept article
        // i. Retest relies on this pairing.
        if (m_kept.Keep({0, number, header.Subject, article, outcome})) {
            m_rows.push_back(appcore::RowFor(
                header, appcore::RowDataFor(m_groups[0], number, header.ScoreLines, header.Score)));
        } else {
            // Swapping with an empty vector releases the memory, which clear() would not do.
            std::vector<appcore::ResultRow>().swap(m_rows);
        }
    }
    m_articles.push_back({number, std::move(outcome)});
}

// A group that was not opened is abandoned in the tally, and Pane then shows the listing without
// figures.
void RunFigures::End(bool opened) {
    m_opened = opened;
    m_groupOpened = {opened};
    if (opened)
        m_version.tally.EndGroup();
    else
        m_version.tally.AbandonGroup();
    m_hasRun = true;
}

std::int64_t RunFigures::Tested() const {
    return m_version.tested.empty() ? 0 : m_version.tested[0];
}

// Use the pointer only until Clear, Begin or Retest replaces m_version.
const analysis::RuleFigures* RunFigures::FiguresAt(std::string_view place) const {
    for (const analysis::RuleFigures* rule : m_version.tally.Rules())
        if (scorelines::Place(rule->file, rule->number) == place) return rule;
    return nullptr;
}

std::vector<PaneLine> RunFigures::Pane(std::string_view listing) const {
    std::unordered_map<std::string, const analysis::RuleFigures*> byPlace;
    // Without a finished run on an opened group the map stays empty, and the lines below keep
    // their plain text.
    if (m_hasRun && m_opened)
        for (const analysis::RuleFigures* rule : m_version.tally.Rules())
            byPlace.emplace(scorelines::Place(rule->file, rule->number), rule);
    std::vector<PaneLine> lines;
    scorelines::ForEachLine(listing, [&](std::string_view text) {
        PaneLine& line = lines.emplace_back();
        line.text.assign(text);
        const std::optional<scorelines::ListedLine> listed = scorelines::ParseListed(text);
        if (!listed) return;
        // The place is set even if the line has no figures.
        line.place = scorelines::Place(listed->file, listed->number);
        const auto it = byPlace.find(line.place);
        if (it == byPlace.end()) return;
        const analysis::RuleState state = it->second->State();
        if (state != analysis::RuleState::Active && state != analysis::RuleState::Dead) return;
        line.rule = true;
        line.look = state == analysis::RuleState::Dead ? PaneLook::Dead : PaneLook::Plain;
        // \x96 is the dash of Windows-1252, so this is 8-bit text and not UTF-8. The space after
        // it also ends the hex escape.
        line.text += "   \x96 " + FiguresText(*it->second);
    });
    // The listing's last CR LF makes no line of its own.
    if (!lines.empty() && lines.back().text.empty() && lines.back().place.empty()) lines.pop_back();
    return lines;
}

std::unordered_set<std::int32_t> RunFigures::ArticlesHitBy(std::string_view place) const {
    std::unordered_set<std::int32_t> hit;
    for (const Article& article : m_articles) {
        for (const analysis::LineTable::Id id : article.outcome.lines) {
            // Lines without a place cannot match, whatever their place field holds. One hit is
            // enough, hence the break.
            if (m_table[id].placed && m_table[id].place == place) {
                hit.insert(article.number);
                break;
            }
        }
    }
    return hit;
}

std::unordered_set<std::string> RunFigures::PlacesHitting(std::int32_t number) const {
    std::unordered_set<std::string> places;
    const auto it = m_index.find(number);
    if (it == m_index.end()) return places;
    for (const analysis::LineTable::Id id : m_articles[it->second].outcome.lines)
        if (m_table[id].placed) places.insert(m_table[id].place);
    return places;
}

// m_articles, m_rows and m_version change only after Rescore has succeeded; if it returns false,
// the caller gets no summary and these keep the former run.
std::optional<RetestSummary> RunFigures::Retest(server::NewsServer& server,
                                                const std::function<bool()>& stop) {
    std::vector<analysis::KeptArticle>& kept = m_kept.Articles();
    std::vector<std::pair<std::int32_t, std::string>> reports(kept.size());
    analysis::RescoreCalls calls;
    calls.stop = stop;
    // index is the position in kept, for which reports was sized beforehand.
    calls.scored = [&reports](std::size_t index, std::int32_t score, const std::string& report) {
        reports[index] = {score, report};
    };
    analysis::Version next;
    if (!analysis::Rescore(server, m_groups, m_groupOpened, m_table, kept, calls, next))
        return std::nullopt;
    RetestSummary summary;
    for (const analysis::Change& change : next.changes) summary.changed.insert(change.number);
    // The changes against the articles' outcomes before; then the new outcomes are theirs.
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const analysis::KeptArticle& article = kept[i];
        Article& known = m_articles[m_index[article.number]];
        // An article also counts as hit when lines is empty but more is above 0.
        const bool before = !known.outcome.lines.empty() || known.outcome.more > 0;
        const bool now = !article.outcome.lines.empty() || article.outcome.more > 0;
        // An article in changed that was hit before and still is, with the same score, enters none
        // of the three counts, so their sum can be smaller than changed.
        if (summary.changed.count(article.number)) {
            if (!before && now)
                ++summary.newlyHit;
            else if (before && !now)
                ++summary.noLongerHit;
            else if (known.outcome.score != article.outcome.score)
                ++summary.otherScore;
        }
        // Overwritten only after the comparison above, which needs the old outcome.
        known.outcome = article.outcome;
        appcore::ResultRow& row = m_rows[i];
        row.cells[appcore::kScoreColumn - 1] = std::to_string(reports[i].first);
        row.rowData =
            appcore::RowDataFor(m_groups[0], article.number, reports[i].second, reports[i].first);
    }
    // Copied before next is moved from in the following line.
    m_changes = next.changes;
    m_version = std::move(next);
    return summary;
}

std::vector<appcore::ResultRow> RunFigures::Rows() const {
    return m_rows;
}

// The result points to this object's histogram, table and changes, so it must be used before the
// object goes away or a new Begin or Retest replaces them. Changes are included only after a
// successful Retest, and the group only if it was opened.
analysis::ReportData RunFigures::Report(std::int32_t testDays, const std::string& scoreFile) const {
    analysis::ReportData data;
    if (m_opened) data.groups.push_back({m_groups[0], Tested()});
    data.testDays = testDays;
    data.started = m_started;
    data.scoreFile = scoreFile;
    data.histogram = &m_version.histogram;
    data.rules = m_version.tally.Rules();
    data.cutArticles = m_version.tally.CutArticles();
    data.table = &m_table;
    if (m_changes) {
        data.changes = &*m_changes;
        data.changesAgainst = "der vorigen Fassung des Scorefiles";
    }
    data.version = appcore::ProgramVersion();
    return data;
}

}  // namespace app
