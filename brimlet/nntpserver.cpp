#include "brimlet/nntpserver.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "brimlet/configpath.h"
#include "brimlet/spool.h"
#include "news/asciitext.h"
#include "server/interrupt.h"

namespace brimlet {
namespace {

using server::AutomationError;
using server::Variant;

using Method = Variant (NntpServer::*)(std::span<server::Argument>);

// What the retry loop of Robust reacts to; thrown by the reply readers.
struct NeedsLogin {};
struct NeedsModeReader {};
struct NeedsGroup {};

// Group names go into command lines: nothing that would end or split one.
bool IsGroupName(std::string_view name) {
    return !name.empty() && name.size() <= 512 &&
           std::none_of(name.begin(), name.end(),
                        [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 127; });
}

// The whitespace-separated words of a status line after its code.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
        std::size_t end = pos;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
        if (end > pos) words.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

std::optional<std::int64_t> Number(std::string_view word) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size() || value < 0) return std::nullopt;
    return value;
}

std::int32_t Clamped(std::int64_t value) {
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

std::unique_ptr<score::ScoreEngine> MakeScores(const Config& config,
                                               score::ScoreEngine::Clock clock) {
    try {
        return std::make_unique<score::ScoreEngine>(
            config.scoreFile,
            ConfiguredPath(config.scoreFile, "Keine Score-Datei", "Scorefile", "--scorefile"),
            std::move(clock), score::ScoreEngine::CheckClock{}, ScoreDialectOf(config.scoreFormat));
    } catch (const score::ScoreFileError& e) {
        throw AutomationError(e.what());
    }
}

NntpLink::Options LinkOptions(const NntpConfig& config) {
    if (asciitext::Trim(config.address).empty())
        throw AutomationError(
            "Kein NNTP-Server eingestellt: bitte in der INI-Datei im Abschnitt [Brimlet] den "
            "Schl\xFCssel NNTP setzen oder die Option --nntp angeben");
    const std::optional<NntpAddress> address = ParseNntpAddress(asciitext::Trim(config.address));
    if (!address)
        throw AutomationError("Ung\xFCltiger NNTP-Server '" + config.address +
                              "': erwartet wird HOST oder HOST:PORT");
    NntpLink::Options options;
    options.host = address->host;
    options.tls = config.tls || address->port == 563;
    options.port = address->port != 0 ? address->port : options.tls ? 563 : 119;
    options.timeout = config.timeout;
    options.caFile = config.caFile;
    options.netrcFile = config.netrcFile;
    options.allowPlainLogin = config.allowPlainLogin;
    return options;
}

// Clears a flag when it goes, whatever way the call ends.
class BusyGuard {
  public:
    explicit BusyGuard(bool& busy) : m_busy(busy) { m_busy = true; }
    ~BusyGuard() { m_busy = false; }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

  private:
    bool& m_busy;
};

}  // namespace

NntpServer::NntpServer(const NntpConfig& config, score::ScoreEngine::Clock clock)
    : m_config(config), m_link(std::make_unique<NntpLink>(LinkOptions(m_config))) {
    if (!m_config.groups.empty() && !IsGroupName(m_config.groups))
        throw AutomationError(
            "Gruppen: das Muster darf keine Leer- oder Steuerzeichen "
            "enthalten: '" +
            m_config.groups + "'");
    m_config.pipelineDepth = std::clamp(m_config.pipelineDepth, 1, kMaxPipelineDepth);
    m_scores = MakeScores(m_config.scoring, std::move(clock));
}

NntpServer::~NntpServer() = default;

