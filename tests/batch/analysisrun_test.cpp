// Whole command-line runs with the analysis options over a scripted server whose listings and
// reports carry the error and warning marks and cut reports: figures per score line, summing
// over groups, comparison with a second server, exit statuses, and the INI file untouched.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "batch/analysisrun.h"
#include "batch/batchrun.h"
#include "brimlet/brimlet.h"
#include "brimlet/brimletserver.h"
#include "server/automation.h"
#include "server/newsserver.h"
#include "tests/batch/fakescoreserver.h"
#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using batch::BatchOptions;
using batch::OutputFormat;
using fakescore::Article;
using fakescore::Rule;

// Runs batch::RunBatch in this process and compares its exit status, its output and its messages
// with expected text. The AnalysisRun tests work on two in-memory data sets, one for the current
// score file and one for the old file of a comparison. A test changes a data set after SetUp and
// before the run, and the run reaches it through the registered program id or the withScoreFile
// callback. The second half repeats the main cases with the embedded server reading a spool
// folder, where the printed table is cut back into cells and only the telling columns are
// compared. Every test builds its options afresh from its fixture or from defaults, so one test's
// options do not reach the next.
constexpr char kProgId[] = "fake.analyse";
// The literal is split after \xAB because a hex escape takes in every hex digit that follows: the
// F of "Fehler" would become part of the escape.
const std::string kError =
    "2: \xAB"
    "Fehler: unbekannter Vergleich '=>'\xBB -5 Lines => 3";
const std::string kExpired =
    "3: \xAB"
    "Warnung: abgelaufen seit 2020-01-01\xBB +7 Subject: \"beta\" expires 2020-01-01";

// The lines every group shares, then a section of the group's own.
std::vector<Rule> CommonRules() {
    return {{"1: +10 Subject: \"alpha\"", "alpha", 10, false},
            {kError, "", 0, false},
            {kExpired, "", 0, false},
            {"4: -3 Subject: \"nie\"", "nie vorhanden", -3, false}};
}

// The order of the rules matters to the tests: they replace rules[0], the alpha line, and remove a
// group's own scoring line with pop_back(), so that line has to stay last. Each call builds a new
// object, so changes to one data set do not show in another.
std::shared_ptr<fakescore::Data> MakeData() {
    auto data = std::make_shared<fakescore::Data>();
    fakescore::Group a{"de.a", CommonRules(), {}};
    a.rules.push_back({"5: [de.a]", "", 0, false});
    // Sets the score to 100 instead of adding to it. Article 2 already has 10 from the alpha line,
    // so this line is expected to account for 90 points.
    a.rules.push_back({"inc/x.score:2: =100 Subject: \"gamma\"", "gamma", 100, true});
    a.articles = {{1, Article("alpha eins")},
                  {2, Article("alpha gamma")},
                  {3, Article("beta")},
                  {4, Article("nichts")}};
    fakescore::Group b{"de.b", CommonRules(), {}};
    b.rules.push_back({"7: [de.b]", "", 0, false});
    b.rules.push_back({"8: +2 Subject: \"delta\"", "delta", 2, false});
    b.articles = {{1, Article("alpha")}, {2, Article("delta")}};
    data->groups = {a, b};
    return data;
}

// What one run left behind, with the output kept apart from the messages so that a test can
// compare the output whole and merely search the messages. The fixture over the spool further down
// returns it too.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Fixture over the scripted server: m_data answers for the current score file and m_old for the
// one named by compareFile. Tests edit either one before calling Run, and may replace the callback
// in m_setup.
class AnalysisRun : public testing::Test {
  protected:
    void SetUp() override {
        // The data is registered through the shared pointer, so what a test changes in m_data
        // afterwards is what the run sees, and the call counts can be read back from it.
        fakescore::Register(kProgId, m_data);
        m_ini = m_dir.Write("brimlet-scoretest.INI",
                            std::string("[Einstellungen]\r\nBrimletname=") + kProgId + "\r\n");
        m_setup.scoreFile = "neu.score";
        // Stands in for loading a second score file: it notes the requested name and serves m_old
        // whatever the name is. Capturing this is fine because the callback lives in m_setup, a
        // member of the same fixture.
        m_setup.withScoreFile = [this](std::string_view progId, const std::string& file) {
            EXPECT_EQ(progId, kProgId);
            m_oldFiles.push_back(file);
            return fakescore::Make(m_old);
        };
    }

