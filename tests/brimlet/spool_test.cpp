/*
 * Tests the spool reader, which presents a folder tree as newsgroups and its number-named files as
 * articles. A Spool scans the tree when built and answers group questions from that scan until
 * Rescan, or a Refresh that notices a change, repeats it. ArticleNumbers lists a folder anew, and
 * ReadArticle then reads from the folder so listed. Much of the rest checks that links and odd
 * names lead to nothing outside the spool. Each test works on its own temporary tree.
 */
#include "brimlet/spool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "tests/support/tempdir.h"

namespace brimlet {
namespace {

using testutil::TempDir;

TEST(ArticleNumberOf, AcceptsOnlyPlainDecimalNumbers) {
    struct Case {
        std::string_view name;
        std::optional<std::int32_t> number;
    };
    // The upper bound is the largest 32-bit signed value, 2147483647; one more is refused, not
    // wrapped. Zero, signs and leading zeros are refused too, so each article has just one
    // possible file name.
    const Case cases[] = {
        {"1", 1},
        {"12345", 12345},
        {"2147483647", 2147483647},
        {"0", {}},
        {"007", {}},
        {"2147483648", {}},
        {"99999999999", {}},
        {"-5", {}},
        {"+5", {}},
        {"12a", {}},
        {"", {}},
        {"1.txt", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ArticleNumberOf(c.name), c.number) << c.name;
}

class SpoolTest : public ::testing::Test {
  protected:
    // Builds a tree in which each entry stands for one rule: numbers with gaps, LF and CR LF line
    // ends, files and folders that are no articles, and folders that are no groups. Several tests
    // compare complete lists, so an added entry here changes what they expect.
    void SetUp() override {
        m_dir.Write("spool/de/comp/misc/1", "Subject: eins\n\nText\n");
        m_dir.Write("spool/de/comp/misc/3", "Subject: drei\r\n\r\nText\r\n");
        m_dir.Write("spool/de/comp/misc/10", "Subject: zehn\n\nText\n");
        m_dir.Write("spool/de/comp/misc/.overview", "x");
        m_dir.Write("spool/de/comp/misc/notes", "x");
        m_dir.Write("spool/de/comp/5", "Subject: fünf\n\n");  // de.comp holds one article too
        m_dir.Write("spool/alt/test/2", "Subject: x\n\n");
        m_dir.Write("spool/empty/README", "no articles here");
        m_dir.Write("spool/with.dot/1", "x\n");  // a dot cannot be part of a folder name
        m_dir.Write("spool/.hidden/1", "x\n");
        std::filesystem::create_directories(m_dir.path() / "spool/de/comp/misc/7");  // not a file
    }

    Spool Open() { return Spool("spool", m_dir.path() / "spool"); }

    TempDir m_dir;
};

TEST_F(SpoolTest, ListsFoldersWithArticlesSortedByName) {
    Spool spool = Open();
    // "empty" has no file with a number for a name, and "de" holds only subfolders, so neither is
    // a group. Hidden and dotted folders are missing as well.
    EXPECT_EQ(spool.Groups(), (std::vector<std::string>{"alt.test", "de.comp", "de.comp.misc"}));
    EXPECT_TRUE(spool.HasGroup("de.comp.misc"));
    EXPECT_FALSE(spool.HasGroup("empty"));
    EXPECT_FALSE(spool.HasGroup("de"));
}

TEST_F(SpoolTest, NumbersComeFromTheFilesWithTheirGaps) {
    Spool spool = Open();
    // Sorted as numbers: by name, 10 would come before 3. The folder called 7 is left out.
    EXPECT_EQ(spool.ArticleNumbers("de.comp.misc"), (std::vector<std::int32_t>{1, 3, 10}));
    EXPECT_TRUE(spool.ArticleNumbers("nicht.da").empty());
}

TEST_F(SpoolTest, DeliversArticlesWithCrLf) {
    Spool spool = Open();
    EXPECT_EQ(spool.ReadArticle("de.comp.misc", 1), "Subject: eins\r\n\r\nText\r\n");
    // Stored with CR LF already: the CR must not be doubled.
    EXPECT_EQ(spool.ReadArticle("de.comp.misc", 3), "Subject: drei\r\n\r\nText\r\n");
    EXPECT_EQ(spool.ReadArticle("de.comp.misc", 2), std::nullopt);
    EXPECT_EQ(spool.ReadArticle("de.comp.misc", 7), std::nullopt);
    EXPECT_EQ(spool.ReadArticle("de.comp.misc", -1), std::nullopt);
    EXPECT_EQ(spool.ReadArticle("nicht.da", 1), std::nullopt);
}

TEST_F(SpoolTest, RescanSeesNewGroups) {
    Spool spool = Open();
    m_dir.Write("spool/neu/gruppe/4", "x\n");
    // The group list is that of the scan in the constructor; new folders show up only after the
    // next one.
    EXPECT_FALSE(spool.HasGroup("neu.gruppe"));
    spool.Rescan();
    EXPECT_TRUE(spool.HasGroup("neu.gruppe"));
}

TEST_F(SpoolTest, NamesCannotReachOutsideTheSpool) {
    m_dir.Write("outside/secret/1", "Subject: geheim\n\n");
    m_dir.Write("outside/2", "Subject: geheim\n\n");
    namespace fs = std::filesystem;
    fs::path spool = m_dir.path() / "spool";
    // Four links: a folder and a file that lead outside, a file link that stays inside, and a
    // folder link back to its own ancestor, on which a scan that followed it would never end.
    fs::create_directory_symlink(m_dir.path() / "outside/secret", spool / "leak");
    fs::create_symlink(m_dir.path() / "outside/2", spool / "alt/test/9");
    fs::create_symlink(spool / "de/comp/misc/1", spool / "alt/test/8");  // inside: fine
    fs::create_directory_symlink(spool / "de", spool / "de/comp/loop");  // a cycle

    Spool s = Open();
    EXPECT_FALSE(s.HasGroup("leak"));
    // 9 is dropped because its target lies outside, while 8 counts as an article of this group.
    EXPECT_EQ(s.ArticleNumbers("alt.test"), (std::vector<std::int32_t>{2, 8}));
    EXPECT_EQ(s.ReadArticle("alt.test", 9), std::nullopt);
    EXPECT_EQ(s.ReadArticle("alt.test", 8), "Subject: eins\r\n\r\nText\r\n");
    // Path parts, absolute paths and empty names must fail in all three methods, since each takes
    // a group name straight from the caller.
    for (const char* name :
         {"..", "../outside", "/etc", "de/../../outside", "de.comp.misc/..", "..secret", "", "."}) {
        EXPECT_FALSE(s.HasGroup(name)) << name;
        EXPECT_TRUE(s.ArticleNumbers(name).empty()) << name;
        EXPECT_EQ(s.ReadArticle(name, 1), std::nullopt) << name;
    }
    for (const std::string& group : s.Groups())
        EXPECT_EQ(group.find("loop.de.comp.loop"), std::string::npos) << group;
}

TEST_F(SpoolTest, AFolderSwappedForALinkOutsideIsRefusedAtOpen) {
    Spool spool = Open();
    namespace fs = std::filesystem;
    m_dir.Write("outside/1", "Subject: geheim\n\n");
    fs::remove_all(m_dir.path() / "spool/alt/test");
    fs::create_directory_symlink(m_dir.path() / "outside", m_dir.path() / "spool/alt/test");
    // The scan still knows alt.test as a real folder, so the refusal has to come when the folder
    // is opened for listing.
    EXPECT_TRUE(spool.ArticleNumbers("alt.test").empty());
}

// Reads come from the folder the numbers were listed from; a folder swapped since is read
// after the next listing, and never when it leads out of the spool.
TEST_F(SpoolTest, ReadsFromTheFolderOfTheLastListing) {
    namespace fs = std::filesystem;
    Spool spool = Open();
    ASSERT_EQ(spool.ArticleNumbers("alt.test"), (std::vector<std::int32_t>{2}));
    EXPECT_EQ(spool.ReadArticle("alt.test", 2), "Subject: x\r\n\r\n");
    fs::remove_all(m_dir.path() / "spool/alt/test");
    // The same number in a new folder of the same name: a read that went by path would find this
    // text.
    m_dir.Write("spool/alt/test/2", "Subject: neu\n\n");
    EXPECT_EQ(spool.ReadArticle("alt.test", 2), std::nullopt);  // the listed folder is gone
    EXPECT_EQ(spool.ArticleNumbers("alt.test"), (std::vector<std::int32_t>{2}));
    EXPECT_EQ(spool.ReadArticle("alt.test", 2), "Subject: neu\r\n\r\n");

    m_dir.Write("outside/2", "Subject: geheim\n\n");
    fs::remove_all(m_dir.path() / "spool/alt/test");
    fs::create_directory_symlink(m_dir.path() / "outside", m_dir.path() / "spool/alt/test");
    // The link offers a file 2 as well, so a read that followed it would return the outside text.
    EXPECT_EQ(spool.ReadArticle("alt.test", 2), std::nullopt);
    EXPECT_TRUE(spool.ArticleNumbers("alt.test").empty());
    EXPECT_EQ(spool.ReadArticle("alt.test", 2), std::nullopt);
}

// A link to a group folder is no group: the real folder keeps its name whatever the order of
// the folder entries, and the link's name is never listed.
TEST_F(SpoolTest, ALinkToAGroupFolderHidesNothingAndIsLeftOut) {
    namespace fs = std::filesystem;
    m_dir.Write("spool/de/alt/test/1", "Subject: x\n\n");
    // The target is relative to the link's own folder. With this many links, some are likely to
    // come before "test" in the folder's order, where a scan that kept the first name found would
    // lose the real one.
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h", "u", "v", "w", "x", "y", "z"})
        fs::create_directory_symlink("test", m_dir.path() / "spool/de/alt" / name);
    fs::create_directory_symlink("de/alt/test", m_dir.path() / "spool/alias");
    Spool spool = Open();
    EXPECT_EQ(spool.Groups(),
              (std::vector<std::string>{"alt.test", "de.alt.test", "de.comp", "de.comp.misc"}));
    EXPECT_FALSE(spool.HasGroup("de.alt.b"));
    EXPECT_FALSE(spool.HasGroup("alias"));
    EXPECT_EQ(spool.ArticleNumbers("de.alt.test"), (std::vector<std::int32_t>{1}));
}

// Folder times set an hour back, so that the listing is not taken as changed in the same
// moment as the scan.
void SetBack(const std::filesystem::path& root) {
    // The two entries are the access time and the modification time.
    const timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    // The iterator below does not yield the root itself, so it is set separately.
    ASSERT_EQ(::utimensat(AT_FDCWD, root.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_directory()) {
            ASSERT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), times, 0), 0);
        }
    }
}

