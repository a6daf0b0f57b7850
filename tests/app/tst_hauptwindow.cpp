// A window the user can trust: it says which group the list shows, ends a run when closed,
// tells a period that is no number, keeps coloured lines readable on any palette, shows one
// box for an unusable INI file, and serves assistive tools.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
#include <QTreeView>

#include "app/placement.h"
#include "app/resultview.h"
#include "app/scorelinesview.h"
#include "app/statusstrip.h"
#include "decode/codepage.h"
#include "news/scorelines.h"
#include "server/automation.h"
#include "tests/app/testsupport.h"

namespace {

// "de.test" with three articles and an error and a warning line, "de.test.zwei" with one.
void AddGroups(FakeServerData& data) {
    FakeGroup& test = data.AddGroup("de.test");
    for (int i = 1; i <= 3; ++i) test.articles[i] = SimpleArticle(std::to_string(i) + ". Artikel");
    test.scoreList = "1: +5 Subject: \"x\"\r\n" +
                     scorelines::Listed("", 2, "-5 Subject => \"x\"", scorelines::Mark::Error,
                                        "unbekannter Vergleich") +
                     "\r\n" +
                     scorelines::Listed("", 3, "+7 Subject: \"alt\" expires 2020-01-01",
                                        scorelines::Mark::Warning, "abgelaufen seit 2020-01-01");
    data.AddGroup("de.test.zwei").articles[1] = SimpleArticle("Zwei");
}

std::string Field(const QLabel* field) {
    return Text(field);
}

QPalette DarkPalette() {
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    dark.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
    dark.setColor(QPalette::Window, QColor(0x2A, 0x2A, 0x2A));
    dark.setColor(QPalette::WindowText, QColor(0xE0, 0xE0, 0xE0));
    dark.setColor(QPalette::ToolTipBase, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::ToolTipText, QColor(0xE0, 0xE0, 0xE0));
    return dark;
}

}  // namespace

// Apart from fitOnScreen, which calls a free function, the tests open a window on fake groups.
// bStartClick() runs the whole test before it returns, so the results can be compared right after
// it; a hook in the fake data is the way to act in the middle of a run. What depends on the window
// system or on a queued event is polled with QTRY_VERIFY.
class TestHauptWindow : public QObject {
    Q_OBJECT

  private slots:
    void listSaysItsGroupAndEmptiesOnAnotherGroup();
    void closeDuringRunStopsItAndCloses();
    void iniFolderGivesOneBox();
    void periodThatIsNoNumber_data();
    void periodThatIsNoNumber();
    void colouredLinesReadableOnEveryPalette_data();
    void colouredLinesReadableOnEveryPalette();
    void accessibleNames();
    void groupChosenByAssistiveTool();
    void showStatusMessage();
    void fitOnScreen_data();
    void fitOnScreen();
    void restoredWindowOnScreen();
    void iniWithOnlyNntpUsesTheNntpClass();
    void statusNamesServerAndScoreFile();
    void sortMarkPointsAsTheRowsGo();
};

// The result list belongs to one group: the strip names it after a run, and choosing another group
// clears list, group field and status at once, so that old rows do not stand beside a new
// selection. The info label follows the selection without waiting for the next run.
void TestHauptWindow::listSaysItsGroupAndEmptiesOnAnotherGroup() {
    TestEnv env;
    AddGroups(*env.data);
    auto w = env.Open();
    QCOMPARE(Field(w->StatusFields->GroupField), "");
    w->bStartClick();
    QCOMPARE(Results(*w).rowCount(), 3);
    QCOMPARE(Field(w->StatusFields->GroupField), "Gruppe: de.test");

    QTest::keyClick(w->Gruppen, Qt::Key_Down);
    QCOMPARE(w->Gruppen->currentRow(), 1);
    QCOMPARE(Results(*w).rowCount(), 0);
    QCOMPARE(Field(w->StatusFields->GroupField), "");
    QCOMPARE(Text(w->Status), "");
    QCOMPARE(Text(w->lInfo), "1 Nachricht");

    w->bStartClick();
    QCOMPARE(Subjects(*w), "Zwei");
    QCOMPARE(Field(w->StatusFields->GroupField), "Gruppe: de.test.zwei");
    QVERIFY(env.boxes.empty());
}

