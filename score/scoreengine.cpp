/*
 * Scores articles by the rules of a score file and reads the file again when it or one of its
 * includes changes. Load turns the file into CompiledRules, which are not changed afterwards and
 * may be shared between threads; what scoring writes sits in a ScoreState, one for the engine and
 * one per AheadScorer. A call to Test checks the files if due, fetches the group's plan and lets
 * ScoreWith walk its rules. An AheadScorer does the same work beforehand from what RulesFor handed
 * out, and Test accepts its result only while generation, second, group and article still agree.
 */
#include "score/scoreengine.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <limits>
#include <map>
#include <optional>

#include "news/scorelines.h"
#include "score/articlefields.h"
#include "score/regexfilter.h"

namespace score {
namespace {

// A file changed within this time of being read may change again unseen by its time stamp.
constexpr std::int64_t kRacyNanoseconds = 2'000'000'000;
// When this many groups have a plan, PlanFor drops them all and starts again.
constexpr std::size_t kMaxCachedPlans = 4096;
// Reserved in the report text at an article's first hit; articles without a hit cost no allocation
// here.
constexpr std::size_t kReportRoom = 512;

std::int64_t Nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// File time stamps are set by the system, so they are compared with the system clock, not with the
// engine's replaceable m_clock.
std::int64_t RealNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t SecondsOf(std::chrono::system_clock::time_point now) {
    return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}

// The local offset and date of a second.
struct LocalSecond {
    // The lowest value stands for "not worked out yet": it equals no real second, so the first
    // article scored ahead fills the struct.
    std::int64_t second = std::numeric_limits<std::int64_t>::min();
    long offset = 0;  // seconds east of UTC
    int date = 0;     // yyyymmdd
};

LocalSecond LocalSecondOf(std::chrono::system_clock::time_point now) {
    LocalSecond local;
    local.second = SecondsOf(now);
    std::time_t whole = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    // The reentrant form, as several threads may score at once.
    localtime_r(&whole, &tm);
    local.offset = tm.tm_gmtoff;
    // tm_year counts from 1900 and tm_mon from 0: 124, 2 and 9 give 20240309.
    local.date = (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
    return local;
}

// Takes the local part ready made, so that many articles within one second need a single time zone
// lookup.
ScoreTime TimeOf(std::chrono::system_clock::time_point now, const LocalSecond& local) {
    ScoreTime time;
    double seconds = std::chrono::duration<double>(now.time_since_epoch()).count();
    // Days with a fraction: 129,600 seconds after the epoch are 1.5 days, so utc is 25570.5; an
    // offset of 3600 seconds adds 1/24 for the local time.
    time.utc = seconds / 86400.0 + 25569.0;  // 1970-01-01 is day 25569
    time.local = time.utc + static_cast<double>(local.offset) / 86400.0;
    time.localDate = local.date;
    time.seconds = local.second;
    return time;
}

ScoreTime TimeOf(std::chrono::system_clock::time_point now) {
    return TimeOf(now, LocalSecondOf(now));
}

// The article's value stands on the left, as in the rule: for "Lines > 100" an article of 250
// lines holds.
bool Holds(std::int64_t value, Compare compare, std::int64_t limit) {
    switch (compare) {
        case Compare::Less:
            return value < limit;
        case Compare::LessEqual:
            return value <= limit;
        case Compare::Equal:
            return value == limit;
        case Compare::NotEqual:
            return value != limit;
        case Compare::GreaterEqual:
            return value >= limit;
        case Compare::Greater:
            return value > limit;
    }
    return false;
}

}  // namespace

// A file read for the score file (or looked for, when an include named a missing one), with
// what tells that it changed.
struct ScoreEngine::Source {
    std::filesystem::path path;
    // A missing file is kept as a source too, so that its appearance is seen as a change.
    bool exists = false;
    struct stat info {};
    // The file was so fresh when read that its stamp alone cannot prove it unchanged; its text is
    // then compared by hash as well.
    bool racy = false;
    std::size_t hash = 0;
};

// One reading of the score file as scoring needs it; read only once made, so that threads
// scoring with it share it.
struct CompiledRules {
    std::shared_ptr<const ScoreFile> file;
    std::unique_ptr<const RegexFilter> filter;
    // By index of the rule in the file, the number of its condition. Rules with equal conditions
    // share a number.
    std::vector<std::uint32_t> conditionOf;     // per rule
    std::vector<std::uint32_t> conditionStart;  // per condition: its root in flat
    // The conditions one after another, each node directly before its children, with the size of
    // its subtree for skipping it.
    std::vector<ConditionNode> flat;
};

// What one thread writes while it scores.
struct ScoreState {
    // Owning the rules, not just noting their address, keeps a new reading from being allocated at
    // the same address and mistaken for the old one.
    std::shared_ptr<const CompiledRules> madeFor;  // the rules fields was made for
    std::unique_ptr<ArticleFields> fields;
    // -1 not yet known, 0 miss, 1 hit.
    std::vector<signed char> conditionStates;  // per condition, as states
    std::vector<signed char> states;           // per text term: -1 not yet known, 0 miss, 1 hit
    std::vector<signed char> filtered;         // per field: its expressions were filtered
    RegexFilter::Scratch scratch;
    std::vector<std::int32_t> failed;  // text terms whose expression reached a limit
    int spentAt = -1;                  // the term at which Pan's work ran out (-1: never)
    LocalSecond local;                 // of the last article scored ahead
    std::string serverName;            // the one fields was made for

