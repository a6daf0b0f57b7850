// The command line and the paths that follow from it.

#include "program/cmdline.h"
#include "program/optionparser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace program;

// The cases fill these fields by position, so a new field belongs at the end, with a default, or
// the existing rows shift. The unnamed namespace keeps this type apart from the ParseCase of the
// batch options' tests.
struct ParseCase {
    const char* name;
    std::vector<std::string> args = {};
    bool help = false;
    bool version = false;
    std::optional<std::string> ini = std::nullopt;
    std::optional<std::string> spool = std::nullopt;
    std::optional<std::string> score = std::nullopt;
};

class ParseTest : public testing::TestWithParam<ParseCase> {};

// Every field is compared in every case, so an option that also set a field of another one would
// be noticed.
TEST_P(ParseTest, ReadsOptions) {
    const ParseCase& c = GetParam();
    CommandLine result = ParseCommandLine(c.args);
    EXPECT_EQ(result.Help, c.help);
    EXPECT_EQ(result.Version, c.version);
    EXPECT_EQ(result.IniFile, c.ini);
    EXPECT_EQ(result.SpoolDir, c.spool);
    EXPECT_EQ(result.ScoreFile, c.score);
}

// An option that needs a value takes the next argument whatever it looks like: in "--ini
// --version" the file name is "--version" and Version stays false. The "=" form keeps blanks in
// the value, and of a repeated option the last value counts.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ParseTest,
    testing::Values(
        ParseCase{"none", {}}, ParseCase{"help", {"--help"}, true},
        ParseCase{"short_help", {"-h"}, true}, ParseCase{"version", {"--version"}, false, true},
        ParseCase{"ini", {"--ini", "a.INI"}, false, false, "a.INI"},
        ParseCase{"ini_with_equals", {"--ini=a b.INI"}, false, false, "a b.INI"},
        ParseCase{"server",
                  {"--spool", "s", "--scorefile=f.score"},
                  false,
                  false,
                  std::nullopt,
                  "s",
                  "f.score"},
        ParseCase{"later_wins", {"--spool", "a", "--spool", "b"}, false, false, std::nullopt, "b"},
        ParseCase{"value_like_option", {"--ini", "--version"}, false, false, "--version"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each pair holds the arguments and the complete message expected for them.
class ParseErrorTest
    : public testing::TestWithParam<std::pair<std::vector<std::string>, std::string>> {};

TEST_P(ParseErrorTest, NamesTheBadArgument) {
    const auto& [args, message] = GetParam();
    try {
        ParseCommandLine(args);
        // Reached only if nothing was thrown. An exception of another type is not caught here and
        // fails the test in GoogleTest itself.
        FAIL() << "no error";
    } catch (const CommandLineError& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// A missing value and an empty one are different errors: "--ini" at the end lacks its DATEI,
// "--spool=" has a value of no characters. A flag refuses a value even when it is written with
// "=", and a bare word is refused when no --batch stands before it.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ParseErrorTest,
    testing::Values(
        std::pair{std::vector<std::string>{"--ini"}, std::string("Option '--ini' erwartet DATEI")},
        std::pair{std::vector<std::string>{"--spool="},
                  std::string("Option '--spool' mit leerem Wert")},
        std::pair{std::vector<std::string>{"--bogus"}, std::string("Unbekannte Option '--bogus'")},
        std::pair{std::vector<std::string>{"-x"}, std::string("Unbekannte Option '-x'")},
        std::pair{std::vector<std::string>{"--help=1"},
                  std::string("Option '--help' erwartet keinen Wert")},
        std::pair{std::vector<std::string>{"gruppe"},
                  std::string("Unerwartetes Argument 'gruppe'")}));

// Gives each test a directory of its own as current folder, with the INI file one level deeper in
// "conf". The two folders differ on purpose of the checks: a path resolved against the wrong one
// gives a different result.
class PathsTest : public testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's
        // directory.
        m_dir =
            std::filesystem::temp_directory_path() / ("cmdline_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir / "conf");
        // The current folder belongs to the whole process, so the old one is kept for TearDown.
        m_oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(m_dir);
    }
    void TearDown() override {
        // Leave the directory before it is deleted; otherwise the process would stay in a folder
        // that no longer exists, and later tests with relative paths would fail.
        std::filesystem::current_path(m_oldCwd);
        std::filesystem::remove_all(m_dir);
    }
    // Writes the INI file and returns its path. Binary mode keeps the CR LF of the text as it is,
    // and the temporary stream is closed at the end of its statement, so the file is complete
    // before the path is used. A second call replaces the first text.
    std::string Ini(const std::string& text) {
        std::string path = (m_dir / "conf" / "x.INI").string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::filesystem::path m_dir, m_oldCwd;
};

TEST_F(PathsTest, IniFromOptionOrBesideTheExecutable) {
    CommandLine commandLine;
    // The relative name is joined to the current folder and its "conf/.." is resolved, which
    // leaves m_dir/eigen.INI.
    commandLine.IniFile = "conf/../eigen.INI";
    EXPECT_EQ(StartOptionsFor(commandLine, "/opt/x/brimlet-scoretest").IniFileName,
              (m_dir / "eigen.INI").string());
    const std::string folder = m_dir.string();
    // Without the option the name is that of the executable with ".INI" added, in the same folder.
    EXPECT_EQ(StartOptionsFor(CommandLine{}, folder + "/prog").IniFileName, folder + "/prog.INI");
}

TEST_F(PathsTest, ServerPathsFromIniRelativeToItsFolder) {
    const std::string ini = Ini("[Brimlet]\r\nSpool=news/spool\r\nScorefile=/etc/b.score\r\n");
    NewsServerPaths paths = NewsServerPathsFor(CommandLine{}, ini);
    // "news/spool" is taken from the folder of the INI file, conf, and not from the current
    // folder; an absolute path such as that of the score file stays as it is.
    EXPECT_EQ(paths.SpoolDir, (m_dir / "conf" / "news" / "spool").string());
    EXPECT_EQ(paths.ScoreFile, "/etc/b.score");
}

TEST_F(PathsTest, OptionsOverrideIniRelativeToCurrentFolder) {
    // Section and keys are in lower case here and in mixed case in the test before: both are
    // found.
    const std::string ini = Ini("[brimlet]\r\nspool=news\r\nscorefile=a.score\r\n");
    CommandLine commandLine;
    commandLine.SpoolDir = "mein/spool";
    commandLine.ScoreFile = "/tmp/s.score";
    NewsServerPaths paths = NewsServerPathsFor(commandLine, ini);
    // The option's path starts at the current folder, so "conf" is not part of it as it would be
    // for the INI value.
    EXPECT_EQ(paths.SpoolDir, (m_dir / "mein" / "spool").string());
    EXPECT_EQ(paths.ScoreFile, "/tmp/s.score");
}

TEST_F(PathsTest, ScoreFormatFromIniOrOption) {
    EXPECT_EQ(NewsServerPathsFor(CommandLine{}, Ini("[Brimlet]\r\nSpool=s\r\n")).ScoreFormat,
              "auto");
    // This overwrites the INI file of the check above, which has already been read by then.
    const std::string ini = Ini("[Brimlet]\r\nScoreformat=slrn\r\n");
    EXPECT_EQ(NewsServerPathsFor(CommandLine{}, ini).ScoreFormat, "slrn");
    CommandLine commandLine = ParseCommandLine({"--score-format", "brimlet"});
    EXPECT_EQ(NewsServerPathsFor(commandLine, ini).ScoreFormat, "brimlet");
}

TEST_F(PathsTest, NothingConfiguredStaysEmpty) {
    // An INI file that does not exist is no error; it counts as one without any keys.
    NewsServerPaths paths = NewsServerPathsFor(CommandLine{}, (m_dir / "fehlt.INI").string());
    EXPECT_EQ(paths.SpoolDir, "");
    EXPECT_EQ(paths.ScoreFile, "");
}

TEST_F(PathsTest, InstalledSampleWhenNothingIsConfigured) {
    // An installed program: PREFIX/bin/brimlet-scoretest and PREFIX/share/brimlet-scoretest.
    const std::filesystem::path sample = m_dir / "usr" / "share" / "brimlet-scoretest" / "sample";
    // Only the spool folder is created. The path of the score file is expected below although no
    // such file exists here.
    std::filesystem::create_directories(sample / "spool");
    std::filesystem::create_directories(m_dir / "usr" / "bin");
    const std::string executable = (m_dir / "usr" / "bin" / "brimlet-scoretest").string();
    const std::string missingIni = (m_dir / "fehlt.INI").string();

    // The third argument is what makes the sample reachable: from PREFIX/bin/NAME the search goes
    // to PREFIX/share/NAME/sample.
    NewsServerPaths paths = NewsServerPathsFor(CommandLine{}, missingIni, executable);
    EXPECT_EQ(paths.SpoolDir, (sample / "spool").string());
    EXPECT_EQ(paths.ScoreFile, (sample / "brimlet.score").string());

    // Anything configured wins, even half of it.
    CommandLine scoreOnly;
    // One path given is enough to rule out the sample for both, so the spool stays empty.
    // Otherwise the user's score file would be run against the sample's articles.
    scoreOnly.ScoreFile = "/tmp/s.score";
    paths = NewsServerPathsFor(scoreOnly, missingIni, executable);
    EXPECT_EQ(paths.SpoolDir, "");
    EXPECT_EQ(paths.ScoreFile, "/tmp/s.score");
    paths = NewsServerPathsFor(CommandLine{}, Ini("[Brimlet]\r\nSpool=/srv/news\r\n"), executable);
    EXPECT_EQ(paths.SpoolDir, "/srv/news");
    EXPECT_EQ(paths.ScoreFile, "");

    // A program in a build tree has no sample beside it.
    paths = NewsServerPathsFor(CommandLine{}, missingIni, (m_dir / "brimlet-scoretest").string());
    EXPECT_EQ(paths.SpoolDir, "");
    EXPECT_EQ(paths.ScoreFile, "");
}

TEST(Texts, UsageNamesEveryOptionAndVersionHasThreeNumbers) {
    const std::string usage = UsageText("brimlet-scoretest");
    for (const char* option :
         {"--ini", "--spool", "--scorefile", "--score-format", "--help", "--version"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    // The whole text is compared, so a new version number has to be entered here as well.
    EXPECT_EQ(VersionText(), "brimlet-scoretest 1.1.8\n");
    // The byte F6 is "ö" in Windows-1252 and comes out as its UTF-8 form C3 B6.
    EXPECT_EQ(ForTerminal("H\xF6he"), "H\xC3\xB6he");
}

}  // namespace
