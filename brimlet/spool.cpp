#include "brimlet/spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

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

// Calls visit(name, kind) for each entry of a folder but "." and "..", with the kind the
// folder listing tells (no stat for files and folders on the usual file systems).
template <typename Visit>
void ForEachEntry(const fs::path& dir, Visit visit) {
    DIR* handle = ::opendir(dir.c_str());
    if (!handle) return;
    while (const dirent* entry = ::readdir(handle)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(::dirfd(handle), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISREG(info.st_mode)   ? DT_REG
                   : S_ISDIR(info.st_mode) ? DT_DIR
                   : S_ISLNK(info.st_mode) ? DT_LNK
                                           : DT_UNKNOWN;
        }
        EntryKind kind = type == DT_REG   ? EntryKind::File
                         : type == DT_DIR ? EntryKind::Folder
                         : type == DT_LNK ? EntryKind::Link
                                          : EntryKind::Other;
        visit(name, kind);
    }
    ::closedir(handle);
}

bool IsInside(const fs::path& root, const fs::path& path) {
    const std::string& rootText = root.native();
    const std::string& text = path.native();
    if (text.size() <= rootText.size() || text.compare(0, rootText.size(), rootText) != 0)
        return false;
    return rootText.back() == '/' || text[rootText.size()] == '/';
}

// The kind of what a link leads to; Other for links that lead out of the spool root.
EntryKind FollowLink(const fs::path& link, const fs::path& root) {
    std::error_code ec;
    fs::path target = fs::canonical(link, ec);
    if (ec || !IsInside(root, target)) return EntryKind::Other;
    fs::file_status status = fs::status(target, ec);
    if (ec) return EntryKind::Other;
    if (fs::is_regular_file(status)) return EntryKind::File;
    if (fs::is_directory(status)) return EntryKind::Folder;
    return EntryKind::Other;
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        Reset();
        m_fd = other.Release();
    }
    return *this;
}

int FileHandle::Release() noexcept {
    int fd = m_fd;
    m_fd = -1;
    return fd;
}

