// The test run as the window drives it: rows, progress, stop, the row cap, errors.

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeView>

#include "app/application.h"
#include "app/resultmodel.h"
#include "decode/codepage.h"
#include "tests/app/testsupport.h"

namespace {

// The article matches the Subject and the From rule, -50 and +20, so its score is -30. Its exact
// size is expected in the size cell, so the test computes that value from this string.
const std::string kFullArticle =
    MakeArticle({"Path: news!not-for-mail", "From: Anna <anna@example.invalid>",
                 "Newsgroups: de.test", "Subject: Hallo Welt",
                 "Date: Mon, 01 Jan 2024 10:00:00 +0000", "Message-ID: <hallo@example.invalid>",
                 "References: <a@x> <b@y>", "Lines: 2", "Xref: news de.test:3 de.other:9"},
                "Zeile eins\r\nZeile zwei\r\n");

// de.test: article 3 (matches two rules), 5 (none), 1 (one); 2 and 4 are missing.
void AddRunGroup(FakeServerData& data) {
    // The gaps at 2 and 4 matter: a run asks for every number from 5 down to 1, but lists and
    // scores just the three that exist.
    FakeGroup& g = data.AddGroup("de.test");
    g.articles[1] =
        SimpleArticle("Antwort", "Date: Tue, 02 Jan 2024 10:00:00 +0000", "Ich stimme zu\r\n");
    g.articles[3] = kFullArticle;
    g.articles[5] = SimpleArticle("Zuletzt", "Date: Wed, 03 Jan 2024 10:00:00 +0000");
    data.rules = {{"Hallo", -50, "1: -50 Subject: \"Hallo\""},
                  {"anna@", 20, "2: +20 From: \"anna@\""},
                  {"stimme", 5, "3: +5 Body"}};
}

// Shows the window and waits until it has the focus.
void ShowActive(THaupt& w) {
    // A widget has the focus only while its window is active, so tests that check focus or send
    // shortcuts call this first.
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

// The window is back in its idle form.
void VerifyIdle(const THaupt& w, const TestEnv& env) {
    // isHidden reports the state of the button itself. isVisible would be false for every child of
    // a window that was not shown, and some tests run without showing it. The cursor and handle
    // checks make sure that a run gives back what it took, also after an abort or an error.
    QVERIFY(w.Idle);
    QVERIFY(w.Gruppen->isEnabled() && w.Nachrichten->isEnabled() && w.Scorezeilen->isEnabled() &&
            w.eTesttage->isEnabled());
    QVERIFY(!w.bStart->isHidden() && !w.bEnde->isHidden() && w.bAbbruch->isHidden());
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    QCOMPARE(env.data->openHandles, 0);
}

// How the typed period reaches the program.
enum class PeriodTrigger { AltS, StartClick, AltE, CloseRequest, Enter };

}  // namespace

// The declaration lets the enum travel through a test data column and QFETCH. It has to stand at
// global scope, because it specialises a Qt template.
Q_DECLARE_METATYPE(PeriodTrigger)

class TestHauptRun : public QObject {
    Q_OBJECT

