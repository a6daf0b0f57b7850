// Start-up, settings and shut-down of the main window.

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "app/application.h"
#include "app/resultmodel.h"
#include "decode/codepage.h"
#include "tests/app/testsupport.h"

namespace {

// Three groups: "de.test" with two articles and score lines, "de.test.leer" without
// articles, "de.test.eins" with one.
void AddStandardGroups(FakeServerData& data) {
    FakeGroup& test = data.AddGroup("de.test");
    test.articles[1] = SimpleArticle("Hallo");
    test.articles[2] = SimpleArticle("Welt");
    test.scoreList = "1: -50 Subject: \"Hallo\"\r\n2: +10 From: \"example\"";
    data.AddGroup("de.test.leer");
    data.AddGroup("de.test.eins").articles[7] = SimpleArticle("Eins");
}

}  // namespace

// Each test builds its own TestEnv and compares the window's members, widgets, message boxes and
// INI content. A slot ending in _data fills the table for the slot of the same name without that
// ending, which then runs once per row and reads its row with QFETCH. Group data and INI lines
// have to be in place before env.Open(), because the window reads them while it starts.
class TestHauptStart : public QObject {
    Q_OBJECT

  private slots:
    void defaultsWithoutIniFile();
    void storedValues_data();
    void storedValues();
    void storedGroupInOtherLetterCase();
    void storedPeriodBelowZeroStaysUntilEdited();
    void serverThatCannotBeMadeLeavesIniAlone();
    void articleCountTexts_data();
    void articleCountTexts();
    void periodEdit_data();
    void periodEdit();
    void settingsFileAfterClose();
    void settingsRoundTrip();
    void maximisedWindowRoundTrip();
    void unwritableIniFileReportedAtClose();
    void minimumSize();
};

// Pins the values the window falls back on when there is nothing to read. storedValues_data
// repeats two of them, 100000 and -1, as the expected value of whichever setting a row leaves
// alone.
void TestHauptStart::defaultsWithoutIniFile() {
    // No Brimletname key can name the server class here, yet three groups must be listed, so the
    // fake goes by the name the window uses without an INI file.
    TestEnv env("brimlet.app");
    AddStandardGroups(*env.data);
    QVERIFY(!env.IniExists());
    auto w = env.Open();

    QCOMPARE(w->TestDays, 0);
    QCOMPARE(w->MaxArticleLength, 100000);
    QVERIFY(!w->RawList && !w->NumericScoreSort && !w->HideUnscored);
    QVERIFY(!w->PopupRaw->isChecked() && !w->PopupNum->isChecked() && !w->PopupNull->isChecked());
    // The sign gives the direction and the amount the column counted from 1: -1 is column 0
    // descending, just as -4 gives section 3 descending in settingsRoundTrip.
    QCOMPARE(w->SortCode, -1);
    QVERIFY(w->Idle);
    QVERIFY(w->CurrentGroup.empty());
    QCOMPARE(w->Gruppen->count(), 3);
    QCOMPARE(w->Gruppen->currentRow(), 0);
    QCOMPARE(Text(w->eTesttage), "0");
    QCOMPARE(Text(w->lInfo), "2 Nachrichten");
    QVERIFY(w->bStart->isEnabled());
    QCOMPARE(codepage::FromQString(w->Scorezeilen->toPlainText()),
             "1: -50 Subject: \"Hallo\"\n2: +10 From: \"example\"");
    QCOMPARE(codepage::FromQString(w->windowTitle()),
             "Testen des Brimlet-Scorefiles  -  Version 1.1.8");
    QCOMPARE(w->geometry(), QRect(191, 103, 534, 427));
    for (int i = 0; i < 10; ++i) QCOMPARE(w->Nachrichten->header()->sectionSize(i), 50);
    QCOMPARE(Results(*w).rowCount(), 0);
    QVERIFY(env.boxes.empty());
    QCOMPARE(env.data->openHandles, 0);
    QVERIFY2(!env.IniExists(), "start-up writes nothing");
}

