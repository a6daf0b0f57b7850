/*
 * Builds the article window's text as plain bytes and describes its sections by offsets into those
 * bytes. ParseRowLocation reads from a row's first line where the article lives, and the Compose
 * functions join row text, notices and article under a byte limit, moving the part header ranges
 * along with the article. FindKindRanges then splits a finished text at its empty lines.
 * LineBreakMap turns such offsets into positions in JoinCrLf's output, so it has to be built from
 * the same text that was joined.
 */
#include "viewer/core/articletext.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "decode/codepage.h"
#include "news/asciitext.h"

namespace viewercore {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kEmptyLine = "\r\n\r\n";

std::string FirstLine(std::string_view text) {
    // Without a CR LF, find gives npos and substr takes the whole text.
    return std::string(text.substr(0, text.find(kCrLf)));
}

// Keeps at most maxLength bytes, as the text area's limit does, and no piece of a character.
void LimitLength(std::string& text, std::size_t maxLength) {
    if (text.size() > maxLength) text.resize(codepage::CharacterBoundary(text, maxLength));
}

// Removes the characters of the last line; the line break before it stays.
void EmptyLastLine(std::string& text) {
    const std::size_t lastBreak = text.rfind(kCrLf);
    // "a\r\nbc" shrinks to "a\r\n"; a text without a line break becomes empty.
    text.resize(lastBreak == std::string::npos ? 0 : lastBreak + kCrLf.size());
}

// The ranges moved by shift and cut to the text's length; those left empty are dropped.
std::vector<TextRange> ShiftedRanges(std::span<const TextRange> ranges, std::size_t shift,
                                     std::size_t length) {
    std::vector<TextRange> shifted;
    for (const TextRange& range : ranges) {
        // With shift 50 and length 100, {40, 70} becomes {90, 100}, while {60, 70} becomes {100,
        // 100} and is dropped.
        const TextRange moved{std::min(range.begin + shift, length),
                              std::min(range.end + shift, length)};
        if (!moved.empty()) shifted.push_back(moved);
    }
    return shifted;
}

std::size_t RangeEnd(std::ptrdiff_t found, std::size_t textLength) {
    return found < 0 ? textLength : static_cast<std::size_t>(found);
}

}  // namespace

// "de.test:42" gives group "de.test" and number 42. Without a colon the group stays empty and the
// whole line is read as the number.
RowLocation ParseRowLocation(std::string_view rowText) {
    const std::string line = FirstLine(rowText);
    const std::size_t colon = line.find(':');
    RowLocation location;
    std::string_view numberText = line;
    if (colon != std::string::npos) {
        location.group = line.substr(0, colon);
        numberText = std::string_view(line).substr(colon + 1);
    }
    numberText = asciitext::Trim(numberText);
    const char* first = numberText.data();
    const char* last = first + numberText.size();
    // std::from_chars takes a minus sign but no plus sign, so a plus is skipped here.
    if (first != last && *first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, location.articleNumber);
    // Comparing end with last rejects trailing characters as in "12a"; a number too large for 32
    // bits comes back as an error code.
    if (numberText.empty() || error != std::errc() || end != last) {
        throw std::runtime_error("Ung\xFCltige Artikelnummer \"" + std::string(numberText) +
                                 "\" in der Ergebniszeile \"" + line + "\"");
    }
    return location;
}

ShownText ComposeArticleText(std::string_view rowText, std::string_view article,
                             std::size_t maxLength, std::span<const TextRange> partHeaders) {
    ShownText shown;
    // The subtraction is unsigned and would wrap for a maxLength below the reserve, so the limit
    // stops at 0. A maxLength of 61000 leaves 60000 bytes for the article.
    const std::size_t articleLimit =
        maxLength > kResultTextReserve ? maxLength - kResultTextReserve : 0;
    if (article.empty()) {
        shown.text.reserve(rowText.size() + kNoArticleText.size());
        shown.text.append(rowText).append(kNoArticleText);
    } else {
        shown.cut = article.size() > articleLimit;
        if (shown.cut)
            article = article.substr(0, codepage::CharacterBoundary(article, articleLimit));
        shown.text.reserve((shown.cut ? kCutNotice.size() : 0) + rowText.size() + article.size());
        if (shown.cut) shown.text.append(kCutNotice);
        shown.text.append(rowText).append(article);
    }
    // A row text longer than the reserve can still push the sum over maxLength, so the joined text
    // is limited again.
    LimitLength(shown.text, maxLength);
    // The cut may have ended the last line midway. This has to happen before the ranges are
    // clipped, because they need the final length.
    if (shown.cut) EmptyLastLine(shown.text);
    if (!article.empty()) {
        // The shift counts exactly what was appended in front of the article, so it must follow
        // any change to that order.
        const std::size_t shift = (shown.cut ? kCutNotice.size() : 0) + rowText.size();
        shown.partHeaders = ShiftedRanges(partHeaders, shift, shown.text.size());
    }
    return shown;
}

