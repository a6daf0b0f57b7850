/*
 * Serves groups and articles over one NNTP connection with many commands on the way at once. Send
 * notes each pipelined command in m_pending, and replies are taken off its front in the same
 * order, so the list must match what is on the wire. Commands whose reply is read on the spot,
 * such as LIST or GROUP in SelectGroup, drain that list first. The operations that talk to the
 * server run inside Robust, which mends a lost link, a login, a reader mode or a forgotten group
 * and then repeats the whole attempt. In a walk, AskOverview requests ranges, ReadOverviewReply
 * files them, and ArticleAtMost answers from them while FeedWalk keeps further requests going.
 */
#include "brimlet/nntpserver.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "brimlet/headerdate.h"
#include "brimlet/spool.h"
#include "brimlet/undeliverable.h"
#include "news/articledate.h"
#include "news/asciitext.h"
#include "server/newsserver.h"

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
    // The configured pattern is held to the same rule. Bytes from 128 up are allowed; without the
    // cast they could be negative and count as control characters.
    return !name.empty() && name.size() <= kMaxGroupName &&
           std::none_of(name.begin(), name.end(),
                        [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 127; });
}

// The whitespace-separated words of a status line after its code.
std::vector<std::string_view> Words(std::string_view text) {
    // The code itself is the first word: "211 90 21 120 a.b" gives five words with the count at
    // index 1. The views point into text, which must outlive them.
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

// The whole word must be a number that is not negative: "12x", "-1", an empty word and a value
// beyond 64 bits all give nullopt.
std::optional<std::int64_t> Number(std::string_view word) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size() || value < 0) return std::nullopt;
    return value;
}

// Only the upper end is capped; Number lets no negative value through.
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
    options.compression = config.compression;
    // Port 563 means TLS from the first byte, whatever the configuration says. This has to be
    // settled before the port, whose default depends on it: a bare host gets 563 with implicit TLS
    // and 119 otherwise.
    options.tls = address->port == 563 ? TlsMode::Implicit : config.tls;
    options.port = address->port != 0                 ? address->port
                   : options.tls == TlsMode::Implicit ? 563
                                                      : 119;
    options.timeout = config.timeout;
    options.caFile = config.caFile;
    options.netrcFile = config.netrcFile;
    options.allowPlainLogin = config.allowPlainLogin;
    return options;
}

}  // namespace

// The state of an open group beyond its numbers: the walk down it, while NewsArtNoAtMost leads
// one.
struct NntpServer::NntpGroup : OpenGroup {
    // A command on the way holds only a weak reference to it. When a walk is dropped, the replies
    // still to come for it are read and thrown away.
    std::shared_ptr<Overview> overview;
    std::optional<double> cutoff;  // the walk's hint: the oldest Date it fetches
    // Asking ahead has gone through the overview's entries down to here.
    std::int64_t consideredDown = std::numeric_limits<std::int64_t>::max();
};

namespace {

// A server that drops or mixes up pipelined commands: asked one at a time from now on.
class PipelineRefusal : public NntpError, public TryAgain {
  public:
    using NntpError::NntpError;
};

// Overview ranges asked ahead while a walk goes down; replies larger than this are refused.
constexpr std::size_t kOverviewRangesAhead = 16;
// With ranges aimed at about 1000 entries, this leaves some 16 KB for each entry.
constexpr std::size_t kMaxOverviewReply = 16 * 1024 * 1024;

}  // namespace

NntpServer::NntpServer(const NntpConfig& config, score::ScoreEngine::Clock clock)
    : ServerBase("NNTP-Server"),
      m_config(config),
      m_link(std::make_unique<NntpLink>(LinkOptions(m_config))) {
    // The pattern becomes part of the LIST command line, so its length and characters are checked
    // before any connection is made. An empty pattern asks for all groups.
    if (m_config.groups.size() > kMaxGroupName)
        throw AutomationError("Gruppen: das Muster ist " + std::to_string(m_config.groups.size()) +
                              " Zeichen lang; erlaubt sind h\xF6"
                              "chstens " +
                              std::to_string(kMaxGroupName));
    if (!m_config.groups.empty() && !IsGroupName(m_config.groups))
        throw AutomationError(
            "Gruppen: das Muster darf keine Leer- oder Steuerzeichen "
            "enthalten: '" +
            m_config.groups + "'");
    // Zero or a negative depth becomes 1, which means that no command is sent before the previous
    // one is answered.
    m_config.pipelineDepth = std::clamp(m_config.pipelineDepth, 1, kMaxPipelineDepth);
    m_oneAtATime = m_config.pipelineDepth == 1;
    m_scores = std::make_unique<ScoresOnDemand>(m_config.scoring, std::move(clock));
    m_scores->SetServerName(LinkOptions(m_config).host);  // as Pan's Xref names the server
}

NntpServer::~NntpServer() = default;

// Drops what belonged to the connection: the commands on the way, the selected group, the replies
// kept for groups and the overview format. What was learned about the server itself stays, namely
// m_oneAtATime, m_countsRefused and the overview command chosen. Without this a new connection
// would be expected to answer the commands of the old one.
void NntpServer::ForgetLinkState() {
    m_pending.clear();
    m_articlesInFlight = 0;
    m_selected.reset();
    m_lastAsked.reset();
    m_depth = 1;
    m_groupsAhead.clear();
    m_groupsInFlight = 0;
    m_lastOpened.reset();
    m_groupDepth = 1;
    m_overviewFormat.reset();
    for (const auto& entry : OpenGroups()) {
        auto& group = static_cast<NntpGroup&>(*entry.second);
        // The walk keeps the entries that have arrived and asks again for the ranges below them.
        // Resetting consideredDown lets the articles whose texts were lost on the way be asked for
        // again too.
        if (group.overview) group.overview->Lost();
        group.consideredDown = std::numeric_limits<std::int64_t>::max();
    }
}

