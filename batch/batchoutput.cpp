#include "batch/batchoutput.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "decode/codepage.h"
#include "decode/localtext.h"

namespace batch {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::size_t kChunk = 64 * 1024;

// The shown form of a character: control characters (C0 and DEL: their symbols of the Unicode
// block Control Pictures; C1, in Windows-1252 mode the five bytes it leaves undefined: U+FFFD)
// stand in for themselves, so that an article's text cannot move the cursor or recolour a
// terminal.
constexpr bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

constexpr char32_t ShownForm(char32_t c) {
    return !IsControl(c) ? c : c < 0x20 ? 0x2400 + c : c == 0x7F ? 0x2421 : 0xFFFD;
}

void AppendExact(std::string& out, char32_t c) {
    codepage::AppendUtf8(c, out);
}

void AppendShown(std::string& out, char32_t c) {
    codepage::AppendUtf8(ShownForm(c), out);
}

// Bytes that go out as they are: ASCII other than the given characters (and, with
// noControls, other than the control characters and DEL).
class PlainBytes {
  public:
    constexpr PlainBytes(std::string_view specials, bool noControls) : m_noControls(noControls) {
        for (int b = 0; b < 0x80; ++b) m_plain[b] = !(noControls && (b < 0x20 || b == 0x7F));
        for (char c : specials) {
            const auto byte = static_cast<unsigned char>(c);
            m_plain[byte] = false;
            // A control character is found as such.
            const bool control = noControls && (byte < 0x20 || byte == 0x7F);
            if (!control && m_specialCount < m_specials.size())
                m_specials[m_specialCount++] = kOnes * byte;
        }
    }

    // The end of the run of plain bytes from i on. Eight bytes are looked at together; those
    // that may hold another byte are looked at one by one.
    std::size_t RunEnd(std::string_view text, std::size_t i) const {
        const std::size_t size = text.size();
        for (;;) {
            while (i + 8 <= size && !MayStop(WordAt(text, i))) i += 8;
            const std::size_t stop = std::min(i + 8, size);
            while (i < stop && m_plain[static_cast<unsigned char>(text[i])]) ++i;
            if (i < stop || i == size) return i;
        }
    }

  private:
    static constexpr std::uint64_t kOnes = 0x0101010101010101;
    static constexpr std::uint64_t kHigh = 0x8080808080808080;

    static std::uint64_t WordAt(std::string_view text, std::size_t i) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        return word;
    }
    // Whether a byte of word is zero, or below limit (at most 0x80): exact, for any word.
    static constexpr bool HasZero(std::uint64_t word) { return (word - kOnes) & ~word & kHigh; }
    static constexpr bool HasBelow(std::uint64_t word, std::uint64_t limit) {
        return (word - kOnes * limit) & ~word & kHigh;
    }
    // True when the word may hold a byte that is not plain (no byte is missed).
    bool MayStop(std::uint64_t word) const {
        if (word & kHigh) return true;
        if (m_noControls && (HasBelow(word, 0x20) || HasZero(word ^ (kOnes * 0x7F)))) return true;
        for (std::size_t s = 0; s < m_specialCount; ++s)
            if (HasZero(word ^ m_specials[s])) return true;
        return false;
    }

    std::array<bool, 256> m_plain{};
    bool m_noControls;
    std::array<std::uint64_t, 4> m_specials{};
    std::size_t m_specialCount = 0;
};

constexpr PlainBytes MakePlain(std::string_view specials, bool noControls) {
    return PlainBytes(specials, noControls);
}

// Appends the runs of plain bytes whole and hands every other character (a byte, or in UTF-8
// mode a whole sequence) to special as its code point.
template <typename Special>
void AppendRuns(std::string& out, std::string_view local, const PlainBytes& plain,
                Special special) {
    std::size_t i = 0;
    while (i < local.size()) {
        const std::size_t run = i;
        i = plain.RunEnd(local, i);
        out.append(local.data() + run, i - run);
        if (i < local.size()) special(out, codepage::NextCharacter(local, i));
    }
}

// Collects the output and hands it to the stream in large pieces.
class Sink {
  public:
    explicit Sink(std::ostream& out) : m_out(out) { m_text.reserve(kChunk + 4096); }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;
    ~Sink() { Flush(); }

    std::string& text() { return m_text; }
    void EndOfRecord() {
        if (m_text.size() >= kChunk) Flush();
    }
    void Flush() {
        m_out.write(m_text.data(), static_cast<std::streamsize>(m_text.size()));
        m_text.clear();
    }

  private:
    std::ostream& m_out;
    std::string m_text;
};

