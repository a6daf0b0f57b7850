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

// The address is kept as typed, with its port, and Nntps stays false. Naming a server is enough to
// choose the class, and StartOptionsFor passes the same ProgId on.
TEST(NntpOptionsTest, NntpNamesTheServerAndTheClass) {
    const CommandLine commandLine = ParseCommandLine({"--nntp", "news.example.org:1119"});
    EXPECT_EQ(commandLine.Nntp, "news.example.org:1119");
    EXPECT_FALSE(commandLine.Nntps);
    EXPECT_EQ(ProgIdFor(commandLine), "brimlet.nntp");
    EXPECT_EQ(StartOptionsFor(commandLine, "/opt/x/brimlet-scoretest").ProgId, "brimlet.nntp");
}

// The flag names no server, so the class is chosen although no address is known yet from the
// command line.
TEST(NntpOptionsTest, NntpsAloneChoosesTheClassToo) {
    const CommandLine commandLine = ParseCommandLine({"--nntps"});
    EXPECT_TRUE(commandLine.Nntps);
    EXPECT_EQ(ProgIdFor(commandLine), "brimlet.nntp");
}

// An empty ProgId means that the command line made no choice; it is not the name of a class.
TEST(NntpOptionsTest, WithoutThemTheIniFileChooses) {
    EXPECT_EQ(ProgIdFor(ParseCommandLine({})), "");
    EXPECT_EQ(StartOptionsFor(ParseCommandLine({}), "/opt/x/brimlet-scoretest").ProgId, "");
}

TEST(NntpOptionsTest, AMalformedServerIsAnError) {
    // In turn: a blank in the host, port 0, a port that is no number, and an IPv6 bracket that is
    // never closed.
    for (const char* bad : {"news example.org", "news:0", "news:x", "[::1"}) {
        try {
            ParseCommandLine({"--nntp", bad});
            // ADD_FAILURE does not leave the test as FAIL would, so the remaining addresses are
            // still tried.
            ADD_FAILURE() << bad;
        } catch (const CommandLineError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Option '--nntp': '" + std::string(bad) + "' ist kein HOST oder HOST:PORT");
        }
    }
}

// Supplies a temporary directory for each test. The INI file has the same name every time, so a
// test that writes two texts must finish with the first before it writes the second.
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
    // The paths are worked out first and handed over: the score file in the result is the one
    // NewsServerPathsFor resolved against the folder of the INI file.
    const brimlet::NntpConfig config =
        NntpConfigFor(commandLine, ini, NewsServerPathsFor(commandLine, ini));
    EXPECT_EQ(config.address, "news.example.org");
    EXPECT_EQ(config.tls, brimlet::TlsMode::Implicit);
    EXPECT_EQ(config.timeout, 5s);
    EXPECT_EQ(config.groups, "de.*");
    EXPECT_TRUE(config.allowPlainLogin);
    EXPECT_EQ(config.pipelineDepth, 16);
    EXPECT_EQ(config.scoring.scoreFile, (dir.path() / "a.score").string());
}

TEST_F(NntpIniTest, DefaultsAndTheCommandLine) {
    const std::string ini = Ini("[Brimlet]\r\nNNTP=news.example.org\r\n");
    const CommandLine commandLine = ParseCommandLine({"--nntp", "other.example.org:563"});
    ::setenv("BRIMLET_CA_FILE", "/tmp/test-ca.pem", 1);
    // The CA file comes from the environment, which the whole process shares. The variable is
    // therefore set for this one call only, and the value must still be in the result after it is
    // gone.
    const brimlet::NntpConfig config =
        NntpConfigFor(commandLine, ini, NewsServerPathsFor(commandLine, ini));
    ::unsetenv("BRIMLET_CA_FILE");
    // The address from the command line replaces the one in the INI file.
    EXPECT_EQ(config.address, "other.example.org:563");
    EXPECT_EQ(config.tls, brimlet::TlsMode::Auto);  // port 563 means TLS by itself
    EXPECT_EQ(config.timeout, 30s);
    EXPECT_EQ(config.groups, "");
    EXPECT_FALSE(config.allowPlainLogin);
    EXPECT_EQ(config.pipelineDepth, brimlet::kDefaultPipelineDepth);
    EXPECT_EQ(config.caFile, "/tmp/test-ca.pem");
}

