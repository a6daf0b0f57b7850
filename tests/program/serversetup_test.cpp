// What the settings dialog gets from the composition root: servers made through the start-up
// readers from typed settings, and the state of the login in ~/.netrc.

#include "program/serversetup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/core/profilefile.h"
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
    Registered current;
    appcore::ServerSettings settings;
    settings.spool = (kFixtures / "spool").string();
    settings.scoreFile = (kFixtures / "fixture.score").string();
    auto server = MakeServerFor(settings, ini, current);
    ASSERT_TRUE(server);
    EXPECT_GT(server->NewsGrpCount(), 0);
    EXPECT_EQ(current.paths.SpoolDir, settings.spool);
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
    EXPECT_EQ(current.paths.SpoolDir, settings.spool);
    EXPECT_GT(server::NewsServer::Create("brimlet.app")->NewsGrpCount(), 0);
}

}  // namespace
