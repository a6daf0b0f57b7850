#pragma once
// The automation object behind ProgID "brimlet.nntp": the news server methods over an NNTP
// server, scored with the same score engine as "brimlet.app". What a caller will most likely
// ask next is asked ahead (pipelined, RFC 3977 section 3.5), so that it never waits a round
// trip per article or per group: the next lower articles of a walk down a group (only those
// its cut-off keeps, where it gives one; the group's overview tells which exist and their
// Dates), the overview ranges below, and the next groups of the list while a caller opens them
// in turn.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brimlet/brimlet.h"
#include "brimlet/nntplink.h"
#include "brimlet/nntpoverview.h"
#include "brimlet/serverbase.h"

namespace brimlet {

class NntpServer final : public ServerBase {
  public:
    // Throws server::AutomationError when no host or score file is set or the score file
    // cannot be read. Connects with the first call that needs the server.
    explicit NntpServer(const NntpConfig& config, score::ScoreEngine::Clock clock = {});
    ~NntpServer() override;

    // Requests sent whose replies are not read yet; for tests.
    std::size_t InFlight() const { return m_pending.size(); }
    // Whether the server was found to drop or mix up pipelined commands, so that everything
    // is asked one request at a time; for tests.
    bool OneAtATime() const { return m_oneAtATime; }

  private:
    struct NntpGroup;
    enum class Kind { Article, Overview, Head, Group };
    // A command whose reply is still to come, in the order sent.
    struct Pending {
        Kind kind = Kind::Article;
        std::string group;        // the group selected when it was sent; GROUP: its argument
        std::int32_t number = 0;  // ARTICLE, HEAD: the article; overview: the range's first
        std::int32_t last = 0;    // overview: the range's last
        OverviewCommand command = OverviewCommand::Over;
        std::weak_ptr<Overview> overview;  // overview, HEAD: where the reply goes
        bool pipelined = false;            // sent while others were in flight
    };

    score::ScoreEngine& Scores() override { return m_scores->Get(); }
    const std::vector<std::string>& ListGroups() override;
    const std::vector<std::string>* LastListedGroups() override;
    bool MayHold(const std::string& group) override;
    std::unique_ptr<OpenGroup> Open(const std::string& group) override;
    std::string ArticleText(OpenGroup& group, std::int32_t number) override;
    std::optional<Listed> ArticleAtMost(OpenGroup& group, std::int32_t number,
                                        std::optional<double> cutoff) override;

    // Runs attempt on an open link: connects when needed, connects again once when the
    // connection is lost, logs in once when the server answers 480, switches to reader mode
    // once on 401 MODE-READER. A server that leaves a pipelined command unanswered or answers
    // it for another article is asked one request at a time from then on (TryAgain). shown
    // names the command in messages.
    template <class Attempt>
    auto Robust(std::string_view shown, Attempt attempt) -> decltype(attempt());
    // What Robust does before it tries again: once, else an error naming the refusal.
    template <class Mend>
    void RetryOnce(bool& tried, std::string_view shown, std::string_view refusal, Mend mend);
    // Switches to one request at a time and throws the TryAgain that says so.
    [[noreturn]] void PipeliningRefused();

    // The numbers of a group as GROUP or LIST COUNTS give them.
    struct GroupNumbers {
        std::int64_t count = 0;
        std::int64_t low = 0;
        std::int64_t high = 0;
    };
    // The groups, sorted, into m_groups; with LIST COUNTS (RFC 6048) where the server offers
    // it, their numbers too (one reply for all), else LIST ACTIVE.
    void ListActive();
    // LIST COUNTS into m_groups and m_listedNumbers; false when the server refuses it.
    bool ListCounts(const std::string& command);
    // Sorts m_groups (and m_listedNumbers along) and drops names listed twice.
    void SortListing();
    // GROUP: count, low and high; nullptr when the server has no such group (411).
    std::unique_ptr<OpenGroup> SelectGroup(const std::string& name);
    std::unique_ptr<OpenGroup> GroupOf(const std::string& name, const NntpStatus& status);
    std::unique_ptr<OpenGroup> GroupWith(const std::string& name, const GroupNumbers& numbers,
                                         std::string_view shown);
    // The group at index of the listing, opened in turn after another, from LIST COUNTS (once);
    // nullptr when the listing gave no numbers for it.
    std::unique_ptr<OpenGroup> ListedGroup(std::size_t index);
    // Where name stands in the listing; nullopt when not listed.
    std::optional<std::size_t> PlaceInListing(const std::string& name) const;
    // The reply to a GROUP asked ahead; nullopt when none was.
    std::optional<std::unique_ptr<OpenGroup>> GroupAskedAhead(const std::string& name);
    // Asks ahead for the groups after the one at index of the listing while a caller opens
    // them in turn.
    void AskGroupsAhead(std::size_t index, bool inTurn);