// Each row sets one key and expects the default for the other setting. Lengths are held between
// 10000 and 10000000, while a sort code outside -10 to 10 is not pulled to the nearest limit but
// becomes 0. The key is a QByteArray because it holds the single byte E4, as in the INI file.
void TestHauptStart::storedValues_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<int>("sortCode");
    QTest::addRow("length 5 is raised")
        << QByteArray("Maximall\xE4nge") << QByteArray("5") << 10000 << -1;
    QTest::addRow("length 10000 stays")
        << QByteArray("Maximall\xE4nge") << QByteArray("10000") << 10000 << -1;
    QTest::addRow("length above the top is lowered")
        << QByteArray("Maximall\xE4nge") << QByteArray("10000001") << 10000000 << -1;
    // The dollar sign marks a hexadecimal number: $30000 is 3 * 65536 = 196608, inside the limits
    // and so kept.
    QTest::addRow("length in hex")
        << QByteArray("Maximall\xE4nge") << QByteArray("$30000") << 196608 << -1;
    // Text that is no number gives the default 100000, not the lower limit 10000.
    QTest::addRow("length unreadable")
        << QByteArray("Maximall\xE4nge") << QByteArray("viel") << 100000 << -1;
    QTest::addRow("sort 11 becomes 0")
        << QByteArray("Sortierung") << QByteArray("11") << 100000 << 0;
    QTest::addRow("sort -11 becomes 0")
        << QByteArray("Sortierung") << QByteArray("-11") << 100000 << 0;
    QTest::addRow("sort -10 stays")
        << QByteArray("Sortierung") << QByteArray("-10") << 100000 << -10;
    QTest::addRow("sort 10 stays") << QByteArray("Sortierung") << QByteArray("10") << 100000 << 10;
}

void TestHauptStart::storedValues() {
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, stored);
    QFETCH(int, maxLength);
    QFETCH(int, sortCode);
    TestEnv env;
    AddStandardGroups(*env.data);
    env.AddIniLines({key.toStdString() + "=" + stored.toStdString(), "RawListe=1",
                     "ScoreNummerisch=2", "Verstecke0Score=0", "Zeitraum=30"});
    auto w = env.Open();
    QCOMPARE(w->MaxArticleLength, maxLength);
    QCOMPARE(w->SortCode, sortCode);
    QVERIFY(w->RawList && w->PopupRaw->isChecked());
    QVERIFY(w->NumericScoreSort && w->PopupNum->isChecked());
    QVERIFY(!w->HideUnscored && !w->PopupNull->isChecked());
    QCOMPARE(w->TestDays, 30);
    QCOMPARE(Text(w->eTesttage), "30");
    QVERIFY(env.boxes.empty());
}

// Group names are matched without regard to letter case; a name the server does not list and an
// empty one both select row 0. The second part checks that the restored row also drives the info
// label and the start button, with the key itself in lower case.
void TestHauptStart::storedGroupInOtherLetterCase() {
    const std::pair<std::string, int> cases[] = {
        {"DE.TEST.EINS", 2}, {"de.Test.Leer", 1}, {"de.gibtsnicht", 0}, {"", 0}};
    for (const auto& [stored, row] : cases) {
        TestEnv env;
        AddStandardGroups(*env.data);
        env.AddIniLines({"AktuelleGruppe=" + stored});
        auto w = env.Open();
        QCOMPARE(w->Gruppen->currentRow(), row);
    }
    // The selected group's info is shown: here the empty group.
    TestEnv env;
    AddStandardGroups(*env.data);
    env.AddIniLines({"aktuellegruppe=DE.TEST.LEER"});
    auto w = env.Open();
    QCOMPARE(Text(w->lInfo), "0 Nachrichten");
    QVERIFY(!w->bStart->isEnabled());
}

