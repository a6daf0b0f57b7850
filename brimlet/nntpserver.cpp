#include "brimlet/nntpserver.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "brimlet/spool.h"
#include "news/asciitext.h"

namespace brimlet {
namespace {

using server::AutomationError;
using server::Variant;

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

}  // namespace

NntpServer::NntpServer(const NntpConfig& config, score::ScoreEngine::Clock clock)
    : ServerBase("NNTP-Server"),
      m_config(config),
      m_link(std::make_unique<NntpLink>(LinkOptions(m_config))) {
    if (!m_config.groups.empty() && !IsGroupName(m_config.groups))
        throw AutomationError(
            "Gruppen: das Muster darf keine Leer- oder Steuerzeichen "
            "enthalten: '" +
            m_config.groups + "'");
    m_config.pipelineDepth = std::clamp(m_config.pipelineDepth, 1, kMaxPipelineDepth);
    m_scores = MakeScoreEngine(m_config.scoring, std::move(clock));
    m_scores->SetServerName(LinkOptions(m_config).host);  // as Pan's Xref names the server
}

NntpServer::~NntpServer() = default;

void NntpServer::ForgetLinkState() {
    m_pending.clear();
    m_selected.reset();
    m_lastAsked.reset();
    m_depth = 1;
}

template <class Mend>
void NntpServer::RetryOnce(bool& tried, std::string_view shown, std::string_view refusal,
                           Mend mend) {
    if (tried) throw NntpError(m_link->Context(shown) + ": " + std::string(refusal));
    tried = true;
    DrainPending();
    mend();
    m_selected.reset();  // a login or a mode switch may lose it; GROUP is sent again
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
            RetryOnce(loggedIn, shown, "der Server verlangt trotz Anmeldung eine Anmeldung (480)",
                      [this] { m_link->Authenticate(); });
        } catch (const NeedsModeReader&) {
            RetryOnce(readerMode, shown, "der Server bleibt trotz MODE READER im Transit-Modus",
                      [this] { m_link->ModeReader(); });
        } catch (const NeedsGroup&) {
            RetryOnce(reselected, shown, "der Server vergisst die Gruppe", [] {});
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

std::unique_ptr<ServerBase::OpenGroup> NntpServer::SelectGroup(const std::string& name) {
    DrainPending();
    const std::string command = "GROUP " + name;
    m_link->Send(command);
    m_link->Flush();
    m_selected.reset();
    const NntpStatus status = m_link->ReadStatus(command);
    if (status.code == 411) return nullptr;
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
    auto group = std::make_unique<OpenGroup>();
    group->name = name;
    if (*count == 0 || *high < *low) return group;  // empty: no number to walk
    if (*high > std::numeric_limits<std::int32_t>::max())
        throw NntpError(m_link->Context(command) +
                        ": Artikelnummern \xFC"
                        "ber 2147483647 werden nicht unterst\xFCtzt");
    group->count = Clamped(*count);
    group->low = static_cast<std::int32_t>(*low);
    group->high = static_cast<std::int32_t>(*high);
    return group;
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
    // Off the list before its reply is read: whatever the reply brings, an error too, it is
    // not waited for again.
    const Pending pending = m_pending.front();
    m_pending.pop_front();
    return ArticleReply(pending);
}

const std::vector<std::string>& NntpServer::ListGroups() {
    m_groups = ListActive();
    m_groupsListed = true;
    return m_groups;
}

const std::vector<std::string>* NntpServer::LastListedGroups() {
    return m_groupsListed ? &m_groups : nullptr;
}

bool NntpServer::MayHold(const std::string& group) {
    return IsGroupName(group);
}

std::unique_ptr<ServerBase::OpenGroup> NntpServer::Open(const std::string& group) {
    return Robust("GROUP " + group, [&] { return SelectGroup(group); });
}

std::string NntpServer::ArticleText(OpenGroup& group, std::int32_t number) {
    return Robust("ARTICLE " + std::to_string(number), [&] { return FetchArticle(group, number); });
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
