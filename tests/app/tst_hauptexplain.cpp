// What the main window tells beyond the listed cells: why an article scored (tool tips of the
// score and of the status strip), a result that is only partial, and the error and warning
// lines of the score-line pane.

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTreeView>

#include "app/application.h"
#include "app/resultmodel.h"
#include "app/scorelinesview.h"
#include "decode/codepage.h"
#include "news/scorelines.h"
#include "tests/app/testsupport.h"

namespace {

// The text a rich-text tool tip shows.
std::string Shown(const QString& html) {
    QTextDocument document;
    document.setHtml(html);
    return codepage::FromQString(document.toPlainText());
}

std::string ScoreTip(const THaupt& w, int row) {
    return Shown(Results(w).data(Results(w).index(row, 9), Qt::ToolTipRole).toString());
}

const std::string kWarningLine =
    scorelines::Listed("", 4, "+7 Subject: \"alt\" expires 2020-01-01", scorelines::Mark::Warning,
                       "abgelaufen seit 2020-01-01");
const std::string kErrorLine = scorelines::Listed("inc/x.score", 2, "-5 Subject => \"x\"",
                                                  scorelines::Mark::Error, "unbekannter Vergleich");

// de.test: "Treffer" hits two lines (one quoting a Message-ID), "Leer" none.
void AddGroup(FakeServerData& data) {
    FakeGroup& g = data.AddGroup("de.test");
    g.articles[1] = SimpleArticle("Leer");
    g.articles[2] = SimpleArticle("Treffer", "References: <start@example.org>");
    g.scoreList = "1: +50 Subject: \"Treffer\"\r\n2: +9 References: \"<start@example.org>\"\r\n" +
                  kErrorLine + "\r\n" + kWarningLine;
    data.rules = {{"Treffer", 50, "1: +50 Subject: \"Treffer\""},
                  {"<start@", 9, "2: +9 References: \"<start@example.org>\""}};
}

}  // namespace

class TestHauptExplain : public QObject {
    Q_OBJECT

  private slots:
    void scoreCellShowsMatchedLines();
    void statusStripShowsLinesOfSelectedRow();
    void markedLinesStandOut();
    void toolTipOfManyLinesIsCut();
    void partialResultIsRecognisable();
    void articlesPanWouldNotKeepAreNamed();
};

void TestHauptExplain::scoreCellShowsMatchedLines() {
    TestEnv env;
    AddGroup(*env.data);
    auto w = env.Open();
    w->bStartClick();
    QCOMPARE(Subjects(*w), "Treffer|Leer");
    // The lines as written, "<" included, one a line.
    QCOMPARE(ScoreTip(*w, 0),
             "1: +50 Subject: \"Treffer\"\n2: +9 References: \"<start@example.org>\"");
    QCOMPARE(ScoreTip(*w, 1), "Keine Scorezeile getroffen");
    // Only the score cell explains.
    for (int column = 0; column < 9; ++column)
        QVERIFY(!Results(*w).data(Results(*w).index(0, column), Qt::ToolTipRole).isValid());
    QVERIFY(Text(w->Status).find("Teilergebnis") == std::string::npos);
}

void TestHauptExplain::statusStripShowsLinesOfSelectedRow() {
    TestEnv env;
    AddGroup(*env.data);
    auto w = env.Open();
    w->show();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    w->bStartClick();
    QCOMPARE(Text(w->Status), "Score: 59");
    QCOMPARE(Shown(w->Status->toolTip()),
             "1: +50 Subject: \"Treffer\"\n2: +9 References: \"<start@example.org>\"");
    QTest::keyClick(w->Nachrichten, Qt::Key_Down);
    QCOMPARE(Text(w->Status), "Score: 0");
    QCOMPARE(Shown(w->Status->toolTip()), "Keine Scorezeile getroffen");
}

void TestHauptExplain::markedLinesStandOut() {
    TestEnv env;
    AddGroup(*env.data);
    auto w = env.Open();
    // The pane: plain lines in the text colour, the error line red, the warning brown.
    QVERIFY(!PaneColour(*w, 0).isValid());
    QVERIFY(!PaneColour(*w, 1).isValid());
    const QColor error = PaneColour(*w, 2);
    const QColor warning = PaneColour(*w, 3);
    QVERIFY(error.isValid() && warning.isValid() && error != warning);
    QVERIFY(error.red() > 2 * error.green());

    // The tool tip of a score colours them the same way; the lines read as written.
    const std::string lines =
        "1: +5 a\r\n" + kWarningLine + "\r\n" + scorelines::MoreMatched(3) + "\r\n";
    const QString tip = app::MatchedLinesToolTip(lines);
    QVERIFY(tip.contains(QStringLiteral("color:") + warning.name()));
    QCOMPARE(Shown(tip), "1: +5 a\n" + kWarningLine + "\n(und 3 weitere Zeilen getroffen)");
}

