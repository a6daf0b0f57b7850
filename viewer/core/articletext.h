#pragma once
// The text of the article window, GUI-free: where a result row's article lives, how the
// shown text is put together and cut, the four coloured sections, and the mapping from
// offsets in which CR LF counts two to positions in a document that keeps one character
// per line break.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace viewercore {

inline constexpr std::string_view kCutNotice =
    "[Hinweis: Artikel zu lang, zum Anzeigen gek\xFC"
    "rzt]\r\n";
inline constexpr std::string_view kGroupErrorText = "Fehler beim Zugriff auf ";
inline constexpr std::string_view kNoArticleText = "Artikel konnte nicht geladen werden";

// Longest stretch that one search for a section end covers.
inline constexpr std::size_t kSectionSearchLength = 60000;
// What the window keeps free for the result text in front of a cut article.
inline constexpr std::size_t kResultTextReserve = 1000;

// Group and article number named by the first line of a result row's text (the row data
// without its flag character): "group:number".
struct RowLocation {
    std::string group;
    std::int32_t articleNumber = 0;
};

// Reads the group (everything before the first ":") and the article number (everything
// after it, blanks and control characters around it removed, decimal). Throws
// std::runtime_error with a German message when the number is not a decimal integer.
RowLocation ParseRowLocation(std::string_view rowText);

// Half-open range of offsets (CR LF counting two).
struct TextRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool empty() const { return begin >= end; }
};

// The text for the window, whether the article in it was cut, and where the header lines of
// the article's MIME parts stand in it (coloured as Header).
struct ShownText {
    std::string text;
    bool cut = false;
    std::vector<TextRange> partHeaders;
};

// Result text followed by the article (or the no-article text when it is empty). An article
// longer than maxLength - 1000 bytes is cut to that length, the cut notice goes in front and
// the last line is emptied. The whole text never exceeds maxLength bytes; no cut splits a
// character. partHeaders are ranges in the article; the result holds what of them is left in
// the text.
ShownText ComposeArticleText(std::string_view rowText, std::string_view article,
                             std::size_t maxLength, std::span<const TextRange> partHeaders = {});

// Result text followed by the error text for a group that failed to open.
ShownText ComposeGroupErrorText(std::string_view rowText, std::string_view group,
                                std::size_t maxLength);

// Offset of the first CR LF CR LF that lies wholly within the 60000 characters from start,
// or -1.
std::ptrdiff_t FindSectionEnd(std::string_view text, std::size_t start);

// The Info, Score, Header and Body ranges of the window's text. The separator after Info
// and after Score belongs to no range; the one after the header belongs to Body.
struct KindRanges {
    TextRange info;
    TextRange score;
    TextRange header;
    TextRange body;
};
KindRanges FindKindRanges(std::string_view text);

// The text with every CR LF turned into a single LF (lone CR and LF stay), as a text
// document stores it.
std::string JoinCrLf(std::string_view text);

// Maps offsets of a text in which CR LF counts two to positions in the same text after
// JoinCrLf, as a text document counts them (in UTF-8 mode: UTF-16 units).
class LineBreakMap {
  public:
    explicit LineBreakMap(std::string_view text);
    // Position in the joined text of the character at offset (offset up to the text's length,
    // at a character boundary).
    std::size_t DocumentPosition(std::size_t offset) const;

  private:
    std::vector<std::size_t> m_crLfOffsets;  // offset of each CR of a CR LF, ascending
    // UTF-8 mode: where each character ends that has fewer UTF-16 units than bytes, and how
    // many units fewer all such characters up to there have.
    std::vector<std::pair<std::size_t, std::size_t>> m_shorter;
};

}  // namespace viewercore
