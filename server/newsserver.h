#pragma once
// Typed wrapper of the news server's automation methods: the ten every news server has, and
// NewsArtNoAtMost, which a caller uses where Offers says the server has it. The windows, the
// test run and the command-line mode talk to the server only through this class.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "server/automation.h"

namespace server {

// The Date NewsArtNoAtMost gives for an article whose Date the server cannot tell: the caller
// fetches the article to learn it.
inline constexpr std::string_view kUnknownDate = "?";

class NewsServer {
  public:
    explicit NewsServer(std::unique_ptr<AutomationObject> object);
    // Makes the object registered for the ProgID (CreateOleObject) and wraps it.
    static std::unique_ptr<NewsServer> Create(std::string_view progId);

    std::int32_t NewsGrpCount();
    std::string NewsGrpName(std::int32_t index);
    std::string NewsScoreListFor(const std::string& group);
    std::int32_t NewsGrpOpen(std::string& group);  // group by reference
    std::int32_t NewsArtCount(std::int32_t& handle);
    std::int32_t NewsArtNoMax(std::int32_t& handle);
    std::int32_t NewsArtNoMin(std::int32_t& handle);
    std::string NewsArtText(std::int32_t& handle, std::int32_t& articleNumber);
    void NewsGrpClose(std::int32_t& handle);
    // All three by reference; the server writes the matching score lines into matches.
    std::int32_t NewsScoreTest(std::string& group, std::string& article, std::string& matches);

    // Whether the server answers the method (see AutomationObject::Offers).
    bool Offers(std::string_view method) const;
    // The highest existing article number of the open group that is not above number, 0 when
    // there is none; date receives the text of that article's Date line (kUnknownDate where the
    // server cannot tell it). cutoff is the caller's
    // hint of what it will fetch: empty when it fetches every article the walk meets (a class
    // may then leave date empty), else the date key (news::DateKeyInto) of the oldest Date it
    // fetches; the server may read ahead the articles it expects to be fetched. Handle and number
    // by reference, as NewsArtText takes them.
    std::int32_t NewsArtNoAtMost(std::int32_t& handle, std::int32_t& number,
                                 const std::string& cutoff, std::string& date);

  private:
    std::unique_ptr<AutomationObject> m_object;
};

}  // namespace server