Variant NntpServer::Invoke(std::string_view method, std::span<server::Argument> args) {
    static constexpr std::array<std::pair<std::string_view, Method>, 10> kMethods = {{
        {"NewsGrpCount", &NntpServer::NewsGrpCount},
        {"NewsGrpName", &NntpServer::NewsGrpName},
        {"NewsScoreListFor", &NntpServer::NewsScoreListFor},
        {"NewsGrpOpen", &NntpServer::NewsGrpOpen},
        {"NewsArtCount", &NntpServer::NewsArtCount},
        {"NewsArtNoMax", &NntpServer::NewsArtNoMax},
        {"NewsArtNoMin", &NntpServer::NewsArtNoMin},
        {"NewsArtText", &NntpServer::NewsArtText},
        {"NewsGrpClose", &NntpServer::NewsGrpClose},
        {"NewsScoreTest", &NntpServer::NewsScoreTest},
    }};
    for (const auto& [name, handler] : kMethods) {
        if (!asciitext::EqualsIgnoringCase(name, method)) continue;
        // While a call waits, the window's events run; none of them may start another call
        // on the same connection.
        if (m_busy)
            throw AutomationError(std::string(name) +
                                  ": der NNTP-Server bearbeitet noch einen Aufruf");
        BusyGuard busy(m_busy);
        try {
            return (this->*handler)(args);
        } catch (const AutomationError&) {
            throw;
        } catch (const TextTooLarge& e) {  // that one article, as the spool server has it
            throw AutomationError(std::string(name) + ": " + e.what(),
                                  AutomationError::Kind::Undeliverable);
        } catch (const std::runtime_error& e) {  // link, .netrc, score file
            throw AutomationError(std::string(name) + ": " + e.what());
        }
    }
    throw AutomationError("Unbekannte Methode: '" + std::string(method) + "'");
}

void NntpServer::ForgetLinkState() {
    m_pending.clear();
    m_selected.reset();
    m_lastAsked.reset();
    m_depth = 1;
}

template <class Attempt>
auto NntpServer::Robust(std::string_view shown, Attempt attempt) -> decltype(attempt()) {
    bool reconnected = false;
    bool loggedIn = false;
    bool readerMode = false;
    bool reselected = false;
    for (;;) {
        try {
            if (!m_link->IsOpen()) {
                ForgetLinkState();
                m_link->Open();
            }
            return attempt();
        } catch (const LinkLost& lost) {
            ForgetLinkState();
            if (reconnected)
                throw NntpError(m_link->Context(shown) +
                                ": Verbindung auch nach erneutem Verbinden verloren");
            reconnected = true;
        } catch (const NeedsLogin&) {
            if (loggedIn)
                throw NntpError(m_link->Context(shown) +
                                ": der Server verlangt trotz Anmeldung eine Anmeldung (480)");
            loggedIn = true;
            DrainPending();
            m_link->Authenticate();
            m_selected.reset();
        } catch (const NeedsModeReader&) {
            if (readerMode)
                throw NntpError(m_link->Context(shown) +
                                ": der Server bleibt trotz MODE READER im Transit-Modus");
            readerMode = true;
            DrainPending();
            m_link->ModeReader();
            m_selected.reset();
        } catch (const NeedsGroup&) {
            if (reselected)
                throw NntpError(m_link->Context(shown) + ": der Server vergisst die Gruppe");
            reselected = true;
            DrainPending();
            m_selected.reset();
        } catch (...) {
            if (!m_link->IsOpen()) ForgetLinkState();
            throw;
        }
    }
}

void NntpServer::Refused(std::string_view shown, const NntpStatus& status) {
    if (status.code == 480) throw NeedsLogin{};
    if (status.code == 401 && status.text.find("MODE-READER") != std::string::npos)
        throw NeedsModeReader{};
    if (status.code == 412) throw NeedsGroup{};
    if (status.code == 400) {
        // The server ends the connection (RFC 3977 section 3.2.1): connect again once.
        m_link->Abort();
        throw LinkLost(m_link->Context(shown) + ": " + ServerText(status.text));
    }
    m_link->Fail(shown, ServerText(status.text));
}

void NntpServer::DrainPending() {
    while (!m_pending.empty()) {
        SkipArticleReply(m_pending.front());
        m_pending.pop_front();
    }
}

