/*
 * Turns the text of a score file into a ScoreFile and works out which of its lines and rules count
 * for a group. ParseScoreFile gets the content from a reader, ParseScoreContent settles the
 * dialect and hands it to one of three parsers, and the finished lines then get warnings for tests
 * that hold for every text. FieldIndex, AddTerm, Compile and CompilePcre keep one entry per
 * distinct field, term or expression, the expressions under a shared memory budget. PlanFor comes
 * last and needs the result of SectionsWithoutGroup for the same file.
 */
#include "score/scorefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "decode/codepage.h"
#include "decode/localtext.h"
#include "news/asciitext.h"
#include "news/scorelines.h"
#include "score/brimletreader.h"
#include "score/panreader.h"
#include "score/scorereader.h"
#include "score/slrnparser.h"
#include "score/wildmat.h"

namespace score {
namespace {

// Whether a term holds for every value: checked on a few unlike values. The project's own
// dialect writes "" on purpose for "always" (docs/scorefile.md); its expressions count.
bool HitsEveryText(const TextTerm& term, Dialect dialect) {
    // A term must hit all four. "x*" does, as it finds an empty match anywhere; "^x*$" fits "" and
    // "x" but misses " -", so it is not reported.
    static constexpr std::string_view kProbes[] = {"", "x", " -", "\xC3\xA4"};
    if (term.pcre) {
        return std::all_of(std::begin(kProbes), std::end(kProbes),
                           [&](std::string_view probe) { return term.pcre->Matches(probe); });
    }
    if (term.regex) {
        // A term without a compiled expression counts as missing, which also keeps the null
        // pointer from being dereferenced below.
        return term.re &&
               std::all_of(std::begin(kProbes), std::end(kProbes), [&](std::string_view probe) {
                   return RE2::PartialMatch(probe, *term.re);
               });
    }
    // An empty plain pattern is found in any value unless it is anchored to the whole value.
    return dialect != Dialect::Brimlet && term.pattern.empty() &&
           term.anchor != TextTerm::Anchor::Whole;
}

void AddWarning(ScoreLine& line, std::string_view warning) {
    // Warnings add up: "a" followed by "b" reads "a; b".
    line.warning += (line.warning.empty() ? "" : "; ") + std::string(warning);
    // The stored listing text contains the warning, so it has to be built again after each change.
    line.numbered = line.Numbered();
}

// A test that holds for every article is most likely a slip: its line gets a warning.
void WarnAboutTestsOfEveryText(ScoreFile& file) {
    constexpr std::string_view kWarning =
        "der Ausdruck trifft auch den leeren Text, also jeden Artikel (verneint keinen)";
    for (ScoreLine& line : file.lines) {
        // A line with a term of its own is judged by that term. A Brimlet rule keeps its tests as
        // nodes of one condition instead, and a single node that hits everything is enough for one
        // warning on the line.
        if (line.term >= 0) {
            if (HitsEveryText(file.terms[line.term], file.dialect)) AddWarning(line, kWarning);
        } else if (line.kind == ScoreLine::Kind::Rule && file.dialect == Dialect::Brimlet) {
            const std::vector<Node>& nodes = file.rules[line.rule].nodes;
            if (std::any_of(nodes.begin(), nodes.end(), [&](const Node& node) {
                    return node.kind == Node::Kind::Text &&
                           HitsEveryText(file.terms[node.term], file.dialect);
                }))
                AddWarning(line, kWarning);
        }
    }
}

}  // namespace

// An unknown name gives nullopt, which callers can tell from the valid choice Auto.
std::optional<Dialect> DialectNamed(std::string_view name) {
    name = asciitext::Trim(name);
    if (asciitext::EqualsIgnoringCase(name, "auto")) return Dialect::Auto;
    if (asciitext::EqualsIgnoringCase(name, "brimlet")) return Dialect::Brimlet;
    if (asciitext::EqualsIgnoringCase(name, "slrn")) return Dialect::Slrn;
    if (asciitext::EqualsIgnoringCase(name, "pan")) return Dialect::Pan;
    return std::nullopt;
}

Dialect DetectDialect(std::string_view text) {
    // Left in place, a UTF-8 byte order mark would hide a "Score:" at the very start, and the file
    // would be taken for Brimlet.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::optional<Dialect> found;
    scorelines::ForEachLine(text, [&](std::string_view raw) {
        // ForEachLine still calls back for the remaining lines; the first deciding line must not
        // be overruled by them.
        if (found) return;
        std::string_view line = asciitext::Trim(raw);
        if (line.empty() || line.front() == '#' || line.front() == '%' || line.front() == '[')
            return;
        // Only the whole word is skipped: "include other" decides nothing, while "included" goes
        // on to be judged as a rule line.
        if (line.size() >= 7 && asciitext::EqualsIgnoringCase(line.substr(0, 7), "include") &&
            (line.size() == 7 || line[7] == ' ' || line[7] == '\t'))
            return;
        // "Score: 50" makes the file Slrn, anything else Brimlet. Pan is never detected, so it has
        // to be chosen by name.
        found = line.size() >= 6 && asciitext::EqualsIgnoringCase(line.substr(0, 6), "score:")
                    ? Dialect::Slrn
                    : Dialect::Brimlet;
    });
    return found.value_or(Dialect::Brimlet);
}

bool Section::Matches(std::string_view group) const {
    // Tested before any negation, so an unreadable section applies to no group even when it is
    // negated.
    if (!readable) return false;
    if (syntax == Syntax::Slrn) {
        bool any = std::any_of(patterns.begin(), patterns.end(),
                               [&](const Pattern& p) { return SlrnGroupMatch(group, p.text); });
        // One hit decides for the whole list: with patterns a and b, a negated section drops a
        // group that fits either of them. A negated section without patterns applies to every
        // group.
        return any != negated;
    }
    if (syntax == Syntax::Expression) {
        // The expressions are UTF-8; group names are ASCII but for rare exceptions.
        const std::string name =
            codepage::HasHighBytes(group) ? codepage::LocalToUtf8(group) : std::string(group);
        auto matches = [&](const Pattern& p) { return p.expression->Matches(name); };
        // Negation differs from the slrn case above: a negated section with expressions a and b
        // still applies to a group that fits only a, and drops it only when both fit. An empty
        // list applies to no group, negated or not.
        return negated ? !std::all_of(patterns.begin(), patterns.end(), matches)
                       : std::any_of(patterns.begin(), patterns.end(), matches);
    }
    bool anyPositive = false, matched = false;
    for (const Pattern& pattern : patterns) {
        if (pattern.exclude) {
            // An exclusion wins wherever it stands in the list, so the loop must run to the end
            // even after a positive pattern has matched.
            if (Wildmat(group, pattern.text)) return false;
        } else {
            anyPositive = true;
            if (!matched && Wildmat(group, pattern.text)) matched = true;
        }
    }
    // With exclusions only, every group that none of them hit is accepted; an empty list accepts
    // all groups.
    return matched || !anyPositive;
}

scorelines::Encoding ListedEncoding() {
    return codepage::Utf8Mode() ? scorelines::Encoding::Utf8 : scorelines::Encoding::Windows1252;
}

std::string ScoreLine::Numbered() const {
    // An error takes precedence: a line that also carries a warning shows only the reason of the
    // error.
    if (kind == Kind::Error)
        return scorelines::Listed(file, number, text, scorelines::Mark::Error, reason,
                                  ListedEncoding());
    if (!warning.empty())
        return scorelines::Listed(file, number, text, scorelines::Mark::Warning, warning,
                                  ListedEncoding());
    return scorelines::Listed(file, number, text);
}

// Names are compared in upper case, so "Subject" and "SUBJECT" share one index. New names go at
// the end, which keeps the indexes handed out earlier valid.
int ScoreFile::FieldIndex(std::string_view name) {
    std::string upper = asciitext::ToUpper(name);
    auto it = std::find(fields.begin(), fields.end(), upper);
    if (it != fields.end()) return static_cast<int>(it - fields.begin());
    fields.push_back(std::move(upper));
    return static_cast<int>(fields.size()) - 1;
}

int ScoreFile::AddTerm(TextTerm term) {
    // The key copies the pattern, because the term itself is moved into the list afterwards.
    TermKey key{term.field,  term.caseSensitive,   term.regex,  term.utf8,
                term.anchor, term.pcre != nullptr, term.pattern};
    // The size before the insertion is the position a new term will get: with 5 terms stored, the
    // next one is 5. A term already known returns its old index and is not stored again.
    auto [it, added] = m_termIndex.try_emplace(std::move(key), static_cast<int>(terms.size()));
    if (added) terms.push_back(std::move(term));
    return it->second;
}

// Takes back the terms added since the list had count entries. Their index entries must go as
// well, or AddTerm would later return a position beyond the end of the list.
void ScoreFile::DropTermsFrom(std::size_t count) {
    if (terms.size() <= count) return;
    terms.resize(count);
    std::erase_if(m_termIndex, [count](const auto& entry) {
        return static_cast<std::size_t>(entry.second) >= count;
    });
}

namespace {

struct Re2Wording {
    RE2::ErrorCode code;
    const char* reason;  // German
};

// The texts are single-byte Windows-1252. Some literals are split because a hex escape takes in
// every hex digit that follows: "\xDF" directly before "ende" would be read as a longer, invalid
// escape.
constexpr Re2Wording kRe2Wordings[] = {
    {RE2::ErrorBadEscape, "unbekannte Escape-Folge mit '\\'"},
    {RE2::ErrorBadCharClass, "ung\xFCltige Zeichenklasse"},
    {RE2::ErrorBadCharRange, "ung\xFCltiger Bereich in einer Zeichenklasse"},
    {RE2::ErrorMissingBracket,
     "'[' ohne schlie\xDF"
     "ende ']'"},
    {RE2::ErrorMissingParen,
     "'(' ohne schlie\xDF"
     "ende ')'"},
    {RE2::ErrorUnexpectedParen,
     "')' ohne \xF6"
     "ffnende '('"},
    {RE2::ErrorTrailingBackslash, "'\\' am Ende des Ausdrucks"},
    {RE2::ErrorRepeatArgument,
     "Wiederholung ohne etwas davor, das sich wiederholen lie\xDF"
     "e"},
    {RE2::ErrorRepeatOp, "Wiederholung einer Wiederholung"},
    {RE2::ErrorBadPerlOp, "unbekannte Gruppe '(?...)'"},
    {RE2::ErrorBadUTF8, "kein g\xFCltiges UTF-8"},
    {RE2::ErrorBadNamedCapture, "ung\xFCltiger Gruppenname"},
};

// Why RE2 refused the expression, in German; RE2's own text follows in parentheses (cut to a
// readable length: it quotes the expression).
std::string Re2Reason(const RE2& re) {
    std::string reason = "Fehler der Bibliothek RE2";
    // These two codes are worded here rather than in the table because their texts contain limits
    // put in at run time.
    if (re.error_code() == RE2::ErrorRepeatSize) {
        reason =
            "Wiederholungszahl ung\xFCltig oder zu gro\xDF (h\xF6"
            "chstens " +
            std::to_string(kMaxRepeat) + ", auch verschachtelt zusammen)";
    } else if (re.error_code() == RE2::ErrorPatternTooLarge) {
        reason = "Ausdruck zu gro\xDF (mehr als " + std::to_string(kRegexMaxMem >> 20) + " MiB)";
    }
    for (const Re2Wording& wording : kRe2Wordings)
        if (wording.code == re.error_code()) reason = wording.reason;
    std::string library = re.error();
    if (library.size() > 120) library = library.substr(0, 120) + "...";
    return reason + " (RE2: " + library + ")";
}

}  // namespace

std::shared_ptr<const RE2> ScoreFile::Compile(const std::string& pattern,
                                              const RE2::Options& options) {
    // Case sensitivity is bit 1 and UTF-8 is bit 2, so a case-sensitive UTF-8 expression has 3. No
    // other option is part of the key: two calls that differ only in another option would share
    // one expression.
    int flags = (options.case_sensitive() ? 1 : 0) |
                (options.encoding() == RE2::Options::EncodingUTF8 ? 2 : 0);
    auto key = std::make_pair(pattern, flags);
    // A known expression is returned before the budget is looked at, so repeating one works even
    // when the budget is used up.
    if (auto it = m_compiled.find(key); it != m_compiled.end()) return it->second;
    CheckRegexBudget();
    auto re = std::make_shared<const RE2>(pattern, options);
    // A refused expression is neither kept nor charged to the budget.
    if (!re->ok())
        throw std::runtime_error("regul\xE4rer Ausdruck nicht lesbar: " + Re2Reason(*re));
    // About what RE2 keeps per expression, twice: the prefilter compiles its own copy.
    m_regexMemory += 2 * (2048 + 24 * static_cast<std::size_t>(re->ProgramSize()));
    m_compiled.emplace(std::move(key), re);
    return re;
}

void ScoreFile::CheckRegexBudget() const {
    // Looks at what is already spent, not at the new expression: the one that crosses the limit is
    // still accepted, and the next new one is refused.
    if (m_regexMemory > regexBudget)
        throw std::runtime_error(
            "Speicher f\xFCr regul\xE4re Ausdr\xFC"
            "cke ersch\xF6pft (alle zusammen h\xF6"
            "chstens " +
            std::to_string(regexBudget / (1024 * 1024)) + " MiB); dieser Ausdruck wirkt nicht");
}

std::shared_ptr<const PcreExpression> ScoreFile::CompilePcre(const std::string& pattern,
                                                             PcreExpression::Options options) {
    auto key = std::make_pair(pattern, (options.caseless ? 1 : 0) | (options.whole ? 2 : 0));
    if (auto it = m_compiledPcre.find(key); it != m_compiledPcre.end()) return it->second;
    CheckRegexBudget();
    auto expression = std::make_shared<const PcreExpression>(pattern, options);
    // The size is known only after compiling; an expression that is too large is dropped here,
    // before it is charged or kept.
    if (expression->Memory() > static_cast<std::size_t>(kRegexMaxMem))
        throw std::runtime_error("regul\xE4rer Ausdruck zu gro\xDF (mehr als " +
                                 std::to_string(kRegexMaxMem / (1024 * 1024)) + " MiB)");
    m_regexMemory += expression->Memory() + 2048;
    m_compiledPcre.emplace(std::move(key), expression);
    return expression;
}

FileContent ReadFileContent(const std::filesystem::path& path) {
    FileContent content;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO must not block
    if (fd < 0) {
        // ENOTDIR means that a part of the path is not a directory, so the file cannot exist there
        // and counts as missing.
        content.status = errno == ENOENT || errno == ENOTDIR ? FileContent::Status::Missing
                                                             : FileContent::Status::Unreadable;
        content.detail = std::strerror(errno);
        return content;
    }
    struct stat info {};
    // Asking the open descriptor rather than the path makes sure that the file checked is the one
    // read, even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        content.status = FileContent::Status::Unreadable;
        content.detail = "keine gew\xF6hnliche Datei";
        ::close(fd);
        return content;
    }
    if (static_cast<std::uint64_t>(info.st_size) > kMaxFileSize) {
        content.status = FileContent::Status::TooLarge;
        ::close(fd);
        return content;
    }
    // Device and inode name the file itself, so two paths that lead to the same file get the same
    // identity.
    content.identity = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    content.text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (true) {
        // A full buffer must grow before the next read: a read of 0 bytes returns 0 and would pass
        // for the end of the file. For 100 bytes the first read fills the buffer, it grows to
        // 4196, the second read returns 0, and the text is cut back to 100.
        if (done == content.text.size()) content.text.resize(done + 4096);  // file grew
        ssize_t n = ::read(fd, content.text.data() + done, content.text.size() - done);
        // A signal interrupted the call before any data came; it is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The text still has its buffer size here, so it means nothing unless the status is
            // Ok.
            content.status = FileContent::Status::Unreadable;
            content.detail = std::strerror(errno);
            ::close(fd);
            return content;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
        // The size check above covers only the moment of opening; this one stops a file that keeps
        // growing.
        if (done > kMaxFileSize) {
            content.status = FileContent::Status::TooLarge;
            ::close(fd);
            return content;
        }
    }
    ::close(fd);
    content.text.resize(done);
    content.status = FileContent::Status::Ok;
    return content;
}

