/*
 * Turns score-file text into the lines, sections and rules of a ScoreFile, taking differences
 * between formats from m_rules. Read hands the main text to ReadText, which splits it into lines;
 * ReadLine then sends a line on as section, include or rule, and an include calls ReadText again
 * for the other file. The levels share the section in force, the include stack, the counters and
 * the stop marks, so a limit reached in an included file also ends the reading of the files around
 * it. Read moves the result out, so an object serves one call.
 */
#include "score/scorereader.h"

#include <algorithm>
#include <numeric>

#include "decode/codepage.h"
#include "decode/localtext.h"
#include "news/asciitext.h"
#include "news/scorelines.h"
#include "score/unicodeheader.h"

namespace score {
namespace {

// Bytes kept of an over-long line when it is listed; " ..." follows them.
constexpr std::size_t kShownPrefix = 80;

std::string TooMuchText() {
    return "zu viel Text (mehr als " + std::to_string(kMaxTotalText) +
           " Bytes, eingebundene Dateien mitgez\xE4hlt); der Rest wird nicht gelesen";
}

std::string TooManyLines() {
    return "zu viele Zeilen (mehr als " + std::to_string(kMaxLines) +
           ", eingebundene Dateien mitgez\xE4hlt); der Rest wird nicht gelesen";
}

// The literal is split after \xF6 because "c" is a hexadecimal digit and would become part of the
// escape.
std::string TooLong(std::size_t length) {
    return "Zeile zu lang (" + std::to_string(length) +
           " Zeichen, h\xF6"
           "chstens " +
           std::to_string(kMaxLineLength) + ")";
}

// Expects a trimmed line. A blank line counts as a comment, and the empty test must come first
// because front() needs a character.
bool IsComment(std::string_view line) {
    return line.empty() || line.front() == '#' || line.front() == '%';
}

// The word must end there: "Include a.score" and a bare "include" match, "includes" does not.
// ReadInclude reports the bare word as lacking a name.
bool IsInclude(std::string_view line) {
    return line.size() >= 7 && asciitext::EqualsIgnoringCase(line.substr(0, 7), "include") &&
           (line.size() == 7 || line[7] == ' ' || line[7] == '\t');
}

// "Zeile 12" or "inc/a.score, Zeile 3".
std::string PlaceText(const std::string& file, std::size_t number) {
    return (file.empty() ? std::string() : file + ", ") + "Zeile " + std::to_string(number);
}

}  // namespace

// Tab is allowed. The five single values from 0x81 to 0x9D are the bytes to which Windows-1252
// assigns no character.
bool IsControl(unsigned char c) {
    return (c < 0x20 && c != '\t') || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F ||
           c == 0x90 || c == 0x9D;
}

namespace {

// UTF-8 mode: the line as UTF-8, cut at character boundaries, its control characters (C1
// too) as '?'.
std::string ShownUtf8(std::string_view raw) {
    const std::string line = codepage::Utf8OrWindows1252(raw);
    const std::string_view text = line;
    std::string_view trimmed =
        asciitext::Trim(text.substr(0, codepage::CharacterBoundary(text, kMaxLineLength)));
    // The size tested is that of the converted text, which can be longer than the raw line
    // ReadLine measures.
    if (line.size() > kMaxLineLength)
        trimmed = trimmed.substr(0, codepage::CharacterBoundary(trimmed, kShownPrefix));
    std::string shown;
    shown.reserve(trimmed.size() + 4);
    for (std::size_t i = 0; i < trimmed.size();) {
        const std::size_t start = i;
        // Moves i past the whole character, so the loop has no increment of its own and start
        // keeps where the character began.
        const char32_t c = codepage::NextCharacter(trimmed, i);
        if ((c < 0x20 && c != '\t') || (c >= 0x7F && c < 0xA0))
            shown += '?';
        else
            shown.append(trimmed.substr(start, i - start));
    }
    if (line.size() > kMaxLineLength) shown += " ...";
    return shown;
}

}  // namespace

std::string Shown(std::string_view line) {
    if (codepage::Utf8Mode()) return ShownUtf8(line);
    // Cut before trimming and copying, so a huge line costs no more than kMaxLineLength bytes
    // here.
    std::string shown(asciitext::Trim(line.substr(0, std::min(line.size(), kMaxLineLength))));
    if (line.size() > kMaxLineLength) shown = shown.substr(0, kShownPrefix) + " ...";
    for (char& c : shown)
        if (IsControl(static_cast<unsigned char>(c))) c = '?';
    return shown;
}

// Returns an empty string when there is none. The position counts characters, not bytes: a control
// character after one two-byte letter is at 2, where ControlCharacterIn would say 3.
std::string ControlCharacterInUtf8(std::string_view text) {
    std::size_t position = 0;
    for (std::size_t i = 0; i < text.size();) {
        ++position;
        const char32_t c = codepage::NextCharacter(text, i);
        if ((c < 0x20 && c != '\t') || (c >= 0x7F && c < 0xA0))
            return "Steuerzeichen " + codepage::CodePointName(c) + " an Stelle " +
                   std::to_string(position) + " (keine Textdatei?)";
    }
    return {};
}

// The text continues a sentence that already names the file, as in MayInclude; Ok gives an empty
// string.
std::string StatusText(const FileContent& content) {
    switch (content.status) {
        case FileContent::Status::Ok:
            return {};
        case FileContent::Status::Missing:
            return "nicht gefunden";
        case FileContent::Status::Unreadable:
            return "nicht lesbar (" + content.detail + ")";
        case FileContent::Status::TooLarge:
            return "zu gro\xDF (mehr als " + std::to_string(kMaxFileSize) + " Bytes)";
    }
    return {};
}

// The caller's predicate decides what counts as a control character; the position is in bytes,
// from 1.
std::string ControlCharacterIn(std::string_view text, bool (*control)(unsigned char)) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (control(c))
            return "Steuerzeichen " + codepage::HexByte(c) + " an Stelle " + std::to_string(i + 1) +
                   " (keine Textdatei?)";
    }
    return {};
}

