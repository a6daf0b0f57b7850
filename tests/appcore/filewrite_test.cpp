// The one file writer against what may stand at a target's name: files, links, devices, pipes,
// folders, sockets and a link planted where a careless writer would put its temporary file.

#include "app/core/filewrite.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>

#include "tests/appcore/nearlyfulldisk.h"
#include "tests/support/tempdir.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kContent = "<!DOCTYPE html>\nneu\n";

// What stands at a name in the test's folder.
struct Entry {
    std::string kind;     // file, link, folder, device, pipe, socket
    mode_t mode = 0;      // permissions of a file
    std::string content;  // of a file; the target of a link

    bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Entry& entry) {
    return out << entry.kind << " " << std::oct << entry.mode << std::dec << " '" << entry.content
               << "'";
}

// Everything below the folder, links not followed.
void AddEntries(const fs::path& root, const fs::path& folder, std::map<std::string, Entry>& to) {
    for (const fs::directory_entry& item : fs::directory_iterator(folder)) {
        struct stat info {};
        EXPECT_EQ(::lstat(item.path().c_str(), &info), 0) << item.path();
        Entry entry;
        if (S_ISREG(info.st_mode)) {
            entry = {"file", info.st_mode & 07777, testutil::ReadAll(item.path())};
        } else if (S_ISLNK(info.st_mode)) {
            entry = {"link", 0, fs::read_symlink(item.path()).string()};
        } else {
            entry.kind = S_ISDIR(info.st_mode)    ? "folder"
                         : S_ISCHR(info.st_mode)  ? "device"
                         : S_ISFIFO(info.st_mode) ? "pipe"
                                                  : "socket";
        }
        to[item.path().lexically_relative(root).string()] = entry;
        if (S_ISDIR(info.st_mode)) AddEntries(root, item.path(), to);
    }
}

std::map<std::string, Entry> Snapshot(const fs::path& folder) {
    std::map<std::string, Entry> entries;
    AddEntries(folder, folder, entries);
    return entries;
}

mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A character device node like /dev/null (minor 3) or /dev/full (7), made in the test's own
// folder, so that a writer that replaced device nodes would replace only this copy.
bool MakeDevice(const fs::path& path, unsigned minor) {
    return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0;
}

void MakeSocket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

void WriteFile(const fs::path& path, mode_t mode = 0644) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "alt\n";
    fs::permissions(path, fs::perms(mode));
}