// A tab or line break would split the record; it becomes a blank.
void AppendTsvCell(std::string& out, std::string_view local) {
    static constexpr PlainBytes kPlain = MakePlain("\t\r\n", true);
    AppendRuns(out, local, kPlain, [](std::string& o, char32_t c) {
        AppendShown(o, c == '\t' || c == '\r' || c == '\n' ? U' ' : c);
    });
}

// RFC 4180: a field with a comma, quote or line break is quoted, quotes doubled; tab, CR and LF
// stay as data.
void AppendCsvCell(std::string& out, std::string_view local) {
    static constexpr PlainBytes kPlain = MakePlain("\"", true);
    auto special = [](std::string& o, char32_t c) {
        if (c == '"') o += '"';
        if (c == '\t' || c == '\r' || c == '\n')
            o += static_cast<char>(c);
        else
            AppendShown(o, c);
    };
    const bool quoted = local.find_first_of(",\"\r\n") != std::string_view::npos;
    if (quoted) out += '"';
    AppendRuns(out, local, kPlain, special);
    if (quoted) out += '"';
}

void AppendJsonEscape(std::string& out, char32_t c) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
    }
    if (IsControl(c)) {
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    } else {
        AppendExact(out, c);
    }
}

void AppendJsonString(std::string& out, std::string_view local) {
    static constexpr PlainBytes kPlain = MakePlain("\"\\", true);
    out += '"';
    AppendRuns(out, local, kPlain, AppendJsonEscape);
    out += '"';
}

bool IsInteger(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// A numeric cell as a JSON number; a Lines value that is no whole number stays a string.
void AppendJsonNumber(std::string& out, std::string_view text) {
    if (IsInteger(text))
        out += text;
    else
        AppendJsonString(out, text);
}

bool IsNumericColumn(std::size_t index) {
    return index == 5 || index == 6 || index == 8 || index == 9;
}

void AppendSeparated(std::string& out, OutputFormat format,
                     const std::vector<std::string_view>& cells) {
    const char separator = format == OutputFormat::Csv ? ',' : '\t';
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) out += separator;
        if (format == OutputFormat::Csv)
            AppendCsvCell(out, cells[i]);
        else
            AppendTsvCell(out, cells[i]);
    }
    out += format == OutputFormat::Csv ? "\r\n" : "\n";
}

void AppendJsonRow(std::string& out, const appcore::ResultRow& row, std::string_view group,
                   const RowDataParts& parts) {
    out += '{';
    for (std::size_t i = 0; i < row.cells.size(); ++i) {
        if (i > 0) out += ',';
        AppendJsonString(out, kColumnCaptions[i]);
        out += ':';
        if (IsNumericColumn(i))
            AppendJsonNumber(out, row.cells[i]);
        else
            AppendJsonString(out, row.cells[i]);
    }
    out += ",\"ScoreLines\":[";
    for (std::size_t i = 0; i < parts.scoreLines.size(); ++i) {
        if (i > 0) out += ',';
        AppendJsonString(out, parts.scoreLines[i]);
    }
    out += "],\"Group\":";
    AppendJsonString(out, group);
    out += ",\"ArticleNumber\":";
    out += std::to_string(parts.articleNumber);
    out += '}';
}

std::vector<std::string_view> CaptionCells() {
    return {kColumnCaptions.begin(), kColumnCaptions.end()};
}

RowDataParts PartsOf(const appcore::ResultRow& row, std::string_view group) {
    std::optional<RowDataParts> parts;
    if (row.rowData) parts = SplitRowData(*row.rowData, group);
    if (!parts) throw std::logic_error("Ergebniszeile ohne g\xFCltige RowData: " + row.cells[0]);
    return *parts;
}

}  // namespace

void AppendUtf8(std::string& out, std::string_view local) {
    static constexpr PlainBytes kPlain = MakePlain("", false);
    AppendRuns(out, local, kPlain, AppendExact);
}

std::string ToUtf8(std::string_view local) {
    std::string out;
    out.reserve(local.size());
    AppendUtf8(out, local);
    return out;
}

std::string ToShownUtf8(std::string_view local) {
    static constexpr PlainBytes kPlain = MakePlain("", true);
    std::string out;
    out.reserve(local.size());
    AppendRuns(out, local, kPlain, [](std::string& o, char32_t c) {
        if (c == '\t' || c == '\n')
            o += static_cast<char>(c);
        else
            AppendShown(o, c);
    });
    return out;
}

