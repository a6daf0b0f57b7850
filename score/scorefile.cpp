#include "score/scorefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "decode/localtext.h"
#include "news/asciitext.h"
#include "score/ruleparser.h"
#include "score/wildmat.h"

namespace score {
namespace {

constexpr std::size_t kShownPrefix = 80;

bool IsControl(unsigned char c) {
    return (c < 0x20 && c != '\t') || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F ||
           c == 0x90 || c == 0x9D;
}

// The line for the list: control characters as '?', a long line cut short.
std::string Shown(std::string_view line) {
    std::string shown(asciitext::Trim(line.substr(0, std::min(line.size(), kMaxLineLength))));
    if (line.size() > kMaxLineLength) shown = shown.substr(0, kShownPrefix) + " ...";
    for (char& c : shown)
        if (IsControl(static_cast<unsigned char>(c))) c = '?';
    return shown;
}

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

// Splits text into lines at LF, CR LF or a lone CR.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            visit(text.substr(start));
            return;
        }
        visit(text.substr(start, end - start));
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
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
        ForEachLine(text, [&](std::string_view raw) {
            ++number;
            if (m_full) return;
            if (m_file.lines.size() >= kMaxLines) {
                m_full = true;
                // Listed for every group: the lines left unread could apply to any of them.
                AddError(label, number, raw, -1,
                         "zu viele Zeilen (mehr als " + std::to_string(kMaxLines) +
                             ", eingebundene Dateien mitgez\xE4hlt); der Rest wird nicht gelesen");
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
};

}  // namespace

bool Section::Matches(std::string_view group) const {
    if (!readable) return false;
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
    std::string result = file.empty() ? std::string() : file + ":";
    result += std::to_string(number) + ": " + text;
    if (kind == Kind::Error) result += "  <- Fehler: " + reason;
    return result;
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

ScoreFile ParseScoreFile(const std::filesystem::path& path, const FileReader& reader) {
    FileContent content = reader(path);
    if (content.status != FileContent::Status::Ok)
        throw ScoreFileError(ReadFailureMessage(content, path.string()));
    return ParseScoreContent(path, content, reader);
}

ScoreFile ParseScoreContent(const std::filesystem::path& path, const FileContent& content,
                            const FileReader& reader) {
    return FileParser(reader).Parse(path, content.text, content.identity);
}

ScoreFile ParseScoreText(std::string_view text) {
    FileReader none = [](const std::filesystem::path&) { return FileContent{}; };
    return FileParser(none).Parse("score", text, "score");
}

std::string ReadFailureMessage(const FileContent& content, std::string_view name) {
    return "Score-Datei " + StatusText(content) + ": " + std::string(name);
}

}  // namespace score
