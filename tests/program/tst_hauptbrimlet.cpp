// The main window on the embedded news server: configured through the INI file, over the
// fixture spool, and over a spool of bad article files.

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/application.h"
#include "app/resultmodel.h"
#include "decode/codepage.h"
#include "program/cmdline.h"
#include "tests/app/testsupport.h"

namespace {

const std::string kFixtures = APP_TEST_DIR;

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A window on the embedded server, configured as the program does it: INI section "Brimlet",
// relative paths taken from the INI file's folder.
std::unique_ptr<THaupt> OpenOnBrimlet(TestEnv& env, const std::string& spool,
                                      const std::string& score) {
    env.WriteIni({"[Brimlet]", "Spool=" + spool, "Scorefile=" + score});
    program::RegisterNewsServer(program::NewsServerPathsFor(program::CommandLine{}, env.iniPath));
    return env.Open();
}

}  // namespace

class TestHauptBrimlet : public QObject {
    Q_OBJECT

  private slots:
    void runOverFixtureSpool();
    void badArticleFiles();
    void missingSpoolReported();
};

void TestHauptBrimlet::runOverFixtureSpool() {
    TestEnv env("test.unused");
    // The fixture lies beside the tests; the INI file names it by a path relative to its folder.
    const std::filesystem::path iniFolder = std::filesystem::path(env.iniPath).parent_path();
    const std::string spool = std::filesystem::relative(kFixtures + "/spool", iniFolder).string();
    auto w = OpenOnBrimlet(env, spool, kFixtures + "/fixture.score");
    QVERIFY2(env.boxes.empty(), env.boxes.empty() ? "" : env.boxes[0].text.c_str());
    QCOMPARE(w->Gruppen->count(), 2);
    const auto found = w->Gruppen->findItems(QStringLiteral("de.test.fixture"), Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    w->Gruppen->setCurrentItem(found[0]);
    QCOMPARE(codepage::FromQString(w->Gruppen->currentItem()->text()), "de.test.fixture");
    QCOMPARE(Text(w->lInfo), "3 Nachrichten");
    const std::string lines = codepage::FromQString(w->Scorezeilen->toPlainText());
    QVERIFY2(lines.find("-50 Subject: \"werbung\"") != std::string::npos, lines.c_str());
    QVERIFY2(lines.find("frage") == std::string::npos, lines.c_str());

    w->bStartClick();
    QVERIFY(env.boxes.empty());
    QCOMPARE(Subjects(*w), "Werbung hier|Re: Frage|Frage");
    QCOMPARE(Scores(*w), "-30,20,0");
    const appcore::ResultRow& first = Results(*w).Row(0);
    QCOMPARE(first.cells[7], "news de.test.fixture:1");
    QCOMPARE(first.cells[6], "1");
    const std::string& data = first.rowData.value_or("");
    QVERIFY2(data.starts_with("1de.test.fixture:1\r\n\r\n"), data.c_str());
    QVERIFY2(data.find("-50 Subject: \"werbung\"") != std::string::npos, data.c_str());
    QVERIFY2(data.ends_with("\r\nScore: -30\r\n\r\n"), data.c_str());
    QCOMPARE(Results(*w).Row(2).rowData.value_or(""), "0de.test.fixture:2\r\n\r\nScore: 0\r\n\r\n");
    QCOMPARE(Results(*w).Row(1).cells[8], "2");
    QVERIFY(w->close());
}

void TestHauptBrimlet::badArticleFiles() {
    TestEnv env("test.unused");
    const std::filesystem::path root = std::filesystem::path(env.iniPath).parent_path();
    const std::filesystem::path group = root / "spool" / "de" / "kaputt";
    WriteFile(group / "1", "Subject: Zeilen\nLines: abc\n\nText\n");
    WriteFile(group / "2", "Subject: Gut\nFrom: a@b\n\nText\n");
    WriteFile(group / "3", "");
    std::string binary;
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 37) % 256);
    WriteFile(group / "4", binary);
    WriteFile(group / "5", "Subject: Ohne Leerzeile\nFrom: x@y");
    WriteFile(group / "6", "Subject: " + std::string(1 << 20, 'x') + "\n\nText\n");
    WriteFile(group / "7", "Subject: Riesig\n\n");
    std::filesystem::resize_file(group / "7", 65 * 1024 * 1024);  // over the limit, sparse
    WriteFile(root / "leer.score", "-1 Subject: \"nie\"\n");
    auto w = OpenOnBrimlet(env, "spool", "leer.score");
    QVERIFY(env.boxes.empty());
    QVERIFY(w->bStart->isEnabled());

    w->bStartClick();
    // One bad article must not cost the user the rest of the group: the article over the size
    // limit (7) is passed over and the Lines value of 1 kept as found. Articles 6 to 1 are
    // listed (3 is empty); one box at the end names 7 and 1.
    QCOMPARE(env.OnlyErrorBox(),
             ArticleProblemsText(
                 "de.kaputt",
                 {"Artikel 7 \xFC"
                  "bersprungen: Artikel de.kaputt/7 ist zu gro\xDF (68157440 Bytes) (NewsArtText)",
                  "Artikel 1: 'abc' ist kein g\xFCltiger ganzzahliger Wert (Lines-Zeile)"}));
    QCOMPARE(Results(*w).rowCount(), 5);
    QVERIFY(w->Idle);
    for (const appcore::ResultRow& row : Results(*w).Rows())
        QVERIFY(row.rowData && row.rowData->starts_with("0de.kaputt:"));
    const std::string subjects = Subjects(*w);
    QVERIFY2(subjects.find("Ohne Leerzeile") != std::string::npos, subjects.c_str());
    QVERIFY(subjects.find("Gut") != std::string::npos);

    const std::string lines = [&] {
        for (const appcore::ResultRow& row : Results(*w).Rows())
            if (row.cells[0] == "Zeilen") return row.cells[6];
        return std::string("<fehlt>");
    }();
    QCOMPARE(lines, "abc");

    // The window stays usable.
    std::filesystem::remove(group / "1");
    std::filesystem::remove(group / "7");
    w->bStartClick();
    QCOMPARE(env.boxes.size(), std::size_t{1});
    QCOMPARE(Results(*w).rowCount(), 4);
    for (int column = 0; column < 10; ++column) w->NachrichtenColumnClick(column);
    QVERIFY(w->close());
}

void TestHauptBrimlet::missingSpoolReported() {
    TestEnv env("test.unused");
    auto w = OpenOnBrimlet(env, "gibt/es/nicht", "auch.nicht");
    QCOMPARE(env.boxes.size(), std::size_t{1});
    QCOMPARE(env.boxes[0].caption, "Testen des Brimlet-Scorefiles");
    QVERIFY(env.boxes[0].text.ends_with("."));
    QCOMPARE(w->Gruppen->count(), 0);
    QVERIFY(!w->bStart->isEnabled());
}

int main(int argc, char** argv) {
    app::Application app(argc, argv);
    TestHauptBrimlet test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hauptbrimlet.moc"
