#pragma once
// Typed wrapper of the news server's ten automation methods. The windows, the test run and
// the command-line mode talk to the server only through this class.

#include <cstdint>
#include <memory>
#include <string>

#include "server/automation.h"

namespace server {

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

  private:
    std::unique_ptr<AutomationObject> m_object;
};

}  // namespace server
