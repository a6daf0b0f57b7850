#include "brimlet/spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>

#include "brimlet/crlf.h"
#include "decode/localtext.h"

namespace fs = std::filesystem;

namespace brimlet {
namespace {

// A folder name that can be part of a group name: no dot (it separates the parts), not
// hidden, no control characters.
bool IsGroupPart(std::string_view name) {
    if (name.empty() || name.front() == '.' || name.find('.') != std::string_view::npos)
        return false;
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// The group-name form of a folder name (file names here are UTF-8; group names are local).
std::string LocalName(const std::string& fileName) {
    if (codepage::HasHighBytes(fileName) && codepage::IsValidUtf8(fileName))
        return codepage::Utf8ToLocal(fileName).text;
    return fileName;
}

enum class EntryKind { File, Folder, Link, Other };

EntryKind KindOf(unsigned char type) {
    return type == DT_REG   ? EntryKind::File
           : type == DT_DIR ? EntryKind::Folder
           : type == DT_LNK ? EntryKind::Link
                            : EntryKind::Other;
}

// Calls visit(name, kind) for each entry of an open folder but "." and "..", with the kind
// the folder listing tells (no stat for files and folders on the usual file systems). Reads
// the entries with getdents64 straight into a buffer: a scan of many small folders is mostly
// system calls, and this needs the fewest.
template <typename Visit>
void ForEachEntry(int folder, Visit visit) {
    alignas(dirent64) char buffer[32 * 1024];
    for (;;) {
        const ssize_t filled = ::getdents64(folder, buffer, sizeof buffer);
        if (filled <= 0) return;
        for (ssize_t at = 0; at < filled;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat info {};
                if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISREG(info.st_mode)   ? DT_REG
                       : S_ISDIR(info.st_mode) ? DT_DIR
                       : S_ISLNK(info.st_mode) ? DT_LNK
                                               : DT_UNKNOWN;
            }
            visit(name, KindOf(type));
        }
    }
}

bool IsInside(const fs::path& root, std::string_view text) {
    const std::string& rootText = root.native();
    if (text.size() <= rootText.size() || text.compare(0, rootText.size(), rootText) != 0)
        return false;
    return rootText.back() == '/' || text[rootText.size()] == '/';
}

// The kind of what a link leads to; Other for links that lead out of the spool root.
EntryKind FollowLink(const fs::path& link, const fs::path& root) {
    std::error_code ec;
    fs::path target = fs::canonical(link, ec);
    if (ec || !IsInside(root, target.native())) return EntryKind::Other;
    fs::file_status status = fs::status(target, ec);
    if (ec) return EntryKind::Other;
    if (fs::is_regular_file(status)) return EntryKind::File;
    if (fs::is_directory(status)) return EntryKind::Folder;
    return EntryKind::Other;
}

std::string Join(const std::string& folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder);
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

std::int64_t NanosecondsOf(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The path of the folder an open handle stands for, as the kernel knows it.
std::string RealPathOf(int fd, const std::string& opened) {
    std::array<char, 40> link{};
    std::snprintf(link.data(), link.size(), "/proc/self/fd/%d", fd);
    std::string real(PATH_MAX, '\0');
    const ssize_t length = ::readlink(link.data(), real.data(), real.size());
    if (length > 0 && static_cast<std::size_t>(length) < real.size()) {
        real.resize(static_cast<std::size_t>(length));
        return real;
    }
    std::error_code ec;
    return fs::canonical(opened, ec).native();  // without /proc
}

}  // namespace

// One walk over the real folders below the root, each opened relative to its parent without
// following links; a folder reached twice (a bind mount) is walked once.
class Spool::Scanner {
  public:
    Scanner(const fs::path& root, ScanStats& stats)
        : m_root(root), m_visited(Less{&stats.comparisons}) {}

