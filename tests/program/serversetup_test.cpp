// What the settings dialog gets from the composition root: servers made through the start-up
// readers from typed settings, and the state of the login in ~/.netrc.

#include "program/serversetup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/core/profilefile.h"
#include "brimlet/configpath.h"
#include "server/automation.h"
#include "tests/support/tempdir.h"

namespace {

using namespace program;

const std::filesystem::path kFixtures = APP_TEST_DIR;

TEST(ServerSetup, NetrcStates) {
    testutil::TempDir dir;
    const auto netrc = dir.Write("netrc", "machine news.example.org login u password geheim\n");
    std::filesystem::permissions(
        netrc, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(NetrcState(netrc, "news.example.org"),
              ".netrc: Eintrag f\xFCr news.example.org gefunden");
    EXPECT_EQ(NetrcState(netrc, "other.example"), ".netrc: kein Eintrag f\xFCr other.example");
    EXPECT_EQ(NetrcState(dir.path() / "missing", "news.example.org"),
              ".netrc: kein Eintrag f\xFCr news.example.org");
    std::filesystem::permissions(netrc, std::filesystem::perms::group_read,
                                 std::filesystem::perm_options::add);
    const std::string readable = NetrcState(netrc, "news.example.org");
    EXPECT_EQ(readable, ".netrc: f\xFCr andere lesbar: chmod 600 ~/.netrc");
    EXPECT_EQ(readable.find("geheim"), std::string::npos);
}

TEST(ServerSetup, MakesTheServerOfTheTypedSettings) {
    testutil::TempDir dir;
    const std::string ini =
        dir.Write("a.INI", "[Brimlet]\r\nSpool=/nirgends\r\nScorefile=/nirgends.score\r\n")
            .string();
    appcore::ServerSettings settings;
    settings.spool = (kFixtures / "spool").string();
    settings.scoreFile = (kFixtures / "fixture.score").string();
    const Registered current = ConfigurationFor(settings, ini);
    EXPECT_EQ(current.paths.SpoolDir, settings.spool);
    auto server = MakeServerFor(settings, ini, current);
    ASSERT_TRUE(server);
    EXPECT_GT(server->NewsGrpCount(), 0);
    // The INI file itself is not touched.
    EXPECT_EQ(appcore::ProfileFile(ini).ReadString("Brimlet", "Spool"), "/nirgends");

    // A spool that is not there: the error of the start-up, the earlier registration kept.
    appcore::ServerSettings wrong = settings;
    wrong.spool = (dir.path() / "fehlt").string();
    try {
        MakeServerFor(wrong, ini, current);
        ADD_FAILURE();
    } catch (const server::AutomationError& e) {
        EXPECT_NE(std::string(e.what()).find("fehlt"), std::string::npos) << e.what();
    }
    EXPECT_GT(server::NewsServer::Create("brimlet.app")->NewsGrpCount(), 0);
}

// The dialog offers exactly the words the readers know, and each reads back as itself.
TEST(ServerSetup, ChoicesAreTheReadersWords) {
    const appcore::SettingChoices choices = SettingChoicesOfReaders();
    EXPECT_EQ(choices.tls, (std::vector<std::string>{"auto", "aus", "starttls", "tls"}));
    EXPECT_EQ(choices.compression, (std::vector<std::string>{"auto", "0", "1"}));
    ASSERT_GE(choices.scoreFormats.size(), 3u);
    EXPECT_EQ(choices.scoreFormats.front(), "auto");
    for (const char* format : {"brimlet", "slrn", "pan"})
        EXPECT_NE(std::find(choices.scoreFormats.begin(), choices.scoreFormats.end(), format),
                  choices.scoreFormats.end())
            << format;
    for (const std::string& format : choices.scoreFormats)
        EXPECT_NO_THROW(brimlet::ScoreDialectOf(format)) << format;

    testutil::TempDir dir;
    const std::string ini = dir.Write("a.INI", "").string();
    for (const std::string& tls : choices.tls) {
        for (const std::string& compression : choices.compression) {
            appcore::ServerSettings settings;
            settings.tls = tls;
            settings.compression = compression;
            appcore::ProfileFile(ini).WriteStrings(appcore::ServerSettingEntries(settings, ini));
            const brimlet::NntpConfig nntp = NntpConfigFor(CommandLine{}, ini, NewsServerPaths{});
            EXPECT_EQ(TlsWordOf(nntp.tls), tls);
            EXPECT_EQ(CompressionWordOf(nntp.compression), compression);
        }
    }
}

// The dialog shows what the start reads from the file: a value the reader refuses shows the
// value it reads instead (for TLS the safe one, as the start uses it).
TEST(ServerSetup, SettingsInUseAsTheReadersReadThem) {
    struct Case {
        const char* lines;
        const char* tls;
        const char* compression;
    };
    const Case cases[] = {{"", "auto", "auto"},
                          {"TLS=StartTLS\r\nKompression=AUTO\r\n", "starttls", "auto"},
                          {"TLS=aus\r\nKompression=0\r\n", "aus", "0"},
                          {"NNTPS=1\r\nKompression=7\r\n", "tls", "1"},
                          {"TLS=quatsch\r\nKompression=vielleicht\r\n", "starttls", "auto"}};
    testutil::TempDir dir;
    for (const Case& c : cases) {
        const std::string ini = dir.Write("a.INI", std::string("[Brimlet]\r\n") + c.lines).string();
        const NewsServerPaths paths = NewsServerPathsFor(CommandLine{}, ini);
        const appcore::ServerSettings settings =
            SettingsInUse(CommandLine{}, ini, paths, NntpConfigFor(CommandLine{}, ini, paths));
        EXPECT_EQ(settings.tls, c.tls) << c.lines;
        EXPECT_EQ(settings.compression, c.compression) << c.lines;
    }
}

// "Verbindung testen" and an OK that fails make servers from the typed values; the classes
// stay registered as they were, whether the server could be made or not.
TEST(ServerSetup, ATriedServerLeavesTheRunningConfiguration) {
    testutil::TempDir dir;
    const std::string ini = dir.Write("a.INI", "").string();
    dir.Write("other/de/einzig/1", "From: a@b\r\nSubject: x\r\n\r\nx\r\n");
    appcore::ServerSettings running;
    running.spool = (kFixtures / "spool").string();
    running.scoreFile = (kFixtures / "fixture.score").string();
    const Registered current = ConfigurationFor(running, ini);
    Register(current);
    const std::int32_t groups = server::NewsServer::Create("brimlet.app")->NewsGrpCount();
    ASSERT_GT(groups, 1);
    auto expectRunningConfiguration = [&] {
        EXPECT_EQ(server::NewsServer::Create("brimlet.app")->NewsGrpCount(), groups);
        try {
            server::NewsServer::Create("brimlet.nntp")->NewsGrpCount();
            ADD_FAILURE() << "no NNTP server is configured";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("Kein NNTP-Server eingestellt"), std::string::npos)
                << e.what();
        }
    };

    appcore::ServerSettings otherSpool = running;
    otherSpool.spool = (dir.path() / "other").string();
    EXPECT_EQ(MakeServerFor(otherSpool, ini, current)->NewsGrpCount(), 1);
    expectRunningConfiguration();

    appcore::ServerSettings closedPort = running;
    closedPort.progId = appcore::kNntpProgId;
    closedPort.nntp = "127.0.0.1:1";
    closedPort.timeout = 2;
    EXPECT_ANY_THROW(MakeServerFor(closedPort, ini, current)->NewsGrpCount());
    expectRunningConfiguration();

    appcore::ServerSettings missingSpool = running;
    missingSpool.spool = (dir.path() / "fehlt").string();
    EXPECT_ANY_THROW(MakeServerFor(missingSpool, ini, current));
    expectRunningConfiguration();
}

}  // namespace