std::vector<std::string> NntpServer::ListActive() {
    const std::string command =
        m_config.groups.empty() ? "LIST ACTIVE" : "LIST ACTIVE " + m_config.groups;
    return Robust(command, [&] {
        DrainPending();
        m_link->Send(command);
        m_link->Flush();
        const NntpStatus status = m_link->ReadStatus(command);
        if (status.code != 215) Refused(command, status);
        std::vector<std::string> names;
        m_link->ReadLines(command, kMaxArticleSize, [&names](std::string_view line) {
            const std::size_t end = line.find_first_of(" \t");
            std::string_view name = line.substr(0, end);
            if (IsGroupName(name)) names.emplace_back(name);
        });
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        return names;
    });
}

std::optional<NntpServer::OpenGroup> NntpServer::SelectGroup(const std::string& name) {
    DrainPending();
    const std::string command = "GROUP " + name;
    m_link->Send(command);
    m_link->Flush();
    m_selected.reset();
    const NntpStatus status = m_link->ReadStatus(command);
    if (status.code == 411) return std::nullopt;
    if (status.code != 211) Refused(command, status);
    // "211 count low high group"
    const std::vector<std::string_view> words = Words(status.text);
    std::optional<std::int64_t> count, low, high;
    if (words.size() >= 4) {
        count = Number(words[1]);
        low = Number(words[2]);
        high = Number(words[3]);
    }
    if (!count || !low || !high)
        m_link->Fail(command, "unvollst\xE4ndige Antwort \"" + ServerText(status.text) + "\"");
    if (words.size() >= 5 && !asciitext::EqualsIgnoringCase(words[4], name))
        m_link->Fail(command,
                     "die Antwort nennt eine andere Gruppe: \"" + ServerText(status.text) + "\"");
    m_selected = name;
    // As the spool server answers an empty group: no number to walk.
    if (*count == 0 || *high < *low) return OpenGroup{name, 0, 1, 0};
    if (*high > std::numeric_limits<std::int32_t>::max())
        throw NntpError(m_link->Context(command) +
                        ": Artikelnummern \xFC"
                        "ber 2147483647 werden nicht unterst\xFCtzt");
    return OpenGroup{name, Clamped(*count), static_cast<std::int32_t>(*low),
                     static_cast<std::int32_t>(*high)};
}

void NntpServer::SkipArticleReply(const Pending& pending) {
    const std::string shown = "ARTICLE " + std::to_string(pending.number);
    const NntpStatus status = m_link->ReadStatus(shown);
    if (status.code == 220) m_link->SkipBlock(shown, kMaxArticleSize);
}

std::string NntpServer::ArticleReply(const Pending& pending) {
    const std::string shown = "ARTICLE " + std::to_string(pending.number);
    const NntpStatus status = m_link->ReadStatus(shown);
    if (status.code == 423 || status.code == 430) return {};
    if (status.code != 220) Refused(shown, status);
    // "220 n <message-id>": a reply for another number is one out of order.
    const std::vector<std::string_view> words = Words(status.text);
    if (words.size() < 2 || Number(words[1]) != pending.number)
        m_link->Fail(shown,
                     "Antwort f\xFCr einen anderen Artikel: \"" + ServerText(status.text) + "\"");
    return m_link->ReadBlock(shown, kMaxArticleSize);
}

void NntpServer::AskAhead(const OpenGroup& group, std::int32_t number, std::size_t depth) {
    // Topped up in batches once a quarter of the requests is answered: one write for many,
    // where one per article costs a system call or three each. Few in flight are topped up
    // every time: a server that runs out of requests waits for the acknowledgement of its
    // last small write (about 40 ms on loopback).
    if (depth >= 64 && m_pending.size() > depth - depth / 4) return;
    // What waits is one falling run of this group: the lowest number asked is the last.
    const std::int32_t lowest = !m_pending.empty() && m_pending.back().group == group.name
                                    ? m_pending.back().number
                                    : number;
    for (std::int64_t next = static_cast<std::int64_t>(lowest) - 1;
         m_pending.size() < depth && next >= group.low; --next) {
        m_pending.push_back(Pending{group.name, static_cast<std::int32_t>(next)});
        m_link->Send("ARTICLE " + std::to_string(next));
    }
}