    void Walk(int fd, const std::string& dir, const std::string& prefix, int depth) {
        FileHandle handle(fd);
        struct stat info {};
        if (::fstat(handle.get(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
        if (!m_visited.emplace(info.st_dev, info.st_ino).second) return;
        m_seen.push_back({dir, static_cast<std::uint64_t>(info.st_dev),
                          static_cast<std::uint64_t>(info.st_ino), NanosecondsOf(info.st_mtim)});
        bool hasArticle = false;
        std::vector<std::string> folders;
        ForEachEntry(handle.get(), [&](std::string_view name, EntryKind kind) {
            if (name.front() == '.') return;
            const bool number = ArticleNumberOf(name).has_value();
            if (kind == EntryKind::File && number) {
                hasArticle = true;
            } else if (kind == EntryKind::Folder && IsGroupPart(name)) {
                folders.emplace_back(name);
            } else if (kind == EntryKind::Link && number && !hasArticle) {
                // A link to an article file inside the spool (a crosspost) counts.
                hasArticle = FollowLink(Join(dir, name), m_root) == EntryKind::File;
            }
        });
        if (hasArticle && !prefix.empty()) m_groups.emplace_back(prefix, dir);
        if (depth < kMaxGroupDepth) {
            for (const std::string& name : folders) {
                const int child =
                    ::openat(handle.get(), name.c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
                if (child < 0) continue;
                const std::string part = LocalName(name);
                Walk(child, Join(dir, name), prefix.empty() ? part : prefix + "." + part,
                     depth + 1);
            }
        }
    }

    std::vector<std::pair<std::string, std::string>> m_groups;
    std::vector<Seen> m_seen;

  private:
    using Identity = std::pair<dev_t, ino_t>;
    struct Less {
        std::uint64_t* count;
        bool operator()(const Identity& a, const Identity& b) const {
            ++*count;
            return a < b;
        }
    };

    const fs::path& m_root;
    std::set<Identity, Less> m_visited;
};

GroupReader::GroupReader(fs::path root, std::string group, fs::path folder)
    : m_root(std::move(root)), m_group(std::move(group)), m_folder(std::move(folder)) {}

Spool::Spool(std::string name, const fs::path& root) : m_name(std::move(name)) {
    std::error_code ec;
    fs::file_status status = fs::status(root, ec);
    if (!fs::exists(status)) throw SpoolError("Spool-Verzeichnis nicht gefunden: " + m_name);
    if (!fs::is_directory(status))
        throw SpoolError("Spool-Verzeichnis ist kein Verzeichnis: " + m_name);
    m_root = fs::canonical(root, ec);
    if (ec)
        throw SpoolError("Spool-Verzeichnis nicht lesbar: " + m_name + " (" + ec.message() + ")");
    Rescan();
}

void Spool::Rescan() {
    m_reader.reset();
    timespec start{};
    ::clock_gettime(CLOCK_REALTIME, &start);
    Scanner scanner(m_root, m_stats);
    const int root = ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (root >= 0) scanner.Walk(root, m_root.native(), "", 0);
    ++m_stats.scans;

    // Byte order; of two folders with one group name (a UTF-8 and a Windows-1252 spelling)
    // the first in path order wins, the same on every run.
    auto& found = scanner.m_groups;
    std::uint64_t& comparisons = m_stats.comparisons;
    std::sort(found.begin(), found.end(), [&comparisons](const auto& a, const auto& b) {
        ++comparisons;
        return a < b;
    });
    m_groups.clear();
    m_paths.clear();
    for (auto& [group, path] : found) {
        if (!m_groups.empty() && m_groups.back() == group) continue;
        m_groups.push_back(std::move(group));
        m_paths.push_back(std::move(path));
    }
    m_seen = std::move(scanner.m_seen);
    // File times are taken from a coarse clock: a change in the same moment as the scan
    // could leave a folder's time as it was, so such a listing is checked again next time.
    const std::int64_t recent = NanosecondsOf(start) - 1000000000;
    m_unsure = std::any_of(m_seen.begin(), m_seen.end(),
                           [recent](const Seen& seen) { return seen.modifiedNs >= recent; });
}

bool Spool::Changed() const {
    if (m_unsure || m_seen.empty()) return true;
    for (const Seen& seen : m_seen) {
        struct stat info {};
        if (::lstat(seen.path.c_str(), &info) != 0 ||
            static_cast<std::uint64_t>(info.st_dev) != seen.device ||
            static_cast<std::uint64_t>(info.st_ino) != seen.inode ||
            NanosecondsOf(info.st_mtim) != seen.modifiedNs)
            return true;
    }
    return false;
}

void Spool::Refresh() {
    if (Changed()) Rescan();
}

bool Spool::HasGroup(std::string_view group) const {
    return FolderOf(group) != nullptr;
}

const std::string* Spool::FolderOf(std::string_view group) const {
    auto it = std::lower_bound(m_groups.begin(), m_groups.end(), group,
                               [](const std::string& a, std::string_view b) { return a < b; });
    if (it == m_groups.end() || *it != group) return nullptr;
    return &m_paths[static_cast<std::size_t>(it - m_groups.begin())];
}

std::vector<std::int32_t> Spool::ArticleNumbers(std::string_view group) {
    m_reader.reset();  // the next read opens the folder as it is now
    std::vector<std::int32_t> numbers;
    const std::string* folder = FolderOf(group);
    if (!folder) return numbers;
    // The folder may have been swapped for a link out of the spool since the scan.
    const FileHandle handle(
        ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    if (handle.get() < 0) return numbers;
    const std::string real = RealPathOf(handle.get(), *folder);
    if (!IsInside(m_root, real)) return numbers;
    ForEachEntry(handle.get(), [&](std::string_view name, EntryKind kind) {
        std::optional<std::int32_t> number = ArticleNumberOf(name);
        if (!number) return;
        if (kind == EntryKind::Link) kind = FollowLink(Join(real, name), m_root);
        if (kind == EntryKind::File) numbers.push_back(*number);
    });
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

std::optional<GroupReader> Spool::ReaderFor(std::string_view group) const {
    const std::string* folder = FolderOf(group);
    if (!folder) return std::nullopt;
    return GroupReader(m_root, std::string(group), *folder);
}

std::optional<std::string> Spool::ReadArticle(std::string_view group, std::int32_t number) {
    if (!m_reader || m_reader->group() != group) {
        m_reader.reset();
        m_reader = ReaderFor(group);
        if (!m_reader) return std::nullopt;
    }
    return m_reader->Read(number);
}

int GroupReader::FolderHandle() {
    if (m_openFolder.get() < 0) {
        // O_PATH: like a path walk, it needs only the right to search the folder.
        FileHandle handle(::open(m_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (handle.get() < 0) return -1;
        // A folder swapped for a link out of the spool since the scan is not read from.
        if (!IsInside(m_root, RealPathOf(handle.get(), m_folder.native()))) {
            errno = ENOENT;
            return -1;
        }
        m_openFolder = std::move(handle);
    }
    return m_openFolder.get();
}

std::optional<std::string> GroupReader::Read(std::int32_t number) {
    std::string text;
    if (!ReadInto(number, text)) return std::nullopt;
    return text;
}

bool GroupReader::ReadInto(std::int32_t number, std::string& text) {
    if (number <= 0) return false;
    auto shown = [&] { return m_group + "/" + std::to_string(number); };
    std::array<char, 16> name{};
    std::to_chars(name.data(), name.data() + name.size() - 1, number);
    // Non-blocking, so that a FIFO in the spool cannot stall the server.
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int dir = FolderHandle();
    FileHandle file(dir >= 0 ? ::openat(dir, name.data(), kFlags) : -1);
    if (file.get() < 0 && errno == ELOOP) {  // a link: only to a file inside the spool
        std::error_code ec;
        fs::path target = fs::canonical(m_folder / name.data(), ec);
        if (ec || !IsInside(m_root, target.native())) return false;
        file = FileHandle(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    }
    if (file.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return false;
        throw ArticleReadError("Artikel " + shown() + " nicht lesbar: " + std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (static_cast<std::uint64_t>(info.st_size) > kMaxArticleSize)
        throw ArticleReadError("Artikel " + shown() + " ist zu gro\xDF (" +
                               std::to_string(info.st_size) + " Bytes)");
    auto size = static_cast<std::size_t>(info.st_size);
    // The read buffer is kept for the next article unless this one is unusually large.
    std::string large;
    std::string& buffer = size <= kKeptReadBuffer ? m_readBuffer : large;
    if (buffer.size() < size) buffer.resize(size);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(file.get(), buffer.data() + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw ArticleReadError("Artikel " + shown() + " nicht lesbar: " + std::strerror(errno));
        if (n == 0) break;  // shrank while read
        done += static_cast<std::size_t>(n);
    }
    ToCrLfInto(std::string_view(buffer.data(), done), text);
    return true;
}

std::optional<std::int32_t> ArticleNumberOf(std::string_view fileName) {
    if (fileName.empty() || fileName.size() > 10 || fileName.front() == '0') return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(fileName.data(), fileName.data() + fileName.size(), value);
    if (ec != std::errc() || end != fileName.data() + fileName.size() || value > INT32_MAX ||
        fileName.front() == '-' || fileName.front() == '+')
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace brimlet