  private slots:
    void rowsCellsAndRowData();
    void crossReferenceRewrite();
    void abortAfterSomeArticles();
    void rowCapEndsRun();
    void groupThatFailsToOpen();
    // Qt Test calls a slot ending in "_data" first and then runs the slot of the same name once
    // for each row it added. The two names must stay in step.
    void errorEndsRunEarly_data();
    void errorEndsRunEarly();
    void badArticles_data();
    void badArticles();
    void highestBelowLowest();
    void hideUnscoredWhileRunning();
    void periodFilter();
    void periodAppliesHoweverStartOrEndeIsTriggered_data();
    void periodAppliesHoweverStartOrEndeIsTriggered();
    void periodNotTypedStaysAsStored();
    void columnWidthsSurviveRun();
};

void TestHauptRun::rowsCellsAndRowData() {
    TestEnv env;
    AddRunGroup(*env.data);
    auto w = env.Open();
    ShowActive(*w);
    w->bStartClick();

    VerifyIdle(*w, env);
    QCOMPARE(w->CurrentGroup, "de.test");
    // Sort code -1: Subject descending.
    QCOMPARE(Subjects(*w), "Zuletzt|Hallo Welt|Antwort");
    const appcore::ResultRow& full = Results(*w).Row(1);
    // The last five cells are the size in bytes, the line count, the cross references, the number
    // of groups named there, here 2, and the score.
    QCOMPARE(Joined(full),
             "Hallo Welt|Anna <anna@example.invalid>|Mon, 01 Jan 2024 10:00:00 "
             "+0000|<hallo@example.invalid>|<a@x> <b@y>|" +
                 std::to_string(kFullArticle.size()) + "|2|news de.test:3 de.other:9|2|-30");
    // Row data starts with "1" if a line matched and "0" if not, followed by group and article
    // number. After an empty line come the matched lines and the total.
    QCOMPARE(full.rowData.value_or("<keine>"),
             "1de.test:3\r\n\r\n1: -50 Subject: \"Hallo\"\r\n2: +20 From: \"anna@\"\r\nScore: "
             "-30\r\n\r\n");
    QCOMPARE(Results(*w).Row(0).rowData.value_or("<keine>"), "0de.test:5\r\n\r\nScore: 0\r\n\r\n");
    QCOMPARE(Results(*w).Row(2).rowData.value_or("<keine>"),
             "1de.test:1\r\n\r\n3: +5 Body\r\nScore: 5\r\n\r\n");
    // What the view shows.
    QCOMPARE(Results(*w).data(Results(*w).index(1, 9)).toString(), QStringLiteral("-30"));
    QCOMPARE(Results(*w).headerData(3, Qt::Horizontal).toString(), QStringLiteral("Message-Id"));
    // First row focused and selected, the list has the focus, the info is the count again.
    QCOMPARE(w->Nachrichten->currentIndex().row(), 0);
    QVERIFY(w->Nachrichten->selectionModel()->isRowSelected(0, {}));
    QTRY_VERIFY(w->Nachrichten->hasFocus());
    QCOMPARE(Text(w->Status), "Score: 0");
    QCOMPARE(Text(w->lInfo), "3 Nachrichten");
    // Five text calls for three rows: the missing articles 2 and 4 are asked for too, but never
    // reach the score test.
    QCOMPARE(env.data->calls["NewsArtText"], 5);
    QCOMPARE(env.data->calls["NewsScoreTest"], 3);
    QVERIFY(env.boxes.empty());

    // A double click on a group runs it too, from an empty list.
    const QRect item = w->Gruppen->visualItemRect(w->Gruppen->item(0));
    QTest::mouseClick(w->Gruppen->viewport(), Qt::LeftButton, {}, item.center());
    QTest::mouseDClick(w->Gruppen->viewport(), Qt::LeftButton, {}, item.center());
    // The highest number is asked for once in a run, so this call count serves as a count of runs.
    // The single click before the double click started none.
    QCOMPARE(env.data->calls["NewsArtNoMax"], 2);
    QCOMPARE(Results(*w).rowCount(), 3);

    // "&Ende" closes the idle window.
    QTest::mouseClick(w->bEnde, Qt::LeftButton);
    QVERIFY(!w->isVisible());
    QVERIFY(!w->Server);
}

void TestHauptRun::crossReferenceRewrite() {
    TestEnv env;
    // The old cross reference takes the place of the current one, which is kept under a new name.
    // This happens before scoring, so rules see the old one. The body line looks like the header,
    // but must stay as it is.
    const std::string article = MakeArticle(
        {"Subject: Kreuz", "Xref: news b:2", "X-Old-Xref: news a:1"}, "x-old-xref: c:3\r\n");
    env.data->AddGroup("de.test").articles[1] = article;
    auto w = env.Open();
    w->bStartClick();
    QCOMPARE(Results(*w).rowCount(), 1);
    const appcore::ResultRow& row = Results(*w).Row(0);
    QCOMPARE(row.cells[7], "news a:1");
    QCOMPARE(row.cells[8], "1");
    // The two renames cancel out: one header name loses six characters and the other gains six, so
    // the length is the same before and after.
    QCOMPARE(row.cells[5], std::to_string(article.size()));
    const std::string& scored = env.data->lastScoredArticle;
    QVERIFY(scored.find("\r\nXref: news a:1\r\n") != std::string::npos);
    QVERIFY(scored.find("\r\nX-New-Xref: news b:2\r\n") != std::string::npos);
    QVERIFY(scored.ends_with("\r\n\r\nx-old-xref: c:3\r\n"));
}

void TestHauptRun::abortAfterSomeArticles() {
    TestEnv env;
    FakeGroup& g = env.data->AddGroup("de.test");
    for (int i = 1; i <= 500; ++i) g.articles[i] = SimpleArticle(std::to_string(i) + ". Artikel");
    auto w = env.Open();
    ShowActive(*w);
    bool checked = false;
    // This is called from inside the run, the one place where the running form of the window can
    // be checked. QVERIFY in here leaves the lambda only, so the flag proves that it was reached.
    env.data->onArticleText = [&](std::int32_t number) {
        // The run goes from 500 downwards, so 451 is the fiftieth article: 500 - 451 + 1 = 50.
        if (number != 451) return;
        checked = true;
        // The running form: only "A&bbruch" can be used.
        QVERIFY(!w->Idle);
        QVERIFY(w->bStart->isHidden() && w->bEnde->isHidden() && !w->bAbbruch->isHidden());
        QVERIFY(!w->Gruppen->isEnabled() && !w->Nachrichten->isEnabled() &&
                !w->Scorezeilen->isEnabled() && !w->eTesttage->isEnabled());
        QVERIFY(QGuiApplication::overrideCursor() != nullptr);
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // Remaining / article number / rows.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+ / \\d+ / \\d+$"))
                    .match(w->lInfo->text())
                    .hasMatch());
        QTest::mouseClick(w->bAbbruch, Qt::LeftButton);
        QVERIFY(w->StopRequested);
    };
    // The whole run takes place inside this click, so the lines after it already see the finished
    // window.
    QTest::mouseClick(w->bStart, Qt::LeftButton);
    QVERIFY(checked);
    env.data->onArticleText = nullptr;
    VerifyIdle(*w, env);
    // The article in hand is still listed; the rows come out sorted.
    QCOMPARE(Results(*w).rowCount(), 50);
    QCOMPARE(env.data->calls["NewsArtText"], 50);
    // All listed numbers have three digits, so the descending text order is also the numeric
    // order.
    QCOMPARE(Results(*w).Row(0).cells[0], "500. Artikel");
    QCOMPARE(Results(*w).Row(49).cells[0], "451. Artikel");
    QVERIFY(env.boxes.empty());
    QVERIFY(w->close());
}

