/*
 * Writes score lines in their listed form, reads that form back, and gathers the lines that hit an
 * article into a report of limited size. Listed and ParseListed are counterparts that share the
 * mark constants, so both must change together. MatchedReport::Add runs ParseListed over each line
 * it writes to learn where the text begins, which keeps place and mark out of the length limit.
 * Finish belongs after the last Add, since it turns the running count into the closing line that
 * ParseMoreMatched can read.
 */
#include "news/scorelines.h"

#include <charconv>

namespace scorelines {
namespace {

constexpr std::string_view kError = "Fehler: ";
constexpr std::string_view kWarning = "Warnung: ";
// « and » in each encoding.
constexpr std::string_view kOpen[] = {"\xAB", "\xC2\xAB"};
// Index 0 is Windows-1252 and index 1 UTF-8, in step with IndexOf and kOpen.
constexpr std::string_view kClose[] = {"\xBB", "\xC2\xBB"};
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
    // from_chars stops at the first character it cannot use, so the end check turns "12a" away; a
    // number too large for the type sets ec.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::size_t IndexOf(Encoding encoding) {
    return encoding == Encoding::Utf8 ? 1 : 0;
}

// A reason as it may stand between the marks: "»" and line breaks would end it early.
std::string CleanReason(std::string_view reason, Encoding encoding) {
    const std::string_view close = kClose[IndexOf(encoding)];
    std::string clean;
    clean.reserve(reason.size());
    for (std::size_t i = 0; i < reason.size(); ++i) {
        const char c = reason[i];
        if (reason.substr(i, close.size()) == close) {
            clean += '"';
            i += close.size() - 1;
        } else {
            clean += c == '\r' || c == '\n' ? ' ' : c;
        }
    }
    return clean;
}

// Where a cut after at most length bytes ends so that no UTF-8 sequence is split.
std::size_t Utf8Boundary(std::string_view text, std::size_t length) {
    if (length >= text.size()) return length;
    // If the cut falls inside a sequence, at walks back up to three bytes to its lead byte: in the
    // bytes 61 C3 A9 a length of 2 points at A9, at moves to C3 and the result is 1. When no lead
    // byte turns up, length stands.
    std::size_t at = length;
    while (at > 0 && length - at < 3 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return (static_cast<unsigned char>(text[at]) & 0xC0) == 0xC0 ? at : length;
}

}  // namespace

std::string Place(std::string_view file, std::size_t number) {
    std::string place(file);
    if (!place.empty()) place += ':';
    return place + std::to_string(number);
}

std::string Listed(std::string_view file, std::size_t number, std::string_view text, Mark mark,
                   std::string_view reason, Encoding encoding) {
    std::string line = Place(file, number) + ": ";
    if (mark != Mark::None) {
        line += kOpen[IndexOf(encoding)];
        line += mark == Mark::Error ? kError : kWarning;
        line += CleanReason(reason, encoding);
        line += kClose[IndexOf(encoding)];
        line += ' ';
    }
    line += text;
    return line;
}

namespace {

// The mark at the start of rest, in either form: its kind and reason into listed, and rest
// moved past it and the blank after it.
void ReadMark(std::string_view& rest, ListedLine& listed) {
    for (std::size_t form = 0; form < 2; ++form) {
        if (!rest.starts_with(kOpen[form])) continue;
        for (auto [word, mark] : {std::pair{kError, Mark::Error}, {kWarning, Mark::Warning}}) {
            const std::size_t start = kOpen[form].size() + word.size();
            if (rest.substr(kOpen[form].size(), word.size()) != word) continue;
            const std::size_t close = rest.find(kClose[form], start);
            // A mark that is never closed is left in the text, with listed.mark still None.
            if (close == std::string_view::npos) return;
            listed.mark = mark;
            listed.reason = rest.substr(start, close - start);
            rest = rest.substr(close + kClose[form].size());
            // One blank goes, the one Listed put there; further blanks belong to the text.
            if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
            return;
        }
    }
}

}  // namespace

std::optional<ListedLine> ParseListed(std::string_view line) {
    // The place ends at the first ": " that follows a line number (a file name may hold ": ").
    for (std::size_t colon = line.find(": "); colon != std::string_view::npos;
         colon = line.find(": ", colon + 1)) {
        // For "inc/more.score:3: -10" the colon is at 16, the walk back stops at 15, and line[14]
        // is the ':' that ends the file name.
        std::size_t digits = colon;
        while (digits > 0 && IsDigit(line[digits - 1])) --digits;
        std::optional<std::size_t> number =
            DecimalOf<std::size_t>(line.substr(digits, colon - digits));
        if (!number || *number == 0) continue;
        if (digits != 0 && (digits < 2 || line[digits - 1] != ':')) continue;
        // The views in the result point into line, which must outlive them; Add relies on this
        // when it subtracts the data pointers.
        ListedLine listed;
        listed.file = digits == 0 ? std::string_view() : line.substr(0, digits - 1);
        listed.number = *number;
        std::string_view rest = line.substr(colon + 2);
        ReadMark(rest, listed);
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
    // The count rises even for lines that are not written, because Finish needs the total.
    if (static_cast<std::size_t>(m_count++) >= kMaxMatchedLines) return;
    std::size_t textStart = 0;
    if (std::optional<ListedLine> parsed = ParseListed(listed))
        textStart = static_cast<std::size_t>(parsed->text.data() - listed.data());
    if (listed.size() - textStart > kMaxMatchedLineLength) {
        // Room for " ..." is kept: a text of 201 bytes becomes 196 plus 4. In UTF-8 the cut may
        // fall up to three bytes earlier.
        std::size_t end = textStart + kMaxMatchedLineLength - 4;
        if (m_encoding == Encoding::Utf8) end = Utf8Boundary(listed, end);
        m_out.append(listed.substr(0, end));
        m_out += " ...";
    } else {
        m_out.append(listed);
    }
    m_out += "\r\n";
}

void MatchedReport::Finish() {
    // After 40 calls to Add, 32 lines are written and the closing line counts 8; after exactly 32
    // there is none.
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
    // The blank keeps out longer names that merely begin with Pan.
    return FormatOf(listing).starts_with("Pan ");
}

}  // namespace scorelines