    BatchOptions Options() const {
        BatchOptions options;
        options.iniFileName = m_ini.string();
        options.testDays = 0;
        return options;
    }

    // Reads the INI file before and after the run, so every test that goes through here also
    // checks that its content stayed the same, even when the run fails.
    Outcome Run(const BatchOptions& options) {
        const std::string before = testutil::ReadAll(m_ini);
        std::ostringstream out;
        std::ostringstream err;
        const int status = batch::RunBatch(options, m_setup, out, err);
        EXPECT_EQ(testutil::ReadAll(m_ini), before);
        return {status, out.str(), err.str()};
    }

    testutil::TempDir m_dir;
    fs::path m_ini;
    std::shared_ptr<fakescore::Data> m_data = MakeData();
    // Starts out equal to m_data but is a separate object. A comparison finds differences only
    // where a test has changed one of the two.
    std::shared_ptr<fakescore::Data> m_old = MakeData();
    batch::ServerSetup m_setup;
    std::vector<std::string> m_oldFiles;
};

TEST_F(AnalysisRun, RulesOfOneGroupInFileOrder) {
    BatchOptions options = Options();
    options.group = "de.a";
    options.rules = true;
    const Outcome outcome = Run(options);
    ASSERT_EQ(outcome.status, batch::kExitOk) << outcome.err;
    EXPECT_EQ(outcome.out,
              "File\tLine\tState\tTested\tHits\tShare\tPoints\tLowerBound\tRule\tReason\n"
              "\t1\tactive\t4\t2\t0.5000\t20\t0\t+10 Subject: \"alpha\"\t\n"
              "\t2\terror\t4\t0\t0.0000\t0\t0\t-5 Lines => 3\tunbekannter Vergleich '=>'\n"
              "\t3\texpired\t4\t0\t0.0000\t0\t0\t+7 Subject: \"beta\" expires 2020-01-01\t"
              "abgelaufen seit 2020-01-01\n"
              "\t4\tdead\t4\t0\t0.0000\t0\t0\t-3 Subject: \"nie\"\t\n"
              "\t5\tsection\t4\t0\t0.0000\t0\t0\t[de.a]\t\n"
              "inc/x.score\t2\tactive\t4\t1\t0.2500\t90\t0\t=100 Subject: \"gamma\"\t\n");
    // Six lines are listed but five are counted: the section header is not a score line.
    EXPECT_NE(outcome.err.find("Scorezeilen: 5, davon tot 1, abgelaufen 1, fehlerhaft 1"),
              std::string::npos)
        << outcome.err;
}

// --rules and the report name the format that read the score file, as the listing's note says;
// a listing without a note is the project's own format.
TEST_F(AnalysisRun, RulesAndReportNameTheFormatThatReadTheFile) {
    BatchOptions options = Options();
    options.group = "de.a";
    options.rules = true;
    Outcome outcome = Run(options);
    ASSERT_EQ(outcome.status, batch::kExitOk) << outcome.err;
    EXPECT_NE(outcome.err.find("Format der Score-Datei: brimlet\n"), std::string::npos)
        << outcome.err;
    // The note goes in front of the rules of every group, where the first run had none. The same
    // options are then run again, now with a report, so messages and page can be checked for the
    // same format name.
    for (fakescore::Group& group : m_data->groups)
        group.rules.insert(group.rules.begin(),
                           {"Format der Score-Datei: Pan (eingestellt)", "", 0, false});
    options.reportFile = (m_dir.path() / "bericht.html").string();
    outcome = Run(options);
    ASSERT_EQ(outcome.status, batch::kExitOk) << outcome.err;
    EXPECT_NE(outcome.err.find("Format der Score-Datei: Pan (eingestellt)\n"), std::string::npos)
        << outcome.err;
    EXPECT_NE(testutil::ReadAll(*options.reportFile).find("Format Pan (eingestellt)"),
              std::string::npos);
}

