#include "score/scoreengine.h"

#include <sys/stat.h>

#include <algorithm>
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
constexpr std::size_t kMaxCachedPlans = 4096;
constexpr std::size_t kReportRoom = 512;

std::int64_t Nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::int64_t RealNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

ScoreTime TimeOf(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    ScoreTime time;
    double seconds = duration<double>(now.time_since_epoch()).count();
    time.utc = seconds / 86400.0 + 25569.0;  // 1970-01-01 is day 25569
    std::time_t whole = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&whole, &local);
    time.local = time.utc + static_cast<double>(local.tm_gmtoff) / 86400.0;
    time.localDate = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
    time.seconds = duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return time;
}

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
    bool exists = false;
    struct stat info {};
    bool racy = false;
    std::size_t hash = 0;
};

// The state of one scoring call.
struct ScoreCall {
    ArticleFields& fields;
    RegexFilter& filter;
    const ScoreFile& file;
    std::vector<signed char>& states;
    std::vector<signed char>& filtered;
    ScoreTime time;
    std::vector<std::uint32_t>& failures;
    std::int64_t pcreWork = kPcreArticleWork;  // left for Pan's expressions on this article
    int spentAt = -1;                          // the term at which that work ran out
};

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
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
    if (!m_clock) m_clock = [] { return std::chrono::system_clock::now(); };
    if (!m_checkClock) m_checkClock = [] { return std::chrono::steady_clock::now(); };
    m_lastCheck = m_checkClock();
    Load();
}

ScoreEngine::~ScoreEngine() = default;

void ScoreEngine::Load() {
    m_sources.clear();
    m_plans.clear();
    m_file.reset();
    m_filter.reset();
    m_article.reset();
    m_sectionsWithoutGroupReady = false;
    std::int64_t now = RealNow();
    // A file included many times is read and watched once.
    std::map<std::filesystem::path, FileContent> read;
    FileReader reader = [this, now, &read](const std::filesystem::path& path) {
        if (auto it = read.find(path); it != read.end()) return it->second;
        Source& source = m_sources.emplace_back();
        source.path = path;
        source.exists = ::stat(path.c_str(), &source.info) == 0;
        FileContent content = ReadFileContent(path);
        if (content.status == FileContent::Status::Ok) {
            source.racy = now - Nanoseconds(source.info.st_mtim) < kRacyNanoseconds;
            source.hash = std::hash<std::string_view>{}(content.text);
        }
        return read.emplace(path, std::move(content)).first->second;
    };
    FileContent main = reader(m_path);
    if (main.status != FileContent::Status::Ok)
        throw ScoreFileError(ReadFailureMessage(main, m_name));
    auto file = std::make_unique<ScoreFile>(ParseScoreContent(m_path, main, reader, m_dialect));
    m_filter = std::make_unique<RegexFilter>(*file);
    m_article = std::make_unique<ArticleFields>(file->fields, file->dialect, m_serverName);
    m_failures.assign(file->terms.size(), 0);
    m_spentTerm = -1;
    m_spentArticles = 0;
    m_file = std::move(file);
    NumberConditions();
}

namespace {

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
            out += '(';
            for (int child : node.children) {
                AppendSignature(rule, child, out);
                out += ' ';
            }
            out += ')';
            break;
    }
}

}  // namespace

void ScoreEngine::Flatten(const Rule& rule, int index) {
    const Node& node = rule.nodes[index];
    const std::size_t at = m_flat.size();
    m_flat.push_back({node.kind, node.numberField, node.compare, 1, node.term,
                      static_cast<std::uint32_t>(node.children.size()), node.value});
    for (int child : node.children) Flatten(rule, child);
    m_flat[at].size = static_cast<std::uint32_t>(m_flat.size() - at);
}

void ScoreEngine::NumberConditions() {
    m_conditionOf.assign(m_file->rules.size(), 0);
    m_conditionStart.clear();
    m_flat.clear();
    std::unordered_map<std::string, std::uint32_t> numbers;
    std::string signature;
    for (std::size_t i = 0; i < m_file->rules.size(); ++i) {
        const Rule& rule = m_file->rules[i];
        signature.clear();
        AppendSignature(rule, static_cast<int>(rule.nodes.size()) - 1, signature);
        auto [it, added] =
            numbers.try_emplace(signature, static_cast<std::uint32_t>(m_conditionStart.size()));
        if (added) {
            m_conditionStart.push_back(static_cast<std::uint32_t>(m_flat.size()));
            Flatten(rule, static_cast<int>(rule.nodes.size()) - 1);
        }
        m_conditionOf[i] = it->second;
    }
}

