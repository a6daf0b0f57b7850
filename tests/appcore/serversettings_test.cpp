// The server settings of the INI file as the settings dialog reads and writes them.

#include "app/core/serversettings.h"

#include <gtest/gtest.h>

#include "app/core/profilefile.h"
#include "app/core/startup.h"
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

// Every key read and written back; TLS and Kompression as the file holds them, "NNTPS" set to 0
// so that "TLS" alone decides.
TEST(ServerSettings, ReadAndWrittenBack) {
    testutil::TempDir dir;
    const std::string ini = dir.Write("conf/a.INI",
                                      "[Brimlet]\r\nSpool=spool\r\nScorefile=/etc/b.score\r\n"
                                      "NNTP=news.example.org:119\r\nTimeout=12\r\n"
                                      "ErlaubeKlartext=1\r\nPipeline=8\r\nTLS=StartTLS\r\n"
                                      "Kompression=0\r\nNNTPS=1\r\n"
                                      "[Einstellungen]\r\nCodepage=cp1252\r\n")
                                .string();
    const std::string folder = (dir.path() / "conf").string();
    appcore::ServerSettings s = appcore::ReadServerSettings(ini);
    EXPECT_EQ(s.progId, "brimlet.nntp");
    EXPECT_EQ(s.spool, folder + "/spool");
    EXPECT_EQ(s.scoreFile, "/etc/b.score");
    EXPECT_EQ(s.scoreFormat, "auto");
    EXPECT_EQ(s.timeout, 12);
    EXPECT_TRUE(s.allowPlainLogin);
    EXPECT_EQ(s.tls, "StartTLS");
    EXPECT_EQ(s.compression, "0");
    EXPECT_EQ(s.codePage, "Windows-1252");

    s.scoreFile = folder + "/sub/c.score";
    s.tls = "aus";
    s.compression = "1";
    s.codePage = "UTF-8";
    appcore::ProfileFile(ini).WriteStrings(appcore::ServerSettingEntries(s, ini));
    const std::pair<const char*, const char*> written[] = {
        {"Spool", "spool"}, {"Scorefile", "sub/c.score"}, {"Pipeline", "8"}, {"TLS", "aus"},
        {"NNTPS", "0"},     {"Kompression", "1"}};
    const appcore::ProfileFile file(ini);
    for (const auto& [key, value] : written)
        EXPECT_EQ(file.ReadString("Brimlet", key), value) << key;
    EXPECT_EQ(file.ReadString("Einstellungen", "Brimletname"), "brimlet.nntp");
    EXPECT_EQ(file.ReadString("Einstellungen", "Codepage"), "UTF-8");
    EXPECT_EQ(appcore::ReadServerSettings(ini), s);
}

// Without the keys: the defaults, and "Codepage" stays unset until it is chosen; a code page the
// start does not know reads as the locale's, as the start reads it.
TEST(ServerSettings, DefaultsOfTlsCompressionAndCodePage) {
    testutil::TempDir dir;
    const std::string plain = dir.Write("b.INI", "[Brimlet]\r\nSpool=x\r\n").string();
    const appcore::ServerSettings defaults = appcore::ReadServerSettings(plain);
    EXPECT_EQ(defaults.tls, "auto");
    EXPECT_EQ(defaults.compression, "auto");
    EXPECT_EQ(defaults.codePage, "");
    appcore::ProfileFile(plain).WriteStrings(appcore::ServerSettingEntries(defaults, plain));
    EXPECT_FALSE(appcore::ProfileFile(plain).ReadString("Einstellungen", "Codepage"));
    EXPECT_FALSE(appcore::ProfileFile(plain).ReadString("Brimlet", "NNTPS"));

    const std::string bad = dir.Write("c.INI", "[Einstellungen]\r\nCodepage=KOI8-R\r\n").string();
    EXPECT_EQ(appcore::ReadServerSettings(bad).codePage,
              codepage::CodePageName(appcore::LocaleCodePage()));
}

TEST(ServerSettings, PathsRelativeOnlyBelowTheFolder) {
    struct Case {
        const char* path;
        const char* stored;
    };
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
    EXPECT_EQ(appcore::HostOf("[::1]:119"), "::1");
    EXPECT_EQ(appcore::HostOf("[::1]"), "::1");
}

}  // namespace
