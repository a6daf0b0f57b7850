#include "score/scorefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "decode/localtext.h"
#include "news/asciitext.h"
#include "news/scorelines.h"
#include "score/readerparts.h"
#include "score/ruleparser.h"
#include "score/slrnparser.h"
#include "score/wildmat.h"

namespace score {
namespace {

constexpr std::size_t kShownPrefix = 80;

// Position of the "]" that ends a section line starting with "[", passing over the character
// classes of its patterns ("[de.[a-m]*]"); npos when there is none.
std::size_t ClosingBracket(std::string_view text) {
    bool inClass = false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\') {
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

using scorelines::ForEachLine;

}  // namespace

bool IsControl(unsigned char c) {
    return (c < 0x20 && c != '\t') || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F ||
           c == 0x90 || c == 0x9D;
}

std::string Shown(std::string_view line) {
    std::string shown(asciitext::Trim(line.substr(0, std::min(line.size(), kMaxLineLength))));
    if (line.size() > kMaxLineLength) shown = shown.substr(0, kShownPrefix) + " ...";
    for (char& c : shown)
        if (IsControl(static_cast<unsigned char>(c))) c = '?';
    return shown;
}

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

std::string TooMuchText() {
    return "zu viel Text (mehr als " + std::to_string(kMaxTotalText) +
           " Bytes, eingebundene Dateien mitgez\xE4hlt); der Rest wird nicht gelesen";
}

std::string TooManyLines() {
    return "zu viele Zeilen (mehr als " + std::to_string(kMaxLines) +
           ", eingebundene Dateien mitgez\xE4hlt); der Rest wird nicht gelesen";
}

namespace {

class FileParser {
  public:
    explicit FileParser(const FileReader& reader) : m_reader(reader) {}

    ScoreFile Parse(const std::filesystem::path& path, std::string_view text,
                    std::string identity) {
        m_stack.push_back({std::move(identity), path.filename().string()});
        ParseText(text, path, "", -1);
        return std::move(m_file);
    }

  private:
    struct Frame {
        std::string identity;
        std::string label;
    };

    void ParseText(std::string_view text, const std::filesystem::path& path,
                   const std::string& label, int section) {
        if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // UTF-8 byte order mark
        std::size_t number = 0;
        m_textRead += text.size();
        ForEachLine(text, [&](std::string_view raw) {
            ++number;
            if (m_full) return;
            if (m_file.lines.size() + m_includes >= kMaxLines || m_textRead > kMaxTotalText) {
                m_full = true;
                // Listed for every group: the lines left unread could apply to any of them.
                AddError(label, number, raw, -1,
                         m_textRead > kMaxTotalText ? TooMuchText() : TooManyLines());
                return;
            }
            ParseLine(raw, path, label, number, section);
        });
    }

    void ParseLine(std::string_view raw, const std::filesystem::path& path,
                   const std::string& label, std::size_t number, int& section) {
        if (raw.size() > kMaxLineLength) {
            AddError(label, number, raw, section,
                     "Zeile zu lang (" + std::to_string(raw.size()) +
                         " Zeichen, h\xF6"
                         "chstens " +
                         std::to_string(kMaxLineLength) + ")");
            return;
        }
        std::string converted;
        if (codepage::HasHighBytes(raw) && codepage::IsValidUtf8(raw)) {
            codepage::Utf8Conversion conversion = codepage::Utf8ToLocal(raw);
            if (conversion.firstMissing != 0) {
                AddError(label, number, conversion.text, section,
                         "das Zeichen " + codepage::CodePointName(conversion.firstMissing) +
                             " gibt es in Windows-1252 nicht");
                return;
            }
            converted = std::move(conversion.text);
            raw = converted;
        }
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (IsControl(static_cast<unsigned char>(raw[i]))) {
                AddError(label, number, raw, section,
                         "Steuerzeichen " + codepage::HexByte(static_cast<unsigned char>(raw[i])) +
                             " an Stelle " + std::to_string(i + 1) + " (keine Textdatei?)");
                return;
            }
        }
        std::string_view line = asciitext::Trim(raw);
        if (line.empty() || line.front() == '#' || line.front() == '%') return;
        if (line.front() == '[') {
            ParseSection(line, label, number, section);
        } else if (line.size() >= 7 &&
                   asciitext::EqualsIgnoringCase(line.substr(0, 7), "include") &&
                   (line.size() == 7 || line[7] == ' ' || line[7] == '\t')) {
            ParseInclude(line, path, label, number, section);
        } else {
            ParseRuleLine(line, label, number, section);
        }
    }

    ScoreLine& AddLine(ScoreLine::Kind kind, const std::string& label, std::size_t number,
                       std::string_view text, int section) {
        ScoreLine& line = m_file.lines.emplace_back();
        line.kind = kind;
        line.file = label;
        line.number = number;
        line.text = Shown(text);
        line.section = section;
        return line;
    }

    void AddError(const std::string& label, std::size_t number, std::string_view text, int section,
                  std::string reason) {
        ScoreLine& line = AddLine(ScoreLine::Kind::Error, label, number, text, section);
        line.reason = std::move(reason);
        line.numbered = line.Numbered();
    }

