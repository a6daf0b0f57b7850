/*
 * Turns lines of the project's own score-file syntax into section patterns and rules of a
 * ScoreFile. ParseBrimletContent starts Read on a BrimletReader, whose overrides supply what is
 * particular to this syntax. Failures are reported in three ways: TextOf sets LineText::error,
 * ReadSection returns a message (empty on success), and ReadRuleLine turns a RuleError into an
 * error entry. The messages are German text in Windows-1252 bytes.
 */
#include "score/brimletreader.h"

#include <algorithm>

#include "decode/codepage.h"
#include "decode/localtext.h"
#include "news/asciitext.h"
#include "score/ruleparser.h"
#include "score/scorereader.h"

namespace score {
namespace {

// Position of the "]" that ends a section line starting with "[", passing over the character
// classes of its patterns ("[de.[a-m]*]"); npos when there is none.
std::size_t ClosingBracket(std::string_view text) {
    // In "[de.[a-m]*]" the "[" at 4 opens a class, the "]" at 8 closes it and the one at 10 is
    // returned. The scan starts at 1 because the caller's text begins with the section's own "[".
    bool inClass = false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\') {
            // Skips the escaped character, so "\]" neither ends the section nor closes a class.
            ++i;
        } else if (c == '[' && !inClass) {
            inClass = true;
            if (i + 1 < text.size() && (text[i + 1] == '!' || text[i + 1] == '^')) ++i;
            if (i + 1 < text.size() && text[i + 1] == ']') ++i;  // "[]...]" holds a "]"
        } else if (c == ']') {
            if (!inClass) return i;
            inClass = false;
        }
    }
    return std::string_view::npos;
}

ReaderRules BrimletRules() {
    ReaderRules rules;
    // The literal is split after \xE4 because a hex escape takes in every hex digit that follows,
    // and the "c" of "chsten" is one. The same holds for \xDF before "ende" below.
    rules.unreadableSection =
        "; die Regeln bis zum n\xE4"
        "chsten Abschnitt gelten f\xFCr keine Gruppe";
    return rules;
}

class BrimletReader : public ScoreReader {
  public:
    explicit BrimletReader(const FileReader& reader) : ScoreReader(reader, BrimletRules()) {}

  private:
    // A line in UTF-8 is read as Windows-1252; a character that code page lacks, or a control
    // character, makes it unreadable. In UTF-8 mode a line is read as UTF-8, a line that is no
    // UTF-8 as Windows-1252.
    LineText TextOf(std::string_view raw) const override {
        LineText line;
        if (codepage::Utf8Mode()) {
            line.text = codepage::Utf8OrWindows1252(raw);
            line.shown = Shown(line.text);
            line.error = ControlCharacterInUtf8(line.text);
            return line;
        }
        // Pure ASCII reads the same either way, so only lines with high bytes are tested for UTF-8
        // and converted; other lines keep their bytes.
        if (codepage::HasHighBytes(raw) && codepage::IsValidUtf8(raw)) {
            codepage::Utf8Conversion conversion = codepage::Utf8ToLocal(raw);
            line.text = std::move(conversion.text);
            line.shown = Shown(line.text);
            // A missing character is reported ahead of any control character. The shown text is
            // already set, so a line with an error has it too.
            if (conversion.firstMissing != 0) {
                line.error = "das Zeichen " + codepage::CodePointName(conversion.firstMissing) +
                             " gibt es in Windows-1252 nicht";
                return line;
            }
        } else {
            line.text = raw;
            line.shown = Shown(line.text);
        }
        line.error = ControlCharacterIn(line.text, IsControl);
        return line;
    }

    // "[a,!b]": wildmat patterns separated by commas, "!" excludes; a comment may follow.
    std::string ReadSection(std::string_view text, Section& section) override {
        std::size_t close = ClosingBracket(text);
        if (close == std::string_view::npos)
            return "Abschnitt ohne schlie\xDF"
                   "ende Klammer ']'";
        std::string_view after = asciitext::Trim(text.substr(close + 1));
        if (!after.empty() && after.front() != '#')
            return "unerwarteter Text nach ']': '" + std::string(after.substr(0, 30)) + "'";
        std::string_view list = text.substr(1, close - 1);
        if (asciitext::Trim(list).empty()) return "leerer Abschnitt: Gruppenmuster fehlen";
        std::size_t start = 0;
        while (start <= list.size()) {
            // Without a further comma find gives npos; capping it at the list's size makes the
            // next start size + 1, which ends the loop, where npos + 1 would wrap to 0 and start
            // over.
            std::size_t comma = std::min(list.find(',', start), list.size());
            std::string_view pattern = asciitext::Trim(list.substr(start, comma - start));
            Section::Pattern entry;
            if (!pattern.empty() && pattern.front() == '!') {
                entry.exclude = true;
                pattern = asciitext::Trim(pattern.substr(1));
            }
            // Also catches "a,": after the comma start equals the list's size, the loop runs once
            // more and finds an empty pattern. A lone "!" ends here too. Patterns before the bad
            // one have already been added to section.
            if (pattern.empty()) return "leeres Gruppenmuster im Abschnitt";
            entry.text = pattern;
            section.patterns.push_back(std::move(entry));
            start = comma + 1;
        }
        return {};
    }

    // "include name # label" and "include \"name with blanks\"".
    std::string_view IncludeName(std::string_view name) const override {
        // The blank before "#" is required, so a name such as "a#b" stays whole. The label goes
        // first, so that a closing quote is then the last character.
        if (std::size_t hash = name.find(" #"); hash != std::string_view::npos)
            name = asciitext::Trim(name.substr(0, hash));
        // The size test keeps a single quote character from counting as both the opening and the
        // closing one.
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
            name = name.substr(1, name.size() - 2);
        return name;
    }

    void ReadRuleLine(std::string_view line, const Place& place) override {
        try {
            Rule rule = ParseRule(line, File());
            // Taken before AddLine lists this line, so it is the number of lines listed ahead of
            // the rule.
            rule.line = File().lines.size();
            File().rules.push_back(std::move(rule));
            AddLine(ScoreLine::Kind::Rule, place, static_cast<int>(File().rules.size()) - 1);
        } catch (const RuleError& e) {
            AddError(place, e.what());
        }
    }
};

}  // namespace

ScoreFile ParseBrimletContent(const std::filesystem::path& path, const FileContent& content,
                              const FileReader& reader) {
    return BrimletReader(reader).Read(path, content);
}

}  // namespace score