// A case: what stands in the folder, the name written to, and what the write does. Nothing in
// the folder may change but the file that gets the content.
struct Case {
    const char* name;
    // Makes what stands in the folder; false where this user cannot (mknod needs root, root
    // may write any file).
    bool (*arrange)(const fs::path& folder);
    const char* target = "bericht.html";
    appcore::SpecialTarget special = appcore::SpecialTarget::WriteInto;
    int error = 0;                  // the errno whose text the error gives
    const char* reason = nullptr;   // or part of the error's German text
    const char* written = nullptr;  // the regular file that holds the content afterwards
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class FileWrite : public testing::TestWithParam<Case> {};

TEST_P(FileWrite, ChangesOnlyTheFileItWrites) {
    const Case& c = GetParam();
    testutil::TempDir dir;
    if (!c.arrange(dir.path())) GTEST_SKIP() << "mknod needs root, and root may write any file";
    std::map<std::string, Entry> expected = Snapshot(dir.path());
    try {
        appcore::WriteWholeFile((dir.path() / c.target).string(), kContent, c.special);
        EXPECT_TRUE(c.error == 0 && !c.reason) << "no error";
    } catch (const appcore::FileWriteError& e) {
        const std::string reason = c.error ? std::strerror(c.error) : c.reason ? c.reason : "-";
        EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
    if (c.written) {
        const auto old = expected.find(c.written);
        expected[c.written] = {"file", old != expected.end() ? old->second.mode : NewFileMode(),
                               std::string(kContent)};
    }
    EXPECT_EQ(Snapshot(dir.path()), expected);
}

bool Nothing(const fs::path&) {
    return true;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileWrite,
    testing::Values(
        Case{.name = "NewFileGetsTheUmasksMode", .arrange = Nothing, .written = "bericht.html"},
        Case{.name = "ExistingFileKeepsItsMode",
             .arrange =
                 [](const fs::path& folder) {
                     WriteFile(folder / "bericht.html", 0604);
                     return true;
                 },
             .written = "bericht.html"},
        Case{.name = "LinkStaysAndItsTargetIsReplaced",
             .arrange =
                 [](const fs::path& folder) {
                     WriteFile(folder / "sub" / "echt.html");
                     fs::create_symlink("sub/echt.html", folder / "bericht.html");
                     return true;
                 },
             .written = "sub/echt.html"},
        Case{.name = "LinkToAMissingFileMakesIt",
             .arrange =
                 [](const fs::path& folder) {
                     fs::create_directories(folder / "sub");
                     fs::create_symlink(folder / "sub" / "neu.html", folder / "bericht.html");
                     return true;
                 },
             .written = "sub/neu.html"},
        // Anyone who may write the folder may plant a link at the name a writer with a
        // predictable temporary name would open: the file it points to stays as it was.
        Case{.name = "LinkPlantedAtTheTemporaryNameIsNotFollowed",
             .arrange =
                 [](const fs::path& folder) {
                     WriteFile(folder / "fremd.txt");
                     for (const std::string suffix : {".tmp" + std::to_string(::getpid()),
                                                      std::string(".tmp"), std::string(".XXXXXX")})
                         fs::create_symlink("fremd.txt", folder / ("bericht.html" + suffix));
                     return true;
                 },
             .written = "bericht.html"},
        Case{.name = "CharacterDeviceIsWrittenIntoThroughALink",
             .arrange =
                 [](const fs::path& folder) {
                     fs::create_symlink("null", folder / "bericht.html");
                     return MakeDevice(folder / "null", 3);
                 }},
        Case{.name = "FullDeviceSaysWhy",
             .arrange =
                 [](const fs::path& folder) { return MakeDevice(folder / "bericht.html", 7); },
             .error = ENOSPC},
        Case{.name = "DeviceRefusedWhereOnlyFilesMayBeWritten",
             .arrange =
                 [](const fs::path& folder) { return MakeDevice(folder / "bericht.html", 3); },
             .special = appcore::SpecialTarget::Refuse,
             .reason = "keine gew\xF6hnliche Datei"},
        Case{.name = "PipeRefusedWhereOnlyFilesMayBeWritten",
             .arrange =
                 [](const fs::path& folder) {
                     return ::mkfifo((folder / "bericht.html").c_str(), 0600) == 0;
                 },
             .special = appcore::SpecialTarget::Refuse,
             .reason = "keine gew\xF6hnliche Datei"},
        Case{.name = "FolderIsRefused",
             .arrange =
                 [](const fs::path& folder) {
                     fs::create_directories(folder / "ordner");
                     fs::create_symlink("ordner", folder / "bericht.html");
                     return true;
                 },
             .reason = "Ordner"},
        Case{.name = "SocketIsRefused",
             .arrange =
                 [](const fs::path& folder) {
                     MakeSocket(folder / "bericht.html");
                     return true;
                 },
             .reason = "weder eine gew\xF6hnliche Datei"},
        Case{.name = "MissingFolderSaysWhy",
             .arrange = Nothing,
             .target = "fehlt/bericht.html",
             .error = ENOENT},
        Case{.name = "LinkLoopSaysWhy",
             .arrange =
                 [](const fs::path& folder) {
                     fs::create_symlink("schleife", folder / "bericht.html");
                     fs::create_symlink("bericht.html", folder / "schleife");
                     return true;
                 },
             .error = ELOOP},
        Case{.name = "ReadOnlyFileIsRefused",
             .arrange =
                 [](const fs::path& folder) {
                     WriteFile(folder / "bericht.html", 0444);
                     return ::geteuid() != 0;
                 },
             .error = EACCES}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A pipe (here one with a reader, as /dev/stdout in a pipeline) gets the content and stays; one
// that nobody reads from is an error at once, not a wait.
TEST(FileWritePipe, IsWrittenIntoThroughALinkWhileSomeoneReads) {
    testutil::TempDir dir;
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("fifo", dir.path() / "bericht.html");
    const std::map<std::string, Entry> before = Snapshot(dir.path());
    const std::string target = (dir.path() / "bericht.html").string();
    try {
        appcore::WriteWholeFile(target, kContent);
        ADD_FAILURE() << "no error";
    } catch (const appcore::FileWriteError& e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string("niemand liest aus der Pipe: ") + std::strerror(ENXIO));
    }

    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    appcore::WriteWholeFile(target, kContent);  // fits into the pipe's buffer
    std::string read(kContent.size() + 1, '\0');
    EXPECT_EQ(::read(reader, read.data(), read.size()), static_cast<ssize_t>(kContent.size()));
    read.resize(kContent.size());
    EXPECT_EQ(read, kContent);
    ::close(reader);
    EXPECT_EQ(Snapshot(dir.path()), before);
}

// A write that fails (a full disk) leaves the old file whole and no temporary file.
TEST(FileWriteFailure, LeavesTheOldFile) {
    testutil::TempDir dir;
    WriteFile(dir.path() / "bericht.html");
    const std::map<std::string, Entry> before = Snapshot(dir.path());
    NearlyFullDisk disk(4);
    try {
        appcore::WriteWholeFile((dir.path() / "bericht.html").string(), kContent);
        ADD_FAILURE() << "no error";
    } catch (const appcore::FileWriteError& e) {
        EXPECT_STREQ(e.what(), std::strerror(ENOSPC));
    }
    EXPECT_EQ(disk.replacements, 1);
    EXPECT_EQ(Snapshot(dir.path()), before);
}

}  // namespace
