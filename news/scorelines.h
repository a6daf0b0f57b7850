#pragma once
// The score lines as the server classes list them (NewsScoreListFor) and report the lines that
// hit an article (NewsScoreTest), and as clients read them back. One line each; CR LF between
// the lines of a listing and after every line of a report.
//
//   12: +50 Subject: "KDE"                          line 12 of the main score file
//   inc/more.score:3: -10 From: "x"                 line 3 of an included file
//   12: «Fehler: unbekannter Vergleich '=>'» -5 Subject => "x"      cannot be read, never scores
//   12: «Warnung: abgelaufen seit 2026-12-14» +7 Age <= 30 expires 2026-12-14
//   14: «Warnung: nicht gelesen nach dem Fehler in Zeile 9» +1 ...    never scores: a dialect
//                                                  whose reading ends at the first error
//   (und 1234 weitere Zeilen getroffen)             last line of a report that was cut short
//
// « and » are the Windows-1252 bytes 0xAB and 0xBB, in UTF-8 local text their UTF-8 (C2 AB,
// C2 BB); a line is read back in either form. A reason never holds "»" or a line break.
// A listing may hold lines without a place (a note such as the score-file format in use).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace scorelines {

// A server lists at most this many lines that hit one article, each cut to this many
// characters after its place; the rest is counted in the closing "(und N weitere ...)" line.
// The score itself always counts every line.
inline constexpr std::size_t kMaxMatchedLines = 32;
inline constexpr std::size_t kMaxMatchedLineLength = 200;

// What a listed line is besides its text.
enum class Mark { None, Error, Warning };

// A listing of a score file in another format than the project's own starts with a note
// (a line without a place) that names it: "Format der Score-Datei: slrn (eingestellt)".
inline constexpr std::string_view kFormatNote = "Format der Score-Datei: ";

// The format a listing's note names with what follows ("slrn (eingestellt)"); "brimlet" when
// the listing has no such note (the project's own format).
std::string FormatOf(std::string_view listing);
// Whether a listing is that of a score file read as Pan reads it.
bool IsPanListing(std::string_view listing);

// The encoding of the local text the lines are made of: it sets the form of the marks and
// keeps cuts off the inside of a UTF-8 sequence.
enum class Encoding { Windows1252, Utf8 };

// The reason of the warning on a rule that has expired starts with this word.
inline constexpr std::string_view kExpired = "abgelaufen";
// The reason of the warning on a line after the error that ended the reading starts so.
inline constexpr std::string_view kNotRead = "nicht gelesen";

struct ListedLine {
    std::string_view file;   // "" for the main score file
    std::size_t number = 0;  // line number in that file, from 1
    Mark mark = Mark::None;
    std::string_view reason;  // of an error or warning
    std::string_view text;    // the line as written (possibly cut, ending in " ...")
};

// "12" or "inc/more.score:3".
std::string Place(std::string_view file, std::size_t number);
// The listed form of a line: place, ": ", the mark with its reason when there is one, the text.
std::string Listed(std::string_view file, std::size_t number, std::string_view text,
                   Mark mark = Mark::None, std::string_view reason = {},
                   Encoding encoding = Encoding::Windows1252);
// A line read back; nullopt for a line without a place.
std::optional<ListedLine> ParseListed(std::string_view line);

// The closing line of a report that lists only some of the lines that hit.
std::string MoreMatched(std::int64_t count);
// The count of such a line; nullopt for any other line.
std::optional<std::int64_t> ParseMoreMatched(std::string_view line);

// Whether a listed line is a rule that has expired.
inline bool IsExpired(const ListedLine& line) {
    return line.mark == Mark::Warning && line.reason.substr(0, kExpired.size()) == kExpired;
}
// Whether a listed line stands after the error that ended the reading (it never scores).
inline bool IsNotRead(const ListedLine& line) {
    return line.mark == Mark::Warning && line.reason.substr(0, kNotRead.size()) == kNotRead;
}

// Collects the lines that hit one article into the report NewsScoreTest returns: the first
// kMaxMatchedLines lines (each cut to kMaxMatchedLineLength after its place) with CR LF after
// each, then the closing line for the rest.
class MatchedReport {
  public:
    explicit MatchedReport(std::string& out, Encoding encoding = Encoding::Windows1252)
        : m_out(out), m_encoding(encoding) {
        m_out.clear();
    }
    // Adds a line in its listed form (without CR LF).
    void Add(std::string_view listed);
    // Writes the closing line when lines were left out; call once at the end.
    void Finish();
    std::int64_t Count() const { return m_count; }

  private:
    std::string& m_out;
    Encoding m_encoding;
    std::int64_t m_count = 0;
};

// Calls visit for every line of a listing or report (split at CR LF, LF or a lone CR).
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
    // The next CR and LF are each looked for again only once passed: one pass over the text
    // (find_first_of would look every character up in the set).
    std::size_t cr = text.find('\r');
    std::size_t lf = text.find('\n');
    std::size_t start = 0;
    while (start < text.size()) {
        if (cr < start) cr = text.find('\r', start);
        if (lf < start) lf = text.find('\n', start);
        const std::size_t end = std::min(cr, lf);
        if (end == std::string_view::npos) {
            visit(text.substr(start));
            return;
        }
        visit(text.substr(start, end - start));
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
}

}  // namespace scorelines
