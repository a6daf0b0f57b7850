#pragma once
// The news spool in the traditional layout of Unix news servers: group de.comp.misc is the
// folder de/comp/misc/ below the root, each article a file named by its number in decimal.
// Group names come only from scanning the root, so no name can reach a path outside it;
// symbolic links to folders are not followed, links to article files only inside the root.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "brimlet/filehandle.h"
#include "brimlet/undeliverable.h"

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
class ArticleReadError : public SpoolError, public Undeliverable {
  public:
    using SpoolError::SpoolError;
};

// Reads the articles of one group folder. Each reader has its own folder handle and buffer,
// so that two readers can work on two threads.
class GroupReader {
  public:
    // root: the spool root (canonical); folder: the group's folder below it.
    GroupReader(std::filesystem::path root, std::string group, std::filesystem::path folder);

    const std::string& group() const { return m_group; }

    // The article with CR LF line ends; nullopt when the file does not exist or is no
    // regular file. Throws ArticleReadError when it exists but cannot be read or is too large. The
    // folder stays open from the first read on, so that each read looks up one file name, not the
    // path.
    std::optional<std::string> Read(std::int32_t number);
    // The same into text (its buffer reused, its room not filled again); false where Read
    // gives nullopt, and then text holds nothing of use.
    bool ReadInto(std::int32_t number, std::string& text);

  private:
    // The open folder for openat; -1 when it cannot be opened.
    int FolderHandle();

    std::filesystem::path m_root;
    std::string m_group;
    std::filesystem::path m_folder;
    FileHandle m_openFolder;
    std::string m_readBuffer;
};

class Spool {
  public:
    // name: the folder as the user gave it (Windows-1252, for messages); root: its file name
    // on this system. Throws SpoolError when it is not a folder. Scans at once.
    Spool(std::string name, const std::filesystem::path& root);

    // Looks for the groups again: every real folder below the root that holds an article
    // file. Symbolic links to folders are left out, so every group is listed under the name
    // of its own folder, whatever the order of the folder entries.
    void Rescan();
    // Rescan, unless no folder of the last scan changed since (same inode and modification
    // time, checked with one stat per folder).
    void Refresh();
    // Group names, sorted (byte order).
    const std::vector<std::string>& Groups() const { return m_groups; }
    bool HasGroup(std::string_view group) const;
    // Article numbers of the group as its folder holds them now, ascending; empty for a
    // group the last scan did not find.
    std::vector<std::int32_t> ArticleNumbers(std::string_view group);
    // The article with CR LF line ends; nullopt when the group or the file does not exist.
    // Throws ArticleReadError when the file exists but cannot be read or is too large. The
    // folder of the group read last stays open (until ArticleNumbers or a scan), as
    // GroupReader does.
    std::optional<std::string> ReadArticle(std::string_view group, std::int32_t number);
    // A reader of its own for a group of the last scan (to read on another thread).
    std::optional<GroupReader> ReaderFor(std::string_view group) const;

    // How much work the scans did, for tests of their growth.
    struct ScanStats {
        std::uint64_t scans = 0;
        std::uint64_t comparisons = 0;  // of group names and folder identities
    };
    const ScanStats& Stats() const { return m_stats; }

  private:
    // A folder of the last scan, for Refresh.
    struct Seen {
        std::string path;
        std::uint64_t device;
        std::uint64_t inode;
        std::int64_t modifiedNs;
    };
    class Scanner;

    const std::string* FolderOf(std::string_view group) const;
    bool Changed() const;

    std::string m_name;
    std::filesystem::path m_root;       // canonical
    std::vector<std::string> m_groups;  // sorted
    std::vector<std::string> m_paths;   // the folder of each group
    std::vector<Seen> m_seen;
    bool m_unsure = false;  // a folder changed so recently that its time may hide a change
    ScanStats m_stats;
    std::optional<GroupReader> m_reader;
};

// The number of an article file name: decimal digits without a leading zero, 1 to 2^31 - 1.
std::optional<std::int32_t> ArticleNumberOf(std::string_view fileName);

}  // namespace brimlet