// A key of section "Brimlet" and what it is read as: the value, and the warning it gives (empty:
// none).
struct KeyCase {
    const char* name;
    const char* lines;  // of section [Brimlet]
    brimlet::TlsMode tls;
    bool allowPlainLogin;
    std::chrono::seconds timeout;
    std::vector<const char*> warned;  // parts of the one warning; none when empty
    // Stands last and has a default, so that only the rows about compression need to name it.
    brimlet::Compression compression = brimlet::Compression::Auto;
};

using brimlet::TlsMode;

// Values outside the rules fall to the stricter side: an unknown TLS word requires STARTTLS, any
// NNTPS value but 0 and 1 means TLS, and plain login is allowed by 1 alone. A timeout is held
// within 1 to 86400 seconds with a warning, but "abc" gives the default of 30 without one. In
// milliseconds 2147484 s is 2147484000, just above the largest signed 32-bit number 2147483647,
// and 4294968 s is 4294968000, just above 2^32; both end at 86400.
const KeyCase kKeyCases[] = {
    {"Defaults", "", TlsMode::Auto, false, 30s, {}},
    {"TlsAuto", "TLS=auto", TlsMode::Auto, false, 30s, {}},
    {"TlsOff", "TLS=aus", TlsMode::Off, false, 30s, {}},
    {"TlsStartTls", "TLS=StartTLS", TlsMode::StartTls, false, 30s, {}},
    {"TlsImplicit", "TLS=tls", TlsMode::Implicit, false, 30s, {}},
    {"NntpsOneIsTls", "NNTPS=1", TlsMode::Implicit, false, 30s, {}},
    {"NntpsZero", "NNTPS=0", TlsMode::Auto, false, 30s, {}},
    {"NntpsTrueMeansTls",
     "NNTPS=true",
     TlsMode::Implicit,
     false,
     30s,
     {"[Brimlet] NNTPS=true", "0 oder 1", "TLS"}},
    {"NntpsJa", "NNTPS=ja", TlsMode::Implicit, false, 30s, {"NNTPS=ja"}},
    {"TlsUnknownWordRequiresTls",
     "TLS=yes",
     TlsMode::StartTls,
     false,
     30s,
     {"[Brimlet] TLS=yes", "auto, aus, starttls oder tls", "starttls"}},
    {"NntpsAgainstTlsAus", "TLS=aus\r\nNNTPS=1", TlsMode::Implicit, false, 30s, {"widerspricht"}},
    {"PlainLoginAllowed", "ErlaubeKlartext=1", TlsMode::Auto, true, 30s, {}},
    {"PlainLoginYesIsRefused",
     "ErlaubeKlartext=yes",
     TlsMode::Auto,
     false,
     30s,
     {"[Brimlet] ErlaubeKlartext=yes", "0 oder 1"}},
    {"PlainLoginTrueIsRefused", "ErlaubeKlartext=true", TlsMode::Auto, false, 30s, {"true"}},
    {"TimeoutInRange", "Timeout=86400", TlsMode::Auto, false, 86400s, {}},
    {"TimeoutOne", "Timeout=1", TlsMode::Auto, false, 1s, {}},
    {"TimeoutOverQtsTimer",
     "Timeout=4294968",
     TlsMode::Auto,
     false,
     86400s,
     {"[Brimlet] Timeout=4294968", "1 bis 86400", "es gilt 86400"}},
    {"TimeoutJustOverQtsTimer", "Timeout=2147484", TlsMode::Auto, false, 86400s, {"2147484"}},
    {"TimeoutBeyond32Bits",
     "Timeout=99999999999",
     TlsMode::Auto,
     false,
     86400s,
     {"99999999999", "es gilt 86400"}},
    {"TimeoutZero", "Timeout=0", TlsMode::Auto, false, 1s, {"Timeout=0", "es gilt 1"}},
    {"TimeoutNegative", "Timeout=-3", TlsMode::Auto, false, 1s, {"Timeout=-3", "es gilt 1"}},
    {"TimeoutNoNumber", "Timeout=abc", TlsMode::Auto, false, 30s, {}},
    {"CompressionOn", "Kompression=1", TlsMode::Auto, false, 30s, {}, brimlet::Compression::On},
    {"CompressionOff", "Kompression=0", TlsMode::Auto, false, 30s, {}, brimlet::Compression::Off},
    {"CompressionAuto", "Kompression=Auto", TlsMode::Auto, false, 30s, {}},
    {"CompressionJa",
     "Kompression=ja",
     TlsMode::Auto,
     false,
     30s,
     {"[Brimlet] Kompression=ja", "auto, 0 oder 1", "es gilt auto"}},
};

