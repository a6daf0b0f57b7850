/*
 * Answers method calls that arrive as a name and a list of variant arguments. Invoke finds the
 * name in a fixed table, refuses a call while another is running, checks the argument count and
 * turns runtime errors into AutomationError. NewsGrpOpen stores a group in m_open and returns its
 * handle, which the article methods resolve through GroupOf until NewsGrpClose erases it. The
 * score engine is optional for listing and opening groups, and ScoresOnDemand builds it at once
 * or, where the configuration allows, later.
 */
#include "brimlet/serverbase.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <stdexcept>

#include "brimlet/configpath.h"
#include "brimlet/undeliverable.h"
#include "news/asciitext.h"
#include "news/scorelines.h"

namespace brimlet {
namespace {

using server::AutomationError;
using server::Variant;

// Clears a flag when it goes, whatever way the call ends.
class BusyGuard {
  public:
    // Must be created only after the flag was found clear: the destructor sets it to false without
    // restoring an earlier value.
    explicit BusyGuard(bool& busy) : m_busy(busy) { m_busy = true; }
    ~BusyGuard() { m_busy = false; }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

  private:
    bool& m_busy;
};

// The cut-off of NewsArtNoAtMost: a date key (a decimal number); nullopt when empty or not one,
// since it is only a hint.
std::optional<double> CutoffOf(std::string_view text) {
    text = asciitext::Trim(text);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that doesn't fit, so the end is compared too: "123x"
    // parses as 123 but leaves the x and gives nullopt.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A count above 2147483647 is reported as that maximum instead of wrapping to a negative number.
std::int32_t Clamped(std::size_t count) {
    return static_cast<std::int32_t>(
        std::min<std::size_t>(count, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// A method: its name, how many arguments it takes, the member that answers it, and whether
// every class has it.
struct ServerBase::Method {
    std::string_view name;
    std::size_t argumentCount;
    Answer answer;
    // When false, Offers also asks OffersMore before it says yes.
    bool everyClass = true;
};

ServerBase::ServerBase(std::string serverName) : m_serverName(std::move(serverName)) {}

ServerBase::~ServerBase() = default;

const ServerBase::Method* ServerBase::MethodNamed(std::string_view name) {
    // The four a run calls for every article first.
    static constexpr std::array<Method, 11> kMethods = {{
        {"NewsArtNoMin", 1, &ServerBase::NewsArtNoMin},
        {"NewsArtNoAtMost", 4, &ServerBase::NewsArtNoAtMost},
        {"NewsArtText", 2, &ServerBase::NewsArtText},
        {"NewsScoreTest", 3, &ServerBase::NewsScoreTest},
        {"NewsGrpCount", 0, &ServerBase::NewsGrpCount},
        {"NewsGrpName", 1, &ServerBase::NewsGrpName},
        {"NewsScoreListFor", 1, &ServerBase::NewsScoreListFor},
        {"NewsGrpOpen", 1, &ServerBase::NewsGrpOpen},
        {"NewsArtCount", 1, &ServerBase::NewsArtCount},
        {"NewsArtNoMax", 1, &ServerBase::NewsArtNoMax},
        {"NewsGrpClose", 1, &ServerBase::NewsGrpClose},
    }};
    // Callers mostly write the names as the table does: those are found without folding.
    for (const Method& method : kMethods) {
        if (method.name == name) return &method;
    }
    // Reached only when no exact spelling matched, for example with "newsgrpcount".
    for (const Method& method : kMethods) {
        if (asciitext::EqualsIgnoringCase(method.name, name)) return &method;
    }
    return nullptr;
}

bool ServerBase::Offers(std::string_view method) const {
    const Method* found = MethodNamed(method);
    return found && (found->everyClass || OffersMore(found->name));
}

void ServerBase::UnknownMethod(std::string_view method) {
    throw AutomationError("Unbekannte Methode: '" + std::string(method) + "'");
}

Variant ServerBase::Invoke(std::string_view method, std::span<server::Argument> args) {
    const Method* found = MethodNamed(method);
    if (!found) UnknownMethod(method);
    // The table's spelling, so that messages show the same name however the caller wrote it.
    const std::string_view name = found->name;
    // While a call waits, the window's events run (server::InterruptScope); none of them may
    // start another call on the same connection, spool reader or open group.
    if (m_busy)
        throw AutomationError("Der " + m_serverName + " bearbeitet noch einen Aufruf (" +
                              std::string(name) + ")");
    // Set after the check above, so a refused inner call leaves the outer call's flag alone.
    BusyGuard busy(m_busy);
    try {
        server::ExpectArgCount(name, args, found->argumentCount);
        return (this->*found->answer)(args);
    } catch (const AutomationError&) {
        // Passed on as it is, which keeps its kind and adds no second method name to its text.
        throw;
    } catch (const std::runtime_error& e) {  // spool, link, .netrc, score file
        // What happened leads; the method name is for a bug report.
        throw AutomationError(std::string(e.what()) + " (" + std::string(name) + ")",
                              dynamic_cast<const Undeliverable*>(&e)
                                  ? AutomationError::Kind::Undeliverable
                              : dynamic_cast<const TryAgain*>(&e) ? AutomationError::Kind::Retry
                                                                  : AutomationError::Kind::Failure);
    }
}

// A negative handle gives nullptr, not an error, because NewsGrpOpen returns -1 for a group it
// can't open; callers then answer as for an empty group. An unknown handle from 0 up throws. The
// pointer is valid only while the entry stays in m_open.
ServerBase::OpenGroup* ServerBase::GroupOf(std::string_view method, Args args, std::size_t index) {
    std::int32_t handle = server::IntArg(method, args, index);
    if (handle < 0) return nullptr;
    auto it = m_open.find(handle);
    if (it == m_open.end())
        throw AutomationError(std::string(method) + ": unbekanntes Handle " +
                              std::to_string(handle));
    return it->second.get();
}

const std::vector<std::string>& ServerBase::ListGroupsForScores() {
    const std::vector<std::string>& groups = ListGroups();
    std::string problem;
    // for the sections that match no group
    if (score::ScoreEngine* scores = ScoresIfAny(problem)) scores->SetServerGroups(groups);
    return groups;
}

// Lets a call go on without scores. problem is written only on failure, so callers test the
// returned pointer, and exceptions other than AutomationError still reach Invoke.
score::ScoreEngine* ServerBase::ScoresIfAny(std::string& problem) {
    try {
        return &Scores();
    } catch (const AutomationError& e) {
        problem = e.what();
        return nullptr;
    }
}

Variant ServerBase::NewsGrpCount(Args) {
    return Clamped(ListGroupsForScores().size());
}

Variant ServerBase::NewsGrpName(Args args) {
    std::int32_t index = server::IntArg("NewsGrpName", args, 0);
    // A list that is already there is used as it stands; only without one are the groups listed
    // here.
    const std::vector<std::string>* listed = LastListedGroups();
    const std::vector<std::string>& groups = listed ? *listed : ListGroupsForScores();
    // With 5 groups, 0 to 4 pass. An empty list refuses every index, and the signed subtraction
    // makes the message's upper bound -1 instead of a huge unsigned number.
    if (index < 0 || static_cast<std::size_t>(index) >= groups.size())
        throw AutomationError("Gruppe Nummer " + std::to_string(index) +
                              " au\xDF"
                              "erhalb von 0 bis " +
                              std::to_string(static_cast<long long>(groups.size()) - 1) +
                              " (NewsGrpName)");
    return groups[index];
}

Variant ServerBase::NewsScoreListFor(Args args) {
    const std::string group = server::StringArg("NewsScoreListFor", args, 0);
    std::string problem;
    score::ScoreEngine* scores = ScoresIfAny(problem);
    // The reason stands where the lines would.
    if (!scores) return scorelines::Listed("", 1, "", scorelines::Mark::Error, problem);
    return scores->ListFor(group);
}

Variant ServerBase::NewsGrpOpen(Args args) {
    std::string name = server::StringArg("NewsGrpOpen", args, 0);
    // A run starts here: a score file saved just before it is used for all of its articles.
    std::string problem;
    // A score file that can't be used doesn't keep the group from opening; problem is dropped
    // here.
    if (score::ScoreEngine* scores = ScoresIfAny(problem)) scores->CheckOnNextTest();
    if (!MayHold(name)) return -1;
    if (m_open.size() >= kMaxOpenGroups)
        throw AutomationError("Zu viele offene Gruppen (" + std::to_string(kMaxOpenGroups) +
                              "): eine schlie\xDF"
                              "en (NewsGrpOpen)");
    std::unique_ptr<OpenGroup> group = Open(name);
    if (!group) return -1;
    std::int32_t handle = 0;
    // Relies on m_open being walked in ascending order: with handles 0, 1 and 3 open, the loop
    // stops at 3 with handle at 2.
    for (const auto& entry : m_open) {  // the smallest free handle
        if (entry.first != handle) break;
        ++handle;
    }
    m_open.emplace(handle, std::move(group));
    return handle;
}

Variant ServerBase::NewsArtCount(Args args) {
    const OpenGroup* group = GroupOf("NewsArtCount", args, 0);
    return group ? group->count : 0;
}

Variant ServerBase::NewsArtNoMax(Args args) {
    const OpenGroup* group = GroupOf("NewsArtNoMax", args, 0);
    return group ? group->high : 0;
}

Variant ServerBase::NewsArtNoMin(Args args) {
    const OpenGroup* group = GroupOf("NewsArtNoMin", args, 0);
    // Together with the 0 of NewsArtNoMax this gives an empty range, so a loop from lowest to
    // highest does nothing for a negative handle.
    return group ? group->low : 1;
}

Variant ServerBase::NewsArtText(Args args) {
    OpenGroup* group = GroupOf("NewsArtText", args, 0);
    std::int32_t number = server::IntArg("NewsArtText", args, 1);
    // The number is read before this test, so a bad argument is reported even when there is no
    // group. Numbers outside the group give empty text without a read.
    if (!group || number < group->low || number > group->high) return std::string();
    return ArticleText(*group, number);
}

Variant ServerBase::NewsArtNoAtMost(Args args) {
    constexpr std::string_view kName = "NewsArtNoAtMost";
    OpenGroup* group = GroupOf(kName, args, 0);
    const std::int32_t number = server::IntArg(kName, args, 1);
    const std::string& cutoffText = server::StringArgRef(kName, args, 2);
    std::optional<Listed> found;
    // A number above the group starts at its highest article, one below finds nothing: with
    // articles 10 to 50, 80 searches from 50 and 9 gives 0.
    if (group && number >= group->low && group->high >= group->low)
        found = ArticleAtMost(*group, std::min(number, group->high), CutoffOf(cutoffText));
    // Written in both cases, so the caller never keeps the date of an earlier call. Only the date
    // is moved out; found->number is still read below.
    args[3].value() = Variant(found ? std::move(found->date) : std::string());
    return found ? found->number : 0;
}

Variant ServerBase::NewsGrpClose(Args args) {
    std::int32_t handle = server::IntArg("NewsGrpClose", args, 0);
    // Unlike in GroupOf, a negative handle is an error here, so the -1 of a failed open must not
    // be closed.
    if (m_open.erase(handle) == 0)
        throw AutomationError("NewsGrpClose: unbekanntes Handle " + std::to_string(handle));
    return {};
}

Variant ServerBase::NewsScoreTest(Args args) {
    // Read in place: the article is the large one, and neither is written before Test ends.
    const std::string& group = server::StringArgRef("NewsScoreTest", args, 0);
    const std::string& article = server::StringArgRef("NewsScoreTest", args, 1);
    std::string matches;
    std::int32_t score = TestScore(group, article, matches);
    // Stored only once TestScore has returned; if it throws, the caller's argument stays as it
    // was.
    args[2].value() = Variant(std::move(matches));
    return score;
}

std::unique_ptr<score::ScoreEngine> MakeScoreEngine(const Config& config,
                                                    score::ScoreEngine::Clock clock) {
    try {
        return std::make_unique<score::ScoreEngine>(
            config.scoreFile,
            ConfiguredPath(config.scoreFile, "Keine Score-Datei", "Scorefile", "--scorefile"),
            std::move(clock), score::ScoreEngine::CheckClock{}, ScoreDialectOf(config.scoreFormat));
    } catch (const score::ScoreFileError& e) {
        // Converted because ScoresOnDemand and ScoreFileProblem catch only AutomationError.
        throw AutomationError(e.what());
    }
}

ScoresOnDemand::ScoresOnDemand(const Config& config, score::ScoreEngine::Clock clock)
    : m_config(config), m_clock(std::move(clock)) {
    // Built at once so that a bad score file shows up at the start. With listWithoutScores the
    // failure is swallowed and m_engine stays null.
    try {
        MakeEngine();
    } catch (const AutomationError&) {
        if (!m_config.listWithoutScores) throw;
    }
}

score::ScoreEngine& ScoresOnDemand::Get() {
    // After a failed start each call tries again, so a score file repaired meanwhile is picked up;
    // until then the error goes to the caller.
    if (!m_engine) MakeEngine();
    return *m_engine;
}

void ScoresOnDemand::SetServerName(std::string name) {
    // Kept as well as passed on, so that MakeEngine can give it to an engine built later.
    m_serverName = std::move(name);
    if (m_engine) m_engine->SetServerName(*m_serverName);
}

void ScoresOnDemand::MakeEngine() {
    // The clock is copied, not moved, since a failed attempt may be repeated. If this throws,
    // m_engine is left unchanged.
    m_engine = MakeScoreEngine(m_config, m_clock);
    if (m_serverName) m_engine->SetServerName(*m_serverName);
}

std::optional<std::string> ScoreFileProblem(const Config& config) {
    try {
        // The engine is built only to see whether it can be, and is discarded at once.
        MakeScoreEngine(config, {});
    } catch (const AutomationError& e) {
        return e.what();
    }
    return std::nullopt;
}

}  // namespace brimlet
