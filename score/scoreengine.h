#pragma once
// Scores articles with a score file, as the embedded server's NewsScoreListFor and
// NewsScoreTest answer. The file (and what it includes) is read again when it changed on
// disk: ListFor always looks; Test looks at most once per kCheckInterval, and always after
// CheckOnNextTest (which opening a group calls), so that a file edited before the next run is
// used for all of it without a file system call for every article.
//
// Other threads may score ahead of the engine's calls (AheadRules, AheadScorer): the rules of
// one reading of the file are shared read only, and each thread has its own match state.
// Test takes such a result only for the same text, group, second and reading of the file.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "score/scorefile.h"

namespace score {

class ArticleFields;
class RegexFilter;
struct CompiledRules;
struct ScoreState;

// A node of a condition, in one array with those of every other condition: a node's
// children follow it, each after the subtree of the one before.
struct ConditionNode {
    Node::Kind kind;
    NumberField numberField;
    Compare compare;
    std::uint32_t size;   // of its subtree, itself included
    std::int32_t term;    // Text: index into ScoreFile::terms
    std::uint32_t count;  // Not, And, Or: children
    std::int64_t value;
};

// A rule as scoring needs it, small and in one array: a file of many rules stays in the cache.
struct PlanRule {
    std::int32_t score;
    std::uint32_t condition;  // index into CompiledRules::conditionStart
    std::uint32_t line;       // index into ScoreFile::lines
    int expires;
    bool setsScore;
};

// What the file says for one group.
struct RulePlan {
    std::vector<std::size_t> lines;  // listed lines
    std::vector<PlanRule> rules;     // rules that apply, in file order
};

// A score worked out ahead of its call on another thread, and what it holds for.
struct ScoredAhead {
    std::uint64_t generation = 0;  // the engine's rules it was worked out with
    std::int64_t second = 0;       // the clock's second it was worked out in
    std::string group;
    std::string article;  // the text scored
    std::int32_t score = 0;
    std::string matches;
    std::vector<std::int32_t> failed;  // the text terms that reached a limit on it
    int spentAt = -1;                  // the term at which Pan's work ran out on it (-1: never)
};

class ScoreEngine {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using CheckClock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::steady_clock::duration kCheckInterval = std::chrono::seconds(1);

    // name: the score file as the user gave it (Windows-1252, for messages); path: its file
    // name on this system. Throws ScoreFileError when the file cannot be read. clock gives
    // "now" for Age and expiry (the system clock when empty); checkClock times the looks for
    // changes (the steady clock when empty). dialect: the format of the file (Auto: chosen by
    // its first rule line each time it is read).
    ScoreEngine(std::string name, std::filesystem::path path, Clock clock = {},
                CheckClock checkClock = {}, Dialect dialect = Dialect::Auto);
    ~ScoreEngine();

    // The numbered lines that apply to the group, CR LF separated (news/scorelines.h). An
    // expired rule carries a warning "abgelaufen seit ..."; an slrn file starts with a note
    // naming its format. The sections that match no group of the server (when the server
    // told them, see SetServerGroups) are listed for every group with a warning, and the
    // error lines of a section that applies to no group are listed for every group.
    std::string ListFor(std::string_view group);
    // The total score of the article in the group; matches receives the lines that hit as
    // scorelines::MatchedReport writes them (at most kMaxMatchedLines, then how many more;
    // empty when none hit). The score counts every line.
    std::int32_t Test(std::string_view group, std::string_view article, std::string& matches);
    // The same, answered from ahead when it was worked out with the rules in force, in the
    // same second, for the same group and the byte-identical article; answered tells which.
    std::int32_t Test(std::string_view group, std::string_view article, std::string& matches,
                      const ScoredAhead& ahead, bool* answered = nullptr);

    // The rules in force for a group, for scoring on other threads.
    struct AheadRules {
        std::shared_ptr<const CompiledRules> compiled;
        std::shared_ptr<const RulePlan> plan;
        std::uint64_t generation = 0;
        std::string group;
        Clock clock;             // called on the other threads: a copy of the engine's
        std::string serverName;  // the one Pan's Xref holds
    };
    // compiled is null while the file cannot be read. Does not look for changes of the file.
    AheadRules RulesFor(std::string_view group);
    // Changes with every reading of the file and every change of the server's groups: a
    // result worked out with another generation is void.
    std::uint64_t Generation() const { return m_generation; }

    // The groups of the server, for the sections that match none of them.
    // A server class calls this whenever it has read its list of groups.
    void SetServerGroups(std::vector<std::string> groups);
    // The name Pan's Xref gives the server ("localhost" unless set: Pan's name of a spool).
    void SetServerName(std::string name);

    // Reads the file again when it or an included file changed; true when it did. Throws
    // ScoreFileError when the main file can no longer be read.
    bool ReloadIfChanged();
    // The next Test looks for changes whatever the time since the last look.
    void CheckOnNextTest() { m_checkDue = true; }

  private:
    struct Source;

    void Load();
    const std::shared_ptr<const RulePlan>& PlanFor(std::string_view group);
    // Reads the file again when it is time to look (see above).
    void ReloadWhenDue();
    // Counts an article for each term that reached a limit on it, and one where Pan's work ran out.
    void CountFailures(const std::vector<std::int32_t>& failed, int spentAt);
    // Per section: true when it applies to no group of the server (SectionsWithoutGroup).
    const std::vector<bool>& SectionsWithoutGroup();

    std::string m_name;
    std::filesystem::path m_path;
    Dialect m_dialect;
    std::string m_serverName = "localhost";
    std::vector<std::string> m_serverGroups;
    bool m_serverGroupsKnown = false;
    std::vector<bool> m_sectionsWithoutGroup;
    bool m_sectionsWithoutGroupReady = false;
    Clock m_clock;
    CheckClock m_checkClock;
    std::chrono::steady_clock::time_point m_lastCheck;
    bool m_checkDue = false;
    std::uint64_t m_generation = 0;
    std::shared_ptr<const ScoreFile> m_file;
    std::shared_ptr<const CompiledRules> m_compiled;
    std::vector<Source> m_sources;
    struct GroupHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view group) const {
            return std::hash<std::string_view>{}(group);
        }
    };
    std::unordered_map<std::string, std::shared_ptr<const RulePlan>, GroupHash, std::equal_to<>>
        m_plans;
    std::unique_ptr<ScoreState> m_state;
    // Per text term: the articles on which its expression reached a limit (and so missed).
    std::vector<std::uint32_t> m_failures;
    // The term of Pan's expressions at which the work of an article first ran out (-1: never),
    // and on how many articles it ran out.
    int m_spentTerm = -1;
    std::uint32_t m_spentArticles = 0;
};

// Scores with the rules of ScoreEngine::RulesFor on a thread of its own: its own article
// fields and match states, the rules only read.
class AheadScorer {
  public:
    AheadScorer();
    ~AheadScorer();
    AheadScorer(const AheadScorer&) = delete;
    AheadScorer& operator=(const AheadScorer&) = delete;

    // Scores the article of scored, setting its other fields. Throws what scoring throws.
    void Score(const ScoreEngine::AheadRules& rules, ScoredAhead& scored);

  private:
    std::unique_ptr<ScoreState> m_state;
};

}  // namespace score