std::optional<RowDataParts> SplitRowData(std::string_view rowData, std::string_view group) {
    if (rowData.size() < 2 || (rowData[0] != '0' && rowData[0] != '1')) return std::nullopt;
    std::string_view rest = rowData.substr(1);
    if (!rest.starts_with(group) || rest.substr(group.size(), 1) != ":") return std::nullopt;
    rest.remove_prefix(group.size() + 1);

    const std::size_t numberEnd = rest.find("\r\n\r\n");
    if (numberEnd == std::string_view::npos) return std::nullopt;
    RowDataParts parts;
    const auto [end, error] =
        std::from_chars(rest.data(), rest.data() + numberEnd, parts.articleNumber);
    if (numberEnd == 0 || error != std::errc() || end != rest.data() + numberEnd)
        return std::nullopt;
    rest.remove_prefix(numberEnd + 4);

    // What follows the score lines is "Score: ", the score and CR LF CR LF.
    if (!rest.ends_with("\r\n\r\n")) return std::nullopt;
    const std::size_t scoreStart = rest.rfind("Score: ");
    if (scoreStart == std::string_view::npos) return std::nullopt;
    std::string_view lines = rest.substr(0, scoreStart);
    while (!lines.empty()) {
        const std::size_t lineEnd = lines.find(kCrLf);
        parts.scoreLines.push_back(lines.substr(0, lineEnd));
        if (lineEnd == std::string_view::npos) break;
        lines.remove_prefix(lineEnd + kCrLf.size());
    }
    return parts;
}

RowsWriter::RowsWriter(std::ostream& out, OutputFormat format, bool groupColumn)
    : m_out(out), m_format(format), m_groupColumn(groupColumn) {
    m_text.reserve(kChunk + 4096);
    if (m_format == OutputFormat::Json) return;
    std::vector<std::string_view> captions = CaptionCells();
    if (m_groupColumn) captions.insert(captions.begin(), "Group");
    AppendSeparated(m_text, m_format, captions);
}

RowsWriter::~RowsWriter() {
    Finish();
}

void RowsWriter::Add(std::string_view group, const std::vector<appcore::ResultRow>& rows) {
    std::vector<std::string_view> cells;
    for (const appcore::ResultRow& row : rows) {
        if (m_format == OutputFormat::Json) {
            m_text += m_count == 0 ? "[\n" : ",\n";
            AppendJsonRow(m_text, row, group, PartsOf(row, group));
        } else {
            if (!row.rowData) throw std::logic_error("Ergebniszeile ohne RowData: " + row.cells[0]);
            cells.assign(row.cells.begin(), row.cells.end());
            if (m_groupColumn) cells.insert(cells.begin(), group);
            AppendSeparated(m_text, m_format, cells);
        }
        ++m_count;
        if (m_text.size() >= kChunk) Flush();
    }
}

void RowsWriter::Finish() {
    if (m_finished) return;
    m_finished = true;
    if (m_format == OutputFormat::Json) m_text += m_count == 0 ? "[]\n" : "\n]\n";
    Flush();
}

void RowsWriter::Flush() {
    m_out.write(m_text.data(), static_cast<std::streamsize>(m_text.size()));
    m_text.clear();
}

void WriteRows(std::ostream& out, OutputFormat format, std::string_view group,
               const std::vector<appcore::ResultRow>& rows) {
    RowsWriter writer(out, format, false);
    writer.Add(group, rows);
    writer.Finish();
}

void AppendRecord(std::string& out, OutputFormat format,
                  const std::vector<std::string_view>& cells) {
    AppendSeparated(out, format, cells);
}

void AppendJsonText(std::string& out, std::string_view local) {
    AppendJsonString(out, local);
}

void WriteGroups(std::ostream& out, OutputFormat format, const std::vector<GroupEntry>& groups) {
    Sink sink(out);
    std::string& text = sink.text();
    if (format == OutputFormat::Json) {
        text += groups.empty() ? "[" : "[\n";
        for (std::size_t i = 0; i < groups.size(); ++i) {
            text += "{\"Group\":";
            AppendJsonString(text, groups[i].name);
            text += ",\"Articles\":";
            text += groups[i].articles ? std::to_string(*groups[i].articles) : "null";
            text += i + 1 < groups.size() ? "},\n" : "}\n";
            sink.EndOfRecord();
        }
        text += "]\n";
        return;
    }
    AppendSeparated(text, format, {"Group", "Articles"});
    for (const GroupEntry& group : groups) {
        const std::string count = group.articles ? std::to_string(*group.articles) : "";
        AppendSeparated(text, format, {group.name, count});
        sink.EndOfRecord();
    }
}

bool FlushOutput(std::ostream& out, std::ostream& err) {
    // A write that failed already (stdio writes out a full buffer on its own) left its errno.
    int error = errno;
    if (out) {
        errno = 0;
        out.flush();
        error = errno;
    }
    if (out) return true;
    err << "Fehler beim Schreiben der Ausgabe";
    if (error != 0) err << ": " << std::strerror(error);
    err << '\n';
    return false;
}

}  // namespace batch