void TestHauptExplain::toolTipOfManyLinesIsCut() {
    std::string lines;
    for (int i = 1; i <= 100; ++i) lines += std::to_string(i) + ": +1 x\r\n";
    lines += "101: +1 " + std::string(5000, 'y') + "\r\n";
    const std::string shown = Shown(app::MatchedLinesToolTip(lines));
    QVERIFY(shown.starts_with("1: +1 x\n2: +1 x\n"));
    QVERIFY(shown.ends_with("\n40: +1 x\n(61 weitere im Artikelfenster)"));
    QVERIFY(Shown(app::MatchedLinesToolTip("1: " + std::string(5000, 'y'))).size() < 300);
}

void TestHauptExplain::partialResultIsRecognisable() {
    TestEnv env;
    FakeGroup& g = env.data->AddGroup("de.test");
    for (int i = 1; i <= 300; ++i) g.articles[i] = SimpleArticle(std::to_string(i) + ". Artikel");
    auto w = env.Open();
    w->show();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    env.data->onArticleText = [&](std::int32_t number) {
        if (number == 280) w->bAbbruchClick();
    };
    w->bStartClick();
    QCOMPARE(Results(*w).rowCount(), 21);
    QCOMPARE(Text(w->Status), "Score: 0  -  Teilergebnis: abgebrochen");
    QVERIFY(Shown(w->Status->toolTip()).starts_with("Der Testlauf endete vorzeitig"));
    // Selecting another row keeps the note.
    QTest::keyClick(w->Nachrichten, Qt::Key_Down);
    QCOMPARE(Text(w->Status), "Score: 0  -  Teilergebnis: abgebrochen");

    // A failing server ends the next run early too.
    env.data->onArticleText = nullptr;
    env.data->failMethod = "NewsArtText";
    env.data->failOnCall = env.data->calls["NewsArtText"] + 10;
    w->bStartClick();
    QCOMPARE(env.boxes.size(), 1u);
    QCOMPARE(Results(*w).rowCount(), 9);
    QVERIFY(Text(w->Status).ends_with("  -  Teilergebnis: Fehler beim Testlauf"));

    // A complete run is plain again.
    env.data->failMethod.clear();
    w->bStartClick();
    QCOMPARE(Results(*w).rowCount(), 300);
    QCOMPARE(Text(w->Status), "Score: 0");

    // Stopped at its first article: one row, the note after its score.
    env.data->onArticleText = [&](std::int32_t) { w->bAbbruchClick(); };
    w->bStartClick();
    QCOMPARE(Results(*w).rowCount(), 1);
    QCOMPARE(Text(w->Status), "Score: 0  -  Teilergebnis: abgebrochen");
}

// Read as Pan reads it, the run names once, in the status strip, the articles Pan drops.
void TestHauptExplain::articlesPanWouldNotKeepAreNamed() {
    TestEnv env;
    FakeGroup& g = env.data->AddGroup("de.test");
    g.articles[1] = SimpleArticle("Ohne Datum");
    g.articles[2] = SimpleArticle("Mit Datum", "Date: Mon, 14 Dec 2026 12:00:00 +0000");
    g.scoreList = "Format der Score-Datei: Pan (eingestellt)\r\n1: [*]";
    auto w = env.Open();
    w->bStartClick();
    QCOMPARE(Results(*w).rowCount(), 2);
    const std::string note =
        "1 Artikel ohne Subject, From, Date oder Message-ID: Pan zeigt sie nicht (hier gelistet "
        "und bewertet)";
    QCOMPARE(Text(w->Status), "Score: 0  -  " + note);
    QVERIFY(Shown(w->Status->toolTip()).ends_with(note));

    g.scoreList = "1: [*]";  // the project's own format: no note
    w->GruppenClick();
    w->bStartClick();
    QCOMPARE(Text(w->Status), "Score: 0");
}

int main(int argc, char** argv) {
    app::Application app(argc, argv);
    TestHauptExplain test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hauptexplain.moc"
