/*
 * Turns the server's text about score lines into figures per line, a score distribution and the
 * changes between two outcomes. ReadReport interns the lines of one article's report in a
 * LineTable, so an Outcome holds ids, and RuleTally and Compare need the table that issued them.
 * For each group RuleTally takes the listing first, then the outcomes of its articles, and credits
 * the tested count when the group ends. The order list, the place map and the group's lists all
 * refer to a rule by its index in m_rules.
 */
#include "analysis/analysis.h"

#include <algorithm>
#include <limits>

namespace analysis {
namespace {

using scorelines::ListedLine;

// The table's key of a place-less line: the whole line, apart from every file and text.
std::string KeyOf(const std::optional<ListedLine>& line, std::string_view listed) {
    // The NUL between file and text keeps "a" + "bc" apart from "ab" + "c". The number is left
    // out, so a line that merely moved keeps its key.
    std::string key;
    if (line) {
        key.append(line->file);
        key.push_back('\0');
        key.append(line->text);
    } else {
        key.push_back('\n');
        key.append(listed);
    }
    return key;
}

constexpr std::int64_t kEdgeSteps[] = {1, 2, 5};

// The lowest score of the k-th bin above zero (k from 1); bin k ends where bin k + 1 starts.
std::int64_t LowEdge(int k) {
    // For k = 8, 7 / 3 gives two steps of ten and 7 % 3 picks the 2, so the bin starts at 200. The
    // edge for k = 30 is 5,000,000,000, which needs 64 bits.
    std::int64_t decade = 1;
    for (int i = 0; i < (k - 1) / 3; ++i) decade *= 10;
    return decade * kEdgeSteps[(k - 1) % 3];
}

}  // namespace

LineTable::Id LineTable::Intern(std::string_view listed) {
    if (auto it = m_ids.find(listed); it != m_ids.end()) return it->second;
    // m_ids holds views into entry.listed. A deque that grows at its end leaves its elements in
    // place, so the views stay valid; a vector would move the strings.
    Entry& entry = m_entries.emplace_back();
    entry.listed.assign(listed);
    const std::optional<ListedLine> line = scorelines::ParseListed(entry.listed);
    if (line) {
        entry.placed = true;
        entry.place = scorelines::Place(line->file, line->number);
        entry.value = ReadLineValue(line->text);
    }
    // A new key is numbered with the map's size before the insertion; a known one keeps its
    // number, so lines of equal file and text share it.
    const auto [key, added] =
        m_keys.try_emplace(KeyOf(line, listed), static_cast<std::uint32_t>(m_keys.size()));
    entry.key = key->second;
    const auto id = static_cast<Id>(m_entries.size() - 1);
    m_ids.emplace(entry.listed, id);
    return id;
}

Outcome ReadReport(LineTable& table, std::int32_t score, std::string_view report) {
    Outcome outcome;
    outcome.score = score;
    scorelines::ForEachLine(report, [&](std::string_view line) {
        if (line.empty()) return;
        // Has to come before Intern, or the count would be stored as a line that hit.
        if (const std::optional<std::int64_t> more = scorelines::ParseMoreMatched(line)) {
            outcome.more += *more;
            return;
        }
        outcome.lines.push_back(table.Intern(line));
    });
    return outcome;
}

std::string_view StateName(RuleState state) {
    switch (state) {
        case RuleState::Active:
            return "active";
        case RuleState::Dead:
            return "dead";
        case RuleState::Expired:
            return "expired";
        case RuleState::Error:
            return "error";
        case RuleState::Section:
            return "section";
        case RuleState::Other:
            return "other";
        case RuleState::Ignored:
            return "ignored";
    }
    return "";
}

bool IsRule(RuleState state) {
    return state != RuleState::Section && state != RuleState::Other && state != RuleState::Ignored;
}

RuleState RuleFigures::State() const {
    // The first match wins, so an error line stays an error even when it has expired. Testing hits
    // before the value's kind makes a line of unknown value active once a report names it.
    if (mark == scorelines::Mark::Error) return RuleState::Error;
    if (ignored) return RuleState::Ignored;
    if (expired) return RuleState::Expired;
    if (hits > 0) return RuleState::Active;
    if (value.kind == LineValue::Kind::Section) return RuleState::Section;
    if (value.kind == LineValue::Kind::Unknown) return RuleState::Other;
    return RuleState::Dead;
}

double RuleFigures::Share() const {
    return tested > 0 ? static_cast<double>(hits) / static_cast<double>(tested) : 0.0;
}

// Where a line first listed right after the line at after (end: at the front) goes: before
// the next line of its own file with a higher number that other groups listed, past the lines
// of other files on the way (an include line before it is the likelier case; the listings do
// not tell). Bounded, so that many groups with many lines stay fast.
std::list<std::size_t>::iterator RuleTally::PlaceFor(const RuleFigures& rule,
                                                     std::list<std::size_t>::iterator after) {
    constexpr int kMaxSteps = 4096;
    auto place = after == m_order.end() ? m_order.begin() : std::next(after);
    // With 10 and 15 of its file in the list, a new 12 after 10 stops at 15 and goes before it. If
    // no such line turns up within the limit, it goes where the walk ended.
    for (int step = 0; place != m_order.end() && step < kMaxSteps; ++place, ++step) {
        const RuleFigures& other = m_rules[*place].figures;
        if (other.file == rule.file && other.number > rule.number) break;
    }
    return place;
}

void RuleTally::BeginGroup(std::string_view listing) {
    // Also serves as the group's stamp on the slots; it is at least 1 here, so a slot's 0 means no
    // group.
    ++m_groups;
    m_current.clear();
    m_created.clear();
    m_tested = 0;
    m_cut = 0;
    auto after = m_order.end();  // end: at the front
    scorelines::ForEachLine(listing, [&](std::string_view text) {
        const std::optional<ListedLine> line = scorelines::ParseListed(text);
        if (!line) return;  // a note without a place
        std::string place = scorelines::Place(line->file, line->number);
        auto [it, added] = m_byPlace.try_emplace(std::move(place), m_rules.size());
        if (added) {
            Slot& slot = m_rules.emplace_back();
            RuleFigures& rule = slot.figures;
            rule.file.assign(line->file);
            rule.number = line->number;
            rule.text.assign(line->text);
            rule.mark = line->mark;
            rule.reason.assign(line->reason);
            rule.expired = scorelines::IsExpired(*line);
            rule.ignored = scorelines::IsNotRead(*line);
            rule.value = ReadLineValue(line->text);
            slot.order = m_order.insert(PlaceFor(rule, after), it->second);
            m_created.push_back(it->second);
        }
        Slot& slot = m_rules[it->second];
        // Moves on for known lines too, so that a new line is placed behind the one listed just
        // before it.
        after = slot.order;
        if (slot.group == m_groups) return;  // listed twice (a file included twice)
        // The stamp lets a rule into m_current once per group, so EndGroup adds the tested
        // articles to it once.
        slot.group = m_groups;
        m_current.push_back(it->second);
    });
}

void RuleTally::AddArticle(const LineTable& table, const Outcome& outcome) {
    ++m_tested;
    if (outcome.more > 0) {
        ++m_cut;
        ++m_cutArticles;
    }
    // Contributions: what an adding line adds; for a line that sets the score, what the
    // others left to reach it, so that the contributions sum to the score. Unknown (nullopt)
    // where the text shows no value, or where a setting line meets an unknown or left-out one.
    m_scratch.clear();
    std::int64_t known = 0;
    int setting = 0;
    bool valuesKnown = outcome.more == 0;
    for (const LineTable::Id id : outcome.lines) {
        const LineTable::Entry& entry = table[id];
        // Values count before the place is checked: lines without a place or missing from the
        // listing also bear on what a setting line has left to add.
        if (entry.value.kind == LineValue::Kind::Adds)
            known += entry.value.points;
        else if (entry.value.kind == LineValue::Kind::Sets)
            ++setting;
        else
            valuesKnown = false;
        if (!entry.placed) continue;
        const auto it = m_byPlace.find(entry.place);
        if (it == m_byPlace.end() || m_rules[it->second].group != m_groups) {
            ++m_unlistedHits;
            continue;
        }
        m_scratch.emplace_back(it->second, id);
    }
    // With +30, =100 and a score of 100, known is 30 and the setting line gets 70. With two
    // setting lines the split is open, so neither gets points.
    const bool othersKnown = valuesKnown && setting == 1;
    std::size_t previous = std::numeric_limits<std::size_t>::max();
    // Sorting puts repeats of a rule side by side, so comparing with previous is enough to count
    // one hit per article, while each repeat still adds its points.
    std::sort(m_scratch.begin(), m_scratch.end());
    for (const auto& [index, id] : m_scratch) {
        RuleFigures& rule = m_rules[index].figures;
        const LineValue& value = table[id].value;
        if (index != previous) {
            ++rule.hits;
            if (outcome.more > 0) ++rule.cutListed;
            previous = index;
        }
        if (value.kind == LineValue::Kind::Adds)
            rule.points += value.points;
        else if (value.kind == LineValue::Kind::Sets && othersKnown)
            rule.points += outcome.score - known;
        else
            rule.pointsKnown = false;
    }
}

void RuleTally::EndGroup() {
    for (const std::size_t index : m_current) {
        m_rules[index].figures.tested += m_tested;
        m_rules[index].figures.cutArticles += m_cut;
    }
    m_current.clear();
}

void RuleTally::AbandonGroup() {
    // The slots stay in m_rules, since removing one would shift the indexes held elsewhere; a
    // later listing of the same place makes a new slot. Only the listing is undone: hits already
    // added to lines of earlier groups would remain.
    for (const std::size_t index : m_created) {
        Slot& slot = m_rules[index];
        m_order.erase(slot.order);
        m_byPlace.erase(scorelines::Place(slot.figures.file, slot.figures.number));
        slot.group = 0;
    }
    m_created.clear();
    m_current.clear();
}

// The pointers lead into m_rules, so a later BeginGroup that adds a rule can invalidate them.
std::vector<const RuleFigures*> RuleTally::Rules() const {
    std::vector<const RuleFigures*> rules;
    rules.reserve(m_order.size());
    for (const std::size_t index : m_order) rules.push_back(&m_rules[index].figures);
    return rules;
}

void ScoreHistogram::Add(std::int32_t score) {
    ++m_counts[BinOf(score) + kBinsPerSide];
    ++m_total;
}

int ScoreHistogram::BinOf(std::int32_t score) {
    if (score == 0) return 0;
    // Widened before the sign changes, as the lowest 32-bit value has no positive counterpart in
    // 32 bits. For -75 the loop passes the edges 2, 5, 10, 20 and 50, stops before 100 at k = 6,
    // and the result is -6.
    const std::int64_t magnitude = score < 0 ? -static_cast<std::int64_t>(score) : score;
    int k = 1;
    while (k < kBinsPerSide && LowEdge(k + 1) <= magnitude) ++k;
    return score < 0 ? -k : k;
}

std::pair<std::int64_t, std::int64_t> ScoreHistogram::RangeOf(int bin) {
    if (bin == 0) return {0, 0};
    const int k = bin < 0 ? -bin : bin;
    const std::int64_t low = LowEdge(k);
    const std::int64_t high = k < kBinsPerSide ? LowEdge(k + 1) - 1 : -std::int64_t{INT32_MIN};
    return bin < 0 ? std::pair{-high, -low} : std::pair{low, high};
}

std::pair<int, int> ScoreHistogram::Span() const {
    int low = 0;
    int high = 0;
    for (int bin = -kBinsPerSide; bin <= kBinsPerSide; ++bin) {
        if (Count(bin) == 0) continue;
        low = std::min(low, bin);
        high = std::max(high, bin);
    }
    return {low, high};
}

std::optional<Change> Compare(const LineTable& table, const Outcome& before, const Outcome& after) {
    if (before.score == after.score && before.lines == after.lines && before.more == after.more)
        return std::nullopt;
    Change change;
    change.oldScore = before.score;
    change.newScore = after.score;
    change.oldMore = before.more;
    change.newMore = after.more;
    // Multisets of keys: a line counts as kept as often as it stands on both sides.
    auto keysOf = [&table](const Outcome& outcome) {
        std::vector<std::pair<std::uint32_t, LineTable::Id>> keys;
        keys.reserve(outcome.lines.size());
        for (const LineTable::Id id : outcome.lines) keys.emplace_back(table[id].key, id);
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    const auto old = keysOf(before);
    const auto now = keysOf(after);
    std::size_t i = 0;
    std::size_t j = 0;
    // Both lists are sorted by key, so one pass pairs them. Old keys 3, 3, 7 against new 3, 7, 9:
    // one 3 and the 7 pair up, the second 3 goes to stopped and the 9 to started.
    while (i < old.size() || j < now.size()) {
        if (j == now.size() || (i < old.size() && old[i].first < now[j].first)) {
            change.stopped.push_back(old[i++].second);
        } else if (i == old.size() || now[j].first < old[i].first) {
            change.started.push_back(now[j++].second);
        } else {
            ++i;
            ++j;
        }
    }
    // In the order the server reported them.
    auto inReportOrder = [](const Outcome& outcome, std::vector<LineTable::Id>& ids) {
        // Counts instead of a plain set, since an id can stand in a report several times; if fewer
        // are wanted than listed, the first ones are taken.
        std::unordered_map<LineTable::Id, int> wanted;
        for (const LineTable::Id id : ids) ++wanted[id];
        ids.clear();
        for (const LineTable::Id id : outcome.lines) {
            const auto it = wanted.find(id);
            if (it == wanted.end() || it->second == 0) continue;
            --it->second;
            ids.push_back(id);
        }
    };
    inReportOrder(before, change.stopped);
    inReportOrder(after, change.started);
    // Catches what the first test lets through: lines in another order or with new numbers pair up
    // by key and are no change.
    if (change.oldScore == change.newScore && change.stopped.empty() && change.started.empty() &&
        change.oldMore == change.newMore)
        return std::nullopt;
    return change;
}

}  // namespace analysis