    // Fields for the header names of rules, and the server name Pan's Xref holds.
    void MakeFor(const std::shared_ptr<const CompiledRules>& rules, const std::string& server) {
        // Fields are reused from article to article and made anew only when the rules or the
        // server name differ.
        if (madeFor == rules && serverName == server) return;
        fields = std::make_unique<ArticleFields>(rules->file->fields, rules->file->dialect, server);
        madeFor = rules;
        serverName = server;
    }
};

// The state of one scoring call.
struct ScoreCall {
    // The references point into one ScoreState and one CompiledRules, which must outlive the call.
    ArticleFields& fields;
    const RegexFilter& filter;
    RegexFilter::Scratch& scratch;
    const ScoreFile& file;
    std::vector<signed char>& states;
    std::vector<signed char>& filtered;
    ScoreTime time;
    std::vector<std::int32_t>& failed;         // the terms that reached a limit on this article
    std::int64_t pcreWork = kPcreArticleWork;  // left for Pan's expressions on this article
    int spentAt = -1;                          // the term at which that work ran out
};

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    // Size and modification time can survive an edit; the inode shows a file replaced by renaming,
    // and the change time one whose modification time was set back.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           Nanoseconds(a.st_mtim) == Nanoseconds(b.st_mtim) &&
           Nanoseconds(a.st_ctim) == Nanoseconds(b.st_ctim);
}

}  // namespace

ScoreEngine::ScoreEngine(std::string name, std::filesystem::path path, Clock clock,
                         CheckClock checkClock, Dialect dialect)
    : m_name(std::move(name)),
      m_path(std::move(path)),
      m_dialect(dialect),
      m_clock(std::move(clock)),
      m_checkClock(std::move(checkClock)) {
    // Two clocks: the system time decides about ages and expiry, the steady one spaces the checks
    // of the files, so that setting the system time does not disturb them.
    if (!m_clock) m_clock = [] { return std::chrono::system_clock::now(); };
    if (!m_checkClock) m_checkClock = [] { return std::chrono::steady_clock::now(); };
    m_lastCheck = m_checkClock();
    // Throws ScoreFileError when the main file cannot be read, so an engine exists only after one
    // successful reading.
    Load();
}

// Defined here because destroying the members needs the complete types Source and ScoreState.
ScoreEngine::~ScoreEngine() = default;