// close() called in the middle of a run is refused at first and sets StopRequested; the run then
// ends with a partial result and the window closes itself afterwards through the event loop.
// Closing at once would take the server away from the handler still using it. The settings are
// written on this late close as well.
void TestHauptWindow::closeDuringRunStopsItAndCloses() {
    TestEnv env;
    AddGroups(*env.data);
    auto w = env.Open();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    bool asked = false;
    // The hook captures asked and w by reference; it is taken out again at the end, before those
    // locals go.
    env.data->onArticleText = [&](std::int32_t number) {
        if (number != 2 || asked) return;
        asked = true;
        // The handler runs on; the close waits for its end.
        QVERIFY(!w->close());
        QVERIFY(w->StopRequested);
        QVERIFY(w->isVisible());
    };
    w->bStartClick();
    QVERIFY(asked);
    QVERIFY(w->Idle);
    QVERIFY(Text(w->Status).ends_with("Teilergebnis: abgebrochen"));
    QTRY_VERIFY(!w->isVisible());
    QVERIFY(!w->Server);
    QCOMPARE(env.IniValue("Einstellungen", "AktuelleGruppe").value_or(""), "de.test");
    QVERIFY(env.boxes.empty());
    env.data->onArticleText = nullptr;
}

// The path given for the INI file is a folder, so it can be neither read nor written as a file.
// The window reports that at start-up, and closing must not bring a second box for the same cause.
void TestHauptWindow::iniFolderGivesOneBox() {
    TestEnv env("brimlet.app");
    AddGroups(*env.data);
    QTemporaryDir folder;
    appcore::StartOptions options;
    options.IniFileName = folder.path().toStdString();
    // Built by hand because the INI path comes from the options here, not from env. The window is
    // declared after the temporary folder and is destroyed before it.
    auto w = std::make_unique<THaupt>(options);
    QCOMPARE(env.boxes.size(), std::size_t{1});
    QVERIFY(w->close());
    QCOMPARE(env.boxes.size(), std::size_t{1});
    QVERIFY(env.boxes[0].text.find(options.IniFileName) != std::string::npos);
}

// The message is for text that is no number. -3 is one, so it becomes 0 without a word, while 2,5
// with its comma counts as text.
void TestHauptWindow::periodThatIsNoNumber_data() {
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<int>("days");
    QTest::addColumn<QByteArray>("message");
    QTest::addRow("words") << QByteArray("7 Tage") << 0
                           << QByteArray(
                                  "Testzeitraum \"7 Tage\" ist keine Zahl: 0 = alle Artikel");
    QTest::addRow("decimal comma")
        << QByteArray("2,5") << 0
        << QByteArray("Testzeitraum \"2,5\" ist keine Zahl: 0 = alle Artikel");
    QTest::addRow("number") << QByteArray("12") << 12 << QByteArray("");
    QTest::addRow("negative number") << QByteArray("-3") << 0 << QByteArray("");
}

void TestHauptWindow::periodThatIsNoNumber() {
    QFETCH(QByteArray, typed);
    QFETCH(int, days);
    QFETCH(QByteArray, message);
    TestEnv env;
    AddGroups(*env.data);
    auto w = env.Open();
    w->eTesttage->setText(codepage::ToQString(typed.toStdString()));
    w->eTesttageExit();
    QCOMPARE(w->TestDays, days);
    QCOMPARE(Field(w->StatusFields->MessageField), message.toStdString());
    // A number typed afterwards takes the message away.
    w->eTesttage->setText(QStringLiteral("5"));
    w->eTesttageExit();
    QCOMPARE(Field(w->StatusFields->MessageField), "");
    QVERIFY(env.boxes.empty());
}

