#include "news/scorelines.h"

#include <charconv>

namespace scorelines {
namespace {

constexpr std::string_view kErrorOpen =
    "\xAB"
    "Fehler: ";
constexpr std::string_view kWarningOpen =
    "\xAB"
    "Warnung: ";
constexpr char kClose = '\xBB';
constexpr std::string_view kMoreOpen = "(und ";
constexpr std::string_view kMoreClose = " weitere Zeilen getroffen)";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The number of text when it is all digits (without a leading zero); nullopt otherwise.
template <typename Number>
std::optional<Number> DecimalOf(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    Number value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A reason as it may stand between the marks: "»" and line breaks would end it early.
std::string CleanReason(std::string_view reason) {
    std::string clean(reason);
    for (char& c : clean) {
        if (c == kClose) c = '"';
        if (c == '\r' || c == '\n') c = ' ';
    }
    return clean;
}

}  // namespace

std::string Place(std::string_view file, std::size_t number) {
    std::string place(file);
    if (!place.empty()) place += ':';
    return place + std::to_string(number);
}

std::string Listed(std::string_view file, std::size_t number, std::string_view text, Mark mark,
                   std::string_view reason) {
    std::string line = Place(file, number) + ": ";
    if (mark != Mark::None) {
        line += mark == Mark::Error ? kErrorOpen : kWarningOpen;
        line += CleanReason(reason);
        line += kClose;
        line += ' ';
    }
    line += text;
    return line;
}

std::optional<ListedLine> ParseListed(std::string_view line) {
    // The place ends at the first ": " that follows a line number (a file name may hold ": ").
    for (std::size_t colon = line.find(": "); colon != std::string_view::npos;
         colon = line.find(": ", colon + 1)) {
        std::size_t digits = colon;
        while (digits > 0 && IsDigit(line[digits - 1])) --digits;
        std::optional<std::size_t> number =
            DecimalOf<std::size_t>(line.substr(digits, colon - digits));
        if (!number || *number == 0) continue;
        if (digits != 0 && (digits < 2 || line[digits - 1] != ':')) continue;
        ListedLine listed;
        listed.file = digits == 0 ? std::string_view() : line.substr(0, digits - 1);
        listed.number = *number;
        std::string_view rest = line.substr(colon + 2);
        for (auto [open, mark] :
             {std::pair{kErrorOpen, Mark::Error}, {kWarningOpen, Mark::Warning}}) {
            if (rest.substr(0, open.size()) != open) continue;
            std::size_t close = rest.find(kClose, open.size());
            if (close == std::string_view::npos) break;
            listed.mark = mark;
            listed.reason = rest.substr(open.size(), close - open.size());
            rest = rest.substr(close + 1);
            if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
            break;
        }
        listed.text = rest;
        return listed;
    }
    return std::nullopt;
}

std::string MoreMatched(std::int64_t count) {
    return std::string(kMoreOpen) + std::to_string(count) + std::string(kMoreClose);
}

std::optional<std::int64_t> ParseMoreMatched(std::string_view line) {
    if (line.size() <= kMoreOpen.size() + kMoreClose.size() ||
        line.substr(0, kMoreOpen.size()) != kMoreOpen ||
        line.substr(line.size() - kMoreClose.size()) != kMoreClose)
        return std::nullopt;
    return DecimalOf<std::int64_t>(
        line.substr(kMoreOpen.size(), line.size() - kMoreOpen.size() - kMoreClose.size()));
}

void MatchedReport::Add(std::string_view listed) {
    if (static_cast<std::size_t>(m_count++) >= kMaxMatchedLines) return;
    std::size_t textStart = 0;
    if (std::optional<ListedLine> parsed = ParseListed(listed))
        textStart = static_cast<std::size_t>(parsed->text.data() - listed.data());
    if (listed.size() - textStart > kMaxMatchedLineLength) {
        m_out.append(listed.substr(0, textStart + kMaxMatchedLineLength - 4));
        m_out += " ...";
    } else {
        m_out.append(listed);
    }
    m_out += "\r\n";
}

void MatchedReport::Finish() {
    if (static_cast<std::size_t>(m_count) <= kMaxMatchedLines) return;
    m_out += MoreMatched(m_count - static_cast<std::int64_t>(kMaxMatchedLines));
    m_out += "\r\n";
}

std::string FormatOf(std::string_view listing) {
    const std::string_view first = listing.substr(0, listing.find_first_of("\r\n"));
    if (first.substr(0, kFormatNote.size()) != kFormatNote) return "brimlet";
    return std::string(first.substr(kFormatNote.size()));
}

bool IsPanListing(std::string_view listing) {
    return FormatOf(listing).starts_with("Pan ");
}

}  // namespace scorelines