void TestHauptRun::rowCapEndsRun() {
    TestEnv env;
    FakeGroup& g = env.data->AddGroup("de.big");
    g.lowest = 1;
    g.highest = 40000;
    // Articles are made on demand, so the fake server need not hold 40000 of them.
    g.generate = [](std::int32_t n) { return SimpleArticle("Nr " + std::to_string(n)); };
    auto w = env.Open();
    QCOMPARE(Text(w->lInfo), "40000 Nachrichten");
    w->bStartClick();
    // Counting down from 40000, the run ends with article 8001. The call count shows that no
    // further text is fetched once the cap is reached. The user is told in the status line and
    // gets no message box.
    QCOMPARE(Results(*w).rowCount(), 32000);
    QCOMPARE(env.data->calls["NewsArtText"], 32000);
    QVERIFY(Text(w->Status).ends_with("  -  Teilergebnis: 32000 Zeilen erreicht"));
    VerifyIdle(*w, env);
    QVERIFY(env.boxes.empty());
}

void TestHauptRun::groupThatFailsToOpen() {
    TestEnv env;
    AddRunGroup(*env.data);
    // This must be set before the window opens, because opening the window already uses up the one
    // successful open.
    env.data->groups[0].opensBeforeFailure = 1;  // the group info opens it, the run cannot
    auto w = env.Open();
    ShowActive(*w);
    QVERIFY(w->bStart->isEnabled());
    w->bStartClick();
    VerifyIdle(*w, env);
    QCOMPARE(Results(*w).rowCount(), 1);
    const appcore::ResultRow& row = Results(*w).Row(0);
    // Nine empty cells follow the error text. The missing row data is what sets this row apart
    // from an article without matches.
    QCOMPARE(Joined(row), "Fehler!|||||||||");
    QVERIFY(!row.rowData);
    QCOMPARE(Results(*w).data(Results(*w).index(0, 0)).toString(), QStringLiteral("Fehler!"));
    QCOMPARE(env.data->calls["NewsGrpClose"], 1);  // only the group info's
    QCOMPARE(env.data->calls["NewsArtText"], 0);
    QCOMPARE(Text(w->lInfo), "Fehler beim Zugriff");
    // Start is disabled here although the window counts as idle; VerifyIdle looks at whether the
    // button is shown, not whether it is enabled.
    QVERIFY(!w->bStart->isEnabled());
    // Selecting shows the bare label; opening beeps; hiding unscored rows keeps it.
    QCOMPARE(Text(w->Status), "Score: ");
    int opened = 0;
    w->ShowArticleHandler = [&](const appcore::ResultRow&) { ++opened; };
    w->NachrichtenDblClick();
    QCOMPARE(opened, 0);
    // Hiding removes rows whose data says that nothing matched. The error row has no data, so it
    // stays.
    w->PopupNullClick();
    QCOMPARE(Results(*w).rowCount(), 1);
    QVERIFY(env.boxes.empty());
}