ShownText ComposeGroupErrorText(std::string_view rowText, std::string_view group,
                                std::size_t maxLength) {
    ShownText shown;
    shown.text.append(rowText).append(kGroupErrorText).append(group);
    LimitLength(shown.text, maxLength);
    return shown;
}

std::ptrdiff_t FindSectionEnd(std::string_view text, std::size_t start) {
    // substr throws for a start beyond the end, so this test has to come first.
    if (start >= text.size()) return -1;
    const std::string_view window = text.substr(start, kSectionSearchLength);
    const std::size_t found = window.find(kEmptyLine);
    if (found == std::string_view::npos) return -1;
    return static_cast<std::ptrdiff_t>(start + found);
}

// "I\r\n\r\nS\r\n\r\nH\r\n\r\nB" gives info {0, 1}, score {5, 6}, header {10, 11} and body {11,
// 16}.
KindRanges FindKindRanges(std::string_view text) {
    const std::size_t length = text.size();
    // A start beyond the text counts as its end, so a range that ran to the end leaves the
    // later ones empty.
    const auto nextStart = [length](std::size_t rangeEnd) {
        return std::min(rangeEnd + kEmptyLine.size(), length);
    };
    KindRanges ranges;
    ranges.info = {0, RangeEnd(FindSectionEnd(text, 0), length)};
    const std::size_t scoreStart = nextStart(ranges.info.end);
    ranges.score = {scoreStart, RangeEnd(FindSectionEnd(text, scoreStart), length)};
    const std::size_t headerStart = nextStart(ranges.score.end);
    ranges.header = {headerStart, RangeEnd(FindSectionEnd(text, headerStart), length)};
    ranges.body = {ranges.header.end, length};
    return ranges;
}

std::string JoinCrLf(std::string_view text) {
    std::string joined;
    joined.reserve(text.size());
    std::size_t from = 0;
    for (;;) {
        const std::size_t br = text.find(kCrLf, from);
        if (br == std::string_view::npos) break;
        joined.append(text.substr(from, br - from)).push_back('\n');
        from = br + kCrLf.size();
    }
    joined.append(text.substr(from));
    return joined;
}

// Both tables are filled in ascending order, which the binary searches in DocumentPosition rely
// on.
LineBreakMap::LineBreakMap(std::string_view text) {
    for (std::size_t br = text.find(kCrLf); br != std::string_view::npos;
         br = text.find(kCrLf, br + kCrLf.size())) {
        m_crLfOffsets.push_back(br);
    }
    if (!codepage::Utf8Mode()) return;
    std::size_t saved = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        const char32_t c = codepage::NextCharacter(text, i);
        // Characters above U+FFFF take a surrogate pair in UTF-16. A two-byte character thus saves
        // one unit, a four-byte one saves two.
        const std::size_t units = c > 0xFFFF ? 2 : 1;
        if (i - start == units) continue;
        saved += i - start - units;
        // The sum so far is stored, not the single saving, so a lookup needs just one entry.
        m_shorter.emplace_back(i, saved);
    }
}

// For a two-byte character followed by CR LF and "x", offset 4 loses one for the line break and
// one for the character, which gives position 2.
std::size_t LineBreakMap::DocumentPosition(std::size_t offset) const {
    // Each CR LF that starts before the offset counts one character less; an offset between
    // CR and LF thus lands on the line break.
    const auto before = std::lower_bound(m_crLfOffsets.begin(), m_crLfOffsets.end(), offset);
    std::size_t position = offset - static_cast<std::size_t>(before - m_crLfOffsets.begin());
    // Characters that end at or before the offset and take fewer UTF-16 units than bytes.
    const auto shorter =
        std::upper_bound(m_shorter.begin(), m_shorter.end(), offset,
                         [](std::size_t at, const std::pair<std::size_t, std::size_t>& entry) {
                             return at < entry.first;
                         });
    if (shorter != m_shorter.begin()) position -= std::prev(shorter)->second;
    return position;
}

}  // namespace viewercore
