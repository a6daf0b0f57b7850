#pragma once
// The overview of an open group as a walk from its highest number down meets it: the numbers of
// its articles and their Date, asked for range by range from the top (OVER, RFC 3977 section
// 8.3) and held only from the walk's place down, so that memory stays bounded however large the
// group. Dates are not ordered by number: the whole range of the group is read, there is no
// early stop. Pure bookkeeping; the server class sends the commands and feeds the replies in.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brimlet {

// How a server gives its overview, best first.
enum class OverviewCommand {
    Over,       // OVER first-last (RFC 3977)
    Xover,      // XOVER first-last (RFC 2980; servers without CAPABILITIES)
    HdrDate,    // HDR Date first-last: numbers and Dates only
    ListGroup,  // LISTGROUP group first-last: numbers only, the Date from HEAD
    Numbers,    // none of these: every number counts as an article whose Date is not known
};

// One article as the overview lists it.
struct OverviewEntry {
    std::int32_t number = 0;
    std::string date;
    bool dated = true;  // false: the command gave no Date (LISTGROUP); HEAD must
};

// Where the Date stands in an overview line: its field after the number (counted from 1; 3 in
// RFC 3977's fixed order) and whether the field holds "Date: " before the value ("full" in LIST
// OVERVIEW.FMT).
struct OverviewFormat {
    std::size_t dateField = 3;
    bool full = false;
    bool dateListed = false;  // LIST OVERVIEW.FMT named the Date
};

// The format from the lines of LIST OVERVIEW.FMT; RFC 3977's order when Date is not among them.
OverviewFormat ParseOverviewFormat(const std::vector<std::string>& lines);
// One line of an overview reply of the given command; nullopt for a line that is not one.
std::optional<OverviewEntry> ParseOverviewLine(std::string_view line, OverviewCommand command,
                                               const OverviewFormat& format);

class Overview {
  public:
    // Entries wanted per range asked for.
    static constexpr std::int64_t kEntriesPerRange = 1000;

    // A walk over low..top of a group that holds about count articles in low..high.
    Overview(std::int32_t low, std::int32_t top, std::int64_t count, std::int32_t high);

    // The highest number the walk covers.
    std::int32_t Top() const { return m_top; }

    // The next range to ask for (first <= last), from the top down; nullopt when every number
    // has been asked for. Its size follows the density seen so far.
    std::optional<std::pair<std::int32_t, std::int32_t>> NextRange();
    // Ranges asked for whose entries have not come.
    std::size_t RangesInFlight() const { return m_inFlight; }

    // The entries of the oldest range in flight, in any order; duplicates and numbers outside
    // the range are dropped.
    void Arrived(std::int32_t first, std::int32_t last, std::vector<OverviewEntry> entries);
    // The ranges in flight are lost (the connection went): they are asked for again.
    void Lost();

    // What the walk learns about number: the entry with the highest number not above it (every
    // entry above is dropped, the walk being past it), that none is left, or that the ranges
    // in flight must come first.
    enum class Answer { Found, None, NeedMore };
    Answer AtMost(std::int32_t number);
    // The entry AtMost found; valid until the next call.
    OverviewEntry& Front() { return m_entries.front(); }

    // The entries below number known so far, highest first, for asking ahead.
    template <typename Visit>
    void ForEachBelow(std::int64_t number, Visit visit) {
        // Found by halving: a walk asks from its place many thousand times.
        auto entry =
            std::partition_point(m_entries.begin(), m_entries.end(),
                                 [number](const OverviewEntry& e) { return e.number >= number; });
        for (; entry != m_entries.end(); ++entry) {
            if (!visit(*entry)) return;
        }
    }
    // The lowest number known so far; nullopt when none is.
    std::optional<std::int32_t> Bottom() const {
        if (m_entries.empty()) return std::nullopt;
        return m_entries.back().number;
    }
    // Drops the entry of number (HEAD found no such article).
    void Remove(std::int32_t number);
    // The lowest number whose entries have all come (the walk knows everything from here up).
    std::int64_t KnownDown() const { return m_arrivedDown; }

  private:
    std::int32_t m_low;
    std::int32_t m_top;
    std::int64_t m_span;         // numbers per range
    std::int64_t m_askedDown;    // the lowest number asked for; m_top + 1 before the first
    std::int64_t m_arrivedDown;  // the lowest number whose range came
    std::size_t m_inFlight = 0;
    std::deque<OverviewEntry> m_entries;  // highest first
};

}  // namespace brimlet
