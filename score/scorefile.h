#pragma once
// The score file of the embedded server: one rule per line, sections of newsgroup patterns,
// included files. Reading never fails on the file's content: a line that cannot be read
// becomes an error line with its reason in German and never scores; the rest keeps working.
//
//   # comment (also %)                  [de.comp.*,!de.comp.misc]     include other.score
//   -9999 From: "spam@example.invalid"   (substring, letter case ignored; "=" respects it)
//   +500 Subject: /\bQt ?6\b/            (RE2 expression)
//   -200 Lines > 1000 & ~Subject: "FAQ" | (Age <= 2) expires 2026-12-31  # label
//   =9999 References: "<start@example.org>"   ("=N" sets the score and stops)

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

namespace score {

inline constexpr std::size_t kMaxLineLength = 65536;
inline constexpr std::size_t kMaxFileSize = 16 * 1024 * 1024;
inline constexpr int kMaxIncludeDepth = 16;
inline constexpr std::size_t kMaxLines = 200000;  // over all files, includes counted each time
inline constexpr int kMaxNesting = 50;            // of "(" and "~" in one condition
inline constexpr std::int64_t kRegexMaxMem = 2 << 20;

enum class NumberField { Lines, Bytes, Age, Crossposts };
enum class Compare { Less, LessEqual, Equal, NotEqual, GreaterEqual, Greater };

// A text condition on one header: substring or RE2 expression.
struct TextTerm {
    int field = 0;  // index into ScoreFile::fields
    bool caseSensitive = false;
    bool regex = false;
    std::string pattern;  // substring (folded unless caseSensitive) or the expression
    std::unique_ptr<RE2> re;
};

// A node of a rule's condition; the nodes of a rule form a tree rooted at nodes.back().
struct Node {
    enum class Kind : std::uint8_t { Text, Number, Not, And, Or };
    Kind kind = Kind::Text;
    int term = -1;  // Text: index into ScoreFile::terms
    NumberField numberField = NumberField::Lines;
    Compare compare = Compare::Equal;
    std::int64_t value = 0;
    std::vector<int> children;  // Not: one; And, Or: two or more
};

struct Rule {
    bool setsScore = false;  // "=N"
    std::int32_t score = 0;
    std::vector<Node> nodes;
    int expires = 0;       // last day it scores as yyyymmdd (local date); 0 = never expires
    std::size_t line = 0;  // index into ScoreFile::lines
};

struct Section {
    struct Pattern {
        std::string text;
        bool exclude = false;
    };
    std::vector<Pattern> patterns;
    bool readable = true;
    // Whether the section's rules apply to the group: it matches no "!" pattern and matches
    // one of the others (or there are none). An unreadable section applies to no group.
    bool Matches(std::string_view group) const;
};

struct ScoreLine {
    enum class Kind { Section, Rule, Error };
    Kind kind = Kind::Rule;
    int section = -1;        // section in force; -1: every group
    std::string file;        // "" in the main file, else the included file's name
    std::size_t number = 0;  // line number in its file, from 1
    std::string text;        // the line as written, trimmed (control characters shown as '?')
    std::string reason;      // Kind::Error: why the line cannot be read
    int rule = -1;           // Kind::Rule: index into ScoreFile::rules
    std::string numbered;    // the listed form, see Numbered()

    // The listed form: "12: " or "inc/other.score:3: ", the text, and for an error line
    // "  <- Fehler: " and the reason.
    std::string Numbered() const;
    // The error message with its place: "Zeile 12: ..." or "inc/other.score, Zeile 3: ...".
    std::string Message() const;
};

struct ScoreFile {
    std::vector<ScoreLine> lines;
    std::vector<Rule> rules;
    std::vector<Section> sections;
    std::vector<TextTerm> terms;
    std::vector<std::string> fields;  // header names of the text terms, upper case (A-Z)

    // Field index of a header name (letter case ignored), added when new.
    int FieldIndex(std::string_view name);
};

// What a score-file reader gives for one path.
struct FileContent {
    enum class Status { Ok, Missing, Unreadable, TooLarge };
    Status status = Status::Missing;
    std::string text;
    std::string identity;  // same for the same file under different names (for cycles)
    std::string detail;    // system reason of Unreadable
};
using FileReader = std::function<FileContent(const std::filesystem::path&)>;

// Reads a file from disk, following the limits above.
FileContent ReadFileContent(const std::filesystem::path& path);

// Thrown by ParseScoreFile when the main file itself cannot be read; German message naming it.
class ScoreFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads the score file and what it includes through reader. path and include names are file
// names of this system (UTF-8); the texts of the file are Windows-1252 or UTF-8, line by line.
ScoreFile ParseScoreFile(const std::filesystem::path& path, const FileReader& reader);
// The same with the main file already read.
ScoreFile ParseScoreContent(const std::filesystem::path& path, const FileContent& content,
                            const FileReader& reader);

// Reads score-file text that includes nothing (an include line becomes an error line).
ScoreFile ParseScoreText(std::string_view text);

// The message of a failed read of the main file, naming it.
std::string ReadFailureMessage(const FileContent& content, std::string_view name);

}  // namespace score
