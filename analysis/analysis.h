#pragma once
// The score-file analysis of a command-line run, from what the server reports: the lines it
// lists for a group (NewsScoreListFor) and the lines that hit each article (NewsScoreTest).
// Per score line: hits, share, points and state; per article: what changed between two
// versions of the score file; over all articles: the distribution of the scores.

#include <array>
#include <cstdint>
#include <deque>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/linevalue.h"
#include "news/scorelines.h"

namespace analysis {

// The distinct lines seen in reports, each read once.
class LineTable {
  public:
    using Id = std::uint32_t;
    struct Entry {
        std::string listed;  // as the server reported it (local text)
        bool placed = false;
        std::string place;      // "12", "inc/x.score:3"; empty when not placed
        std::uint32_t key = 0;  // equal for lines of the same file and text (at any number)
        LineValue value;
    };

    Id Intern(std::string_view listed);
    const Entry& operator[](Id id) const { return m_entries[id]; }

  private:
    std::deque<Entry> m_entries;
    std::unordered_map<std::string_view, Id> m_ids;
    std::unordered_map<std::string, std::uint32_t> m_keys;
};

// What the server said about one article.
struct Outcome {
    std::int32_t score = 0;
    std::vector<LineTable::Id> lines;  // the lines listed, in the server's order
    std::int64_t more = 0;             // lines that hit but were left out of the report
};

// Reads a NewsScoreTest report.
Outcome ReadReport(LineTable& table, std::int32_t score, std::string_view report);

// What a listed line is: a rule that hit (active), one that never hit (dead), one that has
// expired or cannot be read (error); or no rule of its own: a section line, or another line
// whose value its text does not show and that no report named (such as the test lines of a
// slrn entry, whose hits the server reports on its Score: line), or a line after the error that
// ended the reading of a Pan file (ignored: it never scores).
enum class RuleState { Active, Dead, Expired, Error, Section, Other, Ignored };

// Stable names of the states for the machine-readable outputs: active, dead, expired, error,
// section, other, ignored.
std::string_view StateName(RuleState state);
// Whether the state is that of a rule (the first four).
bool IsRule(RuleState state);

// The figures of one listed score line, summed over the groups it applies to.
struct RuleFigures {
    std::string file;  // "" for the main score file
    std::size_t number = 0;
    std::string text;
    scorelines::Mark mark = scorelines::Mark::None;
    std::string reason;
    bool expired = false;
    bool ignored = false;  // after the error that ended the reading
    LineValue value;
    std::int64_t tested = 0;       // articles tested in the groups the line applies to
    std::int64_t hits = 0;         // articles it hit
    std::int64_t points = 0;       // what it contributed to their scores
    bool pointsKnown = true;       // false when one hit's contribution could not be read
    std::int64_t cutArticles = 0;  // of tested: those whose report the server cut short
    std::int64_t cutListed = 0;    // of those: the ones whose report still listed this line

    RuleState State() const;
    // True when reports cut short may have left out hits of this line, so that hits, share
    // and points are lower bounds (points: incomplete).
    bool LowerBound() const { return cutArticles > cutListed; }
    // hits / tested; 0 when nothing was tested.
    double Share() const;
};

// Collects the figures of the score lines over the groups of a run, in file order.
class RuleTally {
  public:
    // Starts a group with the lines its server lists for it.
    void BeginGroup(std::string_view listing);
    // Adds the report of one article of the current group.
    void AddArticle(const LineTable& table, const Outcome& outcome);
    void EndGroup();
    // Ends the current group without its figures (it could not be opened): the lines only it
    // listed are dropped again.
    void AbandonGroup();

    // The lines in file order (the order of the listings, merged over the groups).
    std::vector<const RuleFigures*> Rules() const;
    // Hits on lines that the group's listing did not hold (a score file changed during the
    // run, or a server that lists differently from what it reports).
    std::int64_t UnlistedHits() const { return m_unlistedHits; }
    std::int64_t CutArticles() const { return m_cutArticles; }

  private:
    struct Slot;
    std::list<std::size_t>::iterator PlaceFor(const RuleFigures& rule,
                                              std::list<std::size_t>::iterator after);

    struct Slot {
        RuleFigures figures;
        std::list<std::size_t>::iterator order;
        std::size_t group = 0;  // the last group that listed it, plus one
    };
    std::vector<Slot> m_rules;
    std::list<std::size_t> m_order;
    std::unordered_map<std::string, std::size_t> m_byPlace;
    std::vector<std::size_t> m_current;  // rules of the current group
    std::vector<std::size_t> m_created;  // rules the current group listed first
    std::size_t m_groups = 0;
    std::int64_t m_tested = 0;  // of the current group
    std::int64_t m_cut = 0;
    std::int64_t m_cutArticles = 0;
    std::int64_t m_unlistedHits = 0;
    std::vector<std::pair<std::size_t, std::uint32_t>> m_scratch;
};

// Scores in bins that keep kill scores (-9999) and ordinary ones (+5, +50) both readable:
// zero alone, then on either side 1, 2-4, 5-9, 10-19, 20-49, 50-99, 100-199, ...
class ScoreHistogram {
  public:
    static constexpr int kBinsPerSide = 30;
    void Add(std::int32_t score);
    // Bin of a score: 0 for zero, k > 0 for the k-th bin above zero, -k below.
    static int BinOf(std::int32_t score);
    // Lowest and highest score of a bin.
    static std::pair<std::int64_t, std::int64_t> RangeOf(int bin);
    std::int64_t Count(int bin) const { return m_counts[bin + kBinsPerSide]; }
    std::int64_t Total() const { return m_total; }
    // The lowest and highest bin that holds a score, zero always included.
    std::pair<int, int> Span() const;

  private:
    std::array<std::int64_t, 2 * kBinsPerSide + 1> m_counts{};
    std::int64_t m_total = 0;
};

// An article whose score or lines differ between two versions of the score file.
struct Change {
    std::size_t group = 0;  // index into the run's groups
    std::int32_t number = 0;
    std::string subject;  // local text
    std::int32_t oldScore = 0;
    std::int32_t newScore = 0;
    std::vector<LineTable::Id> stopped;  // old lines without a new line of the same file and text
    std::vector<LineTable::Id> started;  // new lines without an old one
    std::int64_t oldMore = 0;            // lines the reports left out
    std::int64_t newMore = 0;
};

// The difference between two outcomes of an article; nullopt when score, lines and the
// count of lines left out are the same. Lines count as the same when their file and text are
// (their number may have moved).
std::optional<Change> Compare(const LineTable& table, const Outcome& before, const Outcome& after);

}  // namespace analysis
