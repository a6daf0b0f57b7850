// The options and INI keys of brimlet.nntp: --nntp, --nntps and section "Brimlet".

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "program/cmdline.h"
#include "program/optionparser.h"
#include "tests/support/tempdir.h"

namespace {

using namespace program;
using namespace std::chrono_literals;

TEST(NntpOptionsTest, NntpNamesTheServerAndTheClass) {
    const CommandLine commandLine = ParseCommandLine({"--nntp", "news.example.org:1119"});
    EXPECT_EQ(commandLine.Nntp, "news.example.org:1119");
    EXPECT_FALSE(commandLine.Nntps);
    EXPECT_EQ(ProgIdFor(commandLine), "brimlet.nntp");
    EXPECT_EQ(StartOptionsFor(commandLine, "/opt/x/brimlet-scoretest").ProgId, "brimlet.nntp");
}

TEST(NntpOptionsTest, NntpsAloneChoosesTheClassToo) {
    const CommandLine commandLine = ParseCommandLine({"--nntps"});
    EXPECT_TRUE(commandLine.Nntps);
    EXPECT_EQ(ProgIdFor(commandLine), "brimlet.nntp");
}

TEST(NntpOptionsTest, WithoutThemTheIniFileChooses) {
    EXPECT_EQ(ProgIdFor(ParseCommandLine({})), "");
    EXPECT_EQ(StartOptionsFor(ParseCommandLine({}), "/opt/x/brimlet-scoretest").ProgId, "");
}

TEST(NntpOptionsTest, AMalformedServerIsAnError) {
    for (const char* bad : {"news example.org", "news:0", "news:x", "[::1"}) {
        try {
            ParseCommandLine({"--nntp", bad});
            ADD_FAILURE() << bad;
        } catch (const CommandLineError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Option '--nntp': '" + std::string(bad) + "' ist kein HOST oder HOST:PORT");
        }
    }
}

class NntpIniTest : public testing::Test {
  protected:
    std::string Ini(const std::string& text) { return dir.Write("x.INI", text).string(); }
    testutil::TempDir dir;
};

TEST_F(NntpIniTest, ReadsSectionBrimlet) {
    const std::string ini =
        Ini("[Brimlet]\r\nNNTP=news.example.org\r\nNNTPS=1\r\nTimeout=5\r\nGruppen=de.*\r\n"
            "ErlaubeKlartext=1\r\nPipeline=16\r\nScorefile=a.score\r\n");
    const CommandLine commandLine;
    const brimlet::NntpConfig config =
        NntpConfigFor(commandLine, ini, NewsServerPathsFor(commandLine, ini));
    EXPECT_EQ(config.address, "news.example.org");
    EXPECT_TRUE(config.tls);
    EXPECT_EQ(config.timeout, 5s);
    EXPECT_EQ(config.groups, "de.*");
    EXPECT_TRUE(config.allowPlainLogin);
    EXPECT_EQ(config.pipelineDepth, 16);
    EXPECT_EQ(config.scoring.scoreFile, (dir.path() / "a.score").string());
}

TEST_F(NntpIniTest, DefaultsAndTheCommandLine) {
    const std::string ini = Ini("[Brimlet]\r\nNNTP=news.example.org\r\nTimeout=-3\r\n");
    const CommandLine commandLine = ParseCommandLine({"--nntp", "other.example.org:563"});
    ::setenv("BRIMLET_CA_FILE", "/tmp/test-ca.pem", 1);
    const brimlet::NntpConfig config =
        NntpConfigFor(commandLine, ini, NewsServerPathsFor(commandLine, ini));
    ::unsetenv("BRIMLET_CA_FILE");
    EXPECT_EQ(config.address, "other.example.org:563");
    EXPECT_FALSE(config.tls);  // port 563 makes the connection use TLS by itself
    EXPECT_EQ(config.timeout, 30s);
    EXPECT_EQ(config.groups, "");
    EXPECT_FALSE(config.allowPlainLogin);
    EXPECT_EQ(config.pipelineDepth, brimlet::kDefaultPipelineDepth);
    EXPECT_EQ(config.caFile, "/tmp/test-ca.pem");
}

}  // namespace
