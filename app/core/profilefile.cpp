#include "app/core/profilefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <vector>

#include "app/core/filewrite.h"
#include "news/asciitext.h"

namespace appcore {
namespace {

using asciitext::EqualsIgnoringCase;
using asciitext::Trim;

std::string ReasonOf(int error) {
    if (error == EACCES || error == EPERM) return "keine Leseberechtigung";
    return std::strerror(error);
}

std::string TooLarge() {
    return "sie ist gr\xF6\xDF"
           "er als " +
           std::to_string(kMaxProfileFileSize >> 20) + " MiB";
}

// The file's bytes, or why there are none: an empty reason for a missing file. A folder or a
// FIFO named as the INI file must give the defaults, not an exception or a hang.
struct FileContent {
    std::optional<std::string> bytes;
    std::string reason;
};

FileContent ReadWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {std::nullopt, errno == ENOENT ? std::string() : ReasonOf(errno)};
    FileContent content;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        content.reason = ReasonOf(errno);
    } else if (S_ISDIR(info.st_mode)) {
        content.reason = "sie ist ein Ordner";
    } else if (!S_ISREG(info.st_mode)) {
        content.reason = "sie ist keine gew\xF6hnliche Datei";
    } else if (static_cast<std::uint64_t>(info.st_size) > kMaxProfileFileSize) {
        content.reason = TooLarge();
    } else {
        std::string bytes;
        bytes.reserve(static_cast<std::size_t>(info.st_size));
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                bytes.append(buffer, static_cast<std::size_t>(n));
                if (bytes.size() <= kMaxProfileFileSize) continue;
                content.reason = TooLarge();
                break;
            }
            if (n == 0) {
                content.bytes = std::move(bytes);
                break;
            }
            if (errno != EINTR) {
                content.reason = ReasonOf(errno);
                break;
            }
        }
    }
    ::close(fd);
    return content;
}

// The lines of the file, each without its line break (LF, CR LF or a lone CR).
std::vector<std::string_view> SplitLines(std::string_view content) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t end = content.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(content.substr(start));
            break;
        }
        lines.push_back(content.substr(start, end - start));
        start = end + 1;
        if (content[end] == '\r' && start < content.size() && content[start] == '\n') ++start;
    }
    return lines;
}

// The name of a section line ("[name]", blanks allowed around), or nullopt for other lines.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    line.remove_prefix(1);
    const std::size_t close = line.find(']');
    return Trim(close == std::string_view::npos ? line : line.substr(0, close));
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyLine> SplitKeyLine(std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return KeyLine{Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
}

std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Where a section and a key lie in the lines of a file.
struct Location {
    std::optional<std::size_t> section;  // line of the first matching section
    std::optional<std::size_t> key;      // line of the first matching key in it
    std::size_t sectionEnd = 0;          // line after the last non-empty line of that section
};

template <typename Line>
Location Find(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
    Location where;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::optional<std::string_view> name = SectionName(lines[i]);
        if (!where.section) {
            if (name && EqualsIgnoringCase(*name, section)) {
                where.section = i;
                where.sectionEnd = i + 1;
            }
            continue;
        }
        if (name) break;
        if (!Trim(lines[i]).empty()) where.sectionEnd = i + 1;
        if (!where.key) {
            const std::optional<KeyLine> line = SplitKeyLine(lines[i]);
            if (line && EqualsIgnoringCase(line->key, key)) where.key = i;
        }
    }
    return where;
}

// A value must stay on its line: line breaks in it become blanks.
std::string OneLine(std::string_view value) {
    std::string line(value);
    for (char& c : line) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return line;
}

std::string WriteErrorText(const std::string& path, const std::string& reason) {
    return "Die INI-Datei \"" + path + "\" kann nicht geschrieben werden: " + reason;
}

std::string WriteErrorText(const std::string& path, int error) {
    return WriteErrorText(path, std::strerror(error));
}