std::string NntpServer::FetchArticle(const OpenGroup& group, std::int32_t number) {
    // Falling numbers in one group: ask further ahead each time, up to the configured depth.
    const bool falling = (m_lastAsked && m_lastAsked->first == group.name &&
                          static_cast<std::int64_t>(number) == m_lastAsked->second - 1) ||
                         number == group.high;
    m_depth = falling ? std::min<std::size_t>(std::max<std::size_t>(m_depth * 2, 2),
                                              static_cast<std::size_t>(m_config.pipelineDepth))
                      : 1;
    m_lastAsked.emplace(group.name, number);

    auto asked = std::find_if(m_pending.begin(), m_pending.end(), [&](const Pending& p) {
        return p.number == number && p.group == group.name;
    });
    if (asked == m_pending.end()) {
        if (m_selected != group.name) {
            if (!SelectGroup(group.name)) return {};  // the group is gone
        }
        DrainPending();
        m_pending.push_back(Pending{group.name, number});
        m_link->Send("ARTICLE " + std::to_string(number));
    } else {
        // Texts asked ahead that the run passed over: read off the wire and dropped.
        for (auto skipped = asked - m_pending.begin(); skipped > 0; --skipped) {
            SkipArticleReply(m_pending.front());
            m_pending.pop_front();
        }
    }
    AskAhead(group, number, m_depth);
    m_link->Flush();
    // Off the list before its reply is read: whatever the reply, it is no longer to come.
    const Pending pending = m_pending.front();
    m_pending.pop_front();
    return ArticleReply(pending);
}

const NntpServer::OpenGroup* NntpServer::GroupOf(std::string_view method, Args args,
                                                 std::size_t index) const {
    std::int32_t handle = server::IntArg(method, args, index);
    if (handle < 0) return nullptr;
    auto it = m_open.find(handle);
    if (it == m_open.end())
        throw AutomationError(std::string(method) + ": unbekanntes Handle " +
                              std::to_string(handle));
    return &it->second;
}

Variant NntpServer::NewsGrpCount(Args args) {
    server::ExpectArgCount("NewsGrpCount", args, 0);
    m_groups = ListActive();
    m_groupsListed = true;
    m_scores->SetServerGroups(m_groups);  // for the sections that match no group
    return static_cast<std::int32_t>(std::min<std::size_t>(
        m_groups.size(), static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())));
}

Variant NntpServer::NewsGrpName(Args args) {
    server::ExpectArgCount("NewsGrpName", args, 1);
    std::int32_t index = server::IntArg("NewsGrpName", args, 0);
    if (!m_groupsListed) {
        m_groups = ListActive();
        m_groupsListed = true;
        m_scores->SetServerGroups(m_groups);
    }
    if (index < 0 || static_cast<std::size_t>(index) >= m_groups.size())
        throw AutomationError("NewsGrpName: Index " + std::to_string(index) +
                              " au\xDF"
                              "erhalb von 0 bis " +
                              std::to_string(static_cast<long long>(m_groups.size()) - 1));
    return m_groups[index];
}

Variant NntpServer::NewsScoreListFor(Args args) {
    server::ExpectArgCount("NewsScoreListFor", args, 1);
    return m_scores->ListFor(server::StringArg("NewsScoreListFor", args, 0));
}

