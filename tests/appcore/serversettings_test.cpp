// The server settings of the INI file as the settings dialog reads and writes them.

#include "app/core/serversettings.h"

#include <gtest/gtest.h>

#include "app/core/profilefile.h"
#include "tests/support/tempdir.h"

namespace {

struct ProgIdCase {
    const char* ini;
    const char* progId;
};

class ConfiguredProgIdTest : public ::testing::TestWithParam<ProgIdCase> {};

TEST_P(ConfiguredProgIdTest, NamesTheClass) {
    testutil::TempDir dir;
    const std::string ini = dir.Write("a.INI", GetParam().ini).string();
    EXPECT_EQ(appcore::ConfiguredProgId(ini), GetParam().progId);
}

// A filled NNTP entry selects brimlet.nntp, while an empty one counts as no entry and gives
// brimlet.app. A Brimletname goes before both: where it says brimlet.app, the NNTP address in the
// same file changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfiguredProgIdTest,
    ::testing::Values(ProgIdCase{"", "brimlet.app"},
                      ProgIdCase{"[Brimlet]\r\nSpool=x\r\n", "brimlet.app"},
                      ProgIdCase{"[Brimlet]\r\nNNTP=news.example.org\r\n", "brimlet.nntp"},
                      ProgIdCase{"[Brimlet]\r\nNNTP=\r\n", "brimlet.app"},
                      ProgIdCase{"[Einstellungen]\r\nBrimletname=brimlet.app\r\n[Brimlet]\r\n"
                                 "NNTP=news.example.org\r\n",
                                 "brimlet.app"},
                      ProgIdCase{"[Einstellungen]\r\nBrimletname=test.fake\r\n", "test.fake"}));

// Reads, changes one field, writes back and reads again, so a path made absolute on reading and
// relative on writing has to come out the same.
TEST(ServerSettings, ReadAndWrittenBack) {
    testutil::TempDir dir;
    const std::string ini = dir.Write("conf/a.INI",
                                      "[Brimlet]\r\nSpool=spool\r\nScorefile=/etc/b.score\r\n"
                                      "NNTP=news.example.org:119\r\nTimeout=12\r\n"
                                      "ErlaubeKlartext=1\r\nPipeline=8\r\n")
                                .string();
    const std::string folder = (dir.path() / "conf").string();
    appcore::ServerSettings s = appcore::ReadServerSettings(ini);
    EXPECT_EQ(s.progId, "brimlet.nntp");
    // A relative path is taken from the folder of the INI file, not from the working directory;
    // the absolute Scorefile stays as it is.
    EXPECT_EQ(s.spool, folder + "/spool");
    EXPECT_EQ(s.scoreFile, "/etc/b.score");
    EXPECT_EQ(s.scoreFormat, "auto");
    EXPECT_EQ(s.timeout, 12);
    EXPECT_TRUE(s.allowPlainLogin);

    // The new file lies below the INI folder, so sub/c.score is stored, and the last comparison
    // needs it turned back into the full path.
    s.scoreFile = folder + "/sub/c.score";
    appcore::ProfileFile(ini).WriteStrings(appcore::ServerSettingEntries(s, ini));
    const appcore::ProfileFile file(ini);
    EXPECT_EQ(file.ReadString("Brimlet", "Spool"), "spool");
    EXPECT_EQ(file.ReadString("Brimlet", "Scorefile"), "sub/c.score");
    EXPECT_EQ(file.ReadString("Brimlet", "Pipeline"), "8");
    // The file had no Brimletname; the class derived from the NNTP entry is now stored by name.
    EXPECT_EQ(file.ReadString("Einstellungen", "Brimletname"), "brimlet.nntp");
    EXPECT_EQ(appcore::ReadServerSettings(ini), s);
}

TEST(ServerSettings, PathsRelativeOnlyBelowTheFolder) {
    struct Case {
        const char* path;
        const char* stored;
    };
    // Dots are resolved before the path is shortened: x/../b.score becomes b.score. The folder
    // itself, a path outside it, a relative path and the empty text come back unchanged.
    const Case cases[] = {{"/home/u/conf/a.score", "a.score"},
                          {"/home/u/conf/x/../b.score", "b.score"},
                          {"/home/u/other/a.score", "/home/u/other/a.score"},
                          {"/home/u/conf", "/home/u/conf"},
                          {"rel/a.score", "rel/a.score"},
                          {"", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(appcore::PathForIni(c.path, "/home/u/conf"), c.stored) << c.path;
    EXPECT_EQ(appcore::PathFromIni("a.score", "/home/u/conf"), "/home/u/conf/a.score");
    EXPECT_EQ(appcore::PathFromIni("/x/a.score", "/home/u/conf"), "/x/a.score");
}

TEST(ServerSettings, HostOfAnAddress) {
    EXPECT_EQ(appcore::HostOf("news.example.org:563"), "news.example.org");
    EXPECT_EQ(appcore::HostOf("news.example.org"), "news.example.org");
    // The brackets mark where an IPv6 address ends, so its own colons are not taken for the one
    // before the port.
    EXPECT_EQ(appcore::HostOf("[::1]:119"), "::1");
    EXPECT_EQ(appcore::HostOf("[::1]"), "::1");
}

}  // namespace