void TestHauptRun::errorEndsRunEarly_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QByteArray>("message");
    // Articles 10 down to 1; article 6 is the first bad one where one is planted.
    QTest::addRow("article text") << QByteArray("NewsArtText") << 5 << 4
                                  << QByteArray("NewsArtText: Verbindung zum Server verloren.");
    QTest::addRow("score") << QByteArray("NewsScoreTest") << 3 << 2
                           << QByteArray("NewsScoreTest: Verbindung zum Server verloren.");
    // The failure comes after three rows, so the lowest number is asked for again while the run
    // goes on, not just at its start.
    QTest::addRow("lowest number") << QByteArray("NewsArtNoMin") << 4 << 3
                                   << QByteArray("NewsArtNoMin: Verbindung zum Server verloren.");
}

void TestHauptRun::errorEndsRunEarly() {
    QFETCH(QByteArray, method);
    QFETCH(int, call);
    QFETCH(int, rows);
    QFETCH(QByteArray, message);
    TestEnv env;
    FakeGroup& g = env.data->AddGroup("de.test");
    for (int i = 1; i <= 10; ++i) g.articles[i] = SimpleArticle(std::to_string(i) + ". Artikel");
    auto w = env.Open();
    ShowActive(*w);
    // The failure is planted after opening, so that it hits the run and not the filling of the
    // window.
    env.data->failMethod = method.toStdString();
    env.data->failOnCall = call;
    w->bStartClick();

    VerifyIdle(*w, env);
    QCOMPARE(env.boxes.size(), std::size_t{1});
    QCOMPARE(env.boxes[0].caption, "Testen des Brimlet-Scorefiles");
    QVERIFY2(env.boxes[0].text.find(message.toStdString()) != std::string::npos,
             env.boxes[0].text.c_str());
    QVERIFY(env.boxes[0].text.ends_with("."));
    QCOMPARE(Results(*w).rowCount(), rows);
    // Subjects compare as text, so "9. Artikel" comes before "10. Artikel" in descending order,
    // although article 10 was fetched first.
    QCOMPARE(Results(*w).Row(0).cells[0], "9. Artikel");  // sorted, Subject descending
    QCOMPARE(w->Nachrichten->currentIndex().row(), 0);
    QCOMPARE(w->Gruppen->currentRow(), 0);
    QCOMPARE(Text(w->lInfo), "10 Nachrichten");

    // The window stays usable: the next run goes through.
    env.data->failMethod.clear();
    w->bStartClick();
    // A new run replaces the rows of the broken one. Were they kept, there would be more than ten.
    QCOMPARE(Results(*w).rowCount(), 10);
    QCOMPARE(env.boxes.size(), std::size_t{1});
    QVERIFY(w->close());
}

