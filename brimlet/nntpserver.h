#pragma once
// The automation object behind ProgID "brimlet.nntp": the ten methods of the news server link
// over an NNTP server, scored with the same score engine as "brimlet.app". The test run asks
// for articles from the highest number down; the next lower numbers are asked ahead
// (pipelined, RFC 3977 section 3.5), so that the run never waits a round trip per article.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brimlet/brimlet.h"
#include "brimlet/nntplink.h"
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

  private:
    // A command whose reply is still to come, in the order sent.
    struct Pending {
        std::string group;        // ARTICLE: the group selected when it was sent
        std::int32_t number = 0;  // ARTICLE number
    };

    score::ScoreEngine& Scores() override { return m_scores->Get(); }
    const std::vector<std::string>& ListGroups() override;
    const std::vector<std::string>* LastListedGroups() override;
    bool MayHold(const std::string& group) override;
    std::unique_ptr<OpenGroup> Open(const std::string& group) override;
    std::string ArticleText(OpenGroup& group, std::int32_t number) override;

    // Runs attempt on an open link: connects when needed, connects again once when the
    // connection is lost, logs in once when the server answers 480, switches to reader mode
    // once on 401 MODE-READER. shown names the command in messages.
    template <class Attempt>
    auto Robust(std::string_view shown, Attempt attempt) -> decltype(attempt());
    // What Robust does before it tries again: once, else an error naming the refusal.
    template <class Mend>
    void RetryOnce(bool& tried, std::string_view shown, std::string_view refusal, Mend mend);

    std::vector<std::string> ListActive();
    // GROUP: count, low and high; nullptr when the server has no such group (411).
    std::unique_ptr<OpenGroup> SelectGroup(const std::string& name);
    std::string FetchArticle(const OpenGroup& group, std::int32_t number);
    // Asks ahead for the numbers below the lowest one asked, up to depth waiting, once no
    // more than half of depth wait.
    void AskAhead(const OpenGroup& group, std::int32_t number, std::size_t depth);
    // Reads and drops the replies still to come.
    void DrainPending();
    void SkipArticleReply(const Pending& pending);
    std::string ArticleReply(const Pending& pending);
    // Throws what a status means when it is not the one wanted: 480, 401, 400, 412, others.
    [[noreturn]] void Refused(std::string_view shown, const NntpStatus& status);
    void ForgetLinkState();

    NntpConfig m_config;
    std::unique_ptr<NntpLink> m_link;
    std::unique_ptr<ScoresOnDemand> m_scores;
    std::vector<std::string> m_groups;
    bool m_groupsListed = false;
    std::optional<std::string> m_selected;  // group selected on the link
    // Closing a group leaves the replies asked ahead for it on the wire; the next command
    // reads them off.
    std::deque<Pending> m_pending;
    // The last article asked and how many may be asked ahead: grows while the calls come in
    // falling order, so that a single article (the article window) costs a single request.
    std::optional<std::pair<std::string, std::int32_t>> m_lastAsked;
    std::size_t m_depth = 1;
};

}  // namespace brimlet
