/*
 * Keeps a run's articles within a memory limit and scores them again later. Rescore() goes through
 * the groups and the article list side by side, fills a new Version and compares each result with
 * the article's previous outcome. The new outcomes replace the old ones only after the last group.
 */
#include "analysis/rescore.h"

#include <chrono>
#include <optional>

#include "server/newsserver.h"

namespace analysis {

bool KeptArticles::Keep(KeptArticle article) {
    if (!m_keeping) return false;
    m_bytes += article.text.size() + article.subject.size() + sizeof(KeptArticle);
    if (m_bytes > kMaxKeptBytes) {
        m_keeping = false;
        m_tooLarge = true;
        // The swap frees the memory, which clear() would not do. m_keeping stays false, so later
        // calls return at once.
        std::vector<KeptArticle>().swap(m_articles);
        return false;
    }
    m_articles.push_back(std::move(article));
    return true;
}

bool Rescore(server::NewsServer& server, const std::vector<std::string>& groups,
             const std::vector<bool>& opened, LineTable& table, std::vector<KeptArticle>& kept,
             const RescoreCalls& calls, Version& next) {
    // The stop is looked at a few times a second: a re-score over many articles or a costly
    // score file may take long.
    constexpr auto kLookEvery = std::chrono::milliseconds(200);
    auto looked = std::chrono::steady_clock::now();
    next = Version();
    next.tested.assign(groups.size(), 0);
    std::vector<Outcome> outcomes;
    outcomes.reserve(kept.size());
    // One index runs through all groups. It relies on kept being sorted by group and holding
    // nothing from an unopened one: such an article would never be passed, and those after it
    // would not be scored.
    std::size_t i = 0;
    for (std::size_t group = 0; group < groups.size(); ++group) {
        if (!opened[group]) continue;
        const std::string listing = server.NewsScoreListFor(groups[group]);
        if (calls.listed) calls.listed(listing);
        next.tally.BeginGroup(listing);
        for (; i < kept.size() && kept[i].group == group; ++i) {
            if (const auto now = std::chrono::steady_clock::now(); now - looked >= kLookEvery) {
                // Leaves next partly filled; the caller must not use it after false.
                if (calls.stop && calls.stop()) return false;
                looked = now;
            }
            KeptArticle& article = kept[i];
            std::string name = groups[group];
            std::string matches;
            const std::int32_t score = server.NewsScoreTest(name, article.text, matches);
            if (calls.scored) calls.scored(i, score, matches);
            Outcome outcome = ReadReport(table, score, matches);
            next.tally.AddArticle(table, outcome);
            next.histogram.Add(score);
            ++next.tested[group];
            // Must come before the outcome is moved away below, and needs article.outcome to be
            // still the old one.
            if (std::optional<Change> change = Compare(table, article.outcome, outcome)) {
                change->group = group;
                change->number = article.number;
                change->subject = article.subject;
                next.changes.push_back(std::move(*change));
            }
            outcomes.push_back(std::move(outcome));
        }
        next.tally.EndGroup();
    }
    // Done last, so that a stop or an exception leaves the old outcomes as the base for the next
    // comparison.
    for (std::size_t k = 0; k < outcomes.size(); ++k) kept[k].outcome = std::move(outcomes[k]);
    return true;
}

}  // namespace analysis
