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
//
// The same model holds the score files of slrn (score/slrnparser.h) and of Pan
// (score/panreader.h): one engine for all three, and one skeleton of reading
// (score/scorereader.h).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "news/scorelines.h"

#include <re2/re2.h>

#include "score/pcreexpression.h"

namespace score {

// The encoding of listed lines in the local code page of the run.
scorelines::Encoding ListedEncoding();

inline constexpr std::size_t kMaxLineLength = 65536;
inline constexpr std::size_t kMaxFileSize = 16 * 1024 * 1024;
inline constexpr int kMaxIncludeDepth = 16;
inline constexpr std::size_t kMaxLines = 200000;  // over all files, includes counted each time
inline constexpr int kMaxNesting = 50;            // of "(" and "~" in one condition
inline constexpr std::int64_t kRegexMaxMem = 2 << 20;
// RE2's most repetitions of one counted repetition ("x{n,m}"), also nested ones multiplied.
inline constexpr int kMaxRepeat = 1000;
// All the text read for one score file, includes counted each time they are read.
inline constexpr std::size_t kMaxTotalText = 64 * 1024 * 1024;
// Estimated memory of all compiled expressions of one score file together.
inline constexpr std::size_t kRegexBudget = 256 * 1024 * 1024;

// Which score-file format a file is read in. Pan is never chosen by Auto.
enum class Dialect { Auto, Brimlet, Slrn, Pan };
// "auto", "brimlet", "slrn", "pan" (letter case ignored); nullopt for anything else.
std::optional<Dialect> DialectNamed(std::string_view name);
// What Auto means for a file: slrn when its first line that is not blank, a comment, a section
// or an include line starts with "Score:" (letter case ignored).
Dialect DetectDialect(std::string_view text);

// Lines, Bytes, Age, Crossposts: the project's own fields. HeaderLines (the Lines header, 0
// without one), LfBytes (the size with CR LF counted as LF) and DateSeconds (the Date as
// seconds since 1970, 0 when unreadable) serve the tests of slrn and Pan; BodyLines (the lines
// of the body) and XrefGroups (the groups of Xref, at least the one scored) those of Pan.
enum class NumberField {
    Lines,
    Bytes,
    Age,
    Crossposts,
    HeaderLines,
    LfBytes,
    DateSeconds,
    BodyLines,
    XrefGroups
};
enum class Compare { Less, LessEqual, Equal, NotEqual, GreaterEqual, Greater };

// A text condition on one header: substring, RE2 expression or PCRE2 expression (Pan).
struct TextTerm {
    // Where a plain text must stand in the value (Pan's "^text", "text$", "^text$").
    enum class Anchor : std::uint8_t { Anywhere, Start, End, Whole };
    int field = 0;  // index into ScoreFile::fields
    bool caseSensitive = false;
    bool regex = false;
    // The expression and the text are UTF-8 (slrn, Pan; the project's own expressions in UTF-8
    // mode), else Windows-1252. A substring term with it set folds ASCII letters only (slrn, Pan).
    bool utf8 = false;
    Anchor anchor = Anchor::Anywhere;
    // substring (folded unless caseSensitive), or the RE2 expression
    std::string pattern;
    std::shared_ptr<const RE2> re;  // shared by every term of the same expression
    // Pan's expressions (regex is false): the compiled pattern, matched in the UTF-8 value.
    std::shared_ptr<const PcreExpression> pcre;
};

// A node of a rule's condition; the nodes of a rule form a tree rooted at nodes.back().
struct Node {
    // Const: value 1 always holds, 0 never. And, Or without children never hold.
    enum class Kind : std::uint8_t { Text, Number, Not, And, Or, Const };
    Kind kind = Kind::Text;
    int term = -1;  // Text: index into ScoreFile::terms
    NumberField numberField = NumberField::Lines;
    Compare compare = Compare::Equal;
    // Number: the limit (DateSeconds: in days before now, see Holds in the engine)
    std::int64_t value = 0;
    std::vector<int> children;  // Not: one; And, Or: any number
};

struct Rule {
    bool setsScore = false;  // "=N"
    std::int32_t score = 0;
    std::vector<Node> nodes;  // a tree rooted at nodes.back()
    int expires = 0;          // last day it scores as yyyymmdd (local date); 0 = never expires
    int expiryShown = 0;      // the date the file gives, for "abgelaufen seit"
    std::size_t line = 0;     // index into ScoreFile::lines
};

struct Section {
    // How the patterns match a group name: as wildmat patterns, "!" excluding (the project's
    // own); as slrn's ("*" any text, everything else itself, letter case ignored); or as
    // expressions that must match the whole name (Pan).
    enum class Syntax : std::uint8_t { Wildmat, Slrn, Expression };
    struct Pattern {
        std::string text;
        bool exclude = false;                              // Wildmat: "!"
        std::shared_ptr<const PcreExpression> expression;  // Expression: the whole name
    };
    std::vector<Pattern> patterns;
    bool readable = true;
    Syntax syntax = Syntax::Wildmat;
    // "[~a, b]": slrn applies it to every group that matches none of the patterns, Pan to
    // every group that one of them does not match.
    bool negated = false;
    // The text between the brackets, by which a dialect that merges sections finds the first
    // of the same name.
    std::string name;
    // Whether the section's rules apply to the group. Wildmat: it matches no "!" pattern and
    // matches one of the others (or there are none). An unreadable section applies to no group.
    bool Matches(std::string_view group) const;
};

struct ScoreLine {
    // Test: a line of an slrn entry after its Score: line (listed, scores through the entry).
    // Include: an include line listed for its warning. NotRead: a line after the error that
    // ended the reading (listed for every group, never scores).
    enum class Kind { Section, Rule, Error, Test, Include, NotRead };
    Kind kind = Kind::Rule;
    int section = -1;        // section in force; -1: every group
    std::string file;        // "" in the main file, else the included file's name
    std::size_t number = 0;  // line number in its file, from 1
    std::string text;        // the line as written, trimmed (control characters shown as '?')
    std::string reason;      // Kind::Error: why the line cannot be read
    std::string warning;     // a trap of the format (slrn); never changes a score
    int rule = -1;           // Kind::Rule, Kind::Test: index into ScoreFile::rules
    int term = -1;           // a test line of one text term: index into ScoreFile::terms
    std::string numbered;    // the listed form, see Numbered()

