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
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string>

#include "tests/appcore/nearlyfulldisk.h"
#include "tests/support/tempdir.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kContent = "<!DOCTYPE html>\nneu\n";

// A character device node like /dev/null or /dev/full, made in the test's own folder, so that a
// writer that replaced device nodes would replace only this copy. Needs root.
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

std::set<std::string> NamesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

// What a case leaves: the content at a file, or an error naming the reason.
struct Case {
    const char* name;
    // Makes what stands at the target's name in the folder; returns the name to write to, none
    // where this user cannot make it.
    std::function<std::optional<fs::path>(const testutil::TempDir&)> arrange;
    appcore::SpecialTarget special = appcore::SpecialTarget::WriteInto;
    std::optional<std::string> error = std::nullopt;  // part of the error; none: it succeeds
    // Checks the folder afterwards.
    std::function<void(const testutil::TempDir&)> check = [](const testutil::TempDir&) {};
};

class FileWrite : public testing::TestWithParam<Case> {};

TEST_P(FileWrite, LeavesTheTargetAsExpected) {
    const Case& c = GetParam();
    testutil::TempDir dir;
    const std::optional<fs::path> target = c.arrange(dir);
    if (HasFatalFailure()) return;
    if (!target) GTEST_SKIP() << "mknod needs root, and root may write any file";
    const std::set<std::string> before = NamesIn(dir.path());
    try {
        appcore::WriteWholeFile(target->string(), kContent, c.special);
        EXPECT_FALSE(c.error) << "no error";
    } catch (const appcore::FileWriteError& e) {
        ASSERT_TRUE(c.error) << e.what();
        EXPECT_NE(std::string(e.what()).find(*c.error), std::string::npos) << e.what();
    }
    c.check(dir);
    // Nothing is left beside the target but what the case made and the target itself.
    std::set<std::string> expected = before;
    if (target->parent_path() == dir.path()) expected.insert(target->filename().string());
    EXPECT_EQ(NamesIn(dir.path()), expected);
}

fs::path Named(const testutil::TempDir& dir) {
    return dir.path() / "bericht.html";
}

void ExpectContent(const fs::path& path, std::string_view content = kContent) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << path;
    EXPECT_EQ(testutil::ReadAll(path), content) << path;
}

const std::string kOld = "alt\n";