TEST_F(AnalysisRun, AllGroupsSumTheFiguresOfALine) {
    BatchOptions options = Options();
    options.allGroups = true;
    options.rules = true;
    options.format = OutputFormat::Csv;
    const Outcome outcome = Run(options);
    ASSERT_EQ(outcome.status, batch::kExitOk) << outcome.err;
    EXPECT_EQ(outcome.out,
              "File,Line,State,Tested,Hits,Share,Points,LowerBound,Rule,Reason\r\n"
              ",1,active,6,3,0.5000,30,0,\"+10 Subject: \"\"alpha\"\"\",\r\n"
              ",2,error,6,0,0.0000,0,0,-5 Lines => 3,unbekannter Vergleich '=>'\r\n"
              ",3,expired,6,0,0.0000,0,0,\"+7 Subject: \"\"beta\"\" expires 2020-01-01\","
              "abgelaufen seit 2020-01-01\r\n"
              ",4,dead,6,0,0.0000,0,0,\"-3 Subject: \"\"nie\"\"\",\r\n"
              ",5,section,4,0,0.0000,0,0,[de.a],\r\n"
              "inc/x.score,2,active,4,1,0.2500,90,0,\"=100 Subject: \"\"gamma\"\"\",\r\n"
              ",7,section,2,0,0.0000,0,0,[de.b],\r\n"
              ",8,active,2,1,0.5000,2,0,\"+2 Subject: \"\"delta\"\"\",\r\n");
}

TEST_F(AnalysisRun, AllGroupsRowsCarryTheirGroup) {
    BatchOptions options = Options();
    options.allGroups = true;
    // Sorting works inside each group: "alpha" of de.b comes after "nichts" of de.a.
    options.sortCode = 1;
    const Outcome outcome = Run(options);
    ASSERT_EQ(outcome.status, batch::kExitOk) << outcome.err;
    std::istringstream lines(outcome.out);
    std::string line;
    std::vector<std::string> firstTwo;
    // Keeps the first two cells by cutting at the second tab. A line with fewer than two tabs
    // would be kept whole.
    while (std::getline(lines, line))
        firstTwo.push_back(line.substr(0, line.find('\t', line.find('\t') + 1)));
    EXPECT_EQ(firstTwo, (std::vector<std::string>{"Group\tSubject", "de.a\talpha eins",
                                                  "de.a\talpha gamma", "de.a\tbeta", "de.a\tnichts",
                                                  "de.b\talpha", "de.b\tdelta"}));
}

TEST_F(AnalysisRun, RulesAsJson) {
    BatchOptions options = Options();
    options.group = "de.b";
    options.rules = true;
    options.format = OutputFormat::Json;
    const Outcome outcome = Run(options);
    ASSERT_EQ(outcome.status, batch::kExitOk) << outcome.err;
    EXPECT_NE(outcome.out.find("{\"File\":\"\",\"Line\":8,\"State\":\"active\",\"Tested\":2,"
                               "\"Hits\":1,\"Share\":0.5000,\"Points\":2,\"LowerBound\":false,"
                               "\"Rule\":\"+2 Subject: \\\"delta\\\"\",\"Reason\":\"\"}\n]\n"),
              std::string::npos)
        << outcome.out;
    EXPECT_EQ(outcome.out.front(), '[');
}

TEST_F(AnalysisRun, ReportsCutShortMakeLowerBounds) {
    // A reference into the shared data, so clearing and refilling the rules here changes what the
    // run is served.
    fakescore::Group& group = m_data->groups[0];
    group.rules.clear();
    for (int i = 1; i <= 35; ++i)
        group.rules.push_back({std::to_string(i) + ": +1 Subject: \"a\"", "alpha", 1, false});
    BatchOptions options = Options();
    options.group = "de.a";
    options.rules = true;
    const Outcome outcome = Run(options);
    ASSERT_EQ(outcome.status, batch::kExitOk) << outcome.err;
    EXPECT_NE(outcome.out.find("\t32\tactive\t4\t2\t0.5000\t2\t0\t"), std::string::npos);
    EXPECT_NE(outcome.out.find("\t33\tdead\t4\t0\t0.0000\t0\t1\t"), std::string::npos);
    EXPECT_NE(outcome.err.find("Trefferliste von 2 Artikeln gek\xC3\xBCrzt"), std::string::npos)
        << outcome.err;
}

