// Whole command-line runs over the fixture spool in basic/: golden output in the three
// formats, sort and hide options, INI defaults, exit statuses, and that the INI file stays
// untouched.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/core/testrun.h"
#include "batch/batchrun.h"
#include "brimlet/brimlet.h"
#include "news/scorelines.h"
#include "server/automation.h"
#include "server/variant.h"

namespace {

namespace fs = std::filesystem;
using batch::BatchOptions;
using batch::OutputFormat;

// Drives batch::RunBatch from options to exit status and checks what arrives on the two output
// streams. The BatchRun fixture gives each test a folder of its own, registers the Brimlet server
// over the fixture spool and scores, and supplies options whose INI path lies in that folder. A
// test that needs other articles, scores or settings writes them and registers the server again
// before it calls Run. The derived fixtures add table parameters or, in BatchGenerated, lead the
// run to a server that makes up its articles. MessageIds and Cells take the TSV output apart for
// the checks.
const fs::path kCaseDir = fs::path(BATCH_TEST_DIR) / "basic";
constexpr char kGroup[] = "de.test.batch";

// Binary mode keeps CR LF as it stands in the file. A file that cannot be opened gives an empty
// string, so a missing expected file shows up as a difference and not as an error.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, std::string_view text) {
    // The stream is a temporary and closes at the end of this statement, so the content is on disk
    // before a run reads it.
    std::ofstream(path, std::ios::binary) << text;
}

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class BatchRun : public testing::Test {
  protected:
    void SetUp() override {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        // The process number keeps test programs that run at the same time apart.
        std::string name = std::string(test->test_suite_name()) + "_" + test->name() + "_" +
                           std::to_string(getpid());
        // Names of parameterized tests contain '/', which would otherwise make nested folders.
        std::replace(name.begin(), name.end(), '/', '_');
        m_dir = fs::path(testing::TempDir()) / name;
        // A process that broke off may have left a folder of the same name, and an old INI file in
        // it would change the results.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // Done for each test, so paths that one test registers for itself do not carry over into
        // the next.
        brimlet::RegisterBrimletClass(
            {(kCaseDir / "spool").string(), (kCaseDir / "scores").string()});
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Only the path is given here. The file does not exist unless a test writes it, and several
    // tests check that a run does not create it.
    fs::path IniPath() const { return m_dir / "brimlet-scoretest.INI"; }

    // Without an argument the options name the fixture group; nullopt asks for the list of groups
    // instead. The INI path is always set, so that a run does not depend on settings outside the
    // test's folder.
    BatchOptions Options(std::optional<std::string> group = kGroup) const {
        BatchOptions options;
        options.group = std::move(group);
        options.iniFileName = IniPath().string();
        return options;
    }

    // Output and messages go to separate streams, which lets the tests check that a failed run
    // writes nothing to the output.
    static Outcome Run(const BatchOptions& options) {
        std::ostringstream out;
        std::ostringstream err;
        const int status = batch::RunBatch(options, out, err);
        return {status, out.str(), err.str()};
    }

    fs::path m_dir;
};

// The Message-Id column of TSV output, without the header line.
std::vector<std::string> MessageIds(const std::string& tsv) {
    std::vector<std::string> ids;
    std::istringstream lines(tsv);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream cells(line);
        std::string cell;
        // Message-Id is the fourth column, so the fourth read leaves it in the cell. Empty cells
        // before it count too, since each read ends at the next tab.
        for (int i = 0; i < 4; ++i) std::getline(cells, cell, '\t');
        ids.push_back(cell);
    }
    return ids;
}

struct GoldenCase {
    OutputFormat format;
    const char* file;
};

class BatchGolden : public BatchRun, public testing::WithParamInterface<GoldenCase> {};