TEST_F(SpoolTest, RefreshRescansOnlyWhenAFolderChanged) {
    SetBack(m_dir.path() / "spool");
    Spool spool = Open();
    ASSERT_EQ(spool.Stats().scans, 1u);
    spool.Refresh();
    // A second call shows that the first one left nothing behind that looks like a change.
    spool.Refresh();
    EXPECT_EQ(spool.Stats().scans, 1u);

    m_dir.Write("spool/de/comp/misc/11", "x\n");  // a folder's time moves
    spool.Refresh();
    EXPECT_EQ(spool.Stats().scans, 2u);

    SetBack(m_dir.path() / "spool");
    // The comparison must be for a different time, not a later one.
    spool.Refresh();  // the times moved back: a change too
    EXPECT_EQ(spool.Stats().scans, 3u);
    spool.Refresh();
    EXPECT_EQ(spool.Stats().scans, 3u);
    // The new top folder changes the time of the spool root, so the root has to be watched too.
    m_dir.Write("spool/neu/gruppe/4", "x\n");
    spool.Refresh();
    EXPECT_TRUE(spool.HasGroup("neu.gruppe"));
}

// The work of a scan grows like n log n in the number of groups: a tree of one-article
// groups four times as large needs at most about 4 * log(4n) / log(n) times the comparisons.
TEST(Spool, ScanWorkGrowsNoFasterThanNLogN) {
    auto comparisons = [](int groups) {
        TempDir dir;
        for (int i = 0; i < groups; ++i) {
            // The groups are spread over 37 parent folders; the running number keeps each name
            // unique.
            dir.Write("spool/g" + std::to_string(i % 37) + "/n" + std::to_string(i) + "/1", "x\n");
        }
        Spool spool("spool", dir.path() / "spool");
        EXPECT_EQ(spool.Groups().size(), static_cast<std::size_t>(groups));
        return static_cast<double>(spool.Stats().comparisons);
    };
    const double small = comparisons(400);
    const double large = comparisons(1600);
    // From 400 to 1600 groups the rule above gives about 4 * 7.38 / 5.99 = 4.9, so the limit of 6
    // leaves some room, while quadratic work would give 16.
    EXPECT_LE(large / small, 4.0 * 1.5) << small << " " << large;
    // log2(1600) is about 10.6, rounded up to 11, which makes the limit 70400 comparisons.
    EXPECT_LE(large, 4.0 * 1600 * 11) << large;  // a few n log2 n
}

TEST(Spool, MissingFolderIsNamed) {
    TempDir dir;
    dir.Write("file", "x");
    struct Case {
        std::string name;
        std::string message;
    };
    // The messages show the name given as the first argument, not the full path.
    const Case cases[] = {
        {"nirgends", "Spool-Verzeichnis nicht gefunden: nirgends"},
        {"file", "Spool-Verzeichnis ist kein Verzeichnis: file"},
    };
    for (const Case& c : cases) {
        try {
            Spool(c.name, dir.path() / c.name);
            ADD_FAILURE() << c.name;
        } catch (const SpoolError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(Spool, SpecialFilesAreNoArticlesAndDoNotBlock) {
    TempDir dir;
    dir.Write("spool/a/b/1", "x\n");
    std::filesystem::path fifo = dir.path() / "spool/a/b/6";
    // Opening a FIFO for reading normally waits for a writer. None ever comes here, so a plain
    // open would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Spool spool("spool", dir.path() / "spool");
    EXPECT_EQ(spool.ArticleNumbers("a.b"), (std::vector<std::int32_t>{1}));
    EXPECT_EQ(spool.ReadArticle("a.b", 6), std::nullopt);
}

}  // namespace
}  // namespace brimlet
