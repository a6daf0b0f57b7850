#include "app/core/profilefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "news/asciitext.h"

namespace {

using asciitext::EqualsIgnoringCase;
using asciitext::Trim;

// The file's bytes; nothing when it is missing, unreadable or not a regular file (a folder or a
// FIFO named as the INI file must give the defaults, not an exception or a hang).
std::optional<std::string> ReadWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> content;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        std::string bytes;
        bytes.reserve(static_cast<std::size_t>(info.st_size));
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                bytes.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
                content = std::move(bytes);
                break;
            } else if (errno != EINTR) {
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

Location Find(const std::vector<std::string_view>& lines, std::string_view section,
              std::string_view key) {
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

std::string WriteErrorText(const std::string& path, int error) {
    return "Die INI-Datei \"" + path + "\" kann nicht geschrieben werden: " + std::strerror(error);
}

// Writes content to a new file beside path and renames it over path.
void ReplaceFile(const std::string& path, std::string_view content) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target(path);
    if (target.has_parent_path() && !fs::exists(target.parent_path(), ec)) {
        fs::create_directories(target.parent_path(), ec);
        if (ec) throw SettingsError(WriteErrorText(path, ec.value()));
    }
    // The rename below would replace a file the user has made read-only; refuse as a direct
    // write would.
    if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0) {
        throw SettingsError(WriteErrorText(path, errno));
    }
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) throw SettingsError(WriteErrorText(path, errno));

    struct stat old {};
    mode_t mode = 0;
    if (stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    int error = 0;
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0 && error == 0) {
        const ssize_t written = write(fd, data, left);
        if (written < 0) {
            if (errno != EINTR) error = errno;
            continue;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (error == 0 && fchmod(fd, mode) != 0) error = errno;
    if (error == 0 && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        unlink(temp.c_str());
        throw SettingsError(WriteErrorText(path, error));
    }
}

// The file a write replaces: the target of a symbolic link, so that the link stays.
std::string ResolvedPath(const std::string& path) {
    char resolved[PATH_MAX];
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
        realpath(path.c_str(), resolved) != nullptr) {
        return resolved;
    }
    return path;
}

}  // namespace

ProfileFile::ProfileFile(std::string path) : m_path(std::move(path)) {}

std::optional<std::string> ProfileFile::ReadString(std::string_view section,
                                                   std::string_view key) const {
    const std::optional<std::string> content = ReadWholeFile(m_path);
    if (!content) return std::nullopt;
    const std::vector<std::string_view> lines = SplitLines(*content);
    const Location where = Find(lines, section, key);
    if (!where.key) return std::nullopt;
    return std::string(Unquote(SplitKeyLine(lines[*where.key])->value));
}

void ProfileFile::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
    const std::string path = ResolvedPath(m_path);
    const std::string content = ReadWholeFile(path).value_or(std::string());
    const std::vector<std::string_view> lines = SplitLines(content);
    const Location where = Find(lines, section, key);
    const std::string keyLine = std::string(key) + "=" + OneLine(value);

    std::string out;
    out.reserve(content.size() + keyLine.size() + section.size() + 8);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (where.key && i == *where.key) {
            out += keyLine;
        } else {
            out += lines[i];
        }
        out += "\r\n";
        if (where.section && !where.key && i + 1 == where.sectionEnd) {
            out += keyLine;
            out += "\r\n";
        }
    }
    if (!where.section) {
        out += "[";
        out += section;
        out += "]\r\n";
        out += keyLine;
        out += "\r\n";
    }
    ReplaceFile(path, out);
}