TEST_F(AnalysisRun, CompareScoresEveryArticleOnceWithEachServer) {
    // The old file lacked the gamma line and scored alpha +5.
    m_old->groups[0].rules[0] = {"1: +5 Subject: \"alpha\"", "alpha", 5, false};
    m_old->groups[0].rules.pop_back();
    BatchOptions options = Options();
    options.group = "de.a";
    options.compareFile = "alt.score";
    const Outcome outcome = Run(options);
    EXPECT_EQ(outcome.status, batch::kExitDifferences) << outcome.err;
    // One entry means that the second server was asked for once in the whole run, not once per
    // article.
    EXPECT_EQ(m_oldFiles, (std::vector<std::string>{"alt.score"}));
    EXPECT_EQ(outcome.out,
              "Group\tArticleNumber\tSubject\tOldScore\tNewScore\tChange\tLine\n"
              "de.a\t2\talpha gamma\t5\t100\t-\t1: +5 Subject: \"alpha\"\n"
              "de.a\t2\talpha gamma\t5\t100\t+\t1: +10 Subject: \"alpha\"\n"
              "de.a\t2\talpha gamma\t5\t100\t+\tinc/x.score:2: =100 Subject: \"gamma\"\n"
              "de.a\t1\talpha eins\t5\t10\t-\t1: +5 Subject: \"alpha\"\n"
              "de.a\t1\talpha eins\t5\t10\t+\t1: +10 Subject: \"alpha\"\n");
    // Four articles, four calls: each text is fetched once, from the current server, and scored
    // once by each server. The old server is never asked for a text.
    EXPECT_EQ(m_data->calls["NewsArtText"], 4);
    EXPECT_EQ(m_data->calls["NewsScoreTest"], 4);
    EXPECT_EQ(m_old->calls["NewsScoreTest"], 4);
    EXPECT_EQ(m_old->calls["NewsArtText"], 0);
    EXPECT_NE(outcome.err.find("Vergleich mit alt.score: 2 Artikel ge\xC3\xA4ndert"),
              std::string::npos)
        << outcome.err;
}

// Both data sets are untouched and equal, so over all groups only the header is printed and the
// status is the one for success, not the one for differences.
TEST_F(AnalysisRun, CompareWithoutDifferencesEndsWithZero) {
    BatchOptions options = Options();
    options.allGroups = true;
    options.compareFile = "gleich.score";
    const Outcome outcome = Run(options);
    EXPECT_EQ(outcome.status, batch::kExitOk) << outcome.err;
    EXPECT_EQ(outcome.out, "Group\tArticleNumber\tSubject\tOldScore\tNewScore\tChange\tLine\n");
}

// Without its last rule the old de.b lacks the delta line, so article 2 goes from 0 to 2. With
// both results asked for, the JSON output becomes one object with the keys Rules and Changes
// instead of a bare array, and each changed article is one entry with lists of stopped and started
// lines.
TEST_F(AnalysisRun, CompareAndRulesTogether) {
    m_old->groups[1].rules.pop_back();
    BatchOptions options = Options();
    options.group = "de.b";
    options.compareFile = "alt.score";
    options.rules = true;
    options.format = OutputFormat::Json;
    const Outcome outcome = Run(options);
    EXPECT_EQ(outcome.status, batch::kExitDifferences) << outcome.err;
    EXPECT_EQ(outcome.out.substr(0, 10), "{\"Rules\":[");
    EXPECT_NE(outcome.out.find("\"Changes\":[\n{\"Group\":\"de.b\",\"ArticleNumber\":2,"
                               "\"Subject\":\"delta\",\"OldScore\":0,\"NewScore\":2,"
                               "\"Stopped\":[],\"Started\":[\"8: +2 Subject: \\\"delta\\\"\"],"
                               "\"OldMore\":0,\"NewMore\":0}\n]}\n"),
              std::string::npos)
        << outcome.out;
}

TEST_F(AnalysisRun, CompareNeedsAServerThatCanLoadASecondFile) {
    // Empties the callback, so there is no way to get a server for the old file. The run has to
    // fail before it prints anything, even the header.
    m_setup.withScoreFile = nullptr;
    BatchOptions options = Options();
    options.group = "de.a";
    options.compareFile = "alt.score";
    const Outcome outcome = Run(options);
    EXPECT_EQ(outcome.status, batch::kExitFailed);
    EXPECT_EQ(outcome.out, "");
}

// A server object whose every call fails, as one whose score file went away.
class FailingObject : public server::AutomationObject {
  public:
    // Puts the method's name in front of the message, so the test can tell from the error text
    // which call on the old server failed first.
    server::Variant Invoke(std::string_view method, std::span<server::Argument>) override {
        throw server::AutomationError(std::string(method) + ": Score-Datei nicht gefunden");
    }
};