// Set BATCH_UPDATE_GOLDEN=1 to write the expected files from the current output.
TEST_P(BatchGolden, MatchesExpectedFile) {
    BatchOptions options = Options();
    // 0 lists the articles of any date. With a real period the result would depend on the day of
    // the test, and the expected files would stop matching.
    options.testDays = 0;
    options.sortCode = 10;
    options.format = GetParam().format;
    const Outcome outcome = Run(options);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const fs::path expected = kCaseDir / GetParam().file;
    // Any value of the variable counts, an empty one too. The file is written before the
    // comparison, so such a run compares the output with itself and passes.
    if (std::getenv("BATCH_UPDATE_GOLDEN")) WriteFile(expected, outcome.out);
    EXPECT_EQ(outcome.out, ReadFile(expected));
    EXPECT_FALSE(fs::exists(IniPath()));
}

INSTANTIATE_TEST_SUITE_P(Formats, BatchGolden,
                         testing::Values(GoldenCase{OutputFormat::Tsv, "expected.tsv"},
                                         GoldenCase{OutputFormat::Csv, "expected.csv"},
                                         GoldenCase{OutputFormat::Json, "expected.json"}));

struct OrderCase {
    const char* name;
    std::optional<std::int32_t> days;
    std::optional<std::int32_t> sortCode;
    bool hideUnscored;
    bool numericScore;
    std::vector<std::string> ids;
};

class BatchOrder : public BatchRun, public testing::WithParamInterface<OrderCase> {};

TEST_P(BatchOrder, ListsTheRowsInOrder) {
    const OrderCase& c = GetParam();
    BatchOptions options = Options();
    // The period is always set, so that the order tests do not fall back to a default that could
    // drop old articles.
    options.testDays = c.days.value_or(0);
    options.sortCode = c.sortCode;
    // The flags are set only when the case asks for them; otherwise they stay unset and, with no
    // INI file, count as off. Hiding goes by score lines and not by the sum: article 6 has +5 and
    // -5, adds up to 0 and stays, while 3 and 5 have no line and go.
    if (c.hideUnscored) options.hideUnscored = true;
    if (c.numericScore) options.numericScoreSort = true;
    const Outcome outcome = Run(options);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // The sign of the sort code is the direction: 10 sorts the score upwards, -10 downwards. Zeros
    // come last both ways unless the score is sorted numerically, which puts them between -40 and
    // 20. Rows that compare equal keep the order in which they were read, highest article number
    // first, so 6, 5 and 3 follow one another.
    EXPECT_EQ(MessageIds(outcome.out), c.ids);
}

