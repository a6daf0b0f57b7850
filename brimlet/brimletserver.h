#pragma once
// The automation object of the embedded server: the ten methods of the news server link over
// a Spool and a ScoreEngine.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brimlet/brimlet.h"
#include "brimlet/readahead.h"
#include "brimlet/spool.h"
#include "score/scoreengine.h"
#include "server/automation.h"

namespace brimlet {

class BrimletServer final : public server::AutomationObject {
  public:
    // Most groups open at once.
    static constexpr std::size_t kMaxOpenGroups = 1024;

    // Throws server::AutomationError naming the setting or folder or file that is missing.
    explicit BrimletServer(const Config& config, score::ScoreEngine::Clock clock = {});

    server::Variant Invoke(std::string_view method, std::span<server::Argument> args) override;

    Spool& spool() { return m_spool; }
    score::ScoreEngine& scores() { return m_scores; }

  private:
    struct OpenGroup {
        std::string name;
        std::vector<std::int32_t> numbers;  // ascending
        std::int32_t lastRead = 0;          // the article read last, 0 for none
        std::unique_ptr<ReadAhead> ahead;   // the articles below lastRead, while walking down
    };
    using Args = std::span<server::Argument>;

    server::Variant NewsGrpCount(Args args);
    server::Variant NewsGrpName(Args args);
    server::Variant NewsScoreListFor(Args args);
    server::Variant NewsGrpOpen(Args args);
    server::Variant NewsArtCount(Args args);
    server::Variant NewsArtNoMax(Args args);
    server::Variant NewsArtNoMin(Args args);
    server::Variant NewsArtText(Args args);
    server::Variant NewsGrpClose(Args args);
    server::Variant NewsScoreTest(Args args);

    // The open group of a handle argument; nullptr for a negative handle (the failure value of
    // NewsGrpOpen, which callers may pass on). Throws for any other unknown handle.
    OpenGroup* GroupOf(std::string_view method, Args args, std::size_t index);
    // The article of an open group that lists it; read ahead when the caller walks down.
    ArticleRead Read(OpenGroup& group, std::int32_t number);

    Spool m_spool;
    score::ScoreEngine m_scores;
    std::map<std::int32_t, OpenGroup> m_open;
};

}  // namespace brimlet