ScoreFile ParseScoreFile(const std::filesystem::path& path, const FileReader& reader,
                         Dialect dialect) {
    FileContent content = reader(path);
    if (content.status != FileContent::Status::Ok)
        throw ScoreFileError(ReadFailureMessage(content, path.string()));
    return ParseScoreContent(path, content, reader, dialect);
}

ScoreFile ParseScoreContent(const std::filesystem::path& path, const FileContent& content,
                            const FileReader& reader, Dialect dialect) {
    // Has to be noted before dialect is overwritten: the slrn parser is told whether the format
    // was named or detected.
    bool chosen = dialect != Dialect::Auto;
    if (!chosen) dialect = DetectDialect(content.text);
    ScoreFile file = dialect == Dialect::Slrn  ? ParseSlrnContent(path, content, reader, chosen)
                     : dialect == Dialect::Pan ? ParsePanContent(path, content, reader)
                                               : ParseBrimletContent(path, content, reader);
    // Needs the complete list of terms, which the lines refer to by index.
    WarnAboutTestsOfEveryText(file);
    return file;
}

ScoreFile ParseScoreText(std::string_view text, Dialect dialect) {
    // No file is opened: a parser that asks for an include gets a default FileContent.
    FileReader none = [](const std::filesystem::path&) { return FileContent{}; };
    FileContent content;
    content.status = FileContent::Status::Ok;
    content.text = text;
    content.identity = "score";
    return ParseScoreContent("score", content, none, dialect);
}

