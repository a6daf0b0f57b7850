#pragma once
// The articles of a run kept in memory with what the server said about them last, and their
// scoring again after the score file changed: for --watch and the window's re-test on save.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"

namespace server {
class NewsServer;
}

namespace analysis {

// Articles kept in memory at most, in bytes; a run with more keeps none.
inline constexpr std::size_t kMaxKeptBytes = std::size_t{1} << 30;

// An article kept in memory, with what the server said about it last.
struct KeptArticle {
    std::size_t group = 0;  // index into the run's groups
    std::int32_t number = 0;
    std::string subject;  // local text
    std::string text;     // as the server scored it
    Outcome outcome;
};

// What one scoring of all articles gave.
struct Version {
    RuleTally tally;
    ScoreHistogram histogram;
    std::vector<Change> changes;
    std::vector<std::int64_t> tested;  // per group
};

// The kept articles in the order scored, up to kMaxKeptBytes; past it none.
class KeptArticles {
  public:
    explicit KeptArticles(bool keeping) : m_keeping(keeping) {}
    // Keeps the article; false (and every article dropped) once they are too large together.
    bool Keep(KeptArticle article);
    bool TooLarge() const { return m_tooLarge; }
    std::vector<KeptArticle>& Articles() { return m_articles; }
    const std::vector<KeptArticle>& Articles() const { return m_articles; }

  private:
    std::vector<KeptArticle> m_articles;
    std::size_t m_bytes = 0;
    bool m_keeping;
    bool m_tooLarge = false;
};

struct RescoreCalls {
    // Each group's listing as the server gave it anew (its warnings).
    std::function<void(std::string_view listing)> listed;
    // Asked a few times a second; true ends the re-score without a result.
    std::function<bool()> stop;
    // Each article's new score and report, by its index among the kept articles.
    std::function<void(std::size_t index, std::int32_t score, const std::string& report)> scored;
};

// Scores the kept articles (in the order of their groups) again, each group after its
// listing (which makes the server read a changed score file); the changes are measured
// against each article's last outcome, which becomes the new one. false, with the articles'
// outcomes as they were, when calls.stop ended it. Throws what the server throws.
bool Rescore(server::NewsServer& server, const std::vector<std::string>& groups,
             const std::vector<bool>& opened, LineTable& table, std::vector<KeptArticle>& kept,
             const RescoreCalls& calls, Version& next);

}  // namespace analysis