void TestHauptRun::badArticles_data() {
    QTest::addColumn<QByteArray>("article");
    QTest::addColumn<QByteArray>("subject");
    QTest::addColumn<bool>("listed");
    // An empty article is treated like a missing one and gets no row. The other cases are all
    // listed, however damaged they are.
    QTest::addRow("empty") << QByteArray() << QByteArray() << false;
    QByteArray binary;
    // The bytes run from 255 down to 0, so each value occurs once, and carriage return and line
    // feed never stand next to each other.
    for (int i = 0; i < 256; ++i) binary.append(static_cast<char>(255 - i));
    QTest::addRow("binary") << binary << QByteArray() << true;
    QTest::addRow("no empty line")
        << QByteArray("Subject: Ohne Ende\r\nFrom: x@y") << QByteArray("Ohne Ende") << true;
    // A header line counts only if a line break ends it, so the subject stays empty here. In the
    // case above, the Subject line has its break and is read.
    QTest::addRow("only a header line without line break")
        << QByteArray("Subject: Nichts") << QByteArray() << true;
    const QByteArray longLine = "Subject: " + QByteArray(1 << 20, 'x');
    QTest::addRow("header line of 1 MB")
        << QByteArray(longLine + "\r\n\r\nText\r\n") << QByteArray(1 << 20, 'x') << true;
    QTest::addRow("NUL in header")
        << QByteArray("Subject: a\0b\r\n\r\n", 16) << QByteArray("a\0b", 3) << true;
}

void TestHauptRun::badArticles() {
    QFETCH(QByteArray, article);
    QFETCH(QByteArray, subject);
    QFETCH(bool, listed);
    TestEnv env;
    FakeGroup& g = env.data->AddGroup("de.test");
    g.articles[1] = SimpleArticle("Gut");
    g.articles[2] = article.toStdString();
    g.countOverride = 2;
    auto w = env.Open();
    ShowActive(*w);
    w->bStartClick();
    VerifyIdle(*w, env);
    QVERIFY(env.boxes.empty());
    QCOMPARE(Results(*w).rowCount(), listed ? 2 : 1);
    if (listed) {
        // The damaged article can sort before or after the good one, so it is found as the row
        // that is not "Gut". No test subject may therefore have that value.
        const appcore::ResultRow& row =
            Results(*w).Row(0).cells[0] == "Gut" ? Results(*w).Row(1) : Results(*w).Row(0);
        QCOMPARE(row.cells[0], subject.toStdString());
        QCOMPARE(row.cells[5], std::to_string(article.size()));
        QVERIFY(row.rowData && row.rowData->starts_with("0de.test:2\r\n"));
    }
    // The list paints, sorts and opens with such rows.
    QVERIFY(!w->Nachrichten->grab().isNull());
    // Sorting by each column in turn sends the odd values through every comparison: text, date and
    // number.
    for (int column = 0; column < 10; ++column) w->NachrichtenColumnClick(column);
    QCOMPARE(Results(*w).rowCount(), listed ? 2 : 1);
}

void TestHauptRun::highestBelowLowest() {
    TestEnv env;
    FakeGroup& g = env.data->AddGroup("de.test");
    g.generate = [](std::int32_t) { return SimpleArticle("nie"); };
    g.lowest = 10;
    g.highest = 5;
    // The count of 3 enables Start although the number range is empty. The run then finds nothing
    // to fetch and must end with no row and no selection.
    g.countOverride = 3;
    auto w = env.Open();
    QVERIFY(w->bStart->isEnabled());
    w->bStartClick();
    QCOMPARE(env.data->calls["NewsArtText"], 0);
    QCOMPARE(Results(*w).rowCount(), 0);
    QVERIFY(w->Nachrichten->selectionModel()->selection().isEmpty());
    VerifyIdle(*w, env);
}

