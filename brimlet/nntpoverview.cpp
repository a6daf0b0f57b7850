#include "brimlet/nntpoverview.h"

#include <algorithm>
#include <charconv>

#include "news/asciitext.h"

namespace brimlet {
namespace {

// The smallest and largest numbers per range: a dense group is asked in steps of about
// kEntriesPerRange articles, a sparse one (a few articles over two billion numbers) in a few
// steps.
constexpr std::int64_t kMinSpan = 100;
constexpr std::int64_t kMaxSpan = std::int64_t{1} << 31;
// How much larger than the last one the next range may be.
constexpr std::int64_t kMaxGrowth = 8;

std::optional<std::int32_t> ArticleNumber(std::string_view text) {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value <= 0)
        return std::nullopt;
    return value;
}

// The field'th TAB-separated field after the first; nullopt when the line has fewer.
std::optional<std::string_view> Field(std::string_view line, std::size_t field) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < field; ++i) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) return std::nullopt;
        start = tab + 1;
    }
    return line.substr(start, line.find('\t', start) - start);
}

}  // namespace

OverviewFormat ParseOverviewFormat(const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = asciitext::Trim(lines[i]);
        if (!asciitext::StartsWithUpper(line, "DATE:")) continue;
        return OverviewFormat{i + 1, asciitext::EqualsUpper(line, "DATE:FULL"), true};
    }
    return {};
}

std::optional<OverviewEntry> ParseOverviewLine(std::string_view line, OverviewCommand command,
                                               const OverviewFormat& format) {
    OverviewEntry entry;
    const std::size_t end = line.find_first_of(command == OverviewCommand::HdrDate ? " \t" : "\t");
    const std::optional<std::int32_t> number = ArticleNumber(asciitext::Trim(line.substr(0, end)));
    if (!number) return std::nullopt;
    entry.number = *number;
    switch (command) {
        case OverviewCommand::Over:
        case OverviewCommand::Xover: {
            std::optional<std::string_view> date = Field(line, format.dateField);
            if (!date) return std::nullopt;
            if (format.full && asciitext::StartsWithUpper(*date, "DATE:")) date->remove_prefix(5);
            entry.date.assign(asciitext::Trim(*date));
            break;
        }
        case OverviewCommand::HdrDate:
            if (end != std::string_view::npos) entry.date.assign(asciitext::Trim(line.substr(end)));
            break;
        case OverviewCommand::ListGroup:
        case OverviewCommand::Numbers:
            entry.dated = false;
            break;
    }
    return entry;
}

Overview::Overview(std::int32_t low, std::int32_t top, std::int64_t count, std::int32_t high)
    : m_low(low), m_top(top), m_askedDown(std::int64_t{top} + 1), m_arrivedDown(m_askedDown) {
    // As many numbers as hold about kEntriesPerRange articles, were they spread evenly.
    const std::int64_t numbers = std::int64_t{high} - low + 1;
    m_span = count > 0 ? numbers * kEntriesPerRange / count : kMaxSpan;
    m_span = std::clamp(m_span, kMinSpan, kMaxSpan);
}

std::optional<std::pair<std::int32_t, std::int32_t>> Overview::NextRange() {
    if (m_askedDown <= m_low) return std::nullopt;
    const std::int64_t last = m_askedDown - 1;
    const std::int64_t first = std::max<std::int64_t>(m_low, last - m_span + 1);
    m_askedDown = first;
    ++m_inFlight;
    return std::pair{static_cast<std::int32_t>(first), static_cast<std::int32_t>(last)};
}

void Overview::Arrived(std::int32_t first, std::int32_t last, std::vector<OverviewEntry> entries) {
    if (m_inFlight == 0 || last != m_arrivedDown - 1) return;  // not the range awaited
    --m_inFlight;
    m_arrivedDown = first;
    std::erase_if(entries, [&](const OverviewEntry& entry) {
        return entry.number < first || entry.number > last;
    });
    std::sort(entries.begin(), entries.end(),
              [](const OverviewEntry& a, const OverviewEntry& b) { return a.number > b.number; });
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const OverviewEntry& a, const OverviewEntry& b) {
                                  return a.number == b.number;
                              }),
                  entries.end());
    // The next ranges hold about kEntriesPerRange entries, were the density the same; after
    // a hole they grow step by step, so that a dense part below it cannot make one reply hold
    // a thousand times the entries wanted.
    const std::int64_t span = std::int64_t{last} - first + 1;
    const std::int64_t wanted =
        entries.empty() ? span * kEntriesPerRange
                        : span * kEntriesPerRange / static_cast<std::int64_t>(entries.size());
    m_span = std::clamp(std::min(wanted, span * kMaxGrowth), kMinSpan, kMaxSpan);
    for (OverviewEntry& entry : entries) m_entries.push_back(std::move(entry));
}

void Overview::Lost() {
    m_askedDown = m_arrivedDown;
    m_inFlight = 0;
}

Overview::Answer Overview::AtMost(std::int32_t number) {
    while (!m_entries.empty() && m_entries.front().number > number) m_entries.pop_front();
    if (!m_entries.empty()) return Answer::Found;
    // Nothing known at or below number: found only when the ranges below have come.
    if (m_arrivedDown <= m_low || m_arrivedDown <= 1) return Answer::None;
    return Answer::NeedMore;
}

void Overview::Remove(std::int32_t number) {
    const auto at = std::find_if(m_entries.begin(), m_entries.end(),
                                 [number](const OverviewEntry& e) { return e.number == number; });
    if (at != m_entries.end()) m_entries.erase(at);
}

}  // namespace brimlet