// Writes content as the whole file at path (already the target of any link), its folder made
// first. A file that is no regular file is never written, also when one is put at the name
// while the INI file is rewritten.
void ReplaceFile(const std::string& path, std::string_view content) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target(path);
    if (target.has_parent_path() && !fs::exists(target.parent_path(), ec)) {
        fs::create_directories(target.parent_path(), ec);
        if (ec) throw SettingsError(WriteErrorText(path, ec.value()));
    }
    try {
        appcore::WriteWholeFile(path, content, appcore::SpecialTarget::Refuse);
    } catch (const appcore::FileWriteError& e) {
        throw SettingsError(WriteErrorText(path, e.what()));
    }
}

// The file a write replaces: the target of a symbolic link, so that the link stays.
std::string ResolvedPath(const std::string& path) {
    try {
        return appcore::LinkTarget(path);
    } catch (const appcore::FileWriteError& e) {
        throw SettingsError(WriteErrorText(path, e.what()));
    }
}

}  // namespace

ProfileFile::ProfileFile(std::string path) : m_path(std::move(path)) {}

std::optional<std::string> ProfileFile::ReadString(std::string_view section,
                                                   std::string_view key) const {
    const FileContent content = ReadWholeFile(m_path);
    if (!content.bytes) return std::nullopt;
    const std::vector<std::string_view> lines = SplitLines(*content.bytes);
    const Location where = Find(lines, section, key);
    if (!where.key) return std::nullopt;
    return std::string(Unquote(SplitKeyLine(lines[*where.key])->value));
}

void ProfileFile::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
    const ProfileEntry entry{std::string(section), std::string(key), std::string(value)};
    WriteStrings(std::span(&entry, 1));
}

void ProfileFile::WriteStrings(std::span<const ProfileEntry> entries) {
    const std::string path = ResolvedPath(m_path);
    const FileContent content = ReadWholeFile(path);
    // Replacing a file that exists but cannot be read would lose what it holds.
    if (!content.bytes && !content.reason.empty())
        throw SettingsError(WriteErrorText(path, content.reason));
    const std::string_view bytes = content.bytes ? *content.bytes : std::string_view();
    std::vector<std::string> lines;
    for (std::string_view line : SplitLines(bytes)) lines.emplace_back(line);
    for (const ProfileEntry& entry : entries) {
        const Location where = Find(lines, entry.section, entry.key);
        std::string keyLine = entry.key + "=" + OneLine(entry.value);
        if (where.key) {
            lines[*where.key] = std::move(keyLine);
        } else if (where.section) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(where.sectionEnd),
                         std::move(keyLine));
        } else {
            lines.push_back("[" + entry.section + "]");
            lines.push_back(std::move(keyLine));
        }
    }
    std::string out;
    out.reserve(bytes.size() + entries.size() * 32 + 64);
    for (const std::string& line : lines) {
        out += line;
        out += "\r\n";
    }
    ReplaceFile(path, out);
}

std::optional<std::string> ProfileFile::Problem() const {
    const FileContent content = ReadWholeFile(m_path);
    const std::string name = "Die INI-Datei \"" + m_path + "\" ";
    if (!content.bytes) {
        if (content.reason.empty()) return std::nullopt;
        return name + "kann nicht gelesen werden: " + content.reason +
               ". Es gelten die Vorgabewerte.";
    }
    const std::string_view bytes = *content.bytes;
    std::string reason;
    if (bytes.find('\0') != std::string_view::npos) {
        reason = "sie enth\xE4lt Nullbytes (Bin\xE4rdaten oder UTF-16)";
    } else if (!Trim(bytes).empty()) {
        const std::vector<std::string_view> lines = SplitLines(bytes);
        if (std::none_of(lines.begin(), lines.end(),
                         [](std::string_view line) { return SectionName(line).has_value(); }))
            reason = "sie enth\xE4lt keinen Abschnitt in eckigen Klammern";
    }
    if (reason.empty()) return std::nullopt;
    return name + "ist keine INI-Datei: " + reason +
           ". Was sich darin nicht lesen l\xE4sst, hat seinen Vorgabewert.";
}

}  // namespace appcore