INSTANTIATE_TEST_SUITE_P(
    Table, FileWrite,
    testing::Values(Case{"NewFileGetsTheUmasksMode",
                         [](const testutil::TempDir& dir) { return std::optional(Named(dir)); },
                         appcore::SpecialTarget::WriteInto, std::nullopt,
                         [](const testutil::TempDir& dir) {
                             ExpectContent(Named(dir));
                             const mode_t mask = ::umask(0);
                             ::umask(mask);
                             EXPECT_EQ(ModeOf(Named(dir)) & 07777,
                                       static_cast<mode_t>(0666 & ~mask));
                         }},
                    Case{"ExistingFileKeepsItsMode",
                         [](const testutil::TempDir& dir) -> std::optional<fs::path> {
                             const fs::path path = dir.Write("bericht.html", kOld);
                             fs::permissions(path, fs::perms(0604));
                             return path;
                         },
                         appcore::SpecialTarget::WriteInto, std::nullopt,
                         [](const testutil::TempDir& dir) {
                             ExpectContent(Named(dir));
                             EXPECT_EQ(ModeOf(Named(dir)) & 07777, 0604u);
                         }},
                    Case{"LinkStaysAndItsTargetIsReplaced",
                         [](const testutil::TempDir& dir) -> std::optional<fs::path> {
                             dir.Write("sub/echt.html", kOld);
                             fs::create_symlink("sub/echt.html", Named(dir));
                             return Named(dir);
                         },
                         appcore::SpecialTarget::WriteInto, std::nullopt,
                         [](const testutil::TempDir& dir) {
                             EXPECT_TRUE(fs::is_symlink(Named(dir)));
                             ExpectContent(dir.path() / "sub" / "echt.html");
                         }},
                    Case{"LinkToAMissingFileMakesIt",
                         [](const testutil::TempDir& dir) -> std::optional<fs::path> {
                             fs::create_directories(dir.path() / "sub");
                             fs::create_symlink(dir.path() / "sub" / "neu.html", Named(dir));
                             return Named(dir);
                         },
                         appcore::SpecialTarget::WriteInto, std::nullopt,
                         [](const testutil::TempDir& dir) {
                             EXPECT_TRUE(fs::is_symlink(Named(dir)));
                             ExpectContent(dir.path() / "sub" / "neu.html");
                         }},
                    // Anyone who may write the folder may plant a link at the name a writer with a
                    // predictable temporary name would open: the file it points to stays as it was.
                    Case{"LinkPlantedAtTheTemporaryNameIsNotFollowed",
                         [](const testutil::TempDir& dir) -> std::optional<fs::path> {
                             const fs::path victim = dir.Write("fremd.txt", kOld);
                             for (const std::string suffix :
                                  {".tmp" + std::to_string(::getpid()), std::string(".tmp"),
                                   std::string(".XXXXXX")})
                                 fs::create_symlink(victim, Named(dir).string() + suffix);
                             return Named(dir);
                         },
                         appcore::SpecialTarget::WriteInto, std::nullopt,
                         [](const testutil::TempDir& dir) {
                             ExpectContent(Named(dir));
                             ExpectContent(dir.path() / "fremd.txt", kOld);
                         }},
                    Case{"CharacterDeviceIsWrittenInto",
                         [](const testutil::TempDir& dir) -> std::optional<fs::path> {
                             if (!MakeDevice(dir.path() / "null", 3))
                                 return std::optional<fs::path>();
                             fs::create_symlink("null", Named(dir));
                             return Named(dir);
                         },
                         appcore::SpecialTarget::WriteInto, std::nullopt,
                         [](const testutil::TempDir& dir) {
                             EXPECT_TRUE(fs::is_symlink(Named(dir)));
                             EXPECT_TRUE(S_ISCHR(ModeOf(dir.path() / "null")));
                         }},
                    Case{"FullDeviceSaysWhy",
                         [](const testutil::TempDir& dir) -> std::optional<fs::path> {
                             if (!MakeDevice(dir.path() / "full", 7))
                                 return std::optional<fs::path>();
                             return dir.path() / "full";
                         },
                         appcore::SpecialTarget::WriteInto, std::strerror(ENOSPC),
                         [](const testutil::TempDir& dir) {
                             EXPECT_TRUE(S_ISCHR(ModeOf(dir.path() / "full")));
                         }},
                    Case{"DeviceRefusedWhereOnlyFilesMayBeWritten",
                         [](const testutil::TempDir& dir) -> std::optional<fs::path> {
                             if (!MakeDevice(dir.path() / "null", 3))
                                 return std::optional<fs::path>();
                             return dir.path() / "null";
                         },
                         appcore::SpecialTarget::Refuse, "keine gew\xF6hnliche Datei",
                         [](const testutil::TempDir& dir) {
                             EXPECT_TRUE(S_ISCHR(ModeOf(dir.path() / "null")));
                         }},
                    Case{"PipeRefusedWhereOnlyFilesMayBeWritten",
                         [](const testutil::TempDir& dir) -> std::optional<fs::path> {
                             EXPECT_EQ(::mkfifo(Named(dir).c_str(), 0600), 0);
                             return Named(dir);
                         },
                         appcore::SpecialTarget::Refuse, "keine gew\xF6hnliche Datei",
                         [](const testutil::TempDir& dir) {
                             EXPECT_TRUE(S_ISFIFO(ModeOf(Named(dir))));
                         }},
                    Case{"FolderIsRefused",
                         [](const testutil::TempDir& dir) -> std::optional<fs::path> {
                             fs::create_directories(dir.path() / "ordner");
                             fs::create_symlink("ordner", Named(dir));
                             return Named(dir);
                         },
                         appcore::SpecialTarget::WriteInto, "Ordner",
                         [](const testutil::TempDir& dir) {
                             EXPECT_TRUE(fs::is_empty(dir.path() / "ordner"));
                         }},
                    Case{"SocketIsRefused",
                         [](const testutil::TempDir& dir) -> std::optional<fs::path> {
                             MakeSocket(dir.path() / "s");
                             return dir.path() / "s";
                         },
                         appcore::SpecialTarget::WriteInto, "weder eine gew\xF6hnliche Datei",
                         [](const testutil::TempDir& dir) {
                             EXPECT_TRUE(S_ISSOCK(ModeOf(dir.path() / "s")));
                         }},
                    Case{"MissingFolderSaysWhy",
                         [](const testutil::TempDir& dir) -> std::optional<fs::path> {
                             return dir.path() / "fehlt" / "bericht.html";
                         },
                         appcore::SpecialTarget::WriteInto, std::strerror(ENOENT)},
                    Case{"LinkLoopSaysWhy",
                         [](const testutil::TempDir& dir) -> std::optional<fs::path> {
                             fs::create_symlink("b", dir.path() / "a");
                             fs::create_symlink("a", dir.path() / "b");
                             return dir.path() / "a";
                         },
                         appcore::SpecialTarget::WriteInto, std::strerror(ELOOP)},
                    Case{"ReadOnlyFileIsRefused",
                         [](const testutil::TempDir& dir) -> std::optional<fs::path> {
                             if (::geteuid() == 0) return std::optional<fs::path>();
                             const fs::path path = dir.Write("bericht.html", kOld);
                             fs::permissions(path, fs::perms(0444));
                             return path;
                         },
                         appcore::SpecialTarget::WriteInto, std::strerror(EACCES),
                         [](const testutil::TempDir& dir) { ExpectContent(Named(dir), kOld); }}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A pipe (here one with a reader, as /dev/stdout in a pipeline) gets the content and stays.
TEST(FileWritePipe, IsWrittenIntoThroughALink) {
    testutil::TempDir dir;
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("fifo", Named(dir));
    std::future<std::string> read =
        std::async(std::launch::async, [&fifo] { return testutil::ReadAll(fifo); });
    appcore::WriteWholeFile(Named(dir).string(), kContent);
    EXPECT_EQ(read.get(), kContent);
    EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
    EXPECT_TRUE(fs::is_symlink(Named(dir)));
}

// A write that fails (a full disk) leaves the old file whole and no temporary file.
TEST(FileWriteFailure, LeavesTheOldFile) {
    testutil::TempDir dir;
    const fs::path path = dir.Write("bericht.html", kOld);
    {
        NearlyFullDisk disk(4);
        try {
            appcore::WriteWholeFile(path.string(), kContent);
            ADD_FAILURE() << "no error";
        } catch (const appcore::FileWriteError& e) {
            EXPECT_STREQ(e.what(), std::strerror(ENOSPC));
        }
        EXPECT_EQ(disk.replacements, 1);
    }
    ExpectContent(path, kOld);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