ScoreReader::LineText ScoreReader::Utf8LineText(std::string_view raw) {
    LineText line;
    line.text = Utf8OrLatin1(raw);
    line.shown = Shown(codepage::Utf8ToLocal(line.text).text);
    // Tests the raw bytes and leaves out 0x80 to 0x9F, since these occur inside valid UTF-8
    // characters.
    line.error =
        ControlCharacterIn(raw, [](unsigned char c) { return c < 0x20 ? c != '\t' : c == 0x7F; });
    return line;
}

ScoreReader::ScoreReader(const FileReader& reader, ReaderRules rules)
    : m_reader(reader), m_rules(rules) {}

// The main file goes on the stack and into m_seen first, so that an include leading back to it is
// noticed. The status of content is not looked at, so a failed read must be dealt with before the
// call.
ScoreFile ScoreReader::Read(const std::filesystem::path& path, const FileContent& content) {
    m_stack.push_back({content.identity, path.filename().string()});
    m_seen.insert(content.identity);
    ReadText(content.text, path, "");
    EndEntry();
    if (m_merged) OrderMergedRules();
    return std::move(m_file);
}

void ScoreReader::ReadText(std::string_view text, const std::filesystem::path& path,
                           const std::string& label) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // UTF-8 byte order mark
    std::size_t number = 0;
    // The whole text is counted before its first line is read, so a file that exceeds the total
    // gets the error at its first line and nothing of it is used.
    m_textRead += text.size();
    scorelines::ForEachLine(text, [&](std::string_view raw) {
        ++number;
        // The callback cannot end ForEachLine, so the remaining lines are passed over here, also
        // those of the including files.
        if (m_full) return;
        // Counts listed lines, not lines of text: skipped comments are free. An include that
        // succeeds lists no line, hence the separate m_includes.
        if (m_file.lines.size() + m_includes >= kMaxLines || m_textRead > kMaxTotalText) {
            m_full = true;
            // Listed for every group: the lines left unread could apply to any of them.
            const std::string shown = Shown(raw);
            AddErrorIn({label, number, shown},
                       m_textRead > kMaxTotalText ? TooMuchText() : TooManyLines(), -1);
            BreakEntry();
            return;
        }
        if (!m_stoppedAt.empty()) return ListNotRead(raw, label, number);
        ReadLine(raw, path, label, number);
    });
}

