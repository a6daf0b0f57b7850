// Whole command-line runs over "brimlet.nntp" against the fake NNTP peer: a server that fails
// for good after some articles of a group (the connection lost again after the reconnect, or a
// reply for another article) still gives the rows read so far, then the error, and status 5;
// over all groups the run goes on with the next group, and the analysis counts what was read
// and says that it is partial.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <set>
#include <sstream>

#include "batch/batchrun.h"
#include "brimlet/brimlet.h"
#include "brimlet/nntpserver.h"
#include "server/newsserver.h"
#include "tests/brimlet/fakenntppeer.h"
#include "tests/support/tempdir.h"

namespace {

using batch::BatchOptions;

std::string Article(const std::string& group, std::int32_t number) {
    return "From: Anna <anna@example.org>\nNewsgroups: " + group + "\nSubject: Artikel " +
           std::to_string(number) + "\nDate: Mon, 7 Dec 2026 12:00:00 +0100\nMessage-ID: <" +
           std::to_string(number) + "." + group + "@example.org>\n\nText\n";
}

// How the peer fails at an article of de.a, on every connection.
enum class Failure {
    Drop,          // closes the connection instead of answering
    OtherArticle,  // answers with another article
};

// What the command line asks for.
enum class Asked { Rows, AllGroups, Rules, Compare };

struct PartialCase {
    const char* name;
    Failure failure;
    Asked asked;
    std::vector<std::string> inOut;     // each is in the output
    std::vector<std::string> notInOut;  // none is
    std::vector<std::string> inErr;     // each is on stderr
    std::int32_t failsAt = 3;           // the article of de.a
};

void PrintTo(const PartialCase& c, std::ostream* os) {
    *os << c.name;
}

class BatchOverNntp : public testing::TestWithParam<PartialCase> {
  protected:
    void SetUp() override {
        for (std::int32_t n = 1; n <= 5; ++n) peer.AddArticle("de.a", n, Article("de.a", n));
        for (std::int32_t n = 1; n <= 3; ++n) peer.AddArticle("de.b", n, Article("de.b", n));
        scoreFile = dir.Write("neu.score", "+10 Subject: \"Artikel\"\n-5 Subject: \"Artikel 4\"\n");
        oldFile = dir.Write("alt.score", "+10 Subject: \"Artikel\"\n");
        ini = dir.Write("brimlet-scoretest.INI", "[Einstellungen]\r\nBrimletname=brimlet.nntp\r\n");
        brimlet::RegisterNntpClass(Config(scoreFile.string()));
        setup.scoreFile = scoreFile.string();
        setup.withScoreFile = [this](std::string_view, const std::string& file) {
            return std::make_unique<server::NewsServer>(
                std::make_unique<brimlet::NntpServer>(Config(file)));
        };
    }

    brimlet::NntpConfig Config(const std::string& file) const {
        brimlet::NntpConfig config;
        config.address = peer.Address();
        config.timeout = std::chrono::seconds(10);
        config.netrcFile = (dir.path() / "netrc").string();
        config.scoring.scoreFile = file;
        return config;
    }

    // The peer fails at the article of de.a, whatever connection asks.
    void FailAt(std::int32_t number, Failure failure) {
        peer.hook = [this, number, failure](testutil::FakeNntpConnection& connection,
                                            const std::string& command) {
            if (closed.count(connection.Index())) return true;
            if (connection.SelectedGroup() != "de.a" ||
                command != "ARTICLE " + std::to_string(number))
                return false;
            if (failure == Failure::Drop) {
                closed.insert(connection.Index());
                connection.Close();
            } else {
                connection.Send(
                    "220 4 <4.de.a@example.org>\r\nSubject: Artikel 4\r\n\r\nText\r\n.\r\n");
            }
            return true;
        };
    }

    BatchOptions Options(Asked asked) const {
        BatchOptions options;
        options.iniFileName = ini.string();
        options.testDays = 0;
        options.sortCode = -4;  // by Message-Id, descending
        if (asked == Asked::AllGroups)
            options.allGroups = true;
        else
            options.group = "de.a";
        options.rules = asked == Asked::Rules;
        if (asked == Asked::Compare) options.compareFile = oldFile.string();
        return options;
    }