void ScoreEngine::SetServerGroups(std::vector<std::string> groups) {
    if (m_serverGroupsKnown && groups == m_serverGroups) return;
    m_serverGroups = std::move(groups);
    m_serverGroupsKnown = true;
    m_sectionsWithoutGroupReady = false;
    m_plans.clear();
}

void ScoreEngine::SetServerName(std::string name) {
    if (name == m_serverName) return;
    m_serverName = std::move(name);
    if (m_file)
        m_article = std::make_unique<ArticleFields>(m_file->fields, m_file->dialect, m_serverName);
}

const std::vector<bool>& ScoreEngine::SectionsWithoutGroup() {
    if (m_sectionsWithoutGroupReady) return m_sectionsWithoutGroup;
    m_sectionsWithoutGroupReady = true;
    m_sectionsWithoutGroup =
        score::SectionsWithoutGroup(*m_file, m_serverGroupsKnown ? &m_serverGroups : nullptr);
    return m_sectionsWithoutGroup;
}

bool ScoreEngine::ReloadIfChanged() {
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
        if (exists != source.exists || (exists && !SameFile(info, source.info))) {
            Load();
            return true;
        }
        if (!source.racy) continue;
        FileContent content = ReadFileContent(source.path);
        if (content.status != FileContent::Status::Ok ||
            std::hash<std::string_view>{}(content.text) != source.hash) {
            Load();
            return true;
        }
        if (now - Nanoseconds(info.st_mtim) >= kRacyNanoseconds) source.racy = false;
    }
    return false;
}

const ScoreEngine::Plan& ScoreEngine::PlanFor(std::string_view group) {
    if (auto it = m_plans.find(group); it != m_plans.end()) return it->second;
    if (m_plans.size() >= kMaxCachedPlans) m_plans.clear();
    GroupPlan found = score::PlanFor(*m_file, group, SectionsWithoutGroup());
    Plan plan;
    plan.lines = std::move(found.lines);
    plan.rules.reserve(found.rules.size());
    for (const std::size_t index : found.rules) {
        const Rule& rule = m_file->rules[index];
        plan.rules.push_back({rule.score, m_conditionOf[index],
                              static_cast<std::uint32_t>(rule.line), rule.expires, rule.setsScore});
    }
    return m_plans.emplace(std::string(group), std::move(plan)).first->second;
}

