#pragma once
// The automation object of the embedded server: the news server methods over a Spool, scored
// with a ScoreEngine. A run through a group from the top reads the articles below ahead on a
// second thread.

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
    explicit BrimletServer(const Config& config, score::ScoreEngine::Clock clock = {});
    ~BrimletServer() override;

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
    std::optional<Listed> ArticleAtMost(OpenGroup& group, std::int32_t number,
                                        std::optional<double> cutoff) override;

    // The article of an open group that lists it; read ahead when the caller walks down.
    ArticleRead Read(SpoolGroup& group, std::int32_t number);

    Spool m_spool;
    ScoresOnDemand m_scores;
};

}  // namespace brimlet