// The INI fixture already derives from testing::Test. WithParamInterface adds only the parameter,
// whereas TestWithParam would bring in a second testing::Test base.
class NntpKeyTest : public NntpIniTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(NntpKeyTest, ReadsTheValueOrWarnsAndTakesTheSafeOne) {
    const KeyCase& c = GetParam();
    // The address line is part of every case, so c.lines holds only the keys under test, and it
    // may be empty.
    const std::string ini = Ini(std::string("[Brimlet]\r\nNNTP=news.example.org\r\n") + c.lines);
    const CommandLine commandLine;
    std::vector<std::string> warnings;
    // Warnings are appended to the vector passed as the last argument; other tests here leave that
    // argument out.
    const brimlet::NntpConfig config =
        NntpConfigFor(commandLine, ini, NewsServerPathsFor(commandLine, ini), &warnings);
    EXPECT_EQ(config.tls, c.tls);
    EXPECT_EQ(config.allowPlainLogin, c.allowPlainLogin);
    EXPECT_EQ(config.timeout, c.timeout);
    EXPECT_EQ(config.compression, c.compression);
    if (c.warned.empty()) {
        // The text after << is evaluated only if the check fails, that is, when there is a
        // warning, so front() is not called on an empty vector.
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        return;
    }
    // Exactly one, even where two keys contradict each other, as with TLS=aus and NNTPS=1. The
    // test ends here if the number is wrong, because warnings[0] is read next.
    ASSERT_EQ(warnings.size(), 1u);
    // rfind with position 0 can match only at the start, so this asks whether the warning begins
    // with "Warnung: ".
    EXPECT_EQ(warnings[0].rfind("Warnung: ", 0), 0u) << warnings[0];
    for (const char* part : c.warned)
        EXPECT_NE(warnings[0].find(part), std::string::npos) << warnings[0];
}

// The row's name becomes part of the test's name, so names must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, NntpKeyTest, testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Inside the INI file TLS=aus together with NNTPS=1 gives a warning. The same contradiction
// between the file and --nntps gives none, as the command line simply takes precedence.
TEST_F(NntpIniTest, NntpsOnTheCommandLineDecidesAlone) {
    const std::string ini = Ini("[Brimlet]\r\nTLS=aus\r\n");
    const CommandLine commandLine = ParseCommandLine({"--nntps"});
    std::vector<std::string> warnings;
    EXPECT_EQ(NntpConfigFor(commandLine, ini, NewsServerPathsFor(commandLine, ini), &warnings).tls,
              brimlet::TlsMode::Implicit);
    EXPECT_TRUE(warnings.empty());
}

// Either the option or the Brimletname in the INI file can select the class, and the name is
// compared without regard to case. The plain file is checked before the second text is written to
// the same file name.
TEST_F(NntpIniTest, WarningsCountOnlyForTheNntpClass) {
    const std::string plain = Ini("[Einstellungen]\r\nBrimletname=brimlet.app\r\n");
    EXPECT_FALSE(UsesNntpClass(CommandLine{}, plain));
    EXPECT_TRUE(UsesNntpClass(ParseCommandLine({"--nntp", "news.example.org"}), plain));
    const std::string nntp = Ini("[Einstellungen]\r\nBrimletname=Brimlet.NNTP\r\n");
    EXPECT_TRUE(UsesNntpClass(CommandLine{}, nntp));
}

}  // namespace