void TestHauptRun::hideUnscoredWhileRunning() {
    TestEnv env;
    FakeGroup& g = env.data->AddGroup("de.test");
    // "plusminus" contains both patterns, so two lines match and add up to 0. Article 2 also has
    // score 0, but without a matched line.
    g.articles[1] = SimpleArticle("Plus und Minus", "X-Mark: plusminus");
    g.articles[2] = SimpleArticle("Nichts");
    g.articles[3] = SimpleArticle("Minus", "X-Mark: minus");
    env.data->rules = {{"plus", 5, "1: +5 plus"}, {"minus", -5, "2: -5 minus"}};
    env.AddIniLines({"Verstecke0Score=1"});
    auto w = env.Open();
    w->bStartClick();
    // Score 0 with matched lines stays; no matched line goes.
    QCOMPARE(Subjects(*w), "Plus und Minus|Minus");
    QCOMPARE(Scores(*w), "0,-5");
}

void TestHauptRun::periodFilter() {
    TestEnv env;
    FakeGroup& g = env.data->AddGroup("de.test");
    // Dates are built relative to today, so the distance to the seven-day limit stays the same
    // whenever the test runs.
    g.articles[1] = SimpleArticle("Alt", "Date: " + DateDaysAgo(10));
    g.articles[2] = SimpleArticle("Neu", "Date: " + DateDaysAgo(3));
    g.articles[3] = SimpleArticle("Ohne Datum");
    g.articles[4] = SimpleArticle("Unlesbar", "Date: gestern");
    env.AddIniLines({"Zeitraum=7"});
    auto w = env.Open();
    w->bStartClick();
    // Unreadable dates count as now.
    QCOMPARE(Subjects(*w), "Unlesbar|Neu");
    // Articles outside the period are dropped before scoring. An article without a Date header is
    // dropped too, unlike one whose date cannot be read.
    QCOMPARE(env.data->calls["NewsScoreTest"], 2);
}

void TestHauptRun::periodAppliesHoweverStartOrEndeIsTriggered_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<PeriodTrigger>("trigger");
    QTest::addColumn<int>("days");
    // A value of -1 means that the trigger closes the window and no run follows.
    QTest::addColumn<int>("rows");  // of the run that follows
    QTest::addRow("alt+S") << QStringLiteral("7") << PeriodTrigger::AltS << 7 << 1;
    QTest::addRow("alt+S, clamped")
        << QStringLiteral("123456") << PeriodTrigger::AltS << 99999 << 2;
    // Unreadable text becomes 0, which sets no limit, so both articles are listed.
    QTest::addRow("alt+S, unreadable") << QStringLiteral("x") << PeriodTrigger::AltS << 0 << 2;
    QTest::addRow("Start clicked") << QStringLiteral("7") << PeriodTrigger::StartClick << 7 << 1;
    QTest::addRow("alt+E") << QStringLiteral("7") << PeriodTrigger::AltE << 7 << -1;
    QTest::addRow("alt+E, clamped") << QStringLiteral("-3") << PeriodTrigger::AltE << 0 << -1;
    QTest::addRow("title bar close")
        << QStringLiteral("7") << PeriodTrigger::CloseRequest << 7 << -1;
    QTest::addRow("Enter") << QStringLiteral("7") << PeriodTrigger::Enter << 7 << 1;
    QTest::addRow("Enter, clamped")
        << QStringLiteral("100000") << PeriodTrigger::Enter << 99999 << 2;
}