// A negative period is taken from the INI file as it stands; the limit of 0 is applied when the
// edit is left, not when the file is read.
void TestHauptStart::storedPeriodBelowZeroStaysUntilEdited() {
    TestEnv env;
    AddStandardGroups(*env.data);
    env.AddIniLines({"Zeitraum=-5"});
    auto w = env.Open();
    QCOMPARE(w->TestDays, -5);
    QCOMPARE(Text(w->eTesttage), "-5");
    // A run with a threshold in the future lists nothing.
    env.data->groups[0].articles[1] = SimpleArticle("Neu", "Date: " + DateDaysAgo(0));
    // With -5 days the threshold lies five days ahead, so even an article dated today is too old.
    w->bStartClick();
    QCOMPARE(Results(*w).rowCount(), 0);
    // The period is checked before scoring: an article outside it must not cost a call to
    // NewsScoreTest.
    QCOMPARE(env.data->calls["NewsScoreTest"], 0);
    w->eTesttageExit();
    QCOMPARE(w->TestDays, 0);
    QCOMPARE(Text(w->eTesttage), "0");
}

// When the class named in the INI file cannot be created, the window still opens, reports it in
// one box and stays without groups. Closing must then write nothing, or a failed start would cost
// the user stored settings such as Zeitraum=12 and Spalte0=80.
void TestHauptStart::serverThatCannotBeMadeLeavesIniAlone() {
    TestEnv env;
    env.WriteIni({"[Einstellungen]", "Brimletname=gibt.es.nicht", "Zeitraum=12", "[Nachrichten]",
                  "Spalte0=80"});
    const std::string before = env.IniBytes();
    auto w = env.Open();
    QCOMPARE(env.boxes.size(), std::size_t{1});
    QCOMPARE(env.boxes[0].caption, "Testen des Brimlet-Scorefiles");
    QVERIFY2(env.boxes[0].text.find("gibt.es.nicht") != std::string::npos,
             env.boxes[0].text.c_str());
    QVERIFY(env.boxes[0].text.ends_with("."));
    QCOMPARE(w->Gruppen->count(), 0);
    QVERIFY(!w->GroupHasArticles);
    QVERIFY(!w->bStart->isEnabled());
    w->bStartClick();  // does nothing
    QVERIFY(w->Idle);
    QVERIFY(w->close());
    QVERIFY(!w->Server);
    QCOMPARE(env.IniBytes(), before);
}

void TestHauptStart::articleCountTexts_data() {
    QTest::addColumn<int>("articles");
    QTest::addColumn<bool>("openFails");
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<bool>("startEnabled");
    QTest::addRow("none") << 0 << false << QByteArray("0 Nachrichten") << false;
    QTest::addRow("one") << 1 << false << QByteArray("1 Nachricht") << true;
    QTest::addRow("two") << 2 << false << QByteArray("2 Nachrichten") << true;
    QTest::addRow("cannot open") << 2 << true << QByteArray("Fehler beim Zugriff") << false;
}

void TestHauptStart::articleCountTexts() {
    QFETCH(int, articles);
    QFETCH(bool, openFails);
    QFETCH(QByteArray, info);
    QFETCH(bool, startEnabled);
    TestEnv env;
    FakeGroup& g = env.data->AddGroup("de.test");
    for (int i = 1; i <= articles; ++i)
        g.articles[i] = SimpleArticle(std::to_string(i) + ". Artikel");
    // Zero opens are allowed, so the first one already fails although the group has two articles.
    if (openFails) g.opensBeforeFailure = 0;
    auto w = env.Open();
    QCOMPARE(Text(w->lInfo), info.toStdString());
    QCOMPARE(w->bStart->isEnabled(), startEnabled);
    QCOMPARE(w->GroupHasArticles, startEnabled);
    // Checked before the click below, which may open the group again: start-up opens it once and
    // closes it once, and a failed open leaves nothing to close.
    QCOMPARE(env.data->calls["NewsGrpClose"], openFails ? 0 : 1);
    // StartTest does nothing without articles.
    w->bStartClick();
    QCOMPARE(env.data->calls["NewsArtNoMax"], startEnabled ? 1 : 0);
}