// Covers the two moments at which the old file can fail: when its server is made and when that
// server is first asked to score. Both messages must carry the option and the file name as given,
// since the server's own text does not say which of the two files it means.
TEST_F(AnalysisRun, CompareErrorsSayThatTheOldFileIsMeant) {
    BatchOptions options = Options();
    options.group = "de.a";
    options.compareFile = "alt.score";
    // The old file cannot be loaded.
    m_setup.withScoreFile = [](std::string_view,
                               const std::string&) -> std::unique_ptr<server::NewsServer> {
        // The lambda only throws, so its return type has to be written out; it would otherwise be
        // deduced as void and not fit the callback.
        throw server::AutomationError("Score-Datei nicht gefunden: /irgendwo/alt.score");
    };
    Outcome outcome = Run(options);
    EXPECT_EQ(outcome.status, batch::kExitFailed);
    EXPECT_NE(outcome.err.find("--compare, altes Scorefile alt.score: Score-Datei nicht "
                               "gefunden: /irgendwo/alt.score"),
              std::string::npos)
        << outcome.err;
    // It fails while it scores.
    m_setup.withScoreFile = [](std::string_view, const std::string&) {
        return std::make_unique<server::NewsServer>(std::make_unique<FailingObject>());
    };
    outcome = Run(options);
    EXPECT_EQ(outcome.status, batch::kExitFailed);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("--compare, altes Scorefile alt.score: NewsScoreTest: "
                               "Score-Datei nicht gefunden"),
              std::string::npos)
        << outcome.err;
}

TEST_F(AnalysisRun, AGroupThatCannotBeOpenedFailsTheRunButNotTheOthers) {
    BatchOptions options = Options();
    options.group = "de.gibt.es.nicht";
    options.rules = true;
    Outcome outcome = Run(options);
    EXPECT_EQ(outcome.status, batch::kExitFailed);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("Fehler beim Zugriff: de.gibt.es.nicht"), std::string::npos);

    // In a run over all groups the others still count; the lines only it lists do not show.
    fakescore::Group closed{"de.c", {{"20: +1 Subject: \"x\"", "x", 1, false}}, {}};
    closed.opens = false;
    m_data->groups.push_back(closed);
    options = Options();
    options.allGroups = true;
    options.rules = true;
    outcome = Run(options);
    EXPECT_EQ(outcome.status, batch::kExitFailed);
    EXPECT_NE(outcome.out.find("\t8\tactive\t2\t1\t"), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.out.find("\t20\t"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.err.find("Fehler beim Zugriff: de.c"), std::string::npos);
}