    void ParseRuleLine(std::string_view text, const std::string& label, std::size_t number,
                       int section) {
        try {
            Rule rule = ParseRule(text, m_file);
            rule.line = m_file.lines.size();
            ScoreLine& line = AddLine(ScoreLine::Kind::Rule, label, number, text, section);
            line.rule = static_cast<int>(m_file.rules.size());
            line.numbered = line.Numbered();
            m_file.rules.push_back(std::move(rule));
        } catch (const RuleError& e) {
            AddError(label, number, text, section, e.what());
        }
    }

    void ParseSection(std::string_view text, const std::string& label, std::size_t number,
                      int& section) {
        Section parsed;
        std::string reason = ReadSection(text, parsed);
        if (!reason.empty()) parsed = Section{{}, false};
        m_file.sections.push_back(std::move(parsed));
        section = static_cast<int>(m_file.sections.size()) - 1;
        if (!reason.empty()) {
            // Listed for every group; the rules under it apply to none until the next section.
            AddError(label, number, text, -1,
                     reason +
                         "; die Regeln bis zum n\xE4"
                         "chsten Abschnitt gelten f\xFCr keine "
                         "Gruppe");
            return;
        }
        ScoreLine& line = AddLine(ScoreLine::Kind::Section, label, number, text, section);
        line.numbered = line.Numbered();
    }

    // Fills section from "[a,!b]"; returns the reason when the line cannot be read.
    static std::string ReadSection(std::string_view text, Section& section) {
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
            std::size_t comma = std::min(list.find(',', start), list.size());
            std::string_view pattern = asciitext::Trim(list.substr(start, comma - start));
            Section::Pattern entry;
            if (!pattern.empty() && pattern.front() == '!') {
                entry.exclude = true;
                pattern = asciitext::Trim(pattern.substr(1));
            }
            if (pattern.empty()) return "leeres Gruppenmuster im Abschnitt";
            entry.text = pattern;
            section.patterns.push_back(std::move(entry));
            start = comma + 1;
        }
        return {};
    }

    void ParseInclude(std::string_view text, const std::filesystem::path& path,
                      const std::string& label, std::size_t number, int section) {
        ++m_includes;  // chains of includes count against the line limit
        std::string_view name = asciitext::Trim(text.substr(7));
        if (std::size_t hash = name.find(" #"); hash != std::string_view::npos)
            name = asciitext::Trim(name.substr(0, hash));
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
            name = name.substr(1, name.size() - 2);
        if (name.empty()) {
            AddError(label, number, text, section, "include ohne Dateinamen");
            return;
        }
        if (m_stack.size() > static_cast<std::size_t>(kMaxIncludeDepth)) {
            AddError(label, number, text, section,
                     "include zu tief verschachtelt (mehr als " + std::to_string(kMaxIncludeDepth) +
                         " Ebenen)");
            return;
        }
        std::filesystem::path target(codepage::LocalToUtf8(name));
        std::string targetLabel(name);
        if (target.is_relative()) {
            target = path.parent_path() / target;
            std::filesystem::path dir = std::filesystem::path(label).parent_path();
            targetLabel = (dir / std::string(name)).lexically_normal().generic_string();
        }
        FileContent content = m_reader(target);
        if (content.status != FileContent::Status::Ok) {
            AddError(label, number, text, section,
                     "include: Datei " + targetLabel + " " + StatusText(content));
            return;
        }
        for (const Frame& frame : m_stack) {
            if (frame.identity != content.identity) continue;
            std::string chain;
            for (const Frame& f : m_stack) chain += f.label + " -> ";
            AddError(label, number, text, section,
                     "include bildet einen Kreis: " + chain + targetLabel);
            return;
        }
        m_stack.push_back({content.identity, targetLabel});
        ParseText(content.text, target, targetLabel, section);
        m_stack.pop_back();
    }

    const FileReader& m_reader;
    ScoreFile m_file;
    std::vector<Frame> m_stack;
    bool m_full = false;
    std::size_t m_includes = 0;
    std::size_t m_textRead = 0;
};

}  // namespace

std::optional<Dialect> DialectNamed(std::string_view name) {
    name = asciitext::Trim(name);
    if (asciitext::EqualsIgnoringCase(name, "auto")) return Dialect::Auto;
    if (asciitext::EqualsIgnoringCase(name, "brimlet")) return Dialect::Brimlet;
    if (asciitext::EqualsIgnoringCase(name, "slrn")) return Dialect::Slrn;
    return std::nullopt;
}

Dialect DetectDialect(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::optional<Dialect> found;
    ForEachLine(text, [&](std::string_view raw) {
        if (found) return;
        std::string_view line = asciitext::Trim(raw);
        if (line.empty() || line.front() == '#' || line.front() == '%' || line.front() == '[')
            return;
        if (line.size() >= 7 && asciitext::EqualsIgnoringCase(line.substr(0, 7), "include") &&
            (line.size() == 7 || line[7] == ' ' || line[7] == '\t'))
            return;
        found = line.size() >= 6 && asciitext::EqualsIgnoringCase(line.substr(0, 6), "score:")
                    ? Dialect::Slrn
                    : Dialect::Brimlet;
    });
    return found.value_or(Dialect::Brimlet);
}