void TestHauptWindow::colouredLinesReadableOnEveryPalette_data() {
    QTest::addColumn<bool>("dark");
    QTest::addRow("light") << false;
    QTest::addRow("dark") << true;
}

// The marked lines need a contrast of at least 4.5 to the background they are drawn on: the pane's
// Base and, for the tooltip, ToolTipBase. Each is measured against its own palette colour because
// DarkPalette gives the two different values.
void TestHauptWindow::colouredLinesReadableOnEveryPalette() {
    QFETCH(bool, dark);
    // Both palettes belong to the whole application, so they are kept here and put back after the
    // checks.
    const QPalette appPalette = QApplication::palette();
    const QPalette tipPalette = QToolTip::palette();
    if (dark) {
        QApplication::setPalette(DarkPalette());
        QToolTip::setPalette(DarkPalette());
    }
    TestEnv env;
    AddGroups(*env.data);
    auto w = env.Open();
    const QColor base = w->Scorezeilen->palette().color(QPalette::Base);
    for (int line : {1, 2}) {
        const QColor colour = PaneColour(*w, line);
        QVERIFY(colour.isValid());
        QVERIFY2(app::Contrast(colour, base) >= 4.5, qPrintable(colour.name()));
    }
    // Readable is not enough: the error line has to stay clearly red, with more than twice as much
    // red as green, on both palettes.
    QVERIFY(PaneColour(*w, 1).red() > 2 * PaneColour(*w, 1).green());
    const QColor tipBase = QToolTip::palette().color(QPalette::ToolTipBase);
    const QString tip = app::MatchedLinesToolTip(env.data->groups[0].scoreList);
    const qsizetype at = tip.indexOf(QStringLiteral("color:"));
    QVERIFY(at >= 0);
    // The text "color:" is 6 characters long and a value in the form #rrggbb 7, so this cuts out
    // the colour name alone.
    QVERIFY(app::Contrast(QColor(tip.mid(at + 6, 7)), tipBase) >= 4.5);
    QApplication::setPalette(appPalette);
    QToolTip::setPalette(tipPalette);
}

void TestHauptWindow::accessibleNames() {
    TestEnv env;
    AddGroups(*env.data);
    auto w = env.Open();
    QCOMPARE(w->Nachrichten->accessibleName(), QStringLiteral("Ergebnisliste"));
    QCOMPARE(w->Scorezeilen->accessibleName(), QStringLiteral("Scorezeilen"));
    QCOMPARE(w->eTesttage->accessibleName(), QStringLiteral("Testzeitraum"));
    QCOMPARE(codepage::FromQString(w->eTesttage->accessibleDescription()),
             "Testzeitraum (Tage, 0 = alles):");
    for (QLabel* field : {w->StatusFields->GroupField, w->Status, w->StatusFields->ServerField,
                          w->StatusFields->ScoreFileField, w->StatusFields->MessageField}) {
        QCOMPARE(field->accessibleName(), QStringLiteral("Status"));
        QVERIFY(!field->accessibleDescription().isEmpty());
    }
}

// An assistive tool selects a row through the table interface, without key or mouse. The current
// row, the info label and the result list have to follow as they do for a key press, and the next
// run has to take the new group.
void TestHauptWindow::groupChosenByAssistiveTool() {
    TestEnv env;
    AddGroups(*env.data);
    auto w = env.Open();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->bStartClick();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(w->Gruppen);
    QVERIFY(list && list->tableInterface());
    QVERIFY(list->tableInterface()->selectRow(1));
    QCOMPARE(w->Gruppen->currentRow(), 1);
    QCOMPARE(Text(w->lInfo), "1 Nachricht");
    QCOMPARE(Results(*w).rowCount(), 0);
    w->bStartClick();
    QCOMPARE(w->CurrentGroup, "de.test.zwei");
}

