#pragma once
// What the two server classes share behind the automation layer: the table of the news
// server methods, the handles of open groups and their limit, the score methods, one call at a
// time, and how errors reach the caller. A class adds only how it lists its groups, opens one
// and reads an article.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brimlet/brimlet.h"
#include "score/scoreengine.h"
#include "server/automation.h"

namespace brimlet {

class ServerBase : public server::AutomationObject {
  public:
    // Most groups open at once.
    static constexpr std::size_t kMaxOpenGroups = 1024;

    ~ServerBase() override;
    ServerBase(const ServerBase&) = delete;
    ServerBase& operator=(const ServerBase&) = delete;

    // Answers the methods of the table (letter case ignored), one call at a time: a call made
    // while another waits (from the window's events, which a waiting call lets run) is refused.
    // An error that loses only the article asked for (Undeliverable) reaches the caller as
    // such; any other error names the method.
    server::Variant Invoke(std::string_view method, std::span<server::Argument> args) final;
    // Every method of the table but those the class does not offer.
    bool Offers(std::string_view method) const final;

  protected:
    using Args = std::span<server::Argument>;

    // An open group, with the numbers NewsArtCount, NewsArtNoMin and NewsArtNoMax answer; a
    // class that keeps more per group derives from it. An empty group has low 1 and high 0,
    // so that a walk from the highest number down to the lowest does not run.
    struct OpenGroup {
        std::string name;
        std::int32_t count = 0;
        std::int32_t low = 1;
        std::int32_t high = 0;
        virtual ~OpenGroup() = default;
    };

    // serverName names the server in messages: "NNTP-Server".
    explicit ServerBase(std::string serverName);

    // The answer to a method the class does not offer, the same as to a name not in the table.
    // A method that only some classes offer is one entry in the table (name, argument count,
    // member) and a virtual member here that calls this; the classes that offer it override
    // it and say so in OffersMore. Its arguments are counted first, as for every method of the
    // table.
    [[noreturn]] static void UnknownMethod(std::string_view method);
    // Whether the class offers a method of the table that not every class has; none so far.
    virtual bool OffersMore(std::string_view /*method*/) const { return false; }

    // The score engine, made by the class once its own settings are checked
    // (MakeScoreEngine), so that the first setting missing is the one named.
    virtual score::ScoreEngine& Scores() = 0;
    // Asks for the groups again (NewsGrpCount); sorted.
    virtual const std::vector<std::string>& ListGroups() = 0;
    // The groups as last listed, which NewsGrpName counts in; nullptr when there is no listing
    // yet (NewsGrpName lists them then).
    virtual const std::vector<std::string>* LastListedGroups() = 0;
    // Whether the server may hold a group of this name; asked before the limit of open groups
    // counts, so that a name that cannot be a group fails as such.
    virtual bool MayHold(const std::string& group) = 0;
    // The group, opened; nullptr when the server has no such group.
    virtual std::unique_ptr<OpenGroup> Open(const std::string& group) = 0;
    // The article (CR LF line ends) of an open group, its number between low and high; empty
    // when there is no such article.
    virtual std::string ArticleText(OpenGroup& group, std::int32_t number) = 0;

    // The score of an article (NewsScoreTest); a class that scores ahead answers from that.
    virtual std::int32_t TestScore(const std::string& group, const std::string& article,
                                   std::string& matches) {
        return Scores().Test(group, article, matches);
    }

    // An article that exists, as NewsArtNoAtMost finds it.
    struct Listed {
        std::int32_t number = 0;
        std::string date;  // the text of its Date line; may be empty without a cut-off
    };
    // The existing article of an open group with the highest number not above number (which
    // lies between low and high); nullopt when there is none. cutoff: the UTC date value of the
    // oldest Date the caller fetches, nullopt when it fetches all; a hint for reading ahead.
    virtual std::optional<Listed> ArticleAtMost(OpenGroup& group, std::int32_t number,
                                                std::optional<double> cutoff) = 0;

    const std::map<std::int32_t, std::unique_ptr<OpenGroup>>& OpenGroups() const { return m_open; }

  private:
    using Answer = server::Variant (ServerBase::*)(Args);
    struct Method;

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
    server::Variant NewsArtNoAtMost(Args args);

    static const Method* MethodNamed(std::string_view name);
    // ListGroups, told to the score engine for the sections that match no group.
    const std::vector<std::string>& ListGroupsForScores();
    // The engine; nullptr (the reason in problem) when it cannot be made.
    score::ScoreEngine* ScoresIfAny(std::string& problem);
    // The open group of a handle argument; nullptr for a negative handle (the failure value of
    // NewsGrpOpen, which callers may pass on). Throws for any other unknown handle.
    OpenGroup* GroupOf(std::string_view method, Args args, std::size_t index);

    std::string m_serverName;
    std::map<std::int32_t, std::unique_ptr<OpenGroup>> m_open;
    bool m_busy = false;  // a call is being answered
};

// The score engine over config's score file in its format. Throws server::AutomationError
// when the file is not set or cannot be read, or the format is unknown.
std::unique_ptr<score::ScoreEngine> MakeScoreEngine(const Config& config,
                                                    score::ScoreEngine::Clock clock);

// The score engine of a server class, made at once; with config.listWithoutScores a failure is
// kept, and the engine made when next asked for.
class ScoresOnDemand {
  public:
    // Throws what MakeScoreEngine throws, unless config.listWithoutScores.
    ScoresOnDemand(const Config& config, score::ScoreEngine::Clock clock);
    // Throws server::AutomationError with the reason while no engine can be made.
    score::ScoreEngine& Get();
    // The engine when it has been made; nullptr while none could be (no new try).
    score::ScoreEngine* Made() { return m_engine.get(); }
    // The server name Pan's rebuilt Xref holds, for the engine now and any made later.
    void SetServerName(std::string name);

  private:
    void MakeEngine();

    Config m_config;
    score::ScoreEngine::Clock m_clock;
    std::optional<std::string> m_serverName;
    std::unique_ptr<score::ScoreEngine> m_engine;
};

}  // namespace brimlet