// Scores: 1 = 60, 2 = 50, 3 = 0 (no line), 4 = 20, 5 = 0 (no line), 6 = 0 (+5 and -5),
// 8 = -40. Article 7 does not exist; 5 has an unreadable date, 8 one in 2099.
INSTANTIATE_TEST_SUITE_P(
    Options, BatchOrder,
    testing::Values(
        OrderCase{"ScoreAscendingZerosLast",
                  0,
                  10,
                  false,
                  false,
                  {"<h8@example.invalid>", "<d4@example.org>", "<b2@example.net>",
                   "<a1@example.org>", "<f6@example.org>", "<e5@example.org>", "<c3@example.com>"}},
        OrderCase{
            "ScoreDescendingZerosLast",
            0,
            -10,
            false,
            false,
            {"<a1@example.org>", "<b2@example.net>", "<d4@example.org>", "<h8@example.invalid>",
             "<f6@example.org>", "<e5@example.org>", "<c3@example.com>"}},
        OrderCase{"NumericScore",
                  0,
                  10,
                  false,
                  true,
                  {"<h8@example.invalid>", "<f6@example.org>", "<e5@example.org>",
                   "<c3@example.com>", "<d4@example.org>", "<b2@example.net>", "<a1@example.org>"}},
        OrderCase{"DateAscendingUnreadableLast",
                  0,
                  3,
                  false,
                  false,
                  {"<a1@example.org>", "<b2@example.net>", "<c3@example.com>", "<d4@example.org>",
                   "<f6@example.org>", "<h8@example.invalid>", "<e5@example.org>"}},
        OrderCase{"BytesDescending",
                  0,
                  -6,
                  false,
                  false,
                  {"<d4@example.org>", "<b2@example.net>", "<h8@example.invalid>",
                   "<a1@example.org>", "<c3@example.com>", "<f6@example.org>", "<e5@example.org>"}},
        OrderCase{"NoSortKeepsArticleOrder",
                  0,
                  0,
                  false,
                  false,
                  {"<h8@example.invalid>", "<f6@example.org>", "<e5@example.org>",
                   "<d4@example.org>", "<c3@example.com>", "<b2@example.net>", "<a1@example.org>"}},
        OrderCase{"HideKeepsZeroScoreWithLines",
                  0,
                  10,
                  true,
                  false,
                  {"<h8@example.invalid>", "<d4@example.org>", "<b2@example.net>",
                   "<a1@example.org>", "<f6@example.org>"}},
        // The period keeps the article of 2099 and the unreadable date (taken as now).
        OrderCase{
            "PeriodOfOneDay", 1, 0, false, false, {"<h8@example.invalid>", "<e5@example.org>"}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST_F(BatchRun, TakesUnsetOptionsFromTheIniFile) {
    // All four keys differ from the defaults, so each of them would show if it were not read.
    const std::string ini =
        "[Einstellungen]\r\nZeitraum=1\r\nSortierung=11\r\nVerstecke0Score=1\r\nRawListe=1\r\n";
    WriteFile(IniPath(), ini);
    Outcome outcome = Run(Options());
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // Period of one day, "Sortierung" out of range read as 0, unscored rows hidden.
    EXPECT_EQ(MessageIds(outcome.out), std::vector<std::string>{"<h8@example.invalid>"});

    BatchOptions options = Options();
    // Only period and sorting are given as options. The other two settings still come from the INI
    // file: hiding takes articles 3 and 5 out of the seven, which leaves five rows.
    options.testDays = 0;
    options.sortCode = 1;
    outcome = Run(options);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(MessageIds(outcome.out).size(), 5u);
    // RawListe lists the encoded words as written.
    EXPECT_NE(outcome.out.find("=?UTF-8?Q?Caf=C3=A9_=E2=82=AC?="), std::string::npos);
    // Compared byte for byte: neither the value out of range nor the overriding options may be
    // written back.
    EXPECT_EQ(ReadFile(IniPath()), ini);
}

TEST_F(BatchRun, WithoutIniFileSortsBySubjectDescending) {
    BatchOptions options = Options();
    const Outcome outcome = Run(options);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<std::string> ids = MessageIds(outcome.out);
    // Fatal, because front and back of an empty vector are undefined.
    ASSERT_EQ(ids.size(), 7u);
    EXPECT_EQ(ids.front(), "<f6@example.org>");  // "NEUTRAL"
    EXPECT_EQ(ids.back(), "<d4@example.org>");   // "CAFÉ € UND TAB DRIN"
    EXPECT_FALSE(fs::exists(IniPath()));
}

TEST_F(BatchRun, ResolvesSettingsFromOptionsBeforeTheIniFile) {
    WriteFile(IniPath(),
              "[Einstellungen]\r\nBrimletname=other.app\r\nZeitraum=-5\r\nSortierung=-10\r\n"
              "ScoreNummerisch=1\r\n");
    BatchOptions options = Options();
    // Only the settings are worked out here and no server is created, so the name 'other.app'
    // needs no registration.
    batch::BatchSettings settings = batch::ResolveSettings(options);
    EXPECT_EQ(settings.progId, "other.app");
    // The limits of '--days' hold for the command line only, where -1 is already refused.
    EXPECT_EQ(settings.testDays, -5);  // used unchanged, as the window does
    EXPECT_EQ(settings.sortCode, -10);
    EXPECT_TRUE(settings.numericScoreSort);
    EXPECT_FALSE(settings.hideUnscored);
    EXPECT_FALSE(settings.rawList);

    // Options are weighed one by one. Each that is set wins over its INI key, and it also counts
    // where the file has no such key, as with hideUnscored here.
    options.testDays = 7;
    options.sortCode = 2;
    options.hideUnscored = true;
    settings = batch::ResolveSettings(options);
    EXPECT_EQ(settings.testDays, 7);
    EXPECT_EQ(settings.sortCode, 2);
    EXPECT_TRUE(settings.hideUnscored);
}

struct IniProblemCase {
    const char* name;
    std::string content;  // "<folder>": a folder in the file's place
    const char* reason;
};

class BatchIniProblem : public BatchRun, public testing::WithParamInterface<IniProblemCase> {};

// An INI file that cannot serve is named with the reason on stderr; the run goes on with the
// defaults (Sortierung -1: Subject descending).
TEST_P(BatchIniProblem, NamesTheFileAndRunsWithDefaults) {
    const IniProblemCase& c = GetParam();
    // The marker stands for a real folder at the INI path, which exists but cannot be read as a
    // file.
    if (c.content == "<folder>")
        fs::create_directory(IniPath());
    else
        WriteFile(IniPath(), c.content);
    const Outcome outcome = Run(Options());
    EXPECT_EQ(outcome.status, 0);
    // The warning must open the error text and be its only line, which the count of line ends
    // below checks.
    EXPECT_TRUE(outcome.err.starts_with("Die INI-Datei \"" + IniPath().string() + "\""))
        << outcome.err;
    EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    const std::vector<std::string> ids = MessageIds(outcome.out);
    ASSERT_EQ(ids.size(), 7u);
    EXPECT_EQ(ids.front(), "<f6@example.org>");
}

// The binary case holds a proper section heading and is still refused for its NUL bytes. Its
// length of 24 is given because the literal would otherwise end at the first NUL. In the last case
// a 'Sortierung' key stands outside any section and must have no effect: the order stays that of
// the default.
INSTANTIATE_TEST_SUITE_P(
    Causes, BatchIniProblem,
    testing::Values(IniProblemCase{"Folder", "<folder>", "ist ein Ordner"},
                    IniProblemCase{"Binary",
                                   std::string("\x7F"
                                               "ELF\x02\x01\0\0[Einstellungen]\n",
                                               24),
                                   "Nullbytes"},
                    IniProblemCase{"NoSection", "\x89PNG\r\n\x1A\nSortierung=3\n",
                                   "keinen Abschnitt"}),
    [](const testing::TestParamInfo<IniProblemCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(BatchRun, ListsGroupsWithArticleCounts) {
    BatchOptions options = Options(std::nullopt);
    Outcome outcome = Run(options);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // The count is that of articles present, not the highest number: the group goes up to article
    // 8 but has no article 7.
    EXPECT_EQ(outcome.out, "Group\tArticles\nalt.misc\t1\nde.test.batch\t7\n");

    options.format = OutputFormat::Json;
    outcome = Run(options);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "[\n{\"Group\":\"alt.misc\",\"Articles\":1},\n"
              "{\"Group\":\"de.test.batch\",\"Articles\":7}\n]\n");
    EXPECT_FALSE(fs::exists(IniPath()));
}

TEST_F(BatchRun, GroupThatCannotBeOpenedEndsWithStatusOne) {
    const Outcome outcome = Run(Options("de.gibt.es.nicht"));
    EXPECT_EQ(outcome.status, 1);
    // Not even the header line is written when the group cannot be opened.
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "Fehler beim Zugriff: de.gibt.es.nicht\n");
}

TEST_F(BatchRun, ZeroRowsIsASuccess) {
    BatchOptions options = Options("alt.misc");
    options.hideUnscored = true;
    options.format = OutputFormat::Json;
    // A score file with nothing but a comment scores no article. Together with the hide option
    // this removes the only row, and an empty result must still be valid JSON with status 0.
    fs::path scores = m_dir / "none.score";
    WriteFile(scores, "# nichts\n");
    brimlet::RegisterBrimletClass({(kCaseDir / "spool").string(), scores.string()});
    const Outcome outcome = Run(options);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "[]\n");
}

// Each case breaks one thing and leaves the other fields empty, which selects the working fixture
// for them.
struct FailureCase {
    const char* name;
    std::string spool;      // relative to the test's folder, "" = the fixture spool
    std::string scoreFile;  // relative to the test's folder, "" = the fixture scores
    std::string ini;
    std::string message;  // part of the error text
};

class BatchFailure : public BatchRun, public testing::WithParamInterface<FailureCase> {};

TEST_P(BatchFailure, ReportsTheServersMessageWithStatusOne) {
    const FailureCase& c = GetParam();
    fs::create_directories(m_dir / "bad/de/bad");
    WriteFile(m_dir / "bad/de/bad/1",
              "From: a@b\nSubject: s\nLines: zwei\nMessage-ID: <1@b>\n\nx\n");
    WriteFile(m_dir / "bad.score", "+1 Subject: \"s\"\n");
    // Replaces the registration made by SetUp. Paths named by the case are taken below the test's
    // folder, where the missing ones do not exist.
    brimlet::RegisterBrimletClass(
        {c.spool.empty() ? (kCaseDir / "spool").string() : (m_dir / c.spool).string(),
         c.scoreFile.empty() ? (kCaseDir / "scores").string() : (m_dir / c.scoreFile).string()});
    if (!c.ini.empty()) WriteFile(IniPath(), c.ini);
    const Outcome outcome = Run(Options(c.spool == "bad" ? "de.bad" : kGroup));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    // The text must name what is missing, be it the folder, the score file or the server name, so
    // a bare failure message is not enough.
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with("\n"));
    // A failed run must not leave an INI file behind either. Cases that wrote one themselves are
    // exempt.
    EXPECT_FALSE(fs::exists(IniPath()) && c.ini.empty());
}

// In the last case spool and scores are fine, but the INI file names a server class that nobody
// has registered.
INSTANTIATE_TEST_SUITE_P(
    Causes, BatchFailure,
    testing::Values(FailureCase{"MissingSpool", "nicht-da", "", "", "nicht-da"},
                    FailureCase{"MissingScoreFile", "", "fehlt.score", "", "fehlt.score"},
                    FailureCase{"UnknownProgId", "", "", "[Einstellungen]\nBrimletname=kein.app\n",
                                "kein.app"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The cells of TSV output, without the header line.
std::vector<std::vector<std::string>> Cells(const std::string& tsv) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(tsv);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::istringstream parts(line);
        // An empty cell between two tabs keeps its place, so fixed column numbers work: 6 is
        // Lines, 9 is Score. An empty cell at the very end of a line would be lost, but the last
        // column holds the score.
        for (std::string cell; std::getline(parts, cell, '\t');) cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

// An article over the size limit must not cost the rest of the run: it is named on stderr and
// the exit status says that rows are missing.
TEST_F(BatchRun, ArticleTooLargeIsSkippedAndNamed) {
    fs::create_directories(m_dir / "spool/de/test");
    for (int n : {1, 2, 3})
        WriteFile(m_dir / "spool/de/test" / std::to_string(n),
                  "Subject: s" + std::to_string(n) + "\nMessage-ID: <" + std::to_string(n) +
                      "@x>\n\nText\n");
    // Extends the article to 65 MiB without writing that much data. 65 * 1024 * 1024 is 68157440,
    // the number the message must show.
    fs::resize_file(m_dir / "spool/de/test/2", 65 * 1024 * 1024);  // sparse
    WriteFile(m_dir / "s.score", "+1 Subject: \"s\"\n");
    brimlet::RegisterBrimletClass({(m_dir / "spool").string(), (m_dir / "s.score").string()});
    BatchOptions options = Options("de.test");
    // No sorting, so the rows keep the reading order from the highest number down: 3, then 1.
    options.sortCode = 0;
    const Outcome outcome = Run(options);
    // The run neither fails nor counts as complete. This status tells a script that the listing
    // has gaps.
    EXPECT_EQ(outcome.status, batch::kExitSkipped);
    EXPECT_EQ(MessageIds(outcome.out), (std::vector<std::string>{"<3@x>", "<1@x>"}));
    EXPECT_EQ(outcome.err,
              "Artikel 2 \xC3\xBC"
              "bersprungen: Artikel de.test/2 ist zu gro\xC3\x9F (68157440 Bytes) (NewsArtText)\n");
}

TEST_F(BatchRun, UnreadableArticleIsSkippedAndNamed) {
    // File permissions do not stop the superuser, so the article would be read and the test would
    // fail without cause.
    if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
    fs::create_directories(m_dir / "spool/de/test");
    for (int n : {1, 2})
        WriteFile(m_dir / "spool/de/test" / std::to_string(n), "Subject: s\n\nText\n");
    // Takes all rights from the file only. TearDown can still remove it, because deleting needs
    // rights on the folder and not on the file.
    fs::permissions(m_dir / "spool/de/test/1", fs::perms::none);
    WriteFile(m_dir / "s.score", "+1 Subject: \"s\"\n");
    brimlet::RegisterBrimletClass({(m_dir / "spool").string(), (m_dir / "s.score").string()});
    const Outcome outcome = Run(Options("de.test"));
    EXPECT_EQ(outcome.status, batch::kExitSkipped);
    // The readable article must still be listed, whichever of the two is read first.
    EXPECT_EQ(Cells(outcome.out).size(), 1u);
    EXPECT_TRUE(
        outcome.err.starts_with("Artikel 1 \xC3\xBC"
                                "bersprungen: "))
        << outcome.err;
    EXPECT_NE(outcome.err.find("nicht lesbar"), std::string::npos) << outcome.err;
}

// A Lines value that is no number must not end the run: the row shows the value as found,
// stderr names it, the other rows stay, and nothing is missing (status 0).
TEST_F(BatchRun, LinesThatIsNoNumberIsListedAsFoundAndNamed) {
    fs::create_directories(m_dir / "spool/de/bad");
    WriteFile(m_dir / "spool/de/bad/1", "Subject: a\nLines: 3\n\nx\n");
    // The value also carries an ESC sequence, because it is repeated in two places, the row and
    // the message, and must be made visible in both.
    WriteFile(m_dir / "spool/de/bad/2",
              "Subject: b\nLines: zwei\x1B[31m\nMessage-ID: <2@b>\n\nx\n");
    WriteFile(m_dir / "s.score", "+1 Subject: \"b\"\n");
    brimlet::RegisterBrimletClass({(m_dir / "spool").string(), (m_dir / "s.score").string()});
    BatchOptions options = Options("de.bad");
    // Keeps the reading order, so article 2 with the odd value is rows[0] and article 1 is
    // rows[1].
    options.sortCode = 0;
    const Outcome outcome = Run(options);
    EXPECT_EQ(outcome.status, 0);
    const auto rows = Cells(outcome.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][6], "zwei\xE2\x90\x9B[31m");
    // The odd value does not keep the article from being scored: its subject matches the one rule
    // in the score file.
    EXPECT_EQ(rows[0][9], "1");
    EXPECT_EQ(rows[1][6], "3");
    EXPECT_EQ(outcome.err,
              "Artikel 2: 'zwei\xE2\x90\x9B[31m' ist kein g\xC3\xBCltiger ganzzahliger Wert "
              "(Lines-Zeile)\n");
}

// Pan drops articles without Subject, From, Date or Message-ID; read as Pan reads it, the run
// still lists and scores them and names them once.
TEST_F(BatchRun, ArticlesPanWouldNotKeepAreNamedOnce) {
    fs::create_directories(m_dir / "spool/de/pan");
    // Article 1 has all four headers, article 2 lacks the Message-ID and article 3 the Date. That
    // makes the 2 in the warning.
    const std::string full = "From: a@b\nDate: Mon, 14 Dec 2026 12:00:00 +0000\n";
    WriteFile(m_dir / "spool/de/pan/1", full + "Subject: s1\nMessage-ID: <1@b>\n\nx\n");
    WriteFile(m_dir / "spool/de/pan/2", full + "Subject: s2\n\nx\n");
    WriteFile(m_dir / "spool/de/pan/3", "From: a@b\nSubject: s3\nMessage-ID: <3@b>\n\nx\n");
    // The same file is read in both formats and gives each article one point, so the two runs
    // differ only in the warning.
    WriteFile(m_dir / "s.score", "[*]\nScore: 1\nSubject: s\n");
    for (const char* format : {"pan", "slrn"}) {
        brimlet::RegisterBrimletClass(
            {(m_dir / "spool").string(), (m_dir / "s.score").string(), format});
        const Outcome outcome = Run(Options("de.pan"));
        EXPECT_EQ(outcome.status, 0) << format;
        const auto rows = Cells(outcome.out);
        ASSERT_EQ(rows.size(), 3u) << format;
        for (const auto& row : rows) EXPECT_EQ(row[9], "1") << format;
        EXPECT_EQ(outcome.err, std::string(format) == "pan"
                                   ? "Warnung: 2 Artikel ohne Subject, From, Date oder "
                                     "Message-ID: Pan zeigt sie nicht (hier gelistet und "
                                     "bewertet)\n"
                                   : "")
            << format;
    }
}

// A server with one group "de.gross" of generated articles, whose score listing is given.
struct Generated {
    // The server object is created inside the run, where a test cannot reach it, so its data is
    // static. The values outlive a test, and each test has to set both before it runs.
    static inline std::int32_t articles = 0;
    static inline std::string listing;
};

class GeneratedServer : public server::AutomationObject {
  public:
    // Answers the calls by method name. A name not listed here throws, so a run that begins to use
    // another server method fails visibly instead of going on with an empty value.
    server::Variant Invoke(std::string_view method, std::span<server::Argument> args) override {
        if (method == "NewsGrpCount") return 1;
        if (method == "NewsGrpName") return std::string("de.gross");
        if (method == "NewsScoreListFor") return Generated::listing;
        if (method == "NewsGrpOpen") return args[0].value().toString() == "de.gross" ? 0 : -1;
        // The count is also the highest number and the lowest number is 1, so the articles are
        // numbered without gaps. With 0 articles the highest number lies below the lowest.
        if (method == "NewsArtCount" || method == "NewsArtNoMax") return Generated::articles;
        if (method == "NewsArtNoMin") return 1;
        if (method == "NewsGrpClose") return {};
        if (method == "NewsArtText") {
            // The text is made from the requested number, so tens of thousands of articles need no
            // files.
            const std::string n = std::to_string(args[1].value().toInt());
            return "Subject: " + n + "\r\nMessage-ID: <" + n + "@x>\r\n\r\nText\r\n";
        }
        if (method == "NewsScoreTest") {
            // The third argument is an output: the score lines go back to the caller through it.
            // Empty lines and the result 0 make every article unscored.
            args[2].value() = std::string();
            return 0;
        }
        throw server::AutomationError("unbekannt: " + std::string(method));
    }
};

class BatchGenerated : public BatchRun {
  protected:
    void SetUp() override {
        // Must come first: the base creates the folder that the INI file below is written to.
        BatchRun::SetUp();
        server::RegisterClass("test.generated", [] { return std::make_unique<GeneratedServer>(); });
        // The server is chosen by its name in the INI file; the options have no part in this.
        WriteFile(IniPath(), "[Einstellungen]\r\nBrimletname=test.generated\r\n");
    }
    void TearDown() override {
        // Registrations outlast a test, so this one is taken back before the folder goes.
        server::UnregisterClass("test.generated");
        BatchRun::TearDown();
    }
};

// Listed lines marked as errors become warnings; the run and its status stay as they were.
TEST_F(BatchGenerated, WarnsAboutScoreLinesThatCannotBeRead) {
    using scorelines::Listed;
    using scorelines::Mark;
    Generated::articles = 2;
    Generated::listing =
        "# Format: brimlet\r\n" + Listed("", 1, "+5 Subject: \"a\"") + "\r\n" +
        Listed("", 2, "-5 Subject => \"x\"", Mark::Error, "unbekannter Vergleich '=>'") + "\r\n" +
        Listed("", 3, "+7 Age <= 30 expires 2020-01-01", Mark::Warning,
               "abgelaufen seit 2020-01-01") +
        "\r\n" +
        Listed("inc/m\xFC.score", 200001, "+1 Subject: \"x\"", Mark::Error,
               "zu viele Zeilen (mehr als 200000, eingebundene Dateien mitgez\xE4hlt); der Rest "
               "wird nicht gelesen");
    const Outcome outcome = Run(Options("de.gross"));
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(Cells(outcome.out).size(), 2u);
    EXPECT_EQ(outcome.err,
              "Warnung: Scorefile-Zeile 2 wird nicht verwendet: unbekannter Vergleich '=>'\n"
              "Warnung: Scorefile-Zeile inc/m\xC3\xBC.score:200001 wird nicht verwendet: zu viele "
              "Zeilen (mehr als 200000, eingebundene Dateien mitgez\xC3\xA4hlt); der Rest wird "
              "nicht gelesen\n");
}

TEST_F(BatchGenerated, CountsScoreLineWarningsBeyondTheCap) {
    Generated::articles = 0;
    Generated::listing.clear();
    // Makes seven more bad lines than are reported one by one. The group has no articles, so the
    // whole error text comes from the score listing.
    for (std::size_t i = 1; i <= batch::kMaxScoreLineWarnings + 7; ++i)
        Generated::listing +=
            scorelines::Listed("", i, "x", scorelines::Mark::Error, "kaputt") + "\r\n";
    const Outcome outcome = Run(Options("de.gross"));
    EXPECT_EQ(outcome.status, 0);
    // One line for each warning up to the cap, and one closing line that gives the number of the
    // rest.
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'),
              static_cast<long>(batch::kMaxScoreLineWarnings) + 1);
    EXPECT_TRUE(
        outcome.err.ends_with("Warnung: 7 weitere Scorefile-Zeilen werden nicht verwendet\n"))
        << outcome.err;
}

TEST_F(BatchGenerated, WarnsWhenTheRowCapEndsTheRun) {
    Generated::listing.clear();
    // Articles are read from the highest number down. With 32005 articles and a cap of 32000 rows
    // the last one read is number 6, which makes 5 the first number that the warning names as
    // unread.
    Generated::articles = static_cast<std::int32_t>(appcore::kMaxRows) + 5;
    BatchOptions options = Options("de.gross");
    options.sortCode = 0;
    Outcome outcome = Run(options);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(Cells(outcome.out).size(), appcore::kMaxRows);
    EXPECT_EQ(outcome.err,
              "Warnung: nach 32000 Zeilen beendet; Artikel 5 und kleinere Nummern wurden nicht "
              "gelesen\n");

    // Exactly as many articles as the cap allows: nothing is left unread, so there must be no
    // warning. This guards the limit against being off by one.
    Generated::articles = static_cast<std::int32_t>(appcore::kMaxRows);
    outcome = Run(options);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
}

// Server messages are Windows-1252; the terminal gets UTF-8.
TEST_F(BatchRun, ConvertsServerMessagesToUtf8) {
    brimlet::RegisterBrimletClass({"", (kCaseDir / "scores").string()});
    const Outcome outcome = Run(Options());
    EXPECT_EQ(outcome.status, 1);
    // Looks for the two UTF-8 bytes of the umlaut. The single Windows-1252 byte FC would not
    // match, so the test fails if the message is passed on unconverted.
    EXPECT_NE(outcome.err.find("Schl\xC3\xBCssel"), std::string::npos) << outcome.err;
}

}  // namespace