    std::string FetchArticle(NntpGroup& group, std::int32_t number);
    // Asks ahead for the numbers below the lowest one asked, up to depth waiting, once no
    // more than half of depth wait.
    void AskAhead(const OpenGroup& group, std::int32_t number, std::size_t depth);
    // The same in a walk: the articles of the overview below number that the walk's cut-off
    // keeps.
    void AskAheadInWalk(NntpGroup& group, std::int64_t number, std::size_t depth);
    // The walk's next requests, the articles below from that its cut-off keeps (where it gives
    // one) and the overview's ranges.
    void FeedWalk(NntpGroup& group, std::int64_t from);
    // Whether a walk with this cut-off fetches the entry (as its Date reads).
    static bool Fetched(const NntpGroup& group, const OverviewEntry& entry, double now);

    // The overview: the ranges asked ahead, the command that gives it, the format of its lines.
    void AskOverview(NntpGroup& group);
    std::string OverviewCommandLine(const Pending& pending) const;
    void ChooseOverviewCommand();
    // A server that does not know the command: the next way of asking, for every group.
    void OverviewCommandRefused(OverviewCommand refused);
    void ReadOverviewFormat();
    // Asks HEAD for the Date of entry and of the undated entries below it.
    void DateByHead(NntpGroup& group, std::int32_t number);

    // Sends a command whose reply is read later.
    void Send(Pending pending, const std::string& command);
    Pending PopFront();
    // Reads the reply at the front and files it where it belongs (a text asked ahead that the
    // caller passed over is dropped); needed: the caller waits for this very reply, so that a
    // refusal is its error.
    void ReadNextReply(bool needed = false);
    // Reads and files the replies still to come.
    void DrainPending();
    void SkipArticleReply(const Pending& pending);
    std::string ArticleReply(const Pending& pending);
    void ReadOverviewReply(const Pending& pending, bool needed);
    void ReadHeadReply(const Pending& pending);
    // Throws what a status means when it is not the one wanted: 480, 401, 400, 412, others.
    [[noreturn]] void Refused(std::string_view shown, const NntpStatus& status);
    void ForgetLinkState();

    NntpConfig m_config;
    std::unique_ptr<NntpLink> m_link;
    std::unique_ptr<ScoresOnDemand> m_scores;
    std::vector<std::string> m_groups;
    bool m_groupsListed = false;
    // The numbers LIST COUNTS gave, by place in m_groups, until the group is opened; empty
    // without LIST COUNTS.
    std::vector<std::optional<GroupNumbers>> m_listedNumbers;
    bool m_countsRefused = false;
    std::optional<std::string> m_selected;  // group selected on the link
    // Closing a group leaves the replies asked ahead for it on the wire; the next command
    // reads them off.
    std::deque<Pending> m_pending;
    std::size_t m_articlesInFlight = 0;
    bool m_readingPipelined = false;  // the reply being read was asked for with others
    bool m_oneAtATime = false;
    // The last article asked and how many may be asked ahead: grows while the calls come in
    // falling order, so that a single article (the article window) costs a single request.
    std::optional<std::pair<std::string, std::int32_t>> m_lastAsked;
    std::size_t m_depth = 1;
    // The GROUP replies asked ahead, by group; the place in the listing of the group opened
    // last, the last one asked ahead, and how many may wait.
    std::map<std::string, NntpStatus> m_groupsAhead;
    std::optional<std::size_t> m_lastOpened;
    std::size_t m_groupsAskedTo = 0;
    std::size_t m_groupsInFlight = 0;
    std::size_t m_groupDepth = 1;
    // How the overview is asked for, and where its lines hold the Date (per connection).
    std::optional<OverviewCommand> m_overviewCommand;
    std::vector<OverviewCommand> m_overviewWays;  // the one in use first, then the fallbacks
    std::optional<OverviewFormat> m_overviewFormat;
};

}  // namespace brimlet