void TestHauptRun::periodAppliesHoweverStartOrEndeIsTriggered() {
    QFETCH(QString, typed);
    QFETCH(PeriodTrigger, trigger);
    QFETCH(int, days);
    QFETCH(int, rows);
    TestEnv env;
    // With the stored 30 days both articles would be listed. One row after typing 7 therefore
    // proves that the new value reached the run: the older article is 10 days old.
    env.AddIniLines({"Zeitraum=30"});
    FakeGroup& g = env.data->AddGroup("de.test");
    g.articles[1] = SimpleArticle("Alt", "Date: " + DateDaysAgo(10));
    g.articles[2] = SimpleArticle("Neu", "Date: " + DateDaysAgo(3));
    auto w = env.Open();
    ShowActive(*w);

    // As a user does it: alt+T focuses the period edit with its text selected, then typing.
    QTest::keyClick(w.get(), Qt::Key_T, Qt::AltModifier);
    QTRY_VERIFY(w->eTesttage->hasFocus());
    QTest::keyClicks(w->eTesttage, typed);
    QCOMPARE(w->eTesttage->text(), typed);
    QCOMPARE(w->TestDays, 30);  // nothing applied while typing

    switch (trigger) {
        case PeriodTrigger::AltS:
            QTest::keyClick(w->eTesttage, Qt::Key_S, Qt::AltModifier);
            break;
        case PeriodTrigger::StartClick:
            QTest::mouseClick(w->bStart, Qt::LeftButton);
            break;
        case PeriodTrigger::AltE:
            QTest::keyClick(w->eTesttage, Qt::Key_E, Qt::AltModifier);
            break;
        case PeriodTrigger::CloseRequest:
            QVERIFY(w->close());
            break;
        case PeriodTrigger::Enter:
            QTest::keyClick(w->eTesttage, Qt::Key_Return);
            QCOMPARE(w->TestDays, days);
            QCOMPARE(Text(w->eTesttage), std::to_string(days));
            QVERIFY(w->eTesttage->hasFocus());  // Enter applies, the focus stays
            // Enter applies the value but starts nothing, so the run is started separately for the
            // shared checks below.
            QTest::keyClick(w->eTesttage, Qt::Key_S, Qt::AltModifier);
            break;
    }

    if (rows < 0) {
        // A button shortcut takes effect through the event loop and not within the key call, so
        // the result has to be waited for.
        QTRY_VERIFY(!w->isVisible());
        QCOMPARE(env.IniValue("Einstellungen", "Zeitraum").value_or("<fehlt>"),
                 std::to_string(days));
        return;
    }
    QTRY_COMPARE(env.data->calls["NewsArtNoMax"], 1);
    QTRY_VERIFY(w->Idle);
    QCOMPARE(w->TestDays, days);
    QCOMPARE(Text(w->eTesttage), std::to_string(days));
    QCOMPARE(Results(*w).rowCount(), rows);
    QVERIFY(w->Nachrichten->hasFocus());
}

void TestHauptRun::periodNotTypedStaysAsStored() {
    // A stored value outside the edit's range stays in force until the user edits or leaves
    // the field, however Start and Ende are triggered.
    TestEnv env;
    env.AddIniLines({"Zeitraum=-5"});
    env.data->AddGroup("de.test").articles[1] = SimpleArticle("Neu", "Date: " + DateDaysAgo(0));
    auto w = env.Open();
    w->Gruppen->setFocus();  // the edit never has the focus, so it is never left
    ShowActive(*w);
    QTRY_VERIFY(w->Gruppen->hasFocus());
    QCOMPARE(w->TestDays, -5);
    QTest::keyClick(w.get(), Qt::Key_S, Qt::AltModifier);
    QTRY_COMPARE(env.data->calls["NewsArtNoMax"], 1);
    QTRY_VERIFY(w->Idle);
    QCOMPARE(w->TestDays, -5);
    // A negative period is not the same as 0: even an article of today falls outside it, so the
    // list stays empty.
    QCOMPARE(Results(*w).rowCount(), 0);
    QTest::keyClick(w.get(), Qt::Key_E, Qt::AltModifier);
    QTRY_VERIFY(!w->isVisible());
    // Closing writes the value back as it was read, not the clamped one.
    QCOMPARE(env.IniValue("Einstellungen", "Zeitraum").value_or("<fehlt>"), "-5");
}

void TestHauptRun::columnWidthsSurviveRun() {
    TestEnv env;
    AddRunGroup(*env.data);
    // The section line ends the settings section, so the widths that follow belong to the list.
    // Column 4 has no entry and must come out with the default of 50.
    env.AddIniLines({"[Nachrichten]", "Spalte0=200", "Spalte9=77"});
    auto w = env.Open();
    w->bStartClick();
    QCOMPARE(w->Nachrichten->header()->sectionSize(0), 200);
    QCOMPARE(w->Nachrichten->header()->sectionSize(9), 77);
    QCOMPARE(w->Nachrichten->header()->sectionSize(4), 50);
}

int main(int argc, char** argv) {
    // Both the application and Qt Test receive the arguments, so a single test can be chosen by
    // name on the command line.
    app::Application app(argc, argv);
    TestHauptRun test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hauptrun.moc"