void ScoreReader::ReadLine(std::string_view raw, const std::filesystem::path& path,
                           const std::string& label, std::size_t number) {
    // Measured in raw bytes before any conversion: 65536 pass, 65537 do not.
    if (raw.size() > kMaxLineLength) {
        const std::string shown = Shown(raw);
        AddError({label, number, shown}, TooLong(raw.size()));
        return BreakEntry();
    }
    const LineText text = TextOf(raw);
    const Place place{label, number, text.shown};
    // Comes before the comment test, so a control character makes even a comment line an error.
    if (!text.error.empty()) {
        AddError(place, text.error);
        return BreakEntry();
    }
    const std::string_view line = asciitext::Trim(text.text);
    if (IsComment(line)) return;
    if (line.front() == '[') return ReadSectionLine(line, place);
    // Includes are handled before this test, so they may stand ahead of the first section, which
    // an included file can supply.
    if (IsInclude(line)) return ReadInclude(line, path, place);
    if (m_rules.sectionFirst && m_section < 0)
        return AddError(place, "Regel vor dem ersten Abschnitt");
    ReadRuleLine(line, place);
}

void ScoreReader::ListNotRead(std::string_view raw, const std::string& label, std::size_t number) {
    std::string shown = Shown(raw);
    // An over-long line is not converted, so it is listed even if it is a comment.
    if (raw.size() <= kMaxLineLength) {
        LineText text = TextOf(raw);
        if (IsComment(asciitext::Trim(text.text))) return;
        shown = std::move(text.shown);
    }
    ScoreLine& line = AddLineIn(ScoreLine::Kind::NotRead, {label, number, shown}, -1);
    line.warning = std::string(scorelines::kNotRead) + " nach dem Fehler in " + m_stoppedAt;
    line.numbered = line.Numbered();
}

void ScoreReader::ReadSectionLine(std::string_view line, const Place& place) {
    // Must run before m_section changes, so that an entry still open is finished under its own
    // section.
    EndEntry();
    Section section;
    std::string reason = ReadSection(line, section);
    if (!reason.empty()) {
        // Drops whatever was half read. The empty section still becomes the one in force, so the
        // rules below it do not fall to the section before.
        section = Section{};
        section.readable = false;
        m_file.sections.push_back(std::move(section));
        m_section = static_cast<int>(m_file.sections.size()) - 1;
        // Listed for every group; the rules under it apply to none until the next section.
        return AddErrorIn(place, reason + std::string(m_rules.unreadableSection), -1);
    }
    if (m_rules.mergeSections && !section.name.empty()) {
        // The index stored is the one the section gets if it is appended below. With "a" at 0 and
        // "b" at 1, a second "a" returns to 0 and its new Section is discarded.
        auto [it, added] =
            m_sectionOf.try_emplace(section.name, static_cast<int>(m_file.sections.size()));
        if (!added) {
            m_merged = true;
            m_section = it->second;
            AddLine(ScoreLine::Kind::Section, place);
            return;
        }
    }
    m_file.sections.push_back(std::move(section));
    m_section = static_cast<int>(m_file.sections.size()) - 1;
    AddLine(ScoreLine::Kind::Section, place);
}

void ScoreReader::ReadInclude(std::string_view line, const std::filesystem::path& path,
                              const Place& place) {
    ++m_includes;  // chains of includes count against the line limit
    const std::string_view name = IncludeName(asciitext::Trim(line.substr(7)));
    if (name.empty()) return AddError(place, "include ohne Dateinamen");
    // The stack includes the main file: it holds 17 frames while the sixteenth nested file is
    // read, so an include there is refused.
    if (m_stack.size() > static_cast<std::size_t>(kMaxIncludeDepth))
        return AddError(place, "include zu tief verschachtelt (mehr als " +
                                   std::to_string(kMaxIncludeDepth) + " Ebenen)");
    std::filesystem::path target(m_rules.utf8 ? std::string(name) : codepage::LocalToUtf8(name));
    std::string label = m_rules.utf8 ? codepage::Utf8ToLocal(name).text : std::string(name);
    // A relative name starts from the including file's directory, for the path and the label
    // alike: "../b.score" in "inc/a.score" is listed as "b.score".
    if (target.is_relative()) {
        target = path.parent_path() / target;
        const std::filesystem::path dir = std::filesystem::path(place.file).parent_path();
        label = (dir / label).lexically_normal().generic_string();
    }
    // Read before the checks for repeats and cycles, because these need the identity that comes
    // with the content.
    const FileContent content = m_reader(target);
    if (!MayInclude(content, label, place)) return;
    m_stack.push_back({content.identity, label});
    const int section = m_section;
    ReadText(content.text, target, label);
    // Without includeKeepsSection, a section opened in the included file ends with it.
    if (!m_rules.includeKeepsSection) m_section = section;
    m_stack.pop_back();
}