// The period runs from 0 to 99999. Text that is not a number as a whole gives 0, so 12x is not
// read as 12, while a number too big is lowered to 99999, even one such as 99999999999 that does
// not fit into 32 bits.
void TestHauptStart::periodEdit_data() {
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<int>("days");
    QTest::addRow("letters") << QByteArray("abc") << 0;
    QTest::addRow("empty") << QByteArray("") << 0;
    QTest::addRow("negative") << QByteArray("-5") << 0;
    QTest::addRow("thirty") << QByteArray("30") << 30;
    QTest::addRow("blanks around") << QByteArray(" 12 ") << 12;
    QTest::addRow("top") << QByteArray("99999") << 99999;
    QTest::addRow("above the top") << QByteArray("100000") << 99999;
    QTest::addRow("beyond 32 bits") << QByteArray("99999999999") << 99999;
    QTest::addRow("trailing letters") << QByteArray("12x") << 0;
}

// Drives the edit with key presses and focus changes, so that the link from losing the focus to
// taking over the value is tested too, not just the handler itself.
void TestHauptStart::periodEdit() {
    QFETCH(QByteArray, typed);
    QFETCH(int, days);
    TestEnv env;
    AddStandardGroups(*env.data);
    auto w = env.Open();
    w->show();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    w->eTesttage->setFocus();
    QTRY_VERIFY(w->eTesttage->hasFocus());
    w->eTesttage->clear();
    QTest::keyClicks(w->eTesttage, QString::fromLatin1(typed));
    QCOMPARE(w->TestDays, 0);  // not before the edit is left
    w->Gruppen->setFocus();
    QTRY_VERIFY(!w->eTesttage->hasFocus());
    QCOMPARE(w->TestDays, days);
    QCOMPARE(Text(w->eTesttage), std::to_string(days));
}

// Closing writes the window's members and geometry. The checks look at the file alone: settings,
// window placement, column widths. Eigener, a key the test made up, has to survive.
void TestHauptStart::settingsFileAfterClose() {
    TestEnv env;
    AddStandardGroups(*env.data);
    env.AddIniLines({"Eigener=bleibt"});
    auto w = env.Open();
    w->Gruppen->setCurrentRow(2);
    w->TestDays = 14;
    w->SortCode = 7;
    w->MaxArticleLength = 20000;
    w->RawList = true;
    w->HideUnscored = true;
    w->Nachrichten->header()->resizeSection(3, 120);
    w->setGeometry(40, 50, 600, 500);
    QVERIFY(w->close());
    QVERIFY(!w->Server);

    const std::pair<std::string, std::string> expected[] = {{"AktuelleGruppe", "de.test.eins"},
                                                            {"Zeitraum", "14"},
                                                            {"Sortierung", "7"},
                                                            {"Maximall\xE4nge", "20000"},
                                                            {"RawListe", "1"},
                                                            {"ScoreNummerisch", "0"},
                                                            {"Verstecke0Score", "1"},
                                                            {"Brimletname", "test.fake"},
                                                            {"Eigener", "bleibt"}};
    for (const auto& [key, value] : expected)
        QCOMPARE(env.IniValue("Einstellungen", key).value_or("<fehlt>"), value);
    const std::pair<std::string, std::string> placement[] = {
        {"Links", "40"}, {"Oben", "50"}, {"Breite", "600"}, {"H\xF6he", "500"}, {"Status", "0"}};
    for (const auto& [key, value] : placement)
        QCOMPARE(env.IniValue("Hauptfenster", key).value_or("<fehlt>"), value);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(env.IniValue("Nachrichten", "Spalte" + std::to_string(i)).value_or("<fehlt>"),
                 i == 3 ? "120" : "50");
    // The keys carry their Windows-1252 letters.
    const std::string bytes = env.IniBytes();
    // With the line ends on both sides the search matches a whole line, so a longer value such as
    // 5000 would not pass.
    QVERIFY(bytes.find("\r\nH\xF6he=500\r\n") != std::string::npos);
    QVERIFY(bytes.find("\r\nMaximall\xE4nge=20000\r\n") != std::string::npos);
}

