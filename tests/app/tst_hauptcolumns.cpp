// The arrangement of the main window that the user makes and finds again: the splitter between
// the list and the panes, the columns moved and hidden, and the count of the rows shown.

#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QTest>

#include "app/application.h"
#include "app/articlefilter.h"
#include "app/listcolumns.h"
#include "app/windowanalysis.h"
#include "tests/app/testsupport.h"

namespace {

// Only article 1 contains "[p5]", so it scores 5 while articles 2 and 3 stay at 0;
// countOfShownRows depends on that split.
void AddGroup(FakeServerData& data) {
    FakeGroup& g = data.AddGroup("de.test");
    g.articles[1] = SimpleArticle("Eins", {}, "[p5]\r\n");
    g.articles[2] = SimpleArticle("Zwei");
    g.articles[3] = SimpleArticle("Drei");
    data.rules = {{"[p5]", 5, "1: +5 p5"}};
}

}  // namespace

class TestHauptColumns : public QObject {
    Q_OBJECT

  private slots:
    void columnListsAreRead();
    void splitterAndColumnsStoredAndRestored();
    void unreadableStateKeepsTheDefaults();
    void countOfShownRows();
};

void TestHauptColumns::columnListsAreRead() {
    struct Case {
        const char* text;
        std::vector<int> columns;
    };
    // One bad item empties the whole result instead of being skipped: a repeated column, 10 where
    // the count is 10, a negative, an empty item, a non-number, a number too large for int. Blanks
    // around an item are accepted.
    const Case cases[] = {{"3,0,1", {3, 0, 1}}, {" 9 , 2", {9, 2}}, {"", {}},
                          {"1,1", {}},          {"10", {}},         {"-1", {}},
                          {"1,,2", {}},         {"x", {}},          {"99999999999", {}}};
    for (const Case& c : cases) QCOMPARE(app::ReadColumnList(c.text, 10), c.columns);
    QCOMPARE(app::ColumnListText({3, 0, 1}), "3,0,1");
}

void TestHauptColumns::splitterAndColumnsStoredAndRestored() {
    TestEnv env;
    AddGroup(*env.data);
    {
        auto w = env.Open();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QCOMPARE(w->PanBottom->height(), 192);
        // 230 differs from the 192 of a window without stored state, so finding it again below
        // proves that it was restored.
        w->Teiler->setSizes({w->Teiler->height() - 230, 230});
        QHeaderView* header = w->Nachrichten->header();
        QVERIFY(header->sectionsMovable());
        // moveSection takes visual positions, so logical column 9 is translated first.
        header->moveSection(header->visualIndex(9), 0);  // Score first
        // Resized before it is hidden, since QHeaderView reports a hidden section's size as 0.
        header->resizeSection(3, 77);
        w->Columns->SetHidden(3, true);  // Message-Id
        w->Columns->SetHidden(4, true);  // References
        // Clicking a header still sorts by its logical column.
        w->NachrichtenColumnClick(9);
        QCOMPARE(w->SortCode, 10);
        QVERIFY(w->close());
    }
    // The first window is destroyed by now, so what follows can only come from the INI file.
    QCOMPARE(env.IniValue("Hauptfenster", "Teiler").value_or(""), "230");
    QCOMPARE(env.IniValue("Nachrichten", "Spaltenfolge").value_or(""), "9,0,1,2,3,4,5,6,7,8");
    QCOMPARE(env.IniValue("Nachrichten", "Ausgeblendet").value_or(""), "3,4");
    // A hidden column keeps its width.
    QCOMPARE(env.IniValue("Nachrichten", "Spalte3").value_or(""), "77");
    QCOMPARE(env.IniValue("Einstellungen", "Sortierung").value_or(""), "10");

    auto w = env.Open();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QCOMPARE(w->PanBottom->height(), 230);
    QHeaderView* header = w->Nachrichten->header();
    QCOMPARE(header->logicalIndex(0), 9);
    QVERIFY(header->isSectionHidden(3) && header->isSectionHidden(4));
    QVERIFY(!header->isSectionHidden(0));
    // Shown again before the width is compared, as a hidden section would give 0 instead of 77.
    w->Columns->SetHidden(3, false);
    QCOMPARE(header->sectionSize(3), 77);
    QVERIFY(w->close());
}

void TestHauptColumns::unreadableStateKeepsTheDefaults() {
    TestEnv env;
    AddGroup(*env.data);
    // The values read as numbers but cannot be used: an order naming three of ten columns, a list
    // hiding all ten, a negative height. WriteIni also drops the Brimletname line, which does not
    // matter here because no run is started.
    env.WriteIni({"[Nachrichten]", "Spaltenfolge=1,2,3", "Ausgeblendet=0,1,2,3,4,5,6,7,8,9",
                  "[Hauptfenster]", "Teiler=-40"});
    auto w = env.Open();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QHeaderView* header = w->Nachrichten->header();
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(header->logicalIndex(i), i);
        QVERIFY(!header->isSectionHidden(i));
    }
    QVERIFY(w->PanBottom->height() >= 150);
    // The last shown column cannot be hidden.
    for (int i = 0; i < 10; ++i) w->Columns->SetHidden(i, true);
    // Columns 0 to 8 go; the call for 9 is refused, as it is the last one left.
    QCOMPARE(header->hiddenSectionCount(), 9);
    QVERIFY(w->close());
}

void TestHauptColumns::countOfShownRows() {
    TestEnv env;
    AddGroup(*env.data);
    auto w = env.Open();
    w->bStartClick();
    app::ArticleFilterBar* bar = w->Analysis->FilterBar();
    QVERIFY(bar->isHidden());
    // Rows hidden by the popup item: m stays the rows of the run.
    w->PopupNull->trigger();
    // The two rows scored 0 disappear and article 1 with 5 stays, hence 1 of 3 below.
    QCOMPARE(Results(*w).rowCount(), 1);
    QVERIFY(!bar->isHidden());
    QVERIFY(bar->Mark->isHidden());
    QCOMPARE(Text(bar->Count), "1 von 3 Artikeln angezeigt");
    QVERIFY(w->close());
}

int main(int argc, char** argv) {
    app::Application app(argc, argv);
    TestHauptColumns test;
    // qExec returns 0 only when no test failed, and that becomes the exit code.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hauptcolumns.moc"