    testutil::TempDir dir;
    testutil::FakeNntpPeer peer;
    std::set<int> closed;
    std::filesystem::path scoreFile;
    std::filesystem::path oldFile;
    std::filesystem::path ini;
    batch::ServerSetup setup;
};

TEST_P(BatchOverNntp, KeepsTheRowsReadBeforeTheServerFailsForGood) {
    const PartialCase& c = GetParam();
    FailAt(c.failsAt, c.failure);
    std::ostringstream out;
    std::ostringstream err;
    const int status = batch::RunBatch(Options(c.asked), setup, out, err);
    EXPECT_EQ(status, batch::kExitPartial) << err.str();
    for (const std::string& text : c.inOut)
        EXPECT_NE(out.str().find(text), std::string::npos) << text << "\n" << out.str();
    for (const std::string& text : c.notInOut)
        EXPECT_EQ(out.str().find(text), std::string::npos) << text << "\n" << out.str();
    for (const std::string& text : c.inErr)
        EXPECT_NE(err.str().find(text), std::string::npos) << text << "\n" << err.str();
    EXPECT_NE(err.str().find("\"ARTICLE " + std::to_string(c.failsAt) + "\""), std::string::npos)
        << err.str();
}

const std::vector<std::string> kReadOfA = {"<5.de.a@example.org>", "<4.de.a@example.org>"};
const std::vector<std::string> kUnreadOfA = {"<3.de.a@", "<2.de.a@", "<1.de.a@"};

INSTANTIATE_TEST_SUITE_P(
    Failures, BatchOverNntp,
    testing::Values(
        PartialCase{"Rows",
                    Failure::Drop,
                    Asked::Rows,
                    kReadOfA,
                    kUnreadOfA,
                    {"Teilergebnis f\xC3\xBCr de.a, nach 2 Artikeln abgebrochen: "}},
        PartialCase{"RowsOtherArticle",
                    Failure::OtherArticle,
                    Asked::Rows,
                    kReadOfA,
                    kUnreadOfA,
                    {"Teilergebnis f\xC3\xBCr de.a, nach 2 Artikeln abgebrochen: "}},
        // The next group is read after the failed one.
        PartialCase{"AllGroups",
                    Failure::Drop,
                    Asked::AllGroups,
                    {"de.a\tArtikel 5\t", "de.a\tArtikel 4\t", "de.b\tArtikel 3\t",
                     "de.b\tArtikel 2\t", "de.b\tArtikel 1\t"},
                    kUnreadOfA,
                    {"Teilergebnis f\xC3\xBCr de.a, nach 2 Artikeln abgebrochen: "}},
        // Over all groups a group whose first article fails is named, and the run goes on.
        PartialCase{"AllGroupsNothingRead",
                    Failure::Drop,
                    Asked::AllGroups,
                    {"de.b\tArtikel 3\t", "de.b\tArtikel 1\t"},
                    {"de.a\t"},
                    {"Fehler in de.a, die Gruppe fehlt in der Ausgabe: "},
                    5},
        // Both rules hit the two articles read; the second, one of them.
        PartialCase{"Rules",
                    Failure::Drop,
                    Asked::Rules,
                    {"\t1\tactive\t2\t2\t1.0000\t20\t0\t+10 Subject: \"Artikel\"",
                     "\t2\tactive\t2\t1\t0.5000\t-5\t0\t-5 Subject: \"Artikel 4\""},
                    {},
                    {"Teilergebnis: die Zahlen z\xC3\xA4hlen nur die 2 gelesenen Artikel; wegen "
                     "eines Fehlers fehlen Artikel von de.a"}},
        PartialCase{"Compare",
                    Failure::OtherArticle,
                    Asked::Compare,
                    {"de.a\t4\tArtikel 4\t10\t5\t+\t2: -5 Subject: \"Artikel 4\""},
                    {"de.a\t3\t", "de.a\t5\t"},
                    {"Vergleich mit ", ": 1 Artikel ge\xC3\xA4ndert",
                     "Teilergebnis: die Zahlen z\xC3\xA4hlen nur die 2 gelesenen Artikel; wegen "
                     "eines Fehlers fehlen Artikel von de.a"}}),
    [](const testing::TestParamInfo<PartialCase>& info) { return std::string(info.param.name); });

TEST_F(BatchOverNntp, TheReportSaysThatItIsPartial) {
    FailAt(3, Failure::Drop);
    BatchOptions options = Options(Asked::Rules);
    options.reportFile = (dir.path() / "bericht.html").string();
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(batch::RunBatch(options, setup, out, err), batch::kExitPartial) << err.str();
    const std::string page = testutil::ReadAll(dir.path() / "bericht.html");
    EXPECT_NE(page.find("<b>Teilergebnis:</b>"), std::string::npos);
    EXPECT_NE(page.find("Teilergebnis f\xC3\xBCr de.a, nach 2 Artikeln abgebrochen: "),
              std::string::npos);
    EXPECT_NE(page.find("<dt>Getestete Artikel</dt><dd>2</dd>"), std::string::npos);
}

// Before any article of the group was read the run has nothing to show: status 1, as ever.
TEST_F(BatchOverNntp, AFailureBeforeTheFirstArticleIsAnError) {
    peer.hook = [this](testutil::FakeNntpConnection& connection, const std::string& command) {
        if (command.rfind("ARTICLE", 0) != 0) return false;
        closed.insert(connection.Index());
        connection.Close();
        return true;
    };
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(batch::RunBatch(Options(Asked::Rows), setup, out, err), batch::kExitFailed);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("\"ARTICLE 5\""), std::string::npos) << err.str();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