namespace {

// Every reading of any engine gets a number of its own.
std::uint64_t NextGeneration() {
    // Shared by all engines, so a result scored ahead for one cannot fit another. The first number
    // is 1, which leaves 0 for "void" in AheadScorer::Score. Atomic, as engines may live on
    // different threads.
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

// The condition of a rule from node index on, as text that is equal for equal conditions.
void AppendSignature(const Rule& rule, int index, std::string& out) {
    const Node& node = rule.nodes[index];
    out += static_cast<char>('A' + static_cast<int>(node.kind));
    switch (node.kind) {
        case Node::Kind::Text:
            out += std::to_string(node.term);
            break;
        case Node::Kind::Number:
            out += std::to_string(static_cast<int>(node.numberField)) + "," +
                   std::to_string(static_cast<int>(node.compare)) + "," +
                   std::to_string(node.value);
            break;
        case Node::Kind::Const:
            out += std::to_string(node.value);
            break;
        case Node::Kind::Not:
        case Node::Kind::And:
        case Node::Kind::Or:
            // The brackets and the blank after each child keep nesting and numbers apart: terms 1
            // and 2 cannot read like term 12.
            out += '(';
            for (int child : node.children) {
                AppendSignature(rule, child, out);
                out += ' ';
            }
            out += ')';
            break;
    }
}

void Flatten(const Rule& rule, int index, std::vector<ConditionNode>& flat) {
    const Node& node = rule.nodes[index];
    // An index, not a reference, since the children pushed below may move the vector.
    const std::size_t at = flat.size();
    flat.push_back({node.kind, node.numberField, node.compare, 1, node.term,
                    static_cast<std::uint32_t>(node.children.size()), node.value});
    for (int child : node.children) Flatten(rule, child, flat);
    // Now that the children are in place, the size is known. And(a, Not(b)) becomes four nodes:
    // And with size 4 and count 2, a with 1, Not with 2, b with 1.
    flat[at].size = static_cast<std::uint32_t>(flat.size() - at);
}

// Gives rules with the same condition one condition number, worked out once per article.
void NumberConditions(CompiledRules& compiled) {
    const ScoreFile& file = *compiled.file;
    compiled.conditionOf.assign(file.rules.size(), 0);
    std::unordered_map<std::string, std::uint32_t> numbers;
    std::string signature;
    for (std::size_t i = 0; i < file.rules.size(); ++i) {
        const Rule& rule = file.rules[i];
        signature.clear();
        // The root is the last node, because the parser adds a parent after its children. A rule
        // needs at least one node.
        AppendSignature(rule, static_cast<int>(rule.nodes.size()) - 1, signature);
        // The next free number is offered and taken only if the signature is new. Signatures X, Y,
        // X give the numbers 0, 1, 0, and X is flattened once.
        auto [it, added] = numbers.try_emplace(
            signature, static_cast<std::uint32_t>(compiled.conditionStart.size()));
        if (added) {
            compiled.conditionStart.push_back(static_cast<std::uint32_t>(compiled.flat.size()));
            Flatten(rule, static_cast<int>(rule.nodes.size()) - 1, compiled.flat);
        }
        compiled.conditionOf[i] = it->second;
    }
}

}  // namespace

// Drops the old reading first and sets the members last. If reading or parsing throws, m_file
// stays null, and the next ReloadIfChanged tries again. The new generation comes before everything
// else, so results scored ahead by the old rules are void even then. Server groups and server name
// are kept.
void ScoreEngine::Load() {
    m_generation = NextGeneration();
    m_sources.clear();
    m_plans.clear();
    m_file.reset();
    m_compiled.reset();
    m_state.reset();
    m_sectionsWithoutGroupReady = false;
    // Taken before the first read, so a file written while reading goes on still counts as fresh.
    std::int64_t now = RealNow();
    // A file included many times is read and watched once.
    std::map<std::filesystem::path, FileContent> read;
    FileReader reader = [this, now, &read](const std::filesystem::path& path) {
        if (auto it = read.find(path); it != read.end()) return it->second;
        // Entered before the outcome of reading is known: unreadable and missing files are watched
        // as well.
        Source& source = m_sources.emplace_back();
        source.path = path;
        // The stamp is taken before the text. If the file changes in between, the next check sees
        // a different stamp and reads again; the other way round the change would go unnoticed.
        source.exists = ::stat(path.c_str(), &source.info) == 0;
        FileContent content = ReadFileContent(path);
        if (content.status == FileContent::Status::Ok) {
            // Modified one second ago: racy. Modified three seconds ago: the stamp is enough.
            source.racy = now - Nanoseconds(source.info.st_mtim) < kRacyNanoseconds;
            source.hash = std::hash<std::string_view>{}(content.text);
        }
        return read.emplace(path, std::move(content)).first->second;
    };
    // The main file goes through the reader too, so that it is watched like its includes.
    FileContent main = reader(m_path);
    if (main.status != FileContent::Status::Ok)
        throw ScoreFileError(ReadFailureMessage(main, m_name));
    auto compiled = std::make_shared<CompiledRules>();
    compiled->file =
        std::make_shared<const ScoreFile>(ParseScoreContent(m_path, main, reader, m_dialect));
    compiled->filter = std::make_unique<const RegexFilter>(*compiled->file);
    NumberConditions(*compiled);
    auto state = std::make_unique<ScoreState>();
    state->MakeFor(compiled, m_serverName);
    // One counter per text term. Term indices mean something else after a new reading, so these
    // counts and the spent term start afresh.
    m_failures.assign(compiled->file->terms.size(), 0);
    m_spentTerm = -1;
    m_spentArticles = 0;
    // From here on nothing can fail; the three members are set together and belong to the same
    // reading.
    m_file = compiled->file;
    m_compiled = std::move(compiled);
    m_state = std::move(state);
}

void ScoreEngine::SetServerGroups(std::vector<std::string> groups) {
    // The same list again must not cost the cached plans and the results scored ahead.
    if (m_serverGroupsKnown && groups == m_serverGroups) return;
    m_serverGroups = std::move(groups);
    // Tells a server without groups from one whose groups are not known yet.
    m_serverGroupsKnown = true;
    m_sectionsWithoutGroupReady = false;
    // Plans were chosen with the sections that fit no group, which may now be others.
    m_plans.clear();
    m_generation = NextGeneration();
}

void ScoreEngine::SetServerName(std::string name) {
    if (name == m_serverName) return;
    m_serverName = std::move(name);
    // m_state is set whenever m_compiled is. The plans stay, as they do not depend on the server
    // name.
    if (m_compiled) m_state->MakeFor(m_compiled, m_serverName);
    m_generation = NextGeneration();  // the fields of Pan's Xref change
}

// Worked out on first use and kept until the file or the groups change. The result is indexed by
// section; unknown groups are passed as null, which is different from an empty list.
const std::vector<bool>& ScoreEngine::SectionsWithoutGroup() {
    if (m_sectionsWithoutGroupReady) return m_sectionsWithoutGroup;
    m_sectionsWithoutGroupReady = true;
    m_sectionsWithoutGroup =
        score::SectionsWithoutGroup(*m_file, m_serverGroupsKnown ? &m_serverGroups : nullptr);
    return m_sectionsWithoutGroup;
}

// True when the file was read again, which voids plans, counts and results scored ahead. May throw
// like Load.
bool ScoreEngine::ReloadIfChanged() {
    // Noted before looking, so a failed reading counts as a check too.
    m_lastCheck = m_checkClock();
    m_checkDue = false;
    if (!m_file) {
        Load();
        return true;
    }
    std::int64_t now = RealNow();
    for (Source& source : m_sources) {
        struct stat info {};
        bool exists = ::stat(source.path.c_str(), &info) == 0;
        // Covers a file that appeared, vanished or changed its stamp. Load rebuilds m_sources, the
        // list this loop walks, so the function must return right after it.
        if (exists != source.exists || (exists && !SameFile(info, source.info))) {
            Load();
            return true;
        }
        // With an old enough stamp the stat call was sufficient; only fresh files are read again.
        if (!source.racy) continue;
        FileContent content = ReadFileContent(source.path);
        if (content.status != FileContent::Status::Ok ||
            std::hash<std::string_view>{}(content.text) != source.hash) {
            Load();
            return true;
        }
        // Read 1 s after its modification, a file is racy. A check at 1.5 s compares the text and
        // leaves it racy; one at 2.5 s compares it a last time and then trusts the stamp. The
        // comparison must come before the flag is cleared.
        if (now - Nanoseconds(info.st_mtim) >= kRacyNanoseconds) source.racy = false;
    }
    return false;
}

// The reference is good until the next Load, SetServerGroups or emptying of the cache. Whoever
// needs the plan longer copies the pointer, as RulesFor does.
const std::shared_ptr<const RulePlan>& ScoreEngine::PlanFor(std::string_view group) {
    if (auto it = m_plans.find(group); it != m_plans.end()) return it->second;
    // Emptied as a whole, without tracking which plans are old. Plans that another thread still
    // holds live on through their shared pointers.
    if (m_plans.size() >= kMaxCachedPlans) m_plans.clear();
    GroupPlan found = score::PlanFor(*m_file, group, SectionsWithoutGroup());
    auto plan = std::make_shared<RulePlan>();
    plan->lines = std::move(found.lines);
    plan->rules.reserve(found.rules.size());
    for (const std::size_t index : found.rules) {
        const Rule& rule = m_file->rules[index];
        // Copies just what the scoring loop needs, so that it runs over compact entries and does
        // not touch the full rules.
        plan->rules.push_back({rule.score, m_compiled->conditionOf[index],
                               static_cast<std::uint32_t>(rule.line), rule.expires,
                               rule.setsScore});
    }
    return m_plans.emplace(std::string(group), std::move(plan)).first->second;
}

namespace {

bool Expired(const Rule& rule, int today) {
    // The day of expiry still counts: with 20240331 a rule holds on that day and ends on 20240401.
    // 0 means no expiry.
    return rule.expires != 0 && today > rule.expires;
}

std::string IsoDay(int date) {
    std::string text = std::to_string(date / 10000);
    // Pads the year to four digits: 9990101 becomes 0999-01-01.
    text.insert(0, text.size() < 4 ? 4 - text.size() : 0, '0');
    // For 20240309 the two parts are 202403 % 100 = 3 and 20240309 % 100 = 9, giving "2024-03-09".
    for (int part : {date / 100 % 100, date % 100})
        text += (part < 10 ? "-0" : "-") + std::to_string(part);
    return text;
}

std::string FailureWarning(std::uint32_t articles) {
    return "der Ausdruck hat bei " + std::to_string(articles) + " Artikel" +
           (articles == 1 ? "" : "n") +
           " eine Grenze erreicht (Schritte, Tiefe oder Speicher): dort galt er als nicht "
           "getroffen";
}

std::string SpentWarning(std::uint32_t articles) {
    // The literal is split after \xFC because the 'c' that follows is a hex digit and would be
    // read as part of the escape.
    return "die Rechenzeit f\xFCr Pans Ausdr\xFC"
           "cke war bei " +
           std::to_string(articles) + " Artikel" + (articles == 1 ? "" : "n") +
           " aufgebraucht (zuerst hier): dort galten die weiteren als nicht getroffen";
}

// The warnings of a line joined by "; ".
void AddWarning(std::string& warnings, const std::string& warning) {
    if (!warnings.empty()) warnings += "; ";
    warnings += warning;
}

}  // namespace

std::string ScoreEngine::ListFor(std::string_view group) {
    // The list checks the files on every call, without waiting for the interval as Test does. It
    // comes first, since a reload would invalidate the plan fetched below.
    ReloadIfChanged();
    const RulePlan& plan = *PlanFor(group);
    const std::vector<bool>& withoutGroup = SectionsWithoutGroup();
    int today = TimeOf(m_clock()).localDate;
    std::string list = m_file->note;
    for (std::size_t index : plan.lines) {
        if (!list.empty()) list += "\r\n";
        const ScoreLine& line = m_file->lines[index];
        // Both sides are -1 for a line without a term while no work has run out, so the first test
        // is needed to keep such lines unmarked.
        const bool spent = line.term >= 0 && line.term == m_spentTerm;
        // A line gets one mark. Limits reached while scoring come first and are added to the
        // line's own warning; then follow expired rules, then sections without a group. Other
        // lines use the text prepared when the file was read.
        if (line.term >= 0 && (m_failures[line.term] > 0 || spent)) {
            std::string warnings = line.warning;
            if (m_failures[line.term] > 0)
                AddWarning(warnings, FailureWarning(m_failures[line.term]));
            if (spent) AddWarning(warnings, SpentWarning(m_spentArticles));
            list += scorelines::Listed(line.file, line.number, line.text, scorelines::Mark::Warning,
                                       warnings, ListedEncoding());
        } else if (line.kind == ScoreLine::Kind::Rule && Expired(m_file->rules[line.rule], today)) {
            list += scorelines::Listed(line.file, line.number, line.text, scorelines::Mark::Warning,
                                       std::string(scorelines::kExpired) + " seit " +
                                           IsoDay(m_file->rules[line.rule].expiryShown),
                                       ListedEncoding());
        } else if (line.kind == ScoreLine::Kind::Section && withoutGroup[line.section]) {
            list += scorelines::Listed(line.file, line.number, line.text, scorelines::Mark::Warning,
                                       "der Abschnitt passt auf keine Gruppe des Servers",
                                       ListedEncoding());
        } else {
            list += line.numbered;
        }
    }
    return list;
}

namespace {

// The pattern must already be lowered when the text is. An empty pattern hits every text, except
// with Whole, where only an empty text equals it.
bool AnchoredHit(std::string_view text, std::string_view pattern, TextTerm::Anchor anchor) {
    switch (anchor) {
        case TextTerm::Anchor::Start:
            return text.starts_with(pattern);
        case TextTerm::Anchor::End:
            return text.ends_with(pattern);
        case TextTerm::Anchor::Whole:
            return text == pattern;
        case TextTerm::Anchor::Anywhere:
            break;
    }
    return text.find(pattern) != std::string_view::npos;
}

bool TextTermHits(ScoreCall& call, int index) {
    // A reference into states, so that what RuleOut writes there below shows up in it. This also
    // remembers the answer: a term used by several conditions is searched once per article.
    signed char& state = call.states[index];
    if (state >= 0) return state == 1;
    const TextTerm& term = call.file.terms[index];
    if (term.pcre) {
        const std::string& text = call.fields.Decoded(term.field);
        // A cheap test first; most of the cost lies in running the expression.
        if (term.pcreCheck.RulesOut(text)) {
            state = 0;
            return false;
        }
        // Pan's values are valid UTF-8 (ArticleFields makes them so). Once the article's work
        // is spent, the expression itself is not visited.
        const PcreExpression::Result result = call.pcreWork > 0
                                                  ? term.pcre->Match(text, true, call.pcreWork)
                                                  : PcreExpression::Result::Spent;
        if (result == PcreExpression::Result::Failed) call.failed.push_back(index);
        if (result == PcreExpression::Result::Spent && call.spentAt < 0) call.spentAt = index;
        // Anything but a hit counts as a miss, so an expression that reached a limit makes "~"
        // around it true.
        state = result == PcreExpression::Result::Hit;
    } else if (term.anchor != TextTerm::Anchor::Anywhere) {
        state = AnchoredHit(
            term.caseSensitive ? call.fields.Decoded(term.field) : call.fields.Lowered(term.field),
            term.pattern, term.anchor);
    } else if (term.regex) {
        // One call rules out expressions for the whole header, so it runs once per article and
        // header, and only if an expression on that header is needed at all.
        if (!call.filtered[term.field]) {  // the first expression on this header
            call.filtered[term.field] = 1;
            call.filter.RuleOut(term.field, call.fields.Lowered(term.field), call.states,
                                call.scratch);
            // The filter may have settled this very term. It writes misses only, so a state still
            // at -1 needs the expression itself.
            if (state >= 0) return state == 1;
        }
        // Runs on the text with its letter case; whether case matters is part of the compiled
        // expression.
        state = RE2::PartialMatch(call.fields.Decoded(term.field), *term.re) ? 1 : 0;
    } else if (term.caseSensitive) {
        state = call.fields.DecodedContains(term.field, term.pattern);
    } else if (term.utf8) {  // slrn folds ASCII letters only
        state = call.fields.LoweredContains(term.field, term.pattern);
    } else {
        // The pattern was folded when the rule was read, so both sides are compared in the same
        // form.
        state = call.fields.FoldedContains(term.field, term.pattern);
    }
    return state == 1;
}

// Expects node in the flat form of Flatten: the first child is at node + 1, and the next sibling
// follows after the size of the current one.
bool Hits(ScoreCall& call, const ConditionNode* node) {
    switch (node->kind) {
        case Node::Kind::Text:
            return TextTermHits(call, node->term);
        case Node::Kind::Number: {
            std::optional<std::int64_t> value = call.fields.Number(node->numberField, call.time);
            // The comparison stored in the node is not used here. With N = 2 and now at second
            // 1,000,000 the article must be dated at or after 1,000,000 - 172,800 = 827,200. The
            // clamp keeps the product with 86400 within 64 bits.
            if (node->numberField == NumberField::DateSeconds) {
                // slrn's Age: dated at or after now minus N days, to the second.
                std::int64_t days =
                    std::clamp<std::int64_t>(node->value, -1'000'000'000'000, 1'000'000'000'000);
                return value && *value >= call.time.seconds - days * 86400;
            }
            // An article without the value fails every comparison, "!=" included; a Not around it
            // therefore holds.
            return value && Holds(*value, node->compare, node->value);
        }
        case Node::Kind::Not:
            return !Hits(call, node + 1);
        case Node::Kind::And: {
            const ConditionNode* child = node + 1;
            // For And(a, Not(b), c) the children lie at offsets 1, 2 and 4, as Not(b) takes two
            // nodes. The first miss ends the search, so put cheap tests first in a rule.
            for (std::uint32_t i = 0; i < node->count; ++i, child += child->size)
                if (!Hits(call, child)) return false;
            // An And without children does not hold, and neither does an Or.
            return node->count > 0;
        }
        case Node::Kind::Or: {
            const ConditionNode* child = node + 1;
            for (std::uint32_t i = 0; i < node->count; ++i, child += child->size)
                if (Hits(call, child)) return true;
            return false;
        }
        case Node::Kind::Const:
            return node->value != 0;
    }
    return false;
}

// The total score of article by rules and plan, its matched lines into matches.
std::int32_t ScoreWith(const CompiledRules& rules, const RulePlan& plan, ScoreState& state,
                       std::string_view group, std::string_view article, const ScoreTime& time,
                       std::string& matches) {
    const ScoreFile& file = *rules.file;
    // Optional, so that a rule that sets the score can replace the report by a fresh one.
    std::optional<scorelines::MatchedReport> report(std::in_place, matches, ListedEncoding());
    state.fields->Load(article, group);
    // Everything remembered belongs to one article, so all of it is reset here; the vectors keep
    // their memory for the next one.
    state.states.assign(file.terms.size(), -1);
    state.filtered.assign(file.fields.size(), 0);
    state.failed.clear();
    ScoreCall call{*state.fields, *rules.filter,  state.scratch, file,
                   state.states,  state.filtered, time,          state.failed};
    // 64 bits hold the sum of even 200,000 extreme scores, so adding cannot overflow; the range is
    // cut at the end.
    std::int64_t total = 0;
    state.conditionStates.assign(rules.conditionStart.size(), -1);
    // Held in locals: the report's calls might change members as far as the compiler knows,
    // so it would load them again for each of a file's (possibly 200,000) rules.
    signed char* const states = state.conditionStates.data();
    const std::vector<ScoreLine>& lines = file.lines;
    // slrn's and Pan's stop-entry discards what came before, and so their report does.
    const bool restarts = file.dialect == Dialect::Slrn || file.dialect == Dialect::Pan;
    for (const PlanRule& rule : plan.rules) {
        // The same test as Expired: the last day still counts.
        if (rule.expires != 0 && call.time.localDate > rule.expires) continue;
        signed char& hit = states[rule.condition];
        // Rules sharing a condition read the remembered answer. The condition is worked out only
        // when a rule that has not expired asks for it.
        if (hit < 0) hit = Hits(call, &rules.flat[rules.conditionStart[rule.condition]]) ? 1 : 0;
        if (hit == 0) continue;
        // Room for a few lines at once, instead of growing line by line.
        if (report->Count() == 0 && matches.capacity() < kReportRoom) matches.reserve(kReportRoom);
        if (rule.setsScore && restarts) report.emplace(matches, ListedEncoding());
        // Past the lines a report lists, only the count goes on: the line is not looked at.
        if (static_cast<std::size_t>(report->Count()) < scorelines::kMaxMatchedLines)
            report->Add(lines[rule.line].numbered);
        else
            report->Add({});
        // Ends the scoring and replaces the sum: hits of +10, =50 and +5 in this order give 50,
        // and the third rule is not tested. In the dialects that do not restart, the report still
        // lists the earlier hits.
        if (rule.setsScore) {
            total = rule.score;
            break;
        }
        total += rule.score;
    }
    report->Finish();
    // The call is local, so this is handed on by hand; the failed terms were written straight into
    // the state.
    state.spentAt = call.spentAt;
    // Two hits of 2,000,000,000 make 4,000,000,000 and come out as 2147483647, instead of wrapping
    // to a negative score.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        total, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

void ScoreEngine::ReloadWhenDue() {
    // Without a file (the last look failed) every call looks again, as ListFor does.
    if (!m_file || m_checkDue || m_checkClock() - m_lastCheck >= kCheckInterval) ReloadIfChanged();
}

std::int32_t ScoreEngine::Test(std::string_view group, std::string_view article,
                               std::string& matches) {
    // Must come before PlanFor: a reload empties the plans and replaces m_compiled and m_state.
    ReloadWhenDue();
    const RulePlan& plan = *PlanFor(group);
    const std::int32_t score =
        ScoreWith(*m_compiled, plan, *m_state, group, article, TimeOf(m_clock()), matches);
    CountFailures(m_state->failed, m_state->spentAt);
    return score;
}

void ScoreEngine::CountFailures(const std::vector<std::int32_t>& failed, int spentAt) {
    // Adds one per article and term, as a term is worked out at most once per article.
    for (const std::int32_t term : failed) ++m_failures[static_cast<std::size_t>(term)];
    if (spentAt >= 0) {
        ++m_spentArticles;
        // Only the first term is remembered, for the mark in the list; later articles just raise
        // the count.
        if (m_spentTerm < 0) m_spentTerm = spentAt;
    }
}

std::int32_t ScoreEngine::Test(std::string_view group, std::string_view article,
                               std::string& matches, const ScoredAhead& ahead, bool* answered) {
    ReloadWhenDue();
    const RulePlan& plan = *PlanFor(group);
    const std::chrono::system_clock::time_point now = m_clock();
    // The generation covers the rules, the groups and the server name; the second covers ages and
    // expiry dates. If one of the four differs, the article is scored here as if nothing had been
    // prepared.
    if (ahead.generation == m_generation && ahead.second == SecondsOf(now) &&
        ahead.group == group && ahead.article == article) {
        matches.assign(ahead.matches);
        // Limits reached ahead are counted when the result is used, not when it is made, so
        // discarded results do not show up in the warnings.
        CountFailures(ahead.failed, ahead.spentAt);
        if (answered) *answered = true;
        return ahead.score;
    }
    if (answered) *answered = false;
    const std::int32_t score =
        ScoreWith(*m_compiled, plan, *m_state, group, article, TimeOf(now), matches);
    CountFailures(m_state->failed, m_state->spentAt);
    return score;
}

// Everything is returned by value, so another thread can go on with it while this engine reloads;
// the shared pointers keep the old rules and plan alive. Does not check the files itself.
ScoreEngine::AheadRules ScoreEngine::RulesFor(std::string_view group) {
    // Without a file (the last look failed) there is nothing to score ahead with.
    if (!m_compiled)
        return {nullptr, nullptr, m_generation, std::string(group), m_clock, m_serverName};
    // Without rules the two pointers above are null; such a value must not be given to
    // AheadScorer::Score, which uses them unchecked.
    return {m_compiled, PlanFor(group), m_generation, std::string(group), m_clock, m_serverName};
}

AheadScorer::AheadScorer() : m_state(std::make_unique<ScoreState>()) {}

// Defined here, where ScoreState is a complete type.
AheadScorer::~AheadScorer() = default;

// The caller has put the article into scored; the rest of it is filled here. One scorer serves one
// thread at a time, as its state is overwritten by each article.
void AheadScorer::Score(const ScoreEngine::AheadRules& rules, ScoredAhead& scored) {
    m_state->MakeFor(rules.compiled, rules.serverName);
    const std::chrono::system_clock::time_point now = rules.clock();
    // The local date and offset once per second, not for every article.
    if (m_state->local.second != SecondsOf(now)) m_state->local = LocalSecondOf(now);
    const ScoreTime time = TimeOf(now, m_state->local);
    // If scoring throws, the result keeps generation 0, which no engine has, and Test will not
    // accept it.
    scored.generation = 0;  // void until scored
    scored.second = time.seconds;
    scored.group.assign(rules.group);
    scored.score = ScoreWith(*rules.compiled, *rules.plan, *m_state, rules.group, scored.article,
                             time, scored.matches);
    scored.failed.assign(m_state->failed.begin(), m_state->failed.end());
    scored.spentAt = m_state->spentAt;
    // Set last, when the score, the report and the failures are complete.
    scored.generation = rules.generation;
}

}  // namespace score