std::string ReadFailureMessage(const FileContent& content, std::string_view name) {
    return "Score-Datei " + StatusText(content) + ": " + std::string(name);
}

std::vector<bool> SectionsWithoutGroup(const ScoreFile& file,
                                       const std::vector<std::string>* groups) {
    std::vector<bool> without(file.sections.size());
    for (std::size_t i = 0; i < file.sections.size(); ++i) {
        const Section& section = file.sections[i];
        // Null groups means that the server's groups are not known, and only unreadable sections
        // are marked. An empty list is different: no group matches, so every section is marked.
        without[i] =
            !section.readable ||
            (groups && std::none_of(groups->begin(), groups->end(),
                                    [&](const std::string& g) { return section.Matches(g); }));
    }
    return without;
}

// withoutGroup must hold one entry for each section of this same file, since it is indexed by
// section number.
GroupPlan PlanFor(const ScoreFile& file, std::string_view group,
                  const std::vector<bool>& withoutGroup) {
    std::vector<bool> applies(file.sections.size());
    for (std::size_t i = 0; i < applies.size(); ++i) applies[i] = file.sections[i].Matches(group);
    auto listed = [&](const ScoreLine& line) {
        // A negative section number means that the line belongs to no section and counts for every
        // group.
        if (line.section < 0 || applies[line.section]) return true;
        if (!withoutGroup[line.section]) return false;
        // Of a section that applies to no group at all, only the errors and the header are listed.
        // If the section is unreadable, its header line is left out unless it is itself an error.
        return line.kind == ScoreLine::Kind::Error ||
               (line.kind == ScoreLine::Kind::Section && file.sections[line.section].readable);
    };
    GroupPlan plan;
    for (std::size_t i = 0; i < file.lines.size(); ++i)
        if (listed(file.lines[i])) plan.lines.push_back(i);
    for (std::size_t i = 0; i < file.rules.size(); ++i) {
        const ScoreLine& line = file.lines[file.rules[i].line];
        // withoutGroup plays no part here: a line may be listed while its rule does not score. A
        // rule whose line is no longer of kind Rule is left out too.
        if (line.kind == ScoreLine::Kind::Rule && (line.section < 0 || applies[line.section]))
            plan.rules.push_back(i);
    }
    return plan;
}

}  // namespace score
