// The result list: ordering by column clicks, the popup options, the status score and
// opening rows.

#include <QAbstractItemModelTester>
#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTreeView>

#include "app/application.h"
#include "app/resultmodel.h"
#include "decode/codepage.h"
#include "tests/app/testsupport.h"

namespace {

// QVERIFY returns from this helper only. A failed wait is recorded as a failure, but the calling
// test runs on.
void ShowActive(THaupt& w) {
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

// Clicks a column header as the user does.
void ClickColumn(THaupt& w, int column) {
    QHeaderView* header = w.Nachrichten->header();
    // The middle of the section keeps the click off the edges, where a press would start resizing
    // the column instead of sorting.
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

// The point is in viewport coordinates, so clicks that use it must go to the viewport and not to
// the tree view itself.
QPoint RowCentre(const THaupt& w, int row) {
    return w.Nachrichten->visualRect(Results(w).index(row, 0)).center();
}

// Articles whose scores are 50, 0 (no line matched), -5, 3 and 0 (two lines matched).
void AddScoreGroup(FakeServerData& data) {
    FakeGroup& g = data.AddGroup("de.test");
    // The closing bracket keeps the marks apart: "[p5]" is not contained in "[p50]", so the
    // fifty-point article cannot also match the five-point rule.
    const std::pair<const char*, const char*> articles[] = {{"Fuenfzig", "[p50]"},
                                                            {"Null", ""},
                                                            {"Minus", "[m5]"},
                                                            {"Drei", "[p3]"},
                                                            {"Ausgeglichen", "[p5][m5]"}};
    std::int32_t number = 1;
    for (const auto& [subject, mark] : articles)
        g.articles[number++] = SimpleArticle(subject, {}, std::string(mark) + "\r\n");
    data.rules = {{"[p50]", 50, "1: +50 p50"},
                  {"[m5]", -5, "2: -5 m5"},
                  {"[p3]", 3, "3: +3 p3"},
                  {"[p5]", 5, "4: +5 p5"}};
}

// The shown window after a run over the score group.
std::unique_ptr<THaupt> RunScoreGroup(TestEnv& env) {
    // The group has to be in the data before the window opens. The run then lists five rows,
    // Subject descending, with "Null" first.
    AddScoreGroup(*env.data);
    auto w = env.Open();
    w->show();
    // QVERIFY contains a bare return and would not compile in a function that returns a value,
    // hence the warning.
    if (!QTest::qWaitForWindowActive(w.get())) qWarning("the window did not become active");
    w->bStartClick();
    return w;
}

}  // namespace

// Qt Test runs each private slot as a test of its own. The class has no members, so a slot builds
// what it needs and depends on no other slot.
class TestHauptList : public QObject {
    Q_OBJECT

  private slots:
    void modelPassesTester();
    void columnClicksToggleDirection();
    void sortByDateAndNumbers();
    void scoreZeroRuleInView();
    void rawOptionReruns();
    void hideUnscoredAndShowAgain();
    void statusShowsScoreOfSelection();
    void openingRows();
    void popupItems();
};

void TestHauptList::modelPassesTester() {
    app::ResultModel model;
    // The tester is attached while the model is still empty, so it also watches the signals of the
    // later reset, sort and removal. A broken model rule becomes a test failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    std::vector<appcore::ResultRow> rows(3);
    rows[0].cells = {"b", "x", "", "", "", "1", "1", "", "0", "5"};
    rows[0].rowData = "1g:1\r\n\r\nScore: 5\r\n\r\n";
    rows[1].cells = {"a", "y", "", "", "", "2", "2", "", "0", "0"};
    // The leading "0" of the row data marks a row that no score line matched; "1" marks a matched
    // one. RemoveUnscored goes by this mark, so this is the one row it takes out below.
    rows[1].rowData = "0g:2\r\n\r\nScore: 0\r\n\r\n";
    // An error row has just its first cell and no row data. Its other cells must read as empty
    // strings, and RemoveUnscored must leave it in place.
    rows[2].cells[0] = "Fehler!";
    rows[2].hasSubItems = false;
    model.SetRows(rows);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.columnCount(), 10);
    QCOMPARE(model.data(model.index(2, 1)).toString(), QString());
    model.Sort(1, false);
    // In plain byte order "Fehler!" would come before "a", because capitals have the smaller
    // codes. The check therefore also covers how the sort compares text.
    QCOMPARE(model.Row(0).cells[0], "a");
    QCOMPARE(model.RemoveUnscored(), std::size_t{1});
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.RemoveUnscored(), std::size_t{0});
    model.SetRows({});
    QCOMPARE(model.rowCount(), 0);
}