bool Section::Matches(std::string_view group) const {
    if (!readable) return false;
    if (slrn) {
        bool any = std::any_of(patterns.begin(), patterns.end(),
                               [&](const Pattern& p) { return SlrnGroupMatch(group, p.text); });
        return any != negated;
    }
    bool anyPositive = false, matched = false;
    for (const Pattern& pattern : patterns) {
        if (pattern.exclude) {
            if (Wildmat(group, pattern.text)) return false;
        } else {
            anyPositive = true;
            if (!matched && Wildmat(group, pattern.text)) matched = true;
        }
    }
    return matched || !anyPositive;
}

std::string ScoreLine::Numbered() const {
    if (kind == Kind::Error)
        return scorelines::Listed(file, number, text, scorelines::Mark::Error, reason);
    if (!warning.empty())
        return scorelines::Listed(file, number, text, scorelines::Mark::Warning, warning);
    return scorelines::Listed(file, number, text);
}

std::string ScoreLine::Message() const {
    std::string place = file.empty() ? std::string() : file + ", ";
    return place + "Zeile " + std::to_string(number) + ": " + reason;
}

int ScoreFile::FieldIndex(std::string_view name) {
    std::string upper = asciitext::ToUpper(name);
    auto it = std::find(fields.begin(), fields.end(), upper);
    if (it != fields.end()) return static_cast<int>(it - fields.begin());
    fields.push_back(std::move(upper));
    return static_cast<int>(fields.size()) - 1;
}

int ScoreFile::AddTerm(TextTerm term) {
    TermKey key{term.field, term.caseSensitive, term.regex, term.utf8, term.pattern};
    auto [it, added] = m_termIndex.try_emplace(std::move(key), static_cast<int>(terms.size()));
    if (added) terms.push_back(std::move(term));
    return it->second;
}

void ScoreFile::DropTermsFrom(std::size_t count) {
    if (terms.size() <= count) return;
    terms.resize(count);
    std::erase_if(m_termIndex, [count](const auto& entry) {
        return static_cast<std::size_t>(entry.second) >= count;
    });
}

std::shared_ptr<const RE2> ScoreFile::Compile(const std::string& pattern,
                                              const RE2::Options& options) {
    int flags = (options.case_sensitive() ? 1 : 0) |
                (options.encoding() == RE2::Options::EncodingUTF8 ? 2 : 0);
    auto key = std::make_pair(pattern, flags);
    if (auto it = m_compiled.find(key); it != m_compiled.end()) return it->second;
    if (m_regexMemory > regexBudget)
        throw std::runtime_error(
            "Speicher f\xFCr regul\xE4re Ausdr\xFC"
            "cke ersch\xF6pft (alle zusammen h\xF6"
            "chstens " +
            std::to_string(regexBudget / (1024 * 1024)) + " MiB); dieser Ausdruck wirkt nicht");
    auto re = std::make_shared<const RE2>(pattern, options);
    if (!re->ok()) {
        std::string why = re->error();
        if (why.size() > 120) why = why.substr(0, 120) + "...";
        throw std::runtime_error("regul\xE4rer Ausdruck nicht lesbar: " + why);
    }
    // About what RE2 keeps per expression, twice: the prefilter compiles its own copy.
    m_regexMemory += 2 * (2048 + 24 * static_cast<std::size_t>(re->ProgramSize()));
    m_compiled.emplace(std::move(key), re);
    return re;
}

FileContent ReadFileContent(const std::filesystem::path& path) {
    FileContent content;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO must not block
    if (fd < 0) {
        content.status = errno == ENOENT || errno == ENOTDIR ? FileContent::Status::Missing
                                                             : FileContent::Status::Unreadable;
        content.detail = std::strerror(errno);
        return content;
    }
    struct stat info {};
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
    content.identity = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    content.text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (true) {
        if (done == content.text.size()) content.text.resize(done + 4096);  // file grew
        ssize_t n = ::read(fd, content.text.data() + done, content.text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            content.status = FileContent::Status::Unreadable;
            content.detail = std::strerror(errno);
            ::close(fd);
            return content;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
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
                            const FileReader& reader) {
    return ParseScoreContent(path, content, reader, Dialect::Brimlet);
}

ScoreFile ParseScoreContent(const std::filesystem::path& path, const FileContent& content,
                            const FileReader& reader, Dialect dialect) {
    bool chosen = dialect != Dialect::Auto;
    if (!chosen) dialect = DetectDialect(content.text);
    if (dialect == Dialect::Slrn) return ParseSlrnContent(path, content, reader, chosen);
    return FileParser(reader).Parse(path, content.text, content.identity);
}

ScoreFile ParseScoreText(std::string_view text, Dialect dialect) {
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

}  // namespace score