// Allows each remedy once per call of Robust; the second time the server makes the same demand,
// refusal is thrown as the error. The replies on the way are read first, because mend talks to the
// server itself and would otherwise take one of them for its own.
template <class Mend>
void NntpServer::RetryOnce(bool& tried, std::string_view shown, std::string_view refusal,
                           Mend mend) {
    if (tried) throw NntpError(m_link->Context(shown) + ": " + std::string(refusal));
    tried = true;
    DrainPending();
    mend();
    m_selected.reset();  // a login or a mode switch may lose it; GROUP is sent again
}

// Never returns. The link is given up because the replies still on it can no longer be matched to
// their commands, and from here on this object sends one command at a time, on later connections
// too.
void NntpServer::PipeliningRefused() {
    m_oneAtATime = true;
    m_link->Abort();
    ForgetLinkState();
    throw PipelineRefusal(m_link->Context("") +
                          " vertr\xE4gt kein Pipelining: einzeln weiter; Einstellung Pipeline=1");
}

// Repeats attempt from its beginning after each remedy, so attempt must be able to run again after
// being broken off halfway. Each of the four flags permits one repetition, which limits a call to
// five attempts.
template <class Attempt>
auto NntpServer::Robust(std::string_view shown, Attempt attempt) -> decltype(attempt()) {
    bool reconnected = false;
    bool loggedIn = false;
    bool readerMode = false;
    bool reselected = false;
    for (;;) {
        try {
            // Cleared so that silence while connecting is not blamed on pipelining.
            m_readingPipelined = false;
            if (!m_link->IsOpen()) {
                // The list must be empty before a new connection opens, since none of the old
                // commands will be answered on it.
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
        } catch (const NoAnswer&) {
            // A command sent with others that is never answered: the server dropped it.
            if (m_readingPipelined && !m_oneAtATime) PipeliningRefused();
            // When the link is still open, the remaining replies are still to come and m_pending
            // has to go on expecting them; only a closed link voids it.
            if (!m_link->IsOpen()) ForgetLinkState();
            throw;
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

// Turns a refusal into what Robust can mend: 480 asks for a login, 401 for reader mode if the text
// says so, 412 for the group to be selected again, 400 for a new connection. Any other code ends
// as an error with the server's words. Callers count on it not returning.
void NntpServer::Refused(std::string_view shown, const NntpStatus& status) {
    if (status.code == 480) throw NeedsLogin{};
    if (status.code == 401 && status.text.find("MODE-READER") != std::string::npos)
        throw NeedsModeReader{};
    if (status.code == 412) throw NeedsGroup{};
    if (status.code == 400) {
        // The server ends the connection (RFC 3977 section 3.2.1): connect again once.
        m_link->Abort();
        throw LinkLost(m_link->Context(shown) + ": " + m_link->Shown(status.text));
    }
    m_link->Fail(shown, m_link->Shown(status.text));
}

// Records the command and hands it to the link without flushing, so that a batch can go out in one
// write; ReadNextReply and the callers flush. A command sent while others wait is marked as
// pipelined, which later decides whether a missing or misplaced answer is put down to pipelining.
void NntpServer::Send(Pending pending, const std::string& command) {
    pending.pipelined = !m_pending.empty();
    if (pending.kind == Kind::Article) ++m_articlesInFlight;
    if (pending.kind == Kind::Group) {
        ++m_groupsInFlight;
        m_selected.reset();  // whichever of the groups asked for the server selects
    }
    m_pending.push_back(std::move(pending));
    m_link->Send(command);
}

// m_pending must not be empty. The counters go down here for what Send counted up.
NntpServer::Pending NntpServer::PopFront() {
    // Off the list before its reply is read: whatever the reply brings, an error too, it is
    // not waited for again.
    Pending front = std::move(m_pending.front());
    m_pending.pop_front();
    if (front.kind == Kind::Article) --m_articlesInFlight;
    if (front.kind == Kind::Group) --m_groupsInFlight;
    // Robust looks at this when no answer comes.
    m_readingPipelined = front.pipelined;
    return front;
}

// Takes the oldest reply, whatever its kind. An article met here is one the caller has passed
// over, so its text is discarded. needed matters to an overview reply alone: it says that a
// refusal must be raised because the caller cannot go on without the range.
void NntpServer::ReadNextReply(bool needed) {
    // The command waited for may still lie in the send buffer; without the flush both sides would
    // wait.
    m_link->Flush();
    const Pending pending = PopFront();
    switch (pending.kind) {
        case Kind::Article:
            SkipArticleReply(pending);
            break;
        case Kind::Overview:
            ReadOverviewReply(pending, needed);
            break;
        case Kind::Head:
            ReadHeadReply(pending);
            break;
        case Kind::Group:
            // Kept unjudged until the group is opened, so that a refusal reaches the caller who
            // wants this group and not the one reading past it.
            m_groupsAhead[pending.group] = m_link->ReadStatus("GROUP " + pending.group);
            break;
    }
}

// Leaves nothing on the wire, as every command needs whose reply is read right after it is sent.
// Overview ranges, dates and group replies are filed on the way; article texts are lost and have
// to be asked for again.
void NntpServer::DrainPending() {
    while (!m_pending.empty()) ReadNextReply();
}

// Prefers LIST COUNTS, which brings the article numbers along and saves a GROUP for each group,
// and falls back to LIST ACTIVE within the same attempt.
void NntpServer::ListActive() {
    const std::string pattern = m_config.groups.empty() ? "" : " " + m_config.groups;
    const std::string active = "LIST ACTIVE" + pattern;
    Robust(active, [&] {
        DrainPending();
        // A repeated attempt must not add to the lines an earlier one left behind.
        m_groups.clear();
        m_listedNumbers.clear();
        if (m_countsRefused || !m_link->Offers("LIST COUNTS") ||
            !ListCounts("LIST COUNTS" + pattern)) {
            m_link->Send(active);
            m_link->Flush();
            m_readingPipelined = false;
            const NntpStatus status = m_link->ReadStatus(active);
            if (status.code != 215) Refused(active, status);
            m_link->ReadLines(active, kMaxArticleSize, [this](std::string_view line) {
                const std::string_view name = line.substr(0, line.find_first_of(" \t"));
                // m_listedNumbers stays empty on this path, which SortListing and AskGroupsAhead
                // take to mean that no counts are known.
                if (IsGroupName(name)) m_groups.emplace_back(name);
            });
        }
        SortListing();
    });
}

// False only when the server does not carry out the command, and then nothing has been added to
// the listing. Other refusals go to Refused, so a demand for a login is met and the command sent
// again.
bool NntpServer::ListCounts(const std::string& command) {
    m_link->Send(command);
    m_link->Flush();
    m_readingPipelined = false;
    const NntpStatus status = m_link->ReadStatus(command);
    // A server that names COUNTS but does not know it: LIST ACTIVE and GROUP from now on.
    if (status.code == 500 || status.code == 501 || status.code == 503) {
        m_countsRefused = true;
        return false;
    }
    if (status.code != 215) Refused(command, status);
    // "group high low count status"; a line without the numbers costs its group a GROUP.
    m_link->ReadLines(command, kMaxArticleSize, [this](std::string_view line) {
        const std::vector<std::string_view> words = Words(line);
        if (words.empty() || !IsGroupName(words[0])) return;
        std::optional<std::int64_t> high, low, count;
        if (words.size() >= 4) {
            high = Number(words[1]);
            low = Number(words[2]);
            count = Number(words[3]);
        }
        // Both vectors grow together, so that one index serves name and numbers. "a.b 120 21 90 y"
        // is stored as count 90, low 21, high 120; a line without usable numbers keeps an empty
        // place.
        m_groups.emplace_back(words[0]);
        m_listedNumbers.emplace_back();
        if (high && low && count) m_listedNumbers.back() = GroupNumbers{*count, *low, *high};
    });
    return true;
}

// Sorts indexes and not the names themselves, so that names and numbers are rearranged alike.
// PlaceInListing searches by halving and depends on this order.
void NntpServer::SortListing() {
    std::vector<std::size_t> order(m_groups.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Stable, so that of equal names the one listed first stays in front and is kept: b, a, b
    // gives the order 1, 0, 2 and the result a, b with the numbers of the first b.
    std::stable_sort(order.begin(), order.end(),
                     [this](std::size_t a, std::size_t b) { return m_groups[a] < m_groups[b]; });
    std::vector<std::string> names;
    std::vector<std::optional<GroupNumbers>> numbers;
    names.reserve(order.size());
    for (const std::size_t i : order) {
        // A name listed twice counts once, with its first numbers.
        if (!names.empty() && names.back() == m_groups[i]) continue;
        names.push_back(std::move(m_groups[i]));
        if (!m_listedNumbers.empty()) numbers.push_back(m_listedNumbers[i]);
    }
    m_groups = std::move(names);
    m_listedNumbers = std::move(numbers);
}

// Makes name the server's current group, which ARTICLE, HEAD and OVER by number refer to. Gives
// nullptr when the server has no such group.
std::unique_ptr<ServerBase::OpenGroup> NntpServer::SelectGroup(const std::string& name) {
    DrainPending();
    const std::string command = "GROUP " + name;
    m_link->Send(command);
    m_link->Flush();
    // Cleared before the reply is read: if that throws, it is not known which group is selected,
    // and the next use sends GROUP again.
    m_selected.reset();
    m_readingPipelined = false;
    std::unique_ptr<OpenGroup> group = GroupOf(name, m_link->ReadStatus(command));
    if (group) m_selected = name;
    return group;
}

// Judges a GROUP reply, whether just read or kept from asking ahead. Only 411 gives nullptr; other
// refusals are thrown.
std::unique_ptr<ServerBase::OpenGroup> NntpServer::GroupOf(const std::string& name,
                                                           const NntpStatus& status) {
    const std::string command = "GROUP " + name;
    if (status.code == 411) return nullptr;
    if (status.code != 211) Refused(command, status);
    // "211 count low high group"
    const std::vector<std::string_view> words = Words(status.text);
    std::optional<std::int64_t> count, low, high;
    if (words.size() >= 4) {
        // "211 90 21 120 a.b" means count 90, low 21, high 120, an order different from that of
        // LIST COUNTS.
        count = Number(words[1]);
        low = Number(words[2]);
        high = Number(words[3]);
    }
    if (!count || !low || !high)
        m_link->Fail(command, "unvollst\xE4ndige Antwort \"" + m_link->Shown(status.text) + "\"");
    // A reply that names another group belongs to another command, and its numbers would be wrong
    // for this one. The name may be left out.
    if (words.size() >= 5 && !asciitext::EqualsIgnoringCase(words[4], name))
        m_link->Fail(command, "die Antwort nennt eine andere Gruppe: \"" +
                                  m_link->Shown(status.text) + "\"");
    return GroupWith(name, GroupNumbers{*count, *low, *high}, command);
}

// Builds the open group from numbers of either source; shown names the command in an error
// message.
std::unique_ptr<ServerBase::OpenGroup> NntpServer::GroupWith(const std::string& name,
                                                             const GroupNumbers& numbers,
                                                             std::string_view shown) {
    auto group = std::make_unique<NntpGroup>();
    group->name = name;
    if (numbers.count == 0 || numbers.high < numbers.low) return group;  // empty: no number to walk
    if (numbers.high > std::numeric_limits<std::int32_t>::max())
        throw NntpError(m_link->Context(shown) +
                        ": Artikelnummern \xFC"
                        "ber 2147483647 werden nicht unterst\xFCtzt");
    // Only the count needs clamping, as it is not checked against the range. high has just been
    // checked to fit, and low is not above it.
    group->count = Clamped(numbers.count);
    group->low = static_cast<std::int32_t>(numbers.low);
    group->high = static_cast<std::int32_t>(numbers.high);
    return group;
}

// Gives each group's listed numbers out once. nullptr means that there are none, and the caller
// turns to GROUP.
std::unique_ptr<ServerBase::OpenGroup> NntpServer::ListedGroup(std::size_t index) {
    if (index >= m_listedNumbers.size() || !m_listedNumbers[index]) return nullptr;
    const GroupNumbers numbers = *m_listedNumbers[index];
    m_listedNumbers[index].reset();  // opened again: asked afresh
    return GroupWith(m_groups[index], numbers, "LIST COUNTS");
}

// Nothing is found until a listing has been completed and sorted.
std::optional<std::size_t> NntpServer::PlaceInListing(const std::string& name) const {
    if (!m_groupsListed) return std::nullopt;
    const auto listed = std::lower_bound(m_groups.begin(), m_groups.end(), name);
    if (listed == m_groups.end() || *listed != name) return std::nullopt;
    return static_cast<std::size_t>(listed - m_groups.begin());
}

// The outer nullopt says that the group was not asked for ahead; a nullptr inside says that it was
// and the server does not have it.
std::optional<std::unique_ptr<ServerBase::OpenGroup>> NntpServer::GroupAskedAhead(
    const std::string& name) {
    auto asked = [&] {
        return std::any_of(m_pending.begin(), m_pending.end(), [&](const Pending& p) {
            return p.kind == Kind::Group && p.group == name;
        });
    };
    while (!m_groupsAhead.count(name) && asked()) ReadNextReply();
    const auto found = m_groupsAhead.find(name);
    if (found == m_groupsAhead.end()) return std::nullopt;
    const NntpStatus status = std::move(found->second);
    // Removed before it is judged, since GroupOf may throw; the repeated attempt then finds
    // nothing here and asks the server afresh.
    m_groupsAhead.erase(found);
    // m_selected is not set: the server may already have moved on to a later group of the batch.
    // FetchArticle and AskOverview select the group again when they need it.
    return GroupOf(name, status);
}

// Sends GROUP for the groups that follow in the listing while they are opened one after another.
// The number on the way doubles with each such open, 2, 4, 8 and so on up to the pipeline depth.
// An open out of turn sets it back to 1 and discards the replies kept.
void NntpServer::AskGroupsAhead(std::size_t index, bool inTurn) {
    m_lastOpened = index;
    if (!inTurn || m_oneAtATime) {
        m_groupDepth = 1;
        m_groupsAhead.clear();
        return;
    }
    if (!m_listedNumbers.empty()) return;  // LIST COUNTS gave them
    m_groupDepth =
        std::min<std::size_t>(m_groupDepth * 2, static_cast<std::size_t>(m_config.pipelineDepth));
    // Topped up in batches, as articles are.
    if (m_groupDepth >= 64 && m_groupsInFlight > m_groupDepth / 2) return;
    // Never behind the group just opened, and never again for one already asked ahead since the
    // listing.
    m_groupsAskedTo = std::max(m_groupsAskedTo, index);
    for (std::size_t next = m_groupsAskedTo + 1;
         next < m_groups.size() && m_groupsInFlight < m_groupDepth; ++next) {
        Send(Pending{Kind::Group, m_groups[next]}, "GROUP " + m_groups[next]);
        m_groupsAskedTo = next;
    }
    m_link->Flush();
}

// Text follows only a 220; after another code there is nothing more to read. Refusals are ignored,
// as nobody waits for this article.
void NntpServer::SkipArticleReply(const Pending& pending) {
    const std::string shown = "ARTICLE " + std::to_string(pending.number);
    const NntpStatus status = m_link->ReadStatus(shown);
    if (status.code == 220) m_link->SkipBlock(shown, kMaxArticleSize);
}

// An empty string means that the article does not exist. Other refusals are thrown.
std::string NntpServer::ArticleReply(const Pending& pending) {
    const std::string shown = "ARTICLE " + std::to_string(pending.number);
    const NntpStatus status = m_link->ReadStatus(shown);
    if (status.code == 423 || status.code == 430) return {};
    if (status.code != 220) Refused(shown, status);
    // "220 n <message-id>": a reply for another number is one out of order.
    const std::vector<std::string_view> words = Words(status.text);
    // Guards against filing one article's text under another's number. If the command was
    // pipelined, the server is taken to mix up its replies and is asked one at a time from then
    // on.
    if (words.size() < 2 || Number(words[1]) != pending.number) {
        if (pending.pipelined && !m_oneAtATime) PipeliningRefused();
        m_link->Fail(
            shown, "Antwort f\xFCr einen anderen Artikel: \"" + m_link->Shown(status.text) + "\"");
    }
    return m_link->ReadBlock(shown, kMaxArticleSize);
}

// Fills up to depth articles on the way with the numbers below the lowest one asked. With only
// article 100 waiting and a depth of 4, it sends 99, 98 and 97. From a depth of 64 on it holds
// back until a quarter is answered, at 64 until no more than 48 are on the way.
void NntpServer::AskAhead(const OpenGroup& group, std::int32_t number, std::size_t depth) {
    // Topped up in batches once a quarter of the requests is answered: one write for many,
    // where one per article costs a system call or three each. Few in flight are topped up
    // every time: a server that runs out of requests waits for the acknowledgement of its
    // last small write (about 40 ms on loopback).
    if (depth >= 64 && m_articlesInFlight > depth - depth / 4) return;
    // What waits is one falling run of this group: the lowest number asked is the last.
    const std::int32_t lowest = !m_pending.empty() && m_pending.back().kind == Kind::Article &&
                                        m_pending.back().group == group.name
                                    ? m_pending.back().number
                                    : number;
    for (std::int64_t next = static_cast<std::int64_t>(lowest) - 1;
         m_articlesInFlight < depth && next >= group.low; --next) {
        // Numbers without an article are asked for as well, since no overview is at hand here;
        // they cost a short refusal that is skipped later.
        Send(Pending{Kind::Article, group.name, static_cast<std::int32_t>(next)},
             "ARTICLE " + std::to_string(next));
    }
}

// Tells whether the walk will want the text of an entry. A date that cannot be read counts as now,
// so that such an article is normally fetched and not silently left out.
bool NntpServer::Fetched(const NntpGroup& group, const OverviewEntry& entry, double now) {
    if (!group.cutoff) return true;
    if (!entry.dated) return false;  // not known: asked for when the walk gets there
    return news::ArticleDateValue(entry.date, now).value_or(now) >= *group.cutoff;
}

// Sends ARTICLE for the entries below number that Fetched accepts, as far as depth allows, then
// asks for more ranges.
void NntpServer::AskAheadInWalk(NntpGroup& group, std::int64_t number, std::size_t depth) {
    // Articles topped up in batches, as AskAhead does; the overview's ranges every time.
    const bool batchWaits = depth >= 64 && m_articlesInFlight > depth - depth / 4;
    // Entries at or above consideredDown have been decided on, whether asked for or passed over,
    // and are not looked at again.
    const std::int64_t from = std::min<std::int64_t>(group.consideredDown, number);
    const std::optional<std::int32_t> bottom = group.overview->Bottom();
    if (!batchWaits && bottom && *bottom < from) {
        const double now = news::LocalNow();
        group.overview->ForEachBelow(from, [&](OverviewEntry& entry) {
            // Tested before the entry is marked as considered; the other way round, the entry at
            // which depth is reached would never be asked for ahead.
            if (m_articlesInFlight >= depth) return false;
            group.consideredDown = entry.number;
            if (Fetched(group, entry, now))
                Send(Pending{Kind::Article, group.name, entry.number},
                     "ARTICLE " + std::to_string(entry.number));
            return true;
        });
    }
    AskOverview(group);
}

// Entries below from are candidates, from itself is not. Without a cut-off only ranges are
// requested here, and FetchArticle asks for the texts ahead.
void NntpServer::FeedWalk(NntpGroup& group, std::int64_t from) {
    // A walk with a cut-off fetches what it keeps: asked for as soon as the overview tells,
    // among the overview's ranges, so that neither side waits for the other.
    if (group.cutoff && !m_oneAtATime)
        AskAheadInWalk(group, from, static_cast<std::size_t>(m_config.pipelineDepth));
    else
        AskOverview(group);
}

// Returns the article's text, empty when article or group is gone. A number already asked for
// ahead is only waited for; another is sent now, behind what is on the way. More is asked ahead
// before its own reply is read, so that the server has work while the text travels.
std::string NntpServer::FetchArticle(NntpGroup& group, std::int32_t number) {
    const bool walk = group.overview && number <= group.overview->Top();
    auto asked = std::find_if(m_pending.begin(), m_pending.end(), [&](const Pending& p) {
        return p.kind == Kind::Article && p.number == number && p.group == group.name;
    });
    // Falling numbers in one group, or a walk: ask further ahead each time, up to the
    // configured depth.
    const bool falling = walk || asked != m_pending.end() ||
                         (m_lastAsked && m_lastAsked->first == group.name &&
                          static_cast<std::int64_t>(number) == m_lastAsked->second - 1) ||
                         number == group.high;
    // Doubles with each call that fits the pattern, starting at 2. A jump to some other number
    // sets it back to 1, and nothing is asked ahead for what may be a single article.
    m_depth = falling && !m_oneAtATime
                  ? std::min<std::size_t>(std::max<std::size_t>(m_depth * 2, 2),
                                          static_cast<std::size_t>(m_config.pipelineDepth))
                  : 1;
    m_lastAsked.emplace(group.name, number);

    if (asked == m_pending.end()) {
        // Articles are requested by number, which means nothing to the server outside the selected
        // group. SelectGroup also reads all that is on the way.
        if (m_selected != group.name) {
            if (!SelectGroup(group.name)) return {};  // the group is gone
        }
        if (m_oneAtATime) DrainPending();
        // Behind what is on the way: the texts asked ahead before it are read past, and asked
        // for again where the walk still wants them.
        if (walk) group.consideredDown = number;
        Send(Pending{Kind::Article, group.name, number}, "ARTICLE " + std::to_string(number));
        asked = std::prev(m_pending.end());
    }
    // Replies before it: texts asked ahead that the caller passed over are dropped, the
    // overview filed and the walk kept fed.
    for (auto before = asked - m_pending.begin(); before > 0; --before) {
        ReadNextReply();
        if (walk) FeedWalk(group, number);
    }
    if (m_depth > 1) {
        if (walk)
            AskAheadInWalk(group, number, m_depth);
        else
            AskAhead(group, number, m_depth);
    }
    m_link->Flush();
    // All replies before it have been read, so the front is now this article.
    return ArticleReply(PopFront());
}

// Chosen once and kept over reconnects. The ways are tried from the front of the list, and Numbers
// stands last in each because it needs no overview command.
void NntpServer::ChooseOverviewCommand() {
    if (m_overviewCommand) return;
    using enum OverviewCommand;
    if (!m_link->CapabilitiesKnown()) {
        // Without capabilities nothing is known beforehand, so refusals alone decide how far down
        // the list to go.
        m_overviewWays = {Xover, HdrDate, ListGroup, Numbers};
    } else if (m_link->Offers("OVER") && m_link->Offers("HDR")) {
        // HDR Date gives only what a walk needs (INN: a quarter of OVER's bytes in half its
        // time), answered from the overview, of which the Date is a field wherever OVER is
        // offered (RFC 3977 section 8.4.1): no LIST OVERVIEW.FMT before the walk.
        m_overviewWays = {HdrDate, Over, Xover, ListGroup, Numbers};
    } else if (m_link->Offers("OVER")) {
        m_overviewWays = {Over, Xover, HdrDate, ListGroup, Numbers};
    } else if (m_link->Offers("HDR")) {
        m_overviewWays = {HdrDate, ListGroup, Numbers};
    } else {
        m_overviewWays = {ListGroup, Numbers};
    }
    m_overviewCommand = m_overviewWays.front();
}

void NntpServer::OverviewCommandRefused(OverviewCommand refused) {
    // Several ranges may have been sent with the same command, and each is refused. Only the first
    // refusal moves on; the later ones name a command no longer in use and must not strike out its
    // successor. The last way is never removed.
    if (refused != m_overviewCommand || m_overviewWays.size() < 2) return;
    m_overviewWays.erase(m_overviewWays.begin());
    m_overviewCommand = m_overviewWays.front();
}

// Asked once per connection. A refusal leaves lines empty, which gives the standard order with the
// Date in field 3.
void NntpServer::ReadOverviewFormat() {
    // Where the Date stands: RFC 3977 fixes it, older servers say it in LIST OVERVIEW.FMT.
    if (m_overviewFormat) return;
    DrainPending();
    const char* command = "LIST OVERVIEW.FMT";
    m_link->Send(command);
    m_link->Flush();
    m_readingPipelined = false;
    const NntpStatus status = m_link->ReadStatus(command);
    std::vector<std::string> lines;
    if (status.code == 215) {
        m_link->ReadLines(command, kMaxStatusLine * 16,
                          [&lines](std::string_view line) { lines.emplace_back(line); });
    }
    m_overviewFormat = ParseOverviewFormat(lines);
}

// Builds both the command sent and the name shown in errors: numbers 1001 and 2000 give "OVER
// 1001-2000". LISTGROUP alone names its group; the others apply to the selected one.
std::string NntpServer::OverviewCommandLine(const Pending& pending) const {
    const std::string range = std::to_string(pending.number) + "-" + std::to_string(pending.last);
    switch (pending.command) {
        case OverviewCommand::Over:
            return "OVER " + range;
        case OverviewCommand::Xover:
            return "XOVER " + range;
        case OverviewCommand::HdrDate:
            return "HDR Date " + range;
        case OverviewCommand::ListGroup:
        case OverviewCommand::Numbers:
            break;
    }
    return "LISTGROUP " + pending.group + " " + range;
}

// Keeps up to kOverviewRangesAhead ranges of the walk on the way, or one when asking one at a
// time. It may return without sending anything; the next call tries again.
void NntpServer::AskOverview(NntpGroup& group) {
    ChooseOverviewCommand();
    const OverviewCommand command = *m_overviewCommand;
    // Choosing the format and the group waits for their replies: only with nothing else on
    // the way, whose replies it would read past.
    const bool formatWanted =
        (command == OverviewCommand::Over || command == OverviewCommand::Xover) &&
        !m_overviewFormat;
    if ((formatWanted || m_selected != group.name) && !m_pending.empty()) return;
    if (formatWanted) ReadOverviewFormat();
    if (m_selected != group.name && !SelectGroup(group.name))
        m_link->Fail("GROUP " + group.name, "die Gruppe ist verschwunden");
    const std::size_t ahead = m_oneAtATime ? 1 : kOverviewRangesAhead;
    // When asking one at a time, a range goes out only if no command of another kind waits either.
    while (group.overview->RangesInFlight() < ahead && (!m_oneAtATime || m_pending.empty())) {
        const std::optional<std::pair<std::int32_t, std::int32_t>> range =
            group.overview->NextRange();
        if (!range) break;
        Pending pending{Kind::Overview, group.name, range->first,
                        range->second,  command,    group.overview};
        // Built before pending is moved from, since it reads the group name and range out of it.
        const std::string line = OverviewCommandLine(pending);
        Send(std::move(pending), line);
    }
    m_link->Flush();
}

// Files one range with its walk, or decides what its refusal means.
void NntpServer::ReadOverviewReply(const Pending& pending, bool needed) {
    const std::string shown = OverviewCommandLine(pending);
    const NntpStatus status = m_link->ReadStatus(shown);
    const std::shared_ptr<Overview> overview = pending.overview.lock();
    // Each command announces its lines with a code of its own. Taking a code wrongly would leave
    // lines unread that the next command would then mistake for its status.
    const bool given = pending.command == OverviewCommand::ListGroup ? status.code == 211
                       : pending.command == OverviewCommand::HdrDate
                           ? status.code == 225 || status.code == 221
                           : status.code == 224;
    if (given) {
        std::vector<OverviewEntry> entries;
        const OverviewFormat format = m_overviewFormat.value_or(OverviewFormat{});
        m_link->ReadLines(shown, kMaxOverviewReply, [&](std::string_view line) {
            // The lines of a walk no longer wanted are still read to the end, to reach the reply
            // behind them.
            if (!overview) return;
            if (std::optional<OverviewEntry> entry =
                    ParseOverviewLine(line, pending.command, format))
                entries.push_back(std::move(*entry));
        });
        if (overview) overview->Arrived(pending.number, pending.last, std::move(entries));
        return;
    }
    // No articles in the range (RFC 3977 sections 8.3.2, 8.5.2).
    if (status.code == 423 || status.code == 420) {
        // An empty range counts as arrived: the walk moves below it, and the next range may be
        // larger.
        if (overview) overview->Arrived(pending.number, pending.last, {});
        return;
    }
    // Puts the walk back to its last arrived range. Replies to lower ranges still on the way no
    // longer join up with it, and Arrived passes over them.
    if (overview) overview->Lost();
    // A command the server does not know: the next way of asking, for every group.
    if (status.code == 500 || status.code == 501 || status.code == 503) {
        OverviewCommandRefused(pending.command);
        return;
    }
    // When the caller was only reading past it, the refusal is dropped; the range is asked for
    // again and the error raised once the walk depends on it.
    if (needed) Refused(shown, status);
}

// Gets the Date of number from its header and uses the wait to ask for undated entries below it
// too, up to the pipeline depth. On return the entry is dated, or removed if the server did not
// give the header.
void NntpServer::DateByHead(NntpGroup& group, std::int32_t number) {
    const std::shared_ptr<Overview> overview = group.overview;
    const std::size_t depth = m_oneAtATime ? 1 : static_cast<std::size_t>(m_config.pipelineDepth);
    std::size_t asked = 0;
    auto ask = [&](std::int32_t article) {
        Send(Pending{Kind::Head, group.name, article, 0, {}, overview},
             "HEAD " + std::to_string(article));
        ++asked;
    };
    // Otherwise the HEADs simply join what is already on the way.
    if (m_oneAtATime || m_selected != group.name) DrainPending();
    if (m_selected != group.name && !SelectGroup(group.name))
        m_link->Fail("GROUP " + group.name, "die Gruppe ist verschwunden");
    ask(number);
    overview->ForEachBelow(number, [&](OverviewEntry& entry) {
        if (asked >= depth) return false;
        if (!entry.dated) ask(entry.number);
        return true;
    });
    m_link->Flush();
    // Up to the reply for number; those below come with the next calls.
    for (bool done = false; !done;) {
        // Looked at before the reply is read, because reading takes the command off the list. The
        // loop ends because ask has put number there.
        done = m_pending.front().kind == Kind::Head && m_pending.front().number == number;
        ReadNextReply(done);
    }
}

// Files the Date of one header with its walk. The block is read even when the walk is gone, so
// that the next reply can be reached.
void NntpServer::ReadHeadReply(const Pending& pending) {
    const std::string shown = "HEAD " + std::to_string(pending.number);
    const NntpStatus status = m_link->ReadStatus(shown);
    std::string head;
    if (status.code == 221) head = m_link->ReadBlock(shown, kMaxArticleSize);
    const std::shared_ptr<Overview> overview = pending.overview.lock();
    if (!overview) return;
    if (status.code != 221) {
        overview->Remove(pending.number);  // gone since the listing, or not to be had
        return;
    }
    // ForEachBelow leaves out its bound, hence the 1, added in 64 bits because 2147483647 would
    // overflow. The first entry visited is the one wanted; if the walk has dropped it meanwhile,
    // nothing changes.
    overview->ForEachBelow(std::int64_t{pending.number} + 1, [&](OverviewEntry& entry) {
        if (entry.number == pending.number) {
            entry.date = HeaderDate(head);
            entry.dated = true;
        }
        return entry.number > pending.number;
    });
}

const std::vector<std::string>& NntpServer::ListGroups() {
    // Stays false if the listing fails, so that a half-read list is never searched or handed out.
    m_groupsListed = false;
    ListActive();
    m_groupsListed = true;
    // With no group opened yet, the first open goes to the server even if LIST COUNTS gave its
    // numbers.
    m_lastOpened.reset();
    m_groupsAskedTo = 0;
    return m_groups;
}

const std::vector<std::string>* NntpServer::LastListedGroups() {
    return m_groupsListed ? &m_groups : nullptr;
}

bool NntpServer::MayHold(const std::string& group) {
    // A name that cannot stand in a command line is ruled out without asking the server.
    return IsGroupName(group);
}

// Tries the cheapest source first: the numbers from LIST COUNTS, then a GROUP reply asked for
// ahead, then a GROUP sent now. After the listing a, b, c, opening a sends GROUP, and b after it
// can use the listed numbers. The result is nullptr when the server does not have the group.
std::unique_ptr<ServerBase::OpenGroup> NntpServer::Open(const std::string& group) {
    return Robust("GROUP " + group, [&] {
        const std::optional<std::size_t> index = PlaceInListing(group);
        // In turn: the listing's first group or the one after the last opened. The first open
        // after the listing asks GROUP, so that a group picked later is counted afresh.
        const bool inTurn = index && (*index == 0 || (m_lastOpened && *m_lastOpened + 1 == *index));
        std::optional<std::unique_ptr<OpenGroup>> opened;
        if (inTurn && m_lastOpened) {
            if (std::unique_ptr<OpenGroup> listed = ListedGroup(*index)) opened = std::move(listed);
        }
        if (!opened) opened = GroupAskedAhead(group);
        if (!opened) opened = SelectGroup(group);
        // Also after a group that was not found, so that one missing group does not break the run.
        if (index) AskGroupsAhead(*index, inTurn);
        return std::move(*opened);
    });
}

std::string NntpServer::ArticleText(OpenGroup& group, std::int32_t number) {
    return Robust("ARTICLE " + std::to_string(number),
                  [&] { return FetchArticle(static_cast<NntpGroup&>(group), number); });
}

// Finds the highest listed article not above number, nullopt when none is left. It is meant to be
// called with falling numbers, since the walk drops the entries above the one asked for. Each turn
// of the loop either answers or brings in one more piece of what is missing.
std::optional<ServerBase::Listed> NntpServer::ArticleAtMost(OpenGroup& open, std::int32_t number,
                                                            std::optional<double> cutoff) {
    auto& group = static_cast<NntpGroup&>(open);
    // A walk from a number above the last one's place starts afresh.
    if (group.overview && number > group.overview->Top()) group.overview.reset();
    group.cutoff = cutoff;
    return Robust("OVER", [&]() -> std::optional<Listed> {
        for (;;) {
            ChooseOverviewCommand();
            if (m_overviewCommand == OverviewCommand::Numbers) {
                // Nothing lists the articles: every number is asked for, as without a walk.
                group.overview.reset();
                // The number is returned without knowing whether an article stands behind it;
                // fetching it may give an empty text.
                return Listed{number, cutoff ? std::string(server::kUnknownDate) : std::string()};
            }
            if (!group.overview) {
                // Starts at number and not at the group's top, while count and high still describe
                // the whole group, from which the size of the first range is estimated.
                group.overview =
                    std::make_shared<Overview>(group.low, number, group.count, group.high);
                group.consideredDown = std::numeric_limits<std::int64_t>::max();
            }
            switch (group.overview->AtMost(number)) {
                case Overview::Answer::Found: {
                    const OverviewEntry& entry = group.overview->Front();
                    if (!entry.dated && cutoff) {
                        DateByHead(group, entry.number);
                        // The entry may have been removed by its HEAD, so the walk is asked again
                        // instead of using it.
                        continue;
                    }
                    Listed listed{entry.number, entry.date};
                    // The 1 counts the entry just found among those below, so that with a cut-off
                    // its text is requested at once, before the caller asks for it.
                    FeedWalk(group, std::int64_t{entry.number} + 1);
                    return listed;
                }
                case Overview::Answer::None:
                    return std::nullopt;
                case Overview::Answer::NeedMore:
                    AskOverview(group);
                    // With nothing on the way no reply can bring the walk further, and reading one
                    // would take from an empty list.
                    if (m_pending.empty())
                        m_link->Fail("OVER",
                                     "die \xDC"
                                     "bersicht der Gruppe endet zu fr\xFC"
                                     "h");
                    // Only a range at the front is truly waited for, so its refusal is raised;
                    // anything else there is read to get to it.
                    ReadNextReply(m_pending.front().kind == Kind::Overview);
                    break;
            }
        }
    });
}

void RegisterNntpClass(NntpConfig config) {
    // The configuration is kept in the factory and copied into each server object, which opens its
    // own connection.
    server::RegisterClass(
        kNntpProgId, [config = std::move(config)] { return std::make_unique<NntpServer>(config); });
}

// Accepts HOST, HOST:PORT and, for IPv6, [ADDRESS] or [ADDRESS]:PORT. "[::1]:563" gives the host
// "::1" and port 563. Without a port, address.port keeps its default, and LinkOptions chooses one.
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
        // Brackets are for IPv6 addresses only; "[news]" is refused.
        if (address.host.find(':') == std::string::npos) return std::nullopt;
    } else {
        // Splits at the first colon, so an IPv6 address without brackets fails: "::1" leaves an
        // empty host, and "fe80::1" leaves ":1", which is no number.
        const std::size_t colon = text.find(':');
        address.host.assign(text.substr(0, colon));
        if (colon != std::string_view::npos) {
            port = text.substr(colon + 1);
            if (port.empty()) return std::nullopt;
        }
    }
    // Refuses what belongs to a URL or a login, such as "host/path" or "user@host", along with
    // blanks and control characters.
    if (address.host.empty() || std::any_of(address.host.begin(), address.host.end(), [](char c) {
            return static_cast<unsigned char>(c) <= ' ' || c == 127 || c == '/' || c == '@';
        }))
        return std::nullopt;
    if (!port.empty()) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // Zero is refused because LinkOptions reads it as no port given; the upper limit makes the
        // cast to 16 bits exact.
        if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
            return std::nullopt;
        address.port = static_cast<std::uint16_t>(value);
    }
    return address;
}

}  // namespace brimlet