    // The listed form (news/scorelines.h): "12: " or "inc/other.score:3: ", the mark of an
    // error or warning with its reason, the text.
    std::string Numbered() const;
};

struct ScoreFile {
    Dialect dialect = Dialect::Brimlet;
    std::string note;  // listed first for every group when not empty (no place)
    std::vector<ScoreLine> lines;
    std::vector<Rule> rules;
    std::vector<Section> sections;
    std::vector<TextTerm> terms;
    std::vector<std::string> fields;  // header names of the text terms, upper case (A-Z)
    std::size_t regexBudget = kRegexBudget;

    // Field index of a header name (letter case ignored), added when new.
    int FieldIndex(std::string_view name);
    // Index of a term equal to term (same field, kind and pattern), added when new: every
    // rule that asks the same gets one answer per article.
    int AddTerm(TextTerm term);
    // Forgets the terms from index count on (those of a rule that could not be read).
    void DropTermsFrom(std::size_t count);
    // The compiled expression, shared by every term that asks for the same; throws
    // std::runtime_error with a German reason when it does not compile or the file's budget of
    // expression memory is spent.
    std::shared_ptr<const RE2> Compile(const std::string& pattern, const RE2::Options& options);
    // The same for Pan's expressions, from the same budget.
    std::shared_ptr<const PcreExpression> CompilePcre(const std::string& pattern,
                                                      PcreExpression::Options options);

  private:
    // Field, case, regex, UTF-8, anchor, PCRE2, pattern.
    using TermKey = std::tuple<int, bool, bool, bool, TextTerm::Anchor, bool, std::string>;
    // Throws when the budget of expression memory is spent.
    void CheckRegexBudget() const;
    std::map<TermKey, int> m_termIndex;
    std::map<std::pair<std::string, int>, std::shared_ptr<const RE2>> m_compiled;
    std::map<std::pair<std::string, int>, std::shared_ptr<const PcreExpression>> m_compiledPcre;
    std::size_t m_regexMemory = 0;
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
// dialect Auto chooses by the main file's first rule line.
ScoreFile ParseScoreFile(const std::filesystem::path& path, const FileReader& reader,
                         Dialect dialect = Dialect::Auto);
// The same with the main file already read.
ScoreFile ParseScoreContent(const std::filesystem::path& path, const FileContent& content,
                            const FileReader& reader, Dialect dialect);

// Reads score-file text that includes nothing (an include line becomes an error line).
ScoreFile ParseScoreText(std::string_view text, Dialect dialect = Dialect::Brimlet);

// The message of a failed read of the main file, naming it.
std::string ReadFailureMessage(const FileContent& content, std::string_view name);

// Per section: whether it applies to no group of the server: an unreadable section always, a
// readable one when groups (nullptr: not known) holds none it matches.
std::vector<bool> SectionsWithoutGroup(const ScoreFile& file,
                                       const std::vector<std::string>* groups);

// What applies to one group: the lines listed (indexes into lines, in file order) and the rules
// that score (indexes into rules, in the order they score).
struct GroupPlan {
    std::vector<std::size_t> lines;
    std::vector<std::size_t> rules;
};
// The lines and rules of the sections that match the group, and those of no section. A user
// sees every error of the file wherever it stands: the error lines of a section that applies
// to no group (withoutGroup, see SectionsWithoutGroup) are listed for every group, and so is
// such a section's line when it is readable.
GroupPlan PlanFor(const ScoreFile& file, std::string_view group,
                  const std::vector<bool>& withoutGroup);

}  // namespace score