// What one window writes at closing the next one reads at opening. The inner block destroys the
// first window before the second is made, so the values have to come from the INI file.
void TestHauptStart::settingsRoundTrip() {
    TestEnv env;
    AddStandardGroups(*env.data);
    {
        auto w = env.Open();
        w->Gruppen->setCurrentRow(1);
        w->TestDays = 3;
        w->SortCode = -4;
        w->NumericScoreSort = true;
        w->setGeometry(10, 20, 700, 450);
        // Widths 30 to 39 are all different, so columns mixed up with each other would be noticed.
        for (int i = 0; i < 10; ++i) w->Nachrichten->header()->resizeSection(i, 30 + i);
        QVERIFY(w->close());
    }
    auto w = env.Open();
    QCOMPARE(w->Gruppen->currentRow(), 1);
    QCOMPARE(w->TestDays, 3);
    QCOMPARE(w->SortCode, -4);
    QVERIFY(w->NumericScoreSort && w->PopupNum->isChecked());
    QCOMPARE(w->geometry(), QRect(10, 20, 700, 450));
    for (int i = 0; i < 10; ++i) QCOMPARE(w->Nachrichten->header()->sectionSize(i), 30 + i);
    QCOMPARE(w->Nachrichten->header()->sortIndicatorSection(), 3);
    QCOMPARE(w->Nachrichten->header()->sortIndicatorOrder(), Qt::DescendingOrder);
}

// A maximised window stores Status 2 together with its normal rectangle, not the screen-filling
// one; otherwise leaving the maximised state after a restart would have no smaller size to go back
// to.
void TestHauptStart::maximisedWindowRoundTrip() {
    TestEnv env;
    AddStandardGroups(*env.data);
    {
        auto w = env.Open();
        w->setGeometry(30, 40, 640, 480);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->showMaximized();
        QTRY_VERIFY(w->isMaximized());
        QVERIFY(w->close());
    }
    QCOMPARE(env.IniValue("Hauptfenster", "Status").value_or(""), "2");
    QCOMPARE(env.IniValue("Hauptfenster", "Links").value_or(""), "30");
    QCOMPARE(env.IniValue("Hauptfenster", "Oben").value_or(""), "40");
    QCOMPARE(env.IniValue("Hauptfenster", "Breite").value_or(""), "640");
    QCOMPARE(env.IniValue("Hauptfenster", "H\xF6he").value_or(""), "480");

    auto w = env.Open();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QTRY_VERIFY(w->isMaximized());
    w->showNormal();
    QTRY_VERIFY(!w->isMaximized());
    QTRY_COMPARE(w->geometry(), QRect(30, 40, 640, 480));
}

// A failed save must not keep the window open: close() still succeeds, the server is released, and
// one box names the path.
void TestHauptStart::unwritableIniFileReportedAtClose() {
    TestEnv env;
    AddStandardGroups(*env.data);
    auto w = env.Open();
    // A file where the INI file's folder should be: every write fails.
    const std::string blocked = env.iniPath + "/test.INI";
    w->IniFileName = blocked;
    QVERIFY(w->close());
    QVERIFY(!w->Server);
    QCOMPARE(env.boxes.size(), std::size_t{1});
    QVERIFY2(env.boxes[0].text.find(blocked) != std::string::npos, env.boxes[0].text.c_str());
}

// The minimum of 500 x 400 applies to a stored size, here 100 x 50, as well as to a later resize.
void TestHauptStart::minimumSize() {
    TestEnv env;
    AddStandardGroups(*env.data);
    env.AddIniLines({"[Hauptfenster]", "Breite=100", "H\xF6he=50"});
    auto w = env.Open();
    QCOMPARE(w->minimumSize(), QSize(500, 400));
    QCOMPARE(w->size(), QSize(500, 400));
    w->resize(300, 200);
    QCOMPARE(w->size(), QSize(500, 400));
}

// Written out instead of QTEST_MAIN because the tests run under app::Application. That object has
// to exist before the first widget is made; the result of qExec becomes the exit code.
int main(int argc, char** argv) {
    app::Application app(argc, argv);
    TestHauptStart test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hauptstart.moc"
