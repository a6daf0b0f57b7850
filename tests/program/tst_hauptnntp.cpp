// The main window on "brimlet.nntp" over the fake NNTP peer, set up through the INI file as
// the program does it: a run lists what the server holds, a server that stops answering
// leaves the window working and "A&bbruch" ends the run within a second, and a server error
// ends the run with the rows so far.

#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "app/resultmodel.h"
#include "decode/codepage.h"
#include "program/cmdline.h"
#include "tests/app/testsupport.h"
#include "tests/brimlet/fakenntppeer.h"

namespace {

// The number goes into Subject and Message-ID, so each article is distinct and a result row can be
// traced back to its article.
std::string Article(int number) {
    return "From: Anna <anna@example.org>\nSubject: Artikel " + std::to_string(number) +
           "\nDate: Mon, 7 Dec 2026 12:00:00 +0100\nMessage-ID: <" + std::to_string(number) +
           "@example.org>\n\nText\n";
}

// A window on brimlet.nntp, configured as the program does it from the INI file.
std::unique_ptr<THaupt> OpenOnNntp(TestEnv& env, const testutil::FakeNntpPeer& peer) {
    const std::filesystem::path folder = std::filesystem::path(env.iniPath).parent_path();
    // The $ keeps the rule to one article: "Artikel 30" goes on after the 3, and "Artikel 103"
    // does not contain "Artikel 3".
    std::ofstream(folder / "nntp.score", std::ios::binary) << "+10 Subject: /Artikel 3$/\n";
    // Brimletname selects the NNTP class for the window; the [Brimlet] section tells that class
    // where the peer listens.
    env.WriteIni({"[Einstellungen]", "Brimletname=brimlet.nntp", "[Brimlet]",
                  "NNTP=" + peer.Address(), "Scorefile=nntp.score", "Timeout=30"});
    const program::NewsServerPaths paths =
        program::NewsServerPathsFor(program::CommandLine{}, env.iniPath);
    brimlet::RegisterNntpClass(program::NntpConfigFor(program::CommandLine{}, env.iniPath, paths));
    auto w = env.Open();
    const auto found = w->Gruppen->findItems(QStringLiteral("de.test"), Qt::MatchExactly);
    // If the group is not listed exactly once, the selection stays as it is and the caller's own
    // checks have to show the failure.
    if (found.size() == 1) w->Gruppen->setCurrentItem(found[0]);
    return w;
}

void AddArticles(testutil::FakeNntpPeer& peer, int count) {
    for (int n = 1; n <= count; ++n) peer.AddArticle("de.test", n, Article(n));
}

}  // namespace

// A click on bStart returns only when the run is over, so the tests check results directly after
// it. Whatever has to happen during a run is prepared beforehand, in the peer's hook or in timers.
class TestHauptNntp : public QObject {
    Q_OBJECT

  private slots:
    void runListsWhatTheServerHolds();
    void abortWhileTheServerSaysNothing();
    void serverErrorEndsTheRunWithTheRowsSoFar();
};

void TestHauptNntp::runListsWhatTheServerHolds() {
    TestEnv env("test.nntp.unused");
    testutil::FakeNntpPeer peer;
    AddArticles(peer, 120);
    peer.AddGroup("de.leer");
    auto w = OpenOnNntp(env, peer);
    QVERIFY2(env.boxes.empty(), env.boxes.empty() ? "" : env.boxes[0].text.c_str());
    QCOMPARE(w->Gruppen->count(), 2);
    QCOMPARE(Text(w->lInfo), "120 Nachrichten");
    QTest::mouseClick(w->bStart, Qt::LeftButton);
    QVERIFY2(env.boxes.empty(), env.boxes.empty() ? "" : env.boxes[0].text.c_str());
    QCOMPARE(Results(*w).rowCount(), 120);
    QVERIFY(w->Idle);
    const std::string scores = Scores(*w);
    // Scores are joined by commas, as in "0,10,0", so each 10 adds a single '1' and a 0 adds none.
    // A second matching article would make the count 2.
    QCOMPARE(std::count(scores.begin(), scores.end(), '1'), 1);  // one 10, the rest 0
    QVERIFY(w->close());
}