void TestHauptList::columnClicksToggleDirection() {
    TestEnv env;
    FakeGroup& g = env.data->AddGroup("de.test");
    // The reply prefixes "Re:", "AW:" and "Antwort:" do not count in the order, nor does the case
    // of "foo", so three of these subjects compare as equal.
    const char* subjects[] = {"Foo bar", "Re: Foo", "Foo", "AW: Foo", "Antwort: foo"};
    std::int32_t number = 1;
    for (const char* subject : subjects) g.articles[number++] = SimpleArticle(subject);
    auto w = env.Open();
    ShowActive(*w);
    w->bStartClick();
    QCOMPARE(w->SortCode, -1);
    QCOMPARE(Results(*w).Row(0).cells[0], "Foo bar");
    QCOMPARE(Results(*w).Row(4).cells[0], "Foo");

    struct Step {
        int column;
        int sortCode;
    };
    // A sort code is the column number plus one, negative for descending; without the plus one,
    // column 0 could carry no sign. A click on the current sort column flips the sign, and a click
    // on another starts ascending: 3 becomes -3, then column 0 gives 1 again.
    const Step steps[] = {{0, 1}, {0, -1}, {0, 1}, {2, 3}, {2, -3}, {0, 1}, {5, 6}, {5, -6}};
    for (const Step& step : steps) {
        ClickColumn(*w, step.column);
        QCOMPARE(w->SortCode, step.sortCode);
        QCOMPARE(w->Nachrichten->header()->sortIndicatorSection(), step.column);
        QCOMPARE(w->Nachrichten->header()->sortIndicatorOrder(),
                 step.sortCode > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
    ClickColumn(*w, 0);
    // Subject ascending: Foo, then the three equal reply forms, then Foo bar.
    QCOMPARE(Results(*w).Row(0).cells[0], "Foo");
    QCOMPARE(Results(*w).Row(4).cells[0], "Foo bar");
    QCOMPARE(codepage::FromQString(w->lInfo->text()), "5 Nachrichten");
    QVERIFY(w->close());
    // Closing the window stores the sort code. The last click moved from column 5 to column 0,
    // hence 1.
    QCOMPARE(env.IniValue("Einstellungen", "Sortierung").value_or(""), "1");
}

void TestHauptList::sortByDateAndNumbers() {
    TestEnv env;
    FakeGroup& g = env.data->AddGroup("de.test");
    g.articles[1] = SimpleArticle("Mitte", "Date: Tue, 02 Jan 2024 10:00:00 +0000\r\nLines: 10");
    g.articles[2] = SimpleArticle("Kaputt", "Date: irgendwann\r\nLines: 9");
    g.articles[3] = SimpleArticle("Frueh", "Date: Mon, 01 Jan 2024 10:00:00 +0000\r\nLines: 100");
    // With its offset this is 08:00 UTC on 3 January, still the latest of the readable dates.
    g.articles[4] = SimpleArticle("Spaet", "Date: Wed, 03 Jan 2024 09:00:00 +0100");
    // Code 3 is column 2, the date, ascending. It must be in the settings before the window opens,
    // and the run then sorts by it without a click.
    env.AddIniLines({"Sortierung=3"});
    auto w = env.Open();
    w->bStartClick();
    QCOMPARE(Subjects(*w), "Frueh|Mitte|Spaet|Kaputt");
    w->NachrichtenColumnClick(2);
    QCOMPARE(Subjects(*w), "Kaputt|Spaet|Mitte|Frueh");
    w->NachrichtenColumnClick(6);  // Lines: 0 < 9 < 10 < 100
    // "Spaet" has no Lines header and counts as 0. Compared as text, 10 and 100 would come before
    // 9.
    QCOMPARE(Subjects(*w), "Spaet|Kaputt|Mitte|Frueh");
}

void TestHauptList::scoreZeroRuleInView() {
    TestEnv env;
    auto w = RunScoreGroup(env);
    ClickColumn(*w, 9);
    // Without numeric sorting the zero scores stay at the end in both directions, and only the
    // other scores change their order.
    QCOMPARE(Scores(*w), "-5,3,50,0,0");
    ClickColumn(*w, 9);
    QCOMPARE(Scores(*w), "50,3,-5,0,0");
    // Turning numeric sorting on re-sorts at once when the list is sorted by Score.
    w->PopupNumClick();
    QVERIFY(w->NumericScoreSort && w->PopupNum->isChecked());
    QCOMPARE(Scores(*w), "50,3,0,0,-5");
    ClickColumn(*w, 9);
    QCOMPARE(Scores(*w), "-5,0,0,3,50");
    // Sorted by another column, the option changes nothing at once.
    ClickColumn(*w, 0);
    // The order is taken before the option changes, so the comparison below shows that no row
    // moved.
    const std::string bySubject = Subjects(*w);
    w->PopupNumClick();
    QVERIFY(!w->NumericScoreSort && !w->PopupNum->isChecked());
    QCOMPARE(Subjects(*w), bySubject);
}

void TestHauptList::rawOptionReruns() {
    TestEnv env;
    env.data->AddGroup("de.test").articles[1] =
        SimpleArticle("=?ISO-8859-1?Q?Gr=FC=DFe?=", "From: =?UTF-8?B?SsO8cmdlbg==?= <j@x>");
    auto w = env.Open();
    // Before any run the option only changes its mark.
    w->PopupRawClick();
    QVERIFY(w->RawList && w->PopupRaw->isChecked());
    QCOMPARE(env.data->calls["NewsArtText"], 0);
    w->PopupRawClick();
    QVERIFY(!w->RawList);

    w->bStartClick();
    // The literal is split because a hex escape takes in every hex digit that follows, so the "e"
    // would become part of the last escape. The cell holds one byte for each character.
    QCOMPARE(Results(*w).Row(0).cells[0],
             "Gr\xFC\xDF"
             "e");
    QCOMPARE(Results(*w).Row(0).cells[1], "J\xFCrgen <j@x>");
    w->PopupRawClick();
    // Switching the option after a run fetches the article again, one more text call for each
    // switch.
    QCOMPARE(env.data->calls["NewsArtText"], 2);
    QCOMPARE(Results(*w).Row(0).cells[0], "=?ISO-8859-1?Q?Gr=FC=DFe?=");
    QCOMPARE(Results(*w).Row(0).cells[1], "=?UTF-8?B?SsO8cmdlbg==?= <j@x>");
    w->PopupRawClick();
    QCOMPARE(env.data->calls["NewsArtText"], 3);
    QCOMPARE(Results(*w).Row(0).cells[0],
             "Gr\xFC\xDF"
             "e");
}

void TestHauptList::hideUnscoredAndShowAgain() {
    TestEnv env;
    auto w = RunScoreGroup(env);
    ClickColumn(*w, 9);
    QCOMPARE(Scores(*w), "-5,3,50,0,0");
    // Row 2 is made current so that row 0 being current after the removal is a real change and not
    // a leftover.
    w->Nachrichten->setCurrentIndex(Results(*w).index(2, 0));

    w->PopupNullClick();
    QVERIFY(w->HideUnscored && w->PopupNull->isChecked());
    // Only the row that matched no line goes; the order stays.
    QCOMPARE(Subjects(*w), "Minus|Drei|Fuenfzig|Ausgeglichen");
    // Hiding works on the rows already listed, so the five text calls of the first run stay five.
    // Showing them again needs a new run, which makes ten.
    QCOMPARE(env.data->calls["NewsArtText"], 5);
    QCOMPARE(w->Nachrichten->currentIndex().row(), 0);
    QVERIFY(w->Nachrichten->selectionModel()->isRowSelected(0, {}));
    QTRY_VERIFY(w->Nachrichten->hasFocus());

    w->PopupNullClick();
    QVERIFY(!w->HideUnscored && !w->PopupNull->isChecked());
    QCOMPARE(env.data->calls["NewsArtText"], 10);
    QCOMPARE(Scores(*w), "-5,3,50,0,0");
}

void TestHauptList::statusShowsScoreOfSelection() {
    TestEnv env;
    auto w = RunScoreGroup(env);
    // The selected row stays selected through a new order.
    const std::string selected = Results(*w).Row(0).cells[0];
    // The first run leaves "Null" selected in row 0. By Score it moves behind -5, 3 and 50, so the
    // selection has to follow the row and not its number.
    ClickColumn(*w, 9);
    QCOMPARE(Results(*w).Row(w->Nachrichten->currentIndex().row()).cells[0], selected);
    QCOMPARE(Text(w->Status), "Score: 0");
    QTest::mouseClick(w->Nachrichten->viewport(), Qt::LeftButton, {}, RowCentre(*w, 2));
    QCOMPARE(Text(w->Status), "Score: 50");
    // A click that only takes the selection away leaves the score of the row that lost it.
    QTest::mouseClick(w->Nachrichten->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      RowCentre(*w, 2));
    QVERIFY(w->Nachrichten->selectionModel()->selection().isEmpty());
    QCOMPARE(Text(w->Status), "Score: 50");
    // The current index stayed on row 2 when the selection went. Key down therefore moves to row
    // 3, the first of the two zero scores.
    QTest::keyClick(w->Nachrichten, Qt::Key_Down);
    QCOMPARE(Text(w->Status), "Score: 0");
}

void TestHauptList::openingRows() {
    TestEnv env;
    auto w = RunScoreGroup(env);
    // Without an article window opening a row only beeps.
    w->NachrichtenDblClick();

    std::vector<std::string> opened;
    w->ShowArticleHandler = [&](const appcore::ResultRow& row) { opened.push_back(row.cells[0]); };
    ClickColumn(*w, 0);  // Subject ascending
    QCOMPARE(Subjects(*w), "Ausgeglichen|Drei|Fuenfzig|Minus|Null");
    QTest::mouseDClick(w->Nachrichten->viewport(), Qt::LeftButton, {}, RowCentre(*w, 1));
    QTest::keyClick(w->Nachrichten, Qt::Key_Down);
    QTest::keyClick(w->Nachrichten, Qt::Key_Return);
    QTest::keyClick(w->Nachrichten, Qt::Key_Down);
    QTest::keyClick(w->Nachrichten, Qt::Key_Enter);
    // The double click opens row 1, Return opens row 2 and Enter opens row 3. Space opens row 3
    // once more, and X opens nothing.
    QTest::keyClick(w->Nachrichten, Qt::Key_Space);
    QTest::keyClick(w->Nachrichten, Qt::Key_X);
    const std::vector<std::string> expected{"Drei", "Fuenfzig", "Minus", "Minus"};
    QCOMPARE(opened, expected);
    // No selected row: a beep and nothing else.
    w->Nachrichten->selectionModel()->clearSelection();
    w->NachrichtenDblClick();
    QTest::keyClick(w->Nachrichten, Qt::Key_Return);
    QCOMPARE(opened.size(), expected.size());
}

void TestHauptList::popupItems() {
    TestEnv env;
    AddScoreGroup(*env.data);
    env.AddIniLines({"Verstecke0Score=1"});
    auto w = env.Open();
    QCOMPARE(w->NachrichtenPopup->actions().size(), 3);
    const std::pair<QAction*, const char*> items[] = {
        {w->PopupRaw, "&Raw-Anzeige"},
        {w->PopupNum, "&nummerische Scoresortierung"},
        {w->PopupNull, "&Postings ohne Scoretreffer ausblenden"}};
    for (const auto& [action, caption] : items) {
        QCOMPARE(codepage::FromQString(action->text()), caption);
        QVERIFY(action->isCheckable());
        // The lookup finds an action only if it is a descendant of the window and carries its
        // object name.
        QCOMPARE(w->findChild<QAction*>(action->objectName()), action);
    }
    QVERIFY(!w->PopupRaw->isChecked() && !w->PopupNum->isChecked() && w->PopupNull->isChecked());
    // Chosen from the menu, an item runs its handler.
    w->bStartClick();
    // Triggering a checkable action already flips its check mark before the handler runs. Handler
    // and mark must still end in agreement, as they do when the handler is called directly.
    w->PopupNull->trigger();
    QVERIFY(!w->HideUnscored && !w->PopupNull->isChecked());
    QCOMPARE(Results(*w).rowCount(), 5);
}

int main(int argc, char** argv) {
    // The application object has to exist before a test creates a widget, and it must outlive the
    // test run.
    app::Application app(argc, argv);
    TestHauptList test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hauptlist.moc"
