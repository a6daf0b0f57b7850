#pragma once
// The automation object of the embedded server: the news server methods over a Spool, scored
// with a ScoreEngine. A run through a group from the top reads and scores the articles below
// ahead on a small pool of threads (ReadAhead); NewsScoreTest answers from that work when it
// was done for the text and rules it is asked about.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "brimlet/brimlet.h"
#include "brimlet/readahead.h"
#include "brimlet/serverbase.h"
#include "brimlet/spool.h"

namespace brimlet {

class BrimletServer final : public ServerBase {
  public:
    // Throws server::AutomationError naming the setting or folder or file that is missing.
    // aheadThreads: the threads that work ahead of a walk down a group; 0: none, every article
    // is read and scored on the caller's thread.
    explicit BrimletServer(const Config& config, score::ScoreEngine::Clock clock = {},
                           std::size_t aheadThreads = ReadAhead::Threads());
    ~BrimletServer() override;

    // How many NewsScoreTest calls were answered from work done ahead.
    std::uint64_t AnsweredAhead() const { return m_answeredAhead; }

  private:
    struct SpoolGroup : OpenGroup {
        std::vector<std::int32_t> numbers;  // ascending
        std::int32_t lastRead = 0;          // the article read last, 0 for none
        std::unique_ptr<ReadAhead> ahead;   // the articles below lastRead, while walking down
        // The article ArticleAtMost read for its Date, kept for NewsArtText.
        std::int32_t listedNumber = 0;
        ArticleRead listed;
    };

    score::ScoreEngine& Scores() override { return m_scores.Get(); }
    const std::vector<std::string>& ListGroups() override;
    const std::vector<std::string>* LastListedGroups() override { return &m_spool.Groups(); }
    bool MayHold(const std::string& group) override { return m_spool.HasGroup(group); }
    std::unique_ptr<OpenGroup> Open(const std::string& group) override;
    std::string ArticleText(OpenGroup& group, std::int32_t number) override;
    std::int32_t TestScore(const std::string& group, const std::string& article,
                           std::string& matches) override;
    std::optional<Listed> ArticleAtMost(OpenGroup& group, std::int32_t number,
                                        std::optional<double> cutoff) override;

    // The article of an open group that lists it; read ahead when the caller walks down.
    ArticleRead Read(SpoolGroup& group, std::int32_t number);
    // The rules the pool scores with: none while there is no score engine (a list without
    // scores), and no engine is made for it.
    score::ScoreEngine::AheadRules AheadRulesFor(const std::string& group);

    Spool m_spool;
    ScoresOnDemand m_scores;
    std::size_t m_aheadThreads;
    score::ScoredAhead m_scoredAhead;  // of the article delivered last; generation 0: none
    std::uint64_t m_answeredAhead = 0;
};

}  // namespace brimlet