Variant NntpServer::NewsGrpOpen(Args args) {
    server::ExpectArgCount("NewsGrpOpen", args, 1);
    std::string name = server::StringArg("NewsGrpOpen", args, 0);
    // A run starts here: a score file saved just before it is used for all of its articles.
    m_scores->CheckOnNextTest();
    if (!IsGroupName(name)) return -1;
    if (m_open.size() >= kMaxOpenGroups)
        throw AutomationError("NewsGrpOpen: zu viele offene Gruppen (" +
                              std::to_string(kMaxOpenGroups) + ")");
    std::optional<OpenGroup> group = Robust("GROUP " + name, [&] { return SelectGroup(name); });
    if (!group) return -1;
    std::int32_t handle = 0;
    for (const auto& entry : m_open) {  // the smallest free handle
        if (entry.first != handle) break;
        ++handle;
    }
    m_open.emplace(handle, std::move(*group));
    return handle;
}

Variant NntpServer::NewsArtCount(Args args) {
    server::ExpectArgCount("NewsArtCount", args, 1);
    const OpenGroup* group = GroupOf("NewsArtCount", args, 0);
    return group ? group->count : 0;
}

Variant NntpServer::NewsArtNoMax(Args args) {
    server::ExpectArgCount("NewsArtNoMax", args, 1);
    const OpenGroup* group = GroupOf("NewsArtNoMax", args, 0);
    return group ? group->high : 0;
}

Variant NntpServer::NewsArtNoMin(Args args) {
    server::ExpectArgCount("NewsArtNoMin", args, 1);
    const OpenGroup* group = GroupOf("NewsArtNoMin", args, 0);
    return group ? group->low : 1;
}

Variant NntpServer::NewsArtText(Args args) {
    server::ExpectArgCount("NewsArtText", args, 2);
    const OpenGroup* group = GroupOf("NewsArtText", args, 0);
    std::int32_t number = server::IntArg("NewsArtText", args, 1);
    if (!group || number < group->low || number > group->high) return std::string();
    return Robust("ARTICLE " + std::to_string(number),
                  [&] { return FetchArticle(*group, number); });
}

Variant NntpServer::NewsGrpClose(Args args) {
    server::ExpectArgCount("NewsGrpClose", args, 1);
    std::int32_t handle = server::IntArg("NewsGrpClose", args, 0);
    if (m_open.erase(handle) == 0)
        throw AutomationError("NewsGrpClose: unbekanntes Handle " + std::to_string(handle));
    // Replies asked ahead stay on the wire; the next command reads them off.
    return {};
}

Variant NntpServer::NewsScoreTest(Args args) {
    server::ExpectArgCount("NewsScoreTest", args, 3);
    const std::string& group = server::StringArgRef("NewsScoreTest", args, 0);
    const std::string& article = server::StringArgRef("NewsScoreTest", args, 1);
    std::string matches;
    std::int32_t score = m_scores->Test(group, article, matches);
    args[2].value() = Variant(std::move(matches));
    return score;
}

void RegisterNntpClass(NntpConfig config) {
    server::RegisterClass(
        kNntpProgId, [config = std::move(config)] { return std::make_unique<NntpServer>(config); });
}

std::optional<NntpAddress> ParseNntpAddress(std::string_view text) {
    NntpAddress address;
    std::string_view port;
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        address.host.assign(text.substr(1, close - 1));
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return std::nullopt;
            port = rest.substr(1);
            if (port.empty()) return std::nullopt;
        }
        if (address.host.find(':') == std::string::npos) return std::nullopt;
    } else {
        const std::size_t colon = text.find(':');
        address.host.assign(text.substr(0, colon));
        if (colon != std::string_view::npos) {
            port = text.substr(colon + 1);
            if (port.empty()) return std::nullopt;
        }
    }
    if (address.host.empty() || std::any_of(address.host.begin(), address.host.end(), [](char c) {
            return static_cast<unsigned char>(c) <= ' ' || c == 127 || c == '/' || c == '@';
        }))
        return std::nullopt;
    if (!port.empty()) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
            return std::nullopt;
        address.port = static_cast<std::uint16_t>(value);
    }
    return address;
}

}  // namespace brimlet
