#pragma once
// The news spool in the traditional layout of Unix news servers: group de.comp.misc is the
// folder de/comp/misc/ below the root, each article a file named by its number in decimal.
// Group names come only from scanning the root, so no name can reach a path outside it;
// symbolic links that lead out of the root are passed over.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brimlet {

inline constexpr std::size_t kMaxArticleSize = 64 * 1024 * 1024;
inline constexpr int kMaxGroupDepth = 64;
// Read buffers up to this size are kept for the next article.
inline constexpr std::size_t kKeptReadBuffer = 1024 * 1024;

// A spool that cannot be used, or an article file that cannot be read; German message.
class SpoolError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// An article file that exists but cannot be read or is too large: only that article is lost.
class ArticleReadError : public SpoolError {
  public:
    using SpoolError::SpoolError;
};

// A file descriptor, closed with the object.
class FileHandle {
  public:
    FileHandle() = default;
    explicit FileHandle(int fd) : m_fd(fd) {}
    FileHandle(FileHandle&& other) noexcept : m_fd(other.Release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    ~FileHandle() { Reset(); }

    int get() const { return m_fd; }
    int Release() noexcept;
    void Reset() noexcept;

  private:
    int m_fd = -1;
};

class Spool {
  public:
    // name: the folder as the user gave it (Windows-1252, for messages); root: its file name
    // on this system. Throws SpoolError when it is not a folder. Scans at once.
    Spool(std::string name, const std::filesystem::path& root);

    // Looks for the groups again: every folder below the root that holds an article file.
    void Rescan();
    // Group names, sorted.
    const std::vector<std::string>& Groups() const { return m_groups; }
    bool HasGroup(std::string_view group) const;
    // Article numbers of the group as its folder holds them now, ascending; empty for a
    // group the last scan did not find.
    std::vector<std::int32_t> ArticleNumbers(std::string_view group);
    // The article with CR LF line ends; nullopt when the group or the file does not exist.
    // Throws ArticleReadError when the file exists but cannot be read or is too large. The folder
    // of the group read last stays open (until ArticleNumbers or Rescan), so that a run through a
    // group looks up one file name per article, not the whole path.
    std::optional<std::string> ReadArticle(std::string_view group, std::int32_t number);

  private:
    void Scan(const std::filesystem::path& dir, const std::string& prefix, int depth,
              std::vector<std::string>& visited);
    bool Inside(const std::filesystem::path& path) const;

    const std::filesystem::path* FolderOf(std::string_view group) const;
    // The open folder of a group for openat; -1 when it cannot be opened.
    int FolderHandle(std::string_view group, const std::filesystem::path& folder);

    std::string m_name;
    std::filesystem::path m_root;  // canonical
    std::vector<std::string> m_groups;
    std::map<std::string, std::filesystem::path, std::less<>> m_folders;
    std::string m_openGroup;
    FileHandle m_openFolder;
    std::string m_readBuffer;
};

// The number of an article file name: decimal digits without a leading zero, 1 to 2^31 - 1.
std::optional<std::int32_t> ArticleNumberOf(std::string_view fileName);

// The text with every line end (LF, CR LF or a lone CR) as CR LF, and a last line without
// one given CR LF. An empty line stays where it is; none is added.
std::string ToCrLf(std::string_view text);

}  // namespace brimlet