void TestHauptWindow::showStatusMessage() {
    TestEnv env;
    AddGroups(*env.data);
    auto w = env.Open();
    w->ShowStatusMessage(QStringLiteral("Gespeichert"));
    QCOMPARE(Field(w->StatusFields->MessageField), "Gespeichert");
    QCOMPARE(w->StatusFields->MessageField->toolTip(), QStringLiteral("Gespeichert"));
    w->ShowStatusMessage({});
    QCOMPARE(Field(w->StatusFields->MessageField), "");
}

// The single screen offers 1024 x 700. Too far right: x = 1024 - 600 = 424. Half below the edge: y
// = 700 - 500 = 200. A window larger than the area is cut to it, one that fits is left alone, and
// without a screen the stored rectangle comes back unchanged.
void TestHauptWindow::fitOnScreen_data() {
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<QList<QRect>>("areas");
    QTest::addColumn<QRect>("placed");
    const QList<QRect> one{QRect(0, 0, 1024, 700)};
    const QList<QRect> two{QRect(0, 0, 1024, 700), QRect(1024, 0, 1600, 1000)};
    QTest::addRow("fits") << QRect(40, 50, 600, 500) << one << QRect(40, 50, 600, 500);
    QTest::addRow("far right") << QRect(3000, 50, 600, 500) << one << QRect(424, 50, 600, 500);
    QTest::addRow("above and left") << QRect(-900, -300, 600, 500) << one << QRect(0, 0, 600, 500);
    QTest::addRow("larger than the screen")
        << QRect(100, 100, 2000, 1500) << one << QRect(0, 0, 1024, 700);
    QTest::addRow("half below the edge")
        << QRect(100, 400, 600, 500) << one << QRect(100, 200, 600, 500);
    QTest::addRow("second screen kept")
        << QRect(1200, 100, 800, 600) << two << QRect(1200, 100, 800, 600);
    // From x = 900 the window covers 124 pixels of the first screen's width and 676 of the
    // second's, so it goes to the second and starts at its left edge, 1024.
    QTest::addRow("mostly on the second screen")
        << QRect(900, 100, 800, 600) << two << QRect(1024, 100, 800, 600);
    // The area is smaller than the minimum of 500 x 400, so the size is not cut to it; the
    // position alone moves to the corner.
    QTest::addRow("screen below the minimum")
        << QRect(300, 300, 600, 500) << QList<QRect>{QRect(0, 0, 400, 300)}
        << QRect(0, 0, 600, 500);
    // With margins of 2 at the sides and 20 on top, x = 1024 - 600 - 2 = 422, and y = 10 is moved
    // down to 20 so that the top of the frame stays on the screen.
    QTest::addRow("frame fits too") << QRect(3000, 10, 600, 500) << one << QRect(422, 20, 600, 500);
    QTest::addRow("no screen") << QRect(3000, 50, 600, 500) << QList<QRect>{}
                               << QRect(3000, 50, 600, 500);
}

void TestHauptWindow::fitOnScreen() {
    QFETCH(QRect, stored);
    QFETCH(QList<QRect>, areas);
    QFETCH(QRect, placed);
    // The margins hang on the row's name; a renamed row would run without a frame. Comparing with
    // a QByteArray compares the characters, not the pointers.
    const QMargins frame = QTest::currentDataTag() == QByteArray("frame fits too")
                               ? QMargins(2, 20, 2, 2)
                               : QMargins();
    QCOMPARE(app::FitOnScreen(stored, QSize(500, 400), areas, frame), placed);
}