// A report alone does not replace the normal rows, unlike the rules and compare options, whose
// tables take their place.
TEST_F(AnalysisRun, ReportIsWrittenBesideTheOutput) {
    BatchOptions options = Options();
    options.group = "de.a";
    options.reportFile = (m_dir.path() / "bericht.html").string();
    const Outcome outcome = Run(options);
    ASSERT_EQ(outcome.status, batch::kExitOk) << outcome.err;
    EXPECT_NE(outcome.out.find("Subject\tFrom"), std::string::npos);  // the rows as ever
    const std::string page = testutil::ReadAll(m_dir.path() / "bericht.html");
    EXPECT_EQ(page.substr(0, 15), "<!DOCTYPE html>");
    EXPECT_NE(page.find("inc/x.score:2"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    // The run takes place in this process, so getpid() gives the same number that a temporary file
    // named after the process would carry. Nothing of that name may remain.
    EXPECT_FALSE(fs::exists(m_dir.path() / ("bericht.html.tmp" + std::to_string(getpid()))));
}

TEST_F(AnalysisRun, AReportThatCannotBeWrittenFailsTheRun) {
    BatchOptions options = Options();
    options.group = "de.a";
    // The folder "fehlt" is never created, so opening the file fails with ENOENT, and the message
    // must give both the path and the system's reason.
    options.reportFile = (m_dir.path() / "fehlt" / "bericht.html").string();
    const Outcome outcome = Run(options);
    EXPECT_EQ(outcome.status, batch::kExitFailed);
    EXPECT_NE(outcome.err.find("Bericht kann nicht geschrieben werden: " + *options.reportFile +
                               " (" + std::strerror(ENOENT) + ")"),
              std::string::npos)
        << outcome.err;
}

// Whoever may write in the report's folder may plant a link at the name of a temporary file
// beside it; the file the link points to stays as it was.
TEST_F(AnalysisRun, AReportNeverFollowsALinkBesideIt) {
    BatchOptions options = Options();
    options.group = "de.a";
    options.reportFile = (m_dir.path() / "bericht.html").string();
    const fs::path victim = m_dir.Write("fremd.txt", "bleibt\n");
    // Planted before the run under the name that ends in this process's id. Writing through the
    // link would overwrite "bleibt" in fremd.txt. The run is expected to get past it and still
    // deliver the report, not to give up.
    fs::create_symlink(victim, *options.reportFile + ".tmp" + std::to_string(getpid()));
    const Outcome outcome = Run(options);
    ASSERT_EQ(outcome.status, batch::kExitOk) << outcome.err;
    EXPECT_EQ(testutil::ReadAll(victim), "bleibt\n");
    EXPECT_EQ(testutil::ReadAll(*options.reportFile).substr(0, 15), "<!DOCTYPE html>");
}

// A device stays a device (as root the run could replace it); one that is full says why.
TEST_F(AnalysisRun, AReportIntoADeviceWritesIntoIt) {
    const fs::path null = m_dir.path() / "null";
    const fs::path full = m_dir.path() / "full";
    // On Linux, major 1 with minor 3 is the null device and minor 7 the full device, where every
    // write fails with ENOSPC. The nodes are made in the test's own folder, so a run that did
    // replace its target would not touch the system's /dev. Creating them needs privileges, hence
    // the skip.
    if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        ::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "mknod needs root";
    BatchOptions options = Options();
    options.group = "de.a";
    // The report goes to a link that leads to the device. Renaming a finished file over that name
    // would turn the link into a regular file, so afterwards both the link and the node are
    // checked.
    fs::create_symlink(null, m_dir.path() / "stdout");
    options.reportFile = (m_dir.path() / "stdout").string();
    Outcome outcome = Run(options);
    EXPECT_EQ(outcome.status, batch::kExitOk) << outcome.err;
    EXPECT_TRUE(fs::is_symlink(*options.reportFile));
    EXPECT_TRUE(fs::is_character_file(null));

    options.reportFile = full.string();
    outcome = Run(options);
    // The failure shows up only on writing, as the full device can be opened. It must still reach
    // the exit status and the message, and the node must survive.
    EXPECT_EQ(outcome.status, batch::kExitFailed);
    EXPECT_NE(outcome.err.find(std::strerror(ENOSPC)), std::string::npos) << outcome.err;
    EXPECT_TRUE(fs::is_character_file(full));
}

// This fixture sets no scoreFiles callback, so nothing tells the run which files to watch. It must
// end with an error that names the option; if it waited instead, the test would hang.
TEST_F(AnalysisRun, WatchNeedsFilesToWatch) {
    BatchOptions options = Options();
    options.group = "de.a";
    options.watch = true;
    const Outcome outcome = Run(options);
    EXPECT_EQ(outcome.status, batch::kExitFailed);
    EXPECT_NE(outcome.err.find("--watch"), std::string::npos);
}

}  // namespace

namespace {

// The same over the embedded server and the fixture in analysis/, whose hits are known by
// construction (see the comments of analysis/scores).
const fs::path kSpoolCase = fs::path(BATCH_TEST_DIR) / "analysis";

// Fixture over the embedded server, with score file and spool taken from the test folder. Its Run
// expects no INI file at all, and the static helpers turn the printed table into short strings
// that can be compared.
class AnalysisOverSpool : public testing::Test {
  protected:
    void SetUp() override {
        const std::string spool = (kSpoolCase / "spool").string();
        brimlet::RegisterBrimletClass({spool, (kSpoolCase / "scores").string()});
        m_setup.scoreFile = (kSpoolCase / "scores").string();
        m_setup.scoreFiles = [] { return brimlet::ScoreFilesOf((kSpoolCase / "scores").string()); };
        // Copies spool, because the callback runs after SetUp has returned. Old file names are
        // taken relative to the fixture folder, so the cases can give bare names; articles come
        // from the same spool for both servers.
        m_setup.withScoreFile = [spool](std::string_view, const std::string& file) {
            return std::make_unique<server::NewsServer>(std::make_unique<brimlet::BrimletServer>(
                brimlet::Config{spool, (kSpoolCase / file).string()}));
        };
    }

    // Takes the options by value because it overrides the INI name with one that does not exist.
    // The run has to work with its defaults and must not create the file.
    Outcome Run(BatchOptions options) {
        options.iniFileName = (m_dir.path() / "none.INI").string();
        options.testDays = 0;
        std::ostringstream out;
        std::ostringstream err;
        const int status = batch::RunBatch(options, m_setup, out, err);
        EXPECT_FALSE(fs::exists(options.iniFileName));
        return {status, out.str(), err.str()};
    }

    // The records of a TSV table, each cut into its cells.
    static std::vector<std::vector<std::string>> Records(const std::string& tsv) {
        std::vector<std::vector<std::string>> records;
        std::istringstream lines(tsv);
        std::string line;
        while (std::getline(lines, line)) {
            std::vector<std::string> cells;
            std::size_t start = 0;
            // Pushes the cells that end in a tab; the rest of the line is added after the loop. A
            // record ending in a tab thus gets an empty last cell, as with an empty Reason, and
            // columns keep their index.
            for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos;
                 start = tab + 1)
                cells.push_back(line.substr(start, tab - start));
            cells.push_back(line.substr(start));
            records.push_back(std::move(cells));
        }
        return records;
    }

    // Place, state, tested, hits, points of every score line.
    static std::vector<std::string> Figures(const std::string& tsv) {
        std::vector<std::string> figures;
        for (const auto& cells : Records(tsv)) {
            const std::string place = cells[0].empty() ? cells[1] : cells[0] + ":" + cells[1];
            figures.push_back(place + " " + cells[2] + " " + cells[3] + " " + cells[4] + " " +
                              cells[6]);
        }
        return figures;
    }

    testutil::TempDir m_dir;
    batch::ServerSetup m_setup;
};

TEST_F(AnalysisOverSpool, FiguresPerLineOfOneGroup) {
    BatchOptions options;
    options.group = "de.test.analyse";
    options.rules = true;
    const Outcome outcome = Run(options);
    ASSERT_EQ(outcome.status, batch::kExitOk) << outcome.err;
    const std::vector<std::string> figures = Figures(outcome.out);
    // One header and nine lines. The size is asserted, not just expected, because the indexing
    // below would run past the end of a shorter table.
    ASSERT_EQ(figures.size(), 10u);
    EXPECT_EQ(figures[0], "File:Line State Tested Hits Points");
    EXPECT_EQ(figures[1], "2 active 6 3 30");
    EXPECT_EQ(figures[2], "3 active 6 1 -9999");
    EXPECT_EQ(figures[3], "4 active 6 2 10");
    EXPECT_EQ(figures[4], "5 dead 6 0 0");
    EXPECT_EQ(figures[5], "6 error 6 0 0");  // the server marks the line it cannot read
    EXPECT_EQ(figures[6], "inc/filter.score:1 active 6 1 -100");
    EXPECT_EQ(figures[7], "8 section 6 0 0");
    EXPECT_EQ(figures[8], "9 active 6 1 40");  // =50 after +10
    EXPECT_EQ(figures[9], "10 dead 6 0 0");
}

TEST_F(AnalysisOverSpool, AllGroupsSumOverTheGroupsALineAppliesTo) {
    BatchOptions options;
    options.allGroups = true;
    options.rules = true;
    const Outcome outcome = Run(options);
    ASSERT_EQ(outcome.status, batch::kExitOk) << outcome.err;
    const std::vector<std::string> figures = Figures(outcome.out);
    ASSERT_EQ(figures.size(), 12u);
    EXPECT_EQ(figures[1], "2 active 8 3 30");
    EXPECT_EQ(figures[3], "4 active 8 3 15");  // x@example.org in alt.test
    EXPECT_EQ(figures[4], "5 dead 8 0 0");
    EXPECT_EQ(figures[8], "9 active 6 1 40");
    EXPECT_EQ(figures[10], "11 section 2 0 0");
    EXPECT_EQ(figures[11], "12 active 2 1 1");
}

// An error line in a section that matches no group of the server is a line the user must see
// in every run, with one group or all of them, and counts once.
TEST_F(AnalysisOverSpool, ErrorLinesOfSectionsWithoutAGroupAreListedForEveryGroup) {
    const fs::path scores =
        m_dir.Write("nirgends.score", "+10 Subject: \"Frage\"\n[comp.nirgends]\n-5 Lines => 3\n");
    // Replaces the registration made in SetUp, so this run reads the score file written here while
    // the spool stays the same.
    brimlet::RegisterBrimletClass({(kSpoolCase / "spool").string(), scores.string()});
    const std::string warning =
        "Warnung: Scorefile-Zeile 3 wird nicht verwendet: unbekannter Vergleich '=>'";
    for (const bool allGroups : {false, true}) {
        BatchOptions options;
        if (!allGroups) options.group = "de.test.analyse";
        options.allGroups = allGroups;
        options.rules = true;
        const Outcome outcome = Run(options);
        ASSERT_EQ(outcome.status, batch::kExitOk) << outcome.err;
        // The error line is shown with all articles of the run, 6 or 8, although its section
        // matches no group.
        const std::string tested = allGroups ? "8" : "6";
        EXPECT_EQ(Figures(outcome.out),
                  (std::vector<std::string>{
                      "File:Line State Tested Hits Points", "1 active " + tested + " 3 30",
                      "2 section " + tested + " 0 0", "3 error " + tested + " 0 0"}));
        EXPECT_NE(outcome.err.find("fehlerhaft 1"), std::string::npos) << outcome.err;
        const std::size_t first = outcome.err.find(warning);
        EXPECT_NE(first, std::string::npos) << outcome.err;
        // The first and the last place of the warning are the same, so it is printed exactly once,
        // even when the run goes through several groups.
        EXPECT_EQ(first, outcome.err.rfind(warning)) << outcome.err;
    }
}

// One comparison with an old score file. The name becomes part of the test's name, so it has to be
// unique and made of letters, digits or underscores. Empty changes also mean that the run must end
// with the status for no differences.
struct CompareCase {
    const char* name;
    const char* oldFile;
    std::vector<std::string> changes;  // group, number, old and new score, change, line
};

// Takes the parameter through WithParamInterface and not TestWithParam, since AnalysisOverSpool
// already derives from testing::Test and a second such base would be ambiguous.
class CompareOverSpool : public AnalysisOverSpool,
                         public testing::WithParamInterface<CompareCase> {};

TEST_P(CompareOverSpool, PrintsOnlyTheChangedArticles) {
    BatchOptions options;
    options.group = "de.test.analyse";
    options.compareFile = GetParam().oldFile;
    const Outcome outcome = Run(options);
    EXPECT_EQ(outcome.status, GetParam().changes.empty() ? batch::kExitOk : batch::kExitDifferences)
        << outcome.err;
    std::vector<std::string> changes;
    const auto records = Records(outcome.out);
    // Starts at 1 to skip the header. Each string joins article number, old score, new score,
    // change mark and line; the subject in column 2 is left out.
    for (std::size_t i = 1; i < records.size(); ++i) {
        const auto& c = records[i];
        changes.push_back(c[1] + " " + c[3] + " " + c[4] + " " + c[5] + " " + c[6]);
    }
    EXPECT_EQ(changes, GetParam().changes);
}

INSTANTIATE_TEST_SUITE_P(
    ScoreFiles, CompareOverSpool,
    testing::Values(
        CompareCase{"Same", "scores", {}},
        CompareCase{"OneLine",
                    "old-line.score",
                    // In the run's order: from the highest article number down.
                    {"5 20 10 - 2: +20 Subject: \"Frage\"", "5 20 10 + 2: +10 Subject: \"Frage\"",
                     "2 50 50 - 2: +20 Subject: \"Frage\"", "2 50 50 + 2: +10 Subject: \"Frage\"",
                     "1 25 15 - 2: +20 Subject: \"Frage\"", "1 25 15 + 2: +10 Subject: \"Frage\""}},
        CompareCase{"Section", "old-section.score", {"2 10 50 + 9: =50 Subject: \"Re:\""}},
        CompareCase{"Include",
                    "old-include.score",
                    {"3 -10099 -10099 - inc/old-filter.score:1: -100 Subject: \"Angebot\"",
                     "3 -10099 -10099 + inc/filter.score:1: -100 Subject: \"gratis\""}}),
    [](const testing::TestParamInfo<CompareCase>& info) { return info.param.name; });

}  // namespace