void FileHandle::Reset() noexcept {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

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

bool Spool::Inside(const fs::path& path) const {
    return IsInside(m_root, path);
}

void Spool::Rescan() {
    m_openFolder.Reset();
    m_groups.clear();
    m_folders.clear();
    std::vector<std::string> visited{m_root.native()};
    Scan(m_root, "", 0, visited);
    for (const auto& entry : m_folders) m_groups.push_back(entry.first);
}

void Spool::Scan(const fs::path& dir, const std::string& prefix, int depth,
                 std::vector<std::string>& visited) {
    bool hasArticle = false;
    std::vector<std::pair<fs::path, std::string>> folders;
    ForEachEntry(dir, [&](std::string_view name, EntryKind kind) {
        if (name.front() == '.') return;
        bool number = ArticleNumberOf(name).has_value();
        if (kind == EntryKind::File && number) {
            hasArticle = true;
            return;
        }
        if (kind == EntryKind::Folder || kind == EntryKind::Link) {
            if (!IsGroupPart(name) && !(kind == EntryKind::Link && number && !hasArticle)) return;
            fs::path path = dir / name;
            if (kind == EntryKind::Link) kind = FollowLink(path, m_root);
            if (kind == EntryKind::File && number) hasArticle = true;
            if (kind == EntryKind::Folder && IsGroupPart(name))
                folders.emplace_back(path, std::string(name));
        }
    });
    if (hasArticle && !prefix.empty()) m_folders.try_emplace(prefix, dir);
    if (depth >= kMaxGroupDepth) return;
    for (auto& [folder, fileName] : folders) {
        std::error_code ec;
        fs::path real = fs::canonical(folder, ec);
        if (ec || !Inside(real)) continue;
        if (std::find(visited.begin(), visited.end(), real.native()) != visited.end()) continue;
        visited.push_back(real.native());
        std::string part = LocalName(fileName);
        Scan(folder, prefix.empty() ? part : prefix + "." + part, depth + 1, visited);
    }
}

bool Spool::HasGroup(std::string_view group) const {
    return FolderOf(group) != nullptr;
}

const fs::path* Spool::FolderOf(std::string_view group) const {
    auto it = m_folders.find(group);
    return it == m_folders.end() ? nullptr : &it->second;
}

std::vector<std::int32_t> Spool::ArticleNumbers(std::string_view group) {
    m_openFolder.Reset();  // the next read opens the folder as it is now
    std::vector<std::int32_t> numbers;
    const fs::path* folder = FolderOf(group);
    if (!folder) return numbers;
    std::error_code ec;
    fs::path real = fs::canonical(*folder, ec);  // the folder may have been swapped since
    if (ec || !Inside(real)) return numbers;
    ForEachEntry(real, [&](std::string_view name, EntryKind kind) {
        std::optional<std::int32_t> number = ArticleNumberOf(name);
        if (!number) return;
        if (kind == EntryKind::Link) kind = FollowLink(real / name, m_root);
        if (kind == EntryKind::File) numbers.push_back(*number);
    });
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

namespace {

// The path of the folder an open handle stands for, as the kernel knows it.
fs::path RealPathOf(int fd, const fs::path& opened) {
    std::error_code ec;
    fs::path real = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    if (!ec) return real;
    return fs::canonical(opened, ec);  // without /proc
}

}  // namespace

int Spool::FolderHandle(std::string_view group, const fs::path& folder) {
    if (m_openFolder.get() < 0 || m_openGroup != group) {
        // O_PATH: like a path walk, it needs only the right to search the folder.
        FileHandle handle(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (handle.get() < 0) return -1;
        // A folder swapped for a link out of the spool since the scan is not read from.
        if (!Inside(RealPathOf(handle.get(), folder))) {
            errno = ENOENT;
            return -1;
        }
        m_openFolder = std::move(handle);
        m_openGroup.assign(group);
    }
    return m_openFolder.get();
}

std::optional<std::string> Spool::ReadArticle(std::string_view group, std::int32_t number) {
    const fs::path* folder = FolderOf(group);
    if (!folder || number <= 0) return std::nullopt;
    auto shown = [&] { return std::string(group) + "/" + std::to_string(number); };
    auto path = [&] { return *folder / std::to_string(number); };
    std::array<char, 16> name{};
    std::to_chars(name.data(), name.data() + name.size() - 1, number);
    // Non-blocking, so that a FIFO in the spool cannot stall the server.
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int dir = FolderHandle(group, *folder);
    FileHandle file(dir >= 0 ? ::openat(dir, name.data(), kFlags) : -1);
    if (file.get() < 0 && errno == ELOOP) {  // a link: only to a file inside the spool
        std::error_code ec;
        fs::path target = fs::canonical(path(), ec);
        if (ec || !Inside(target)) return std::nullopt;
        file = FileHandle(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    }
    if (file.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throw ArticleReadError("Artikel " + shown() + " nicht lesbar: " + std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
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
    return ToCrLf(std::string_view(buffer.data(), done));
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

namespace {

// ToCrLf of a text that holds no CR: one pass, into a string reserved for lines of 16 bytes
// and more on average.
std::string LfToCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    const char* from = text.data();
    const char* end = from + text.size();
    while (from < end) {
        const auto* found = static_cast<const char*>(std::memchr(from, '\n', end - from));
        const char* stop = found ? found : end;
        out.append(from, static_cast<std::size_t>(stop - from));
        out.append("\r\n", 2);
        if (!found) break;
        from = found + 1;
    }
    return out;
}

}  // namespace

std::string ToCrLf(std::string_view text) {
    if (text.empty()) return {};
    if (!std::memchr(text.data(), '\r', text.size())) return LfToCrLf(text);
    std::string out;
    out.reserve(text.size() + text.size() / 32 + 2);
    std::size_t start = 0;
    while (start < text.size()) {
        const char* found =
            static_cast<const char*>(std::memchr(text.data() + start, '\n', text.size() - start));
        std::size_t end = found ? static_cast<std::size_t>(found - text.data()) : text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Lone CRs inside the line end lines too.
        for (std::size_t cr; (cr = line.find('\r')) != std::string_view::npos;) {
            out.append(line.substr(0, cr));
            out.append("\r\n");
            line.remove_prefix(cr + 1);
        }
        out.append(line);
        if (found || !line.empty() || (end > start && text[end - 1] == '\r')) out.append("\r\n");
        start = end + 1;
    }
    return out;
}

}  // namespace brimlet