bool ScoreReader::MayInclude(const FileContent& content, const std::string& label,
                             const Place& place) {
    // Listed with a warning, not as an error, so stopAtError does not end the reading here.
    if (content.status == FileContent::Status::Missing && m_rules.missingIncludeEmpty) {
        AddLine(ScoreLine::Kind::Include, place, -1,
                "include: Datei " + label + " nicht gefunden, gelesen als leere Datei");
        return false;
    }
    if (content.status != FileContent::Status::Ok) {
        AddError(place, "include: Datei " + label + " " + StatusText(content));
        return false;
    }
    if (m_rules.includeOnce) {
        // The main file is in m_seen too, so this also catches cycles and the stack need not be
        // searched.
        if (m_seen.insert(content.identity).second) return true;
        AddError(place, "include: Datei " + label + " ist schon eingebunden" +
                            std::string(m_rules.includedTwice));
        return false;
    }
    // Only files still being read count, so including one file twice in a row is allowed. A cycle
    // reads like "main.score -> inc/a.score -> main.score".
    for (const Frame& frame : m_stack) {
        if (frame.identity != content.identity) continue;
        std::string chain;
        for (const Frame& f : m_stack) chain += f.label + " -> ";
        AddError(place, "include bildet einen Kreis: " + chain + label);
        return false;
    }
    return true;
}

// The reference holds only until the next line is appended. The caller must fill numbered, after
// reason or warning, since the listed form contains them.
ScoreLine& ScoreReader::AddLineIn(ScoreLine::Kind kind, const Place& place, int section) {
    ScoreLine& line = m_file.lines.emplace_back();
    line.kind = kind;
    line.file = place.file;
    line.number = place.number;
    line.text = place.shown;
    line.section = section;
    return line;
}

ScoreLine& ScoreReader::AddLine(ScoreLine::Kind kind, const Place& place, int rule,
                                std::string warning) {
    ScoreLine& line = AddLineIn(kind, place, m_section);
    line.rule = rule;
    line.warning = std::move(warning);
    line.numbered = line.Numbered();
    return line;
}

void ScoreReader::AddErrorIn(const Place& place, std::string reason, int section) {
    ScoreLine& line = AddLineIn(ScoreLine::Kind::Error, place, section);
    line.reason = std::move(reason);
    line.numbered = line.Numbered();
    // Only the first error sets the place; from then on ReadText passes the lines to ListNotRead.
    if (m_rules.stopAtError && m_stoppedAt.empty())
        m_stoppedAt = PlaceText(place.file, place.number);
}

void ScoreReader::AddError(const Place& place, std::string reason) {
    AddErrorIn(place, std::move(reason), m_section);
}

// Rules score in the order of m_file.rules, so rules added to a reopened section must move up to
// it. For [a] r0, [b] r1, [a] r2 the keys are (0,1), (2,3) and (0,5), which gives r0, r2, r1.
void ScoreReader::OrderMergedRules() {
    // Each section's rules go where it first stood; within it, in the file's order.
    std::map<int, std::size_t> firstLine;
    for (std::size_t i = 0; i < m_file.lines.size(); ++i) {
        const ScoreLine& line = m_file.lines[i];
        // Error lines are left out, because they can be listed under -1 and would give that
        // section too early a place.
        if (line.kind == ScoreLine::Kind::Section || line.kind == ScoreLine::Kind::Rule)
            firstLine.try_emplace(line.section, i);
    }
    std::vector<std::size_t> order(m_file.rules.size());
    std::iota(order.begin(), order.end(), 0);
    auto key = [&](std::size_t rule) {
        const std::size_t line = m_file.rules[rule].line;
        return std::pair(firstLine[m_file.lines[line].section], line);
    };
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    // Maps old rule indexes to new ones, in the example 0, 2, 1. The lines themselves stay put, so
    // Rule::line remains valid and only ScoreLine::rule is rewritten.
    std::vector<int> newIndex(order.size());
    std::vector<Rule> rules;
    rules.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        newIndex[order[i]] = static_cast<int>(i);
        rules.push_back(std::move(m_file.rules[order[i]]));
    }
    m_file.rules = std::move(rules);
    for (ScoreLine& line : m_file.lines)
        if (line.rule >= 0) line.rule = newIndex[line.rule];
}

}  // namespace score
