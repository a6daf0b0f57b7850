#pragma once
// The skeleton every score-file dialect is read with: the byte-order mark, the limits of size
// and lines, included files (their stack, depth and repeats), sections, and the lines of the
// listing (sections, rules, error lines). A dialect gives its syntax (how it reads a line's
// text, a section line and a rule line) and its choices in ReaderRules.

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "score/scorefile.h"

namespace score {

// Control characters of Windows-1252 text (TAB is none).
bool IsControl(unsigned char c);
// The line for the list: trimmed, control characters as '?', a long line cut short; in UTF-8
// mode a line that is no UTF-8 read as Windows-1252, C1 characters as '?' too, cuts at
// character boundaries.
std::string Shown(std::string_view line);
// ControlCharacterIn for UTF-8 text, by characters (C0 but TAB, DEL, C1): "Steuerzeichen
// U+0085 an Stelle 15 (keine Textdatei?)", the position counted in characters.
std::string ControlCharacterInUtf8(std::string_view text);
// Why a file could not be read ("nicht gefunden", ...).
std::string StatusText(const FileContent& content);
// Why a line with a control character cannot be read ("Steuerzeichen 0x01 an Stelle 15 (keine
// Textdatei?)"), for the first byte that control says is one; empty when there is none.
std::string ControlCharacterIn(std::string_view text, bool (*control)(unsigned char));

// What a dialect chooses beside its syntax.
struct ReaderRules {
    // Lines and include names are UTF-8; else Windows-1252.
    bool utf8 = false;
    // A file is read once in all (the main file counted); else only not inside itself.
    bool includeOnce = false;
    // A section opened in an included file stays in force after the include line; else the
    // includer's section returns.
    bool includeKeepsSection = false;
    // The first error line ends the reading: the lines after it, in every file, are listed as
    // not read and never score.
    bool stopAtError = false;
    // Sections of the same name are one: the rules of a later one score right after those of
    // the first (the listing keeps the file's order).
    bool mergeSections = false;
    // A rule where no section is in force is an error line.
    bool sectionFirst = false;
    // An include line naming a missing file reads it as empty and carries a warning.
    bool missingIncludeEmpty = false;
    // Appended to the reason of an unreadable section line, and of an include of a file read
    // before (includeOnce).
    std::string_view unreadableSection;
    std::string_view includedTwice;
};

class ScoreReader {
  public:
    virtual ~ScoreReader() = default;

    // Reads the main file (its content already read) and what it includes.
    ScoreFile Read(const std::filesystem::path& path, const FileContent& content);

  protected:
    ScoreReader(const FileReader& reader, ReaderRules rules);

    // A line as a dialect reads it.
    struct LineText {
        std::string text;   // what is read: UTF-8 or Windows-1252 as ReaderRules::utf8 says
        std::string shown;  // the listed form, local text (see Shown)
        std::string error;  // why the line cannot be read at all; empty when it can
    };
    // Where a line stands, and its listed form.
    struct Place {
        const std::string& file;  // "" in the main file
        std::size_t number;
        const std::string& shown;
    };

    // A line of a dialect that reads UTF-8 (and 8-bit text that is no UTF-8 as Latin-1), in
    // which C0 controls and DEL cannot stand.
    static LineText Utf8LineText(std::string_view raw);

    // The dialect's syntax.
    virtual LineText TextOf(std::string_view raw) const = 0;
    // Fills section (syntax, patterns, name) from a trimmed line starting with "["; returns the
    // reason when the line cannot be read.
    virtual std::string ReadSection(std::string_view line, Section& section) = 0;
    // The file name of an include line from what follows "include", trimmed.
    virtual std::string_view IncludeName(std::string_view rest) const { return rest; }
    // A trimmed line that is no blank line, comment, section or include line.
    virtual void ReadRuleLine(std::string_view line, const Place& place) = 0;
    // The entry being read ends: before a section line and at the end of the reading.
    virtual void EndEntry() {}
    // A line of the entry being read cannot be read.
    virtual void BreakEntry() {}

    // Adds a line in the section in force; its listed form is made from what it holds.
    ScoreLine& AddLine(ScoreLine::Kind kind, const Place& place, int rule = -1,
                       std::string warning = {});
    // Adds an error line in the section in force.
    void AddError(const Place& place, std::string reason);
    ScoreFile& File() { return m_file; }
    const ReaderRules& Rules() const { return m_rules; }

  private:
    struct Frame {
        std::string identity;
        std::string label;
    };

    void ReadText(std::string_view text, const std::filesystem::path& path,
                  const std::string& label);
    void ReadLine(std::string_view raw, const std::filesystem::path& path, const std::string& label,
                  std::size_t number);
    void ListNotRead(std::string_view raw, const std::string& label, std::size_t number);
    void ReadSectionLine(std::string_view line, const Place& place);
    void ReadInclude(std::string_view line, const std::filesystem::path& path, const Place& place);
    // Whether the included file may be read here; else adds the line that says why not.
    bool MayInclude(const FileContent& content, const std::string& label, const Place& place);
    ScoreLine& AddLineIn(ScoreLine::Kind kind, const Place& place, int section);
    void AddErrorIn(const Place& place, std::string reason, int section);
    // Orders the rules of merged sections after those of the section's first appearance.
    void OrderMergedRules();

    const FileReader& m_reader;
    ReaderRules m_rules;
    ScoreFile m_file;
    std::vector<Frame> m_stack;
    std::set<std::string> m_seen;            // identities of the files read (includeOnce)
    std::map<std::string, int> m_sectionOf;  // by name (mergeSections)
    bool m_merged = false;
    int m_section = -1;
    bool m_full = false;
    std::string m_stoppedAt;  // the place of the error that ended the reading (stopAtError)
    std::size_t m_includes = 0;
    std::size_t m_textRead = 0;
};

}  // namespace score