void TestHauptNntp::abortWhileTheServerSaysNothing() {
    TestEnv env("test.nntp.unused");
    testutil::FakeNntpPeer peer;
    AddArticles(peer, 300);
    // Articles 300 to 251 come; from 250 on the server says nothing more.
    bool silent = false;
    // Returning true means the command is dealt with and the peer sends nothing itself; false
    // leaves the answer to the peer. The prefix is tested first, so stoi sees just the text after
    // the 8 characters of "ARTICLE ".
    peer.hook = [&](testutil::FakeNntpConnection&, const std::string& command) {
        if (command.rfind("ARTICLE ", 0) != 0 || std::stoi(command.substr(8)) > 250) return false;
        silent = true;
        return true;
    };
    auto w = OpenOnNntp(env, peer);
    QVERIFY2(env.boxes.empty(), env.boxes.empty() ? "" : env.boxes[0].text.c_str());

    // The window's own timers keep running while the link waits; then "A&bbruch".
    int ticks = 0;
    QTimer ticker;
    // Counts only once the server is silent, so ticks prove that the event loop runs during the
    // wait itself.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ticks += silent ? 1 : 0; });
    ticker.start(20);
    QElapsedTimer sinceAbort;
    QTimer aborter;
    QObject::connect(&aborter, &QTimer::timeout, [&] {
        // Ten ticks of 20 ms mean about 200 ms of silence before the abort. A valid sinceAbort
        // marks the click as done, since this timer keeps firing every 10 ms.
        if (!silent || ticks < 10 || sinceAbort.isValid()) return;
        QVERIFY(!w->Idle);
        QVERIFY(!w->bAbbruch->isHidden());
        QTest::mouseClick(w->bAbbruch, Qt::LeftButton);
        sinceAbort.start();
    });
    aborter.start(10);
    QTest::mouseClick(w->bStart, Qt::LeftButton);
    // Read straight after the run returns, so the checks below do not add to the time. The -1
    // stands for an abort that never happened.
    const qint64 afterAbort = sinceAbort.isValid() ? sinceAbort.elapsed() : -1;
    QVERIFY(silent);
    QVERIFY(afterAbort >= 0);
    // Far below the Timeout of 30 set in the INI file, so it was the click that ended the wait.
    QVERIFY2(afterAbort < 1000, std::to_string(afterAbort).c_str());
    QVERIFY(ticks >= 10);
    QVERIFY2(env.boxes.empty(), env.boxes.empty() ? "" : env.boxes[0].text.c_str());
    QVERIFY(w->Idle);
    QVERIFY(!w->bStart->isHidden() && w->bAbbruch->isHidden());
    // The run goes from the highest number down: 300 to 251 are 50 articles, and 300 is in the
    // first row.
    QCOMPARE(Results(*w).rowCount(), 50);
    QCOMPARE(Results(*w).Row(0).cells[0], "Artikel 300");
    QVERIFY(w->close());
}

void TestHauptNntp::serverErrorEndsTheRunWithTheRowsSoFar() {
    TestEnv env("test.nntp.unused");
    testutil::FakeNntpPeer peer;
    AddArticles(peer, 100);
    peer.hook = [&](testutil::FakeNntpConnection& connection, const std::string& command) {
        // Only article 90 gets the error. Returning true after Send keeps the peer from sending
        // the article as well.
        if (command != "ARTICLE 90") return false;
        connection.Send("503 disk on fire\r\n");
        return true;
    };
    auto w = OpenOnNntp(env, peer);
    QTest::mouseClick(w->bStart, Qt::LeftButton);
    QCOMPARE(env.boxes.size(), std::size_t{1});
    const std::string& message = env.boxes[0].text;
    QVERIFY2(message.find("NewsArtText") != std::string::npos, message.c_str());
    QVERIFY2(message.find(peer.Address()) != std::string::npos, message.c_str());
    QVERIFY2(message.find("503 disk on fire") != std::string::npos, message.c_str());
    QVERIFY(w->Idle);
    // Articles 100 to 91 arrived before the error, and their 10 rows stay in the list.
    QCOMPARE(Results(*w).rowCount(), 10);
    QVERIFY(w->close());
}

QTEST_MAIN(TestHauptNntp)
#include "tst_hauptnntp.moc"
