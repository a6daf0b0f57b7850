// Start-up on a server that cannot serve yet: one that does not answer (a small window says at
// once which host is contacted, and its "Abbrechen" opens the main window without groups, the
// settings dialog one click away), and one whose score file cannot be read (the groups listed,
// the reason shown as a score line).

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "app/connecting.h"
#include "app/statusstrip.h"
#include "decode/codepage.h"
#include "program/cmdline.h"
#include "tests/app/testsupport.h"
#include "tests/brimlet/fakenntppeer.h"

// Both tests take the same path: write the INI file, derive the server configuration from it with
// an empty command line, register the server class, then call env.Open(). The registration has to
// come first because the window sets up its server while it opens.
class TestHauptConnect : public QObject {
    Q_OBJECT

  private slots:
    void abbrechenOpensTheWindowWithoutGroups();
    void missingScoreFileListsTheGroups();
};

void TestHauptConnect::abbrechenOpensTheWindowWithoutGroups() {
    TestEnv env("test.nntp.unused");
    testutil::FakeNntpPeer peer;
    peer.AddGroup("de.test");
    peer.onConnect = [](testutil::FakeNntpConnection&) { return false; };  // says nothing
    const std::filesystem::path folder = std::filesystem::path(env.iniPath).parent_path();
    // The temporary stream closes at the end of the statement, so the score file is complete on
    // disk before the server is set up.
    std::ofstream(folder / "nntp.score", std::ios::binary) << "+10 Subject: x\n";
    // The long Timeout makes sure that the click ends the wait, not the timeout.
    env.WriteIni({"[Brimlet]", "NNTP=" + peer.Address(), "Scorefile=nntp.score", "Timeout=600"});
    const program::NewsServerPaths paths =
        program::NewsServerPathsFor(program::CommandLine{}, env.iniPath);
    brimlet::RegisterNntpClass(program::NntpConfigFor(program::CommandLine{}, env.iniPath, paths));

    std::string shown;
    bool visible = false;
    // A std::function, so that the lambda can name itself when it sets the timer again.
    std::function<void()> clickWhenShown = [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* window = dynamic_cast<app::ConnectingWindow*>(widget);
            // Waiting until the peer has counted a connection puts the click into the silence
            // after connecting, not before it.
            if (!window || !window->isVisible() || peer.connections == 0) continue;
            visible = true;
            shown = codepage::FromQString(window->lText->text());
            QTest::mouseClick(window->bAbbrechen, Qt::LeftButton);
            return;
        }
        QTimer::singleShot(10, clickWhenShown);
    };
    // Set before env.Open(), which does not return until the click has ended the wait; a call
    // placed after it would come too late.
    QTimer::singleShot(0, clickWhenShown);
    auto w = env.Open();

    QVERIFY(visible);
    QCOMPARE(shown, "Verbinde mit 127.0.0.1 \x85");
    QVERIFY(!w->EndsAtStart());
    // Cancelling leaves the window without a server object, so the checks below hold for a null
    // Server.
    QVERIFY(!w->Server);
    QCOMPARE(w->Gruppen->count(), 0);
    QVERIFY(!w->bStart->isEnabled());
    QVERIFY(w->bEinstellungen->isEnabled());
    QCOMPARE(Text(w->StatusFields->MessageField),
             "Verbindung zu 127.0.0.1 abgebrochen: einen Server unter \"Einstellungen\x85\" "
             "w\xE4hlen");
    QVERIFY2(env.boxes.empty(), env.boxes.empty() ? "" : env.boxes[0].text.c_str());
    // The window works without a server and closes as usual.
    w->bStartClick();
    QVERIFY(w->close());
}

void TestHauptConnect::missingScoreFileListsTheGroups() {
    TestEnv env("test.unused");
    const std::string folder = std::filesystem::path(env.iniPath).parent_path().string();
    // APP_TEST_DIR is a string literal that the compiler joins with its neighbours. The relative
    // score file name is looked up in the INI file's folder, as the full path expected below
    // shows.
    env.WriteIni({"[Brimlet]", "Spool=" APP_TEST_DIR "/spool", "Scorefile=fehlt.score"});
    program::NewsServerPaths paths =
        program::NewsServerPathsFor(program::CommandLine{}, env.iniPath);
    // Has to be set before the registration, which is given these paths. The missing score file
    // then appears among the score lines and not in a box.
    paths.ListWithoutScores = true;
    program::RegisterNewsServer(paths);
    auto w = env.Open();
    QVERIFY2(env.boxes.empty(), env.boxes.empty() ? "" : env.boxes[0].text.c_str());
    QVERIFY(w->Gruppen->count() > 0);
    QVERIFY(w->bEinstellungen->isEnabled());
    const std::string lines = codepage::FromQString(w->Scorezeilen->toPlainText());
    QVERIFY2(
        lines.find("Score-Datei nicht gefunden: " + folder + "/fehlt.score") != std::string::npos,
        lines.c_str());
    QCOMPARE(Text(w->StatusFields->ScoreFileField), "Scorefile: " + folder + "/fehlt.score");
}

QTEST_MAIN(TestHauptConnect)
#include "tst_hauptconnect.moc"