// The stored place starts at 3000 and is 5000 wide, and Status=1 must not bring the window up
// minimised. The width ends up as that of the whole available area, frame included.
void TestHauptWindow::restoredWindowOnScreen() {
    TestEnv env;
    AddGroups(*env.data);
    env.AddIniLines(
        {"[Hauptfenster]", "Links=3000", "Oben=20", "Breite=5000", "H\xF6he=400", "Status=1"});
    auto w = env.Open();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QVERIFY(!w->isMinimized());
    const QRect area = w->screen()->availableGeometry();
    // Shown once, the window knows its frame: restored again, the frame fits too.
    w->RestoreFormPlacement(w.get(), "Hauptfenster");
    const QRect frame = w->frameGeometry();
    QVERIFY2(area.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                  .arg(frame.x())
                                                  .arg(frame.y())
                                                  .arg(frame.width())
                                                  .arg(frame.height())));
    QCOMPARE(frame.width(), area.width());
    // The stored values stay as written until the window writes its own.
    QCOMPARE(env.IniValue("Hauptfenster", "Links").value_or(""), "3000");
}

// Two server classes are registered, each with its own group, so the group listed tells which one
// was made. An NNTP key without Brimletname selects brimlet.nntp.
void TestHauptWindow::iniWithOnlyNntpUsesTheNntpClass() {
    TestEnv env("brimlet.app");
    env.data->AddGroup("de.spool");
    auto nntp = std::make_shared<FakeServerData>();
    nntp->AddGroup("de.nntp");
    RegisterFakeServer("brimlet.nntp", nntp);
    env.WriteIni({"[Brimlet]", "NNTP=news.example.org"});
    auto w = env.Open();
    QCOMPARE(w->Gruppen->count(), 1);
    QCOMPARE(w->Gruppen->item(0)->text(), QStringLiteral("de.nntp"));
    QCOMPARE(Text(w->StatusFields->ServerField), "NNTP: news.example.org");
    QVERIFY(env.boxes.empty());
    server::UnregisterClass("brimlet.nntp");
}

void TestHauptWindow::statusNamesServerAndScoreFile() {
    TestEnv env("brimlet.app");
    AddGroups(*env.data);
    env.WriteIni({"[Brimlet]", "Spool=/srv/spool", "Scorefile=eigen.score"});
    auto w = env.Open();
    // A relative score file is taken from the folder of the INI file, so eigen.score is shown with
    // that folder in front, while the absolute spool path stays as it is.
    const std::string folder = QFileInfo(QString::fromStdString(env.iniPath)).path().toStdString();
    QCOMPARE(Text(w->StatusFields->ServerField), "Spool: /srv/spool");
    QCOMPARE(Text(w->StatusFields->ScoreFileField), "Scorefile: " + folder + "/eigen.score");
}

void TestHauptWindow::sortMarkPointsAsTheRowsGo() {
    TestEnv env;
    AddGroups(*env.data);
    auto w = env.Open();
    w->bStartClick();
    // Fresh start: Subject Z to A, the arrow pointing down.
    QCOMPARE(Subjects(*w), "3. Artikel|2. Artikel|1. Artikel");
    QCOMPARE(w->Nachrichten->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    QVERIFY(dynamic_cast<app::SortMarkStyle*>(w->Nachrichten->header()->style()));
    QCOMPARE(app::SortMarkStyle::ArrowFor(Qt::DescendingOrder), QStyleOptionHeader::SortDown);
    QCOMPARE(app::SortMarkStyle::ArrowFor(Qt::AscendingOrder), QStyleOptionHeader::SortUp);
    // The two orders look different, and the mark is the only difference.
    QHeaderView* header = w->Nachrichten->header();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    const QImage down = header->grab().toImage();
    // A click on the column already sorted turns its order round, so both pictures show the same
    // sort column and the arrow is what differs.
    w->NachrichtenColumnClick(0);
    QCOMPARE(Subjects(*w), "1. Artikel|2. Artikel|3. Artikel");
    QVERIFY(header->grab().toImage() != down);
}

QTEST_MAIN(TestHauptWindow)
#include "tst_hauptwindow.moc"