namespace {

bool Expired(const Rule& rule, int today) {
    return rule.expires != 0 && today > rule.expires;
}

std::string IsoDay(int date) {
    std::string text = std::to_string(date / 10000);
    text.insert(0, text.size() < 4 ? 4 - text.size() : 0, '0');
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
    ReloadIfChanged();
    const Plan& plan = PlanFor(group);
    const std::vector<bool>& withoutGroup = SectionsWithoutGroup();
    int today = TimeOf(m_clock()).localDate;
    std::string list = m_file->note;
    for (std::size_t index : plan.lines) {
        if (!list.empty()) list += "\r\n";
        const ScoreLine& line = m_file->lines[index];
        const bool spent = line.term >= 0 && line.term == m_spentTerm;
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
    signed char& state = call.states[index];
    if (state >= 0) return state == 1;
    const TextTerm& term = call.file.terms[index];
    if (term.pcre) {
        const std::string& text = call.fields.Decoded(term.field);
        if (term.pcreCheck.RulesOut(text)) {
            state = 0;
            return false;
        }
        // Pan's values are valid UTF-8 (ArticleFields makes them so). Once the article's work
        // is spent, the expression itself is not visited.
        const PcreExpression::Result result = call.pcreWork > 0
                                                  ? term.pcre->Match(text, true, call.pcreWork)
                                                  : PcreExpression::Result::Spent;
        if (result == PcreExpression::Result::Failed) ++call.failures[index];
        if (result == PcreExpression::Result::Spent && call.spentAt < 0) call.spentAt = index;
        state = result == PcreExpression::Result::Hit;
    } else if (term.anchor != TextTerm::Anchor::Anywhere) {
        state = AnchoredHit(
            term.caseSensitive ? call.fields.Decoded(term.field) : call.fields.Lowered(term.field),
            term.pattern, term.anchor);
    } else if (term.regex) {
        if (!call.filtered[term.field]) {  // the first expression on this header
            call.filtered[term.field] = 1;
            call.filter.RuleOut(term.field, call.fields.Lowered(term.field), call.states);
            if (state >= 0) return state == 1;
        }
        state = RE2::PartialMatch(call.fields.Decoded(term.field), *term.re) ? 1 : 0;
    } else if (term.caseSensitive) {
        state = call.fields.DecodedContains(term.field, term.pattern);
    } else if (term.utf8) {  // slrn folds ASCII letters only
        state = call.fields.LoweredContains(term.field, term.pattern);
    } else {
        state = call.fields.FoldedContains(term.field, term.pattern);
    }
    return state == 1;
}

bool Hits(ScoreCall& call, const ConditionNode* node) {
    switch (node->kind) {
        case Node::Kind::Text:
            return TextTermHits(call, node->term);
        case Node::Kind::Number: {
            std::optional<std::int64_t> value = call.fields.Number(node->numberField, call.time);
            if (node->numberField == NumberField::DateSeconds) {
                // slrn's Age: dated at or after now minus N days, to the second.
                std::int64_t days =
                    std::clamp<std::int64_t>(node->value, -1'000'000'000'000, 1'000'000'000'000);
                return value && *value >= call.time.seconds - days * 86400;
            }
            return value && Holds(*value, node->compare, node->value);
        }
        case Node::Kind::Not:
            return !Hits(call, node + 1);
        case Node::Kind::And: {
            const ConditionNode* child = node + 1;
            for (std::uint32_t i = 0; i < node->count; ++i, child += child->size)
                if (!Hits(call, child)) return false;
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

}  // namespace

std::int32_t ScoreEngine::Test(std::string_view group, std::string_view article,
                               std::string& matches) {
    // Without a file (the last look failed) every call looks again, as ListFor does.
    if (!m_file || m_checkDue || m_checkClock() - m_lastCheck >= kCheckInterval) ReloadIfChanged();
    const Plan& plan = PlanFor(group);
    std::optional<scorelines::MatchedReport> report(std::in_place, matches, ListedEncoding());
    m_article->Load(article, group);
    m_states.assign(m_file->terms.size(), -1);
    m_filtered.assign(m_file->fields.size(), 0);
    ScoreCall call{*m_article, *m_filter,         *m_file,   m_states,
                   m_filtered, TimeOf(m_clock()), m_failures};
    std::int64_t total = 0;
    m_conditionStates.assign(m_conditionStart.size(), -1);
    // Held in locals: the report's calls might change members as far as the compiler knows,
    // so it would load them again for each of a file's (possibly 200,000) rules.
    signed char* const states = m_conditionStates.data();
    const std::vector<ScoreLine>& lines = m_file->lines;
    // slrn's and Pan's stop-entry discards what came before, and so their report does.
    const bool restarts = m_file->dialect == Dialect::Slrn || m_file->dialect == Dialect::Pan;
    for (const PlanRule& rule : plan.rules) {
        if (rule.expires != 0 && call.time.localDate > rule.expires) continue;
        signed char& state = states[rule.condition];
        if (state < 0) state = Hits(call, &m_flat[m_conditionStart[rule.condition]]) ? 1 : 0;
        if (state == 0) continue;
        // Room for a few lines at once, instead of growing line by line.
        if (report->Count() == 0 && matches.capacity() < kReportRoom) matches.reserve(kReportRoom);
        if (rule.setsScore && restarts) report.emplace(matches, ListedEncoding());
        // Past the lines a report lists, only the count goes on: the line is not looked at.
        if (static_cast<std::size_t>(report->Count()) < scorelines::kMaxMatchedLines)
            report->Add(lines[rule.line].numbered);
        else
            report->Add({});
        if (rule.setsScore) {
            total = rule.score;
            break;
        }
        total += rule.score;
    }
    report->Finish();
    if (call.spentAt >= 0) {
        ++m_spentArticles;
        if (m_spentTerm < 0) m_spentTerm = call.spentAt;
    }
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        total, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace score
