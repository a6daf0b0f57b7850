// The analysis in the main window on the embedded server: the figures of the score lines after
// a run (the same as --rules), the list filtered by a line, the lines of the selected article,
// the re-test when the score file or an include is saved, and the report.

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/application.h"
#include "app/articlefilter.h"
#include "app/resultmodel.h"
#include "app/statusstrip.h"
#include "app/windowanalysis.h"
#include "batch/batchrun.h"
#include "brimlet/brimlet.h"
#include "decode/codepage.h"
#include "program/cmdline.h"
#include "tests/app/testsupport.h"

namespace {

const std::string kFixtures = APP_TEST_DIR;

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A save as many editors do it: a new file renamed over the old one.
void SaveByRename(const std::filesystem::path& path, const std::string& bytes) {
    const std::filesystem::path temporary = path.string() + ".neu";
    WriteFile(temporary, bytes);
    std::filesystem::rename(temporary, path);
}

// The fixture spool's articles: 1 "Werbung hier" from anna@example.org, 2 "Frage" from
// b@example.com, 3 "Re: Frage" from c@example.org. Hits by construction: line 2 hits 1 (-50),
// line 3 hits 1 and 3 (+40), line 4 none, inc.score:1 hits 3 (+5); scores -30, 0, 25. The
// section of line 6 matches no group.
const std::string kMain =
    "# Regeln des Analysetests\r\n"
    "-50 Subject: \"werbung\"\r\n"
    "+20 From: \"@example.org\"\r\n"
    "+3 Subject: \"nie\"\r\n"
    "include inc.score\r\n"
    "[nirgends.*]\r\n"
    "+1 Subject: \"x\"\r\n";
const std::string kInclude = "+5 Subject: \"re:\"\r\n";

class Fixture {
  public:
    Fixture() {
        m_score = std::filesystem::path(m_env.iniPath).parent_path() / "analyse.score";
        WriteFile(m_score, kMain);
        WriteFile(Include(), kInclude);
        const std::string spool = kFixtures + "/spool";
        m_env.WriteIni({"[Brimlet]", "Spool=" + spool, "Scorefile=" + m_score.string()});
        program::RegisterNewsServer(
            program::NewsServerPathsFor(program::CommandLine{}, m_env.iniPath));
    }

    std::unique_ptr<THaupt> Open() {
        appcore::StartOptions options;
        options.ScoreFile = m_score.string();
        options.ScoreFiles = [file = m_score.string()] { return brimlet::ScoreFilesOf(file); };
        auto w = m_env.Open(options);
        const auto found =
            w->Gruppen->findItems(QStringLiteral("de.test.fixture"), Qt::MatchExactly);
        if (found.size() == 1) w->Gruppen->setCurrentItem(found[0]);
        return w;
    }

    // The --rules table of the command line over the same spool and score file: per place of
    // a rule, "Hits Points LowerBound".
    std::map<std::string, std::string> RulesOfCommandLine() {
        batch::BatchOptions options;
        options.group = "de.test.fixture";
        options.rules = true;
        options.iniFileName = m_env.iniPath;
        std::ostringstream out;
        std::ostringstream err;
        batch::RunBatch(options, out, err);
        std::map<std::string, std::string> rules;
        std::istringstream lines(out.str());
        std::string line;
        std::getline(lines, line);  // the header
        while (std::getline(lines, line)) {
            std::vector<std::string> fields;
            std::istringstream cells(line);
            for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
            if (fields.size() < 8 || (fields[2] != "active" && fields[2] != "dead")) continue;
            rules[(fields[0].empty() ? "" : fields[0] + ":") + fields[1]] =
                fields[4] + " " + fields[6] + " " + fields[7];
        }
        return rules;
    }

    std::filesystem::path Score() const { return m_score; }
    std::filesystem::path Include() const { return m_score.parent_path() / "inc.score"; }
    TestEnv& Env() { return m_env; }

  private:
    TestEnv m_env{"test.unused"};
    std::filesystem::path m_score;
};

std::vector<std::string> PaneLines(const THaupt& w) {
    std::vector<std::string> lines;
    std::istringstream text(codepage::FromQString(w.Scorezeilen->toPlainText()));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

// The pane's line that starts with the place.
int PaneLine(const THaupt& w, const std::string& place) {
    const std::vector<std::string> lines = PaneLines(w);
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].starts_with(place + ": ")) return static_cast<int>(i);
    return -1;
}

// The text format at the start of a pane line.
QTextCharFormat PaneFormat(const THaupt& w, int line) {
    const QTextBlock block = w.Scorezeilen->document()->findBlockByNumber(line);
    for (const QTextLayout::FormatRange& range : block.layout()->formats())
        if (range.start == 0) return range.format;
    return {};
}

std::string ShownSubjects(const THaupt& w) {
    std::string subjects;
    for (int row = 0; row < Results(w).rowCount(); ++row) {
        if (w.Nachrichten->isRowHidden(row, {})) continue;
        if (!subjects.empty()) subjects += '|';
        subjects += Results(w).Row(row).cells[0];
    }
    return subjects;
}

int RowOf(const THaupt& w, const std::string& subject) {
    for (int row = 0; row < Results(w).rowCount(); ++row)
        if (Results(w).Row(row).cells[0] == subject) return row;
    return -1;
}

}  // namespace

class TestHauptAnalysis : public QObject {
    Q_OBJECT

  private slots:
    void paneFiguresEqualCommandLine();
    void filterByLine();
    void selectedArticleMarksItsLines();
    void retestOnRenameSaveAndIncludeEdit();
    void retestFollowsRunAndCanBeSwitchedOff();
    void reportWrittenAndRead();
};

void TestHauptAnalysis::paneFiguresEqualCommandLine() {
    Fixture fixture;
    auto w = fixture.Open();
    const std::vector<std::string> before = PaneLines(*w);
    QVERIFY2(before.size() >= 4, codepage::FromQString(w->Scorezeilen->toPlainText()).c_str());
    w->bStartClick();
    QVERIFY(fixture.Env().boxes.empty());
    QCOMPARE(Scores(*w), "-30,25,0");
    // Each rule keeps its text and gains its figures.
    const std::vector<std::string> lines = PaneLines(*w);
    QCOMPARE(lines[static_cast<std::size_t>(PaneLine(*w, "2"))],
             "2: -50 Subject: \"werbung\"   \x96 1 Treffer, -50 Punkte");
    QCOMPARE(lines[static_cast<std::size_t>(PaneLine(*w, "3"))],
             "3: +20 From: \"@example.org\"   \x96 2 Treffer, +40 Punkte");
    QCOMPARE(lines[static_cast<std::size_t>(PaneLine(*w, "4"))],
             "4: +3 Subject: \"nie\"   \x96 0 Treffer, 0 Punkte");
    QCOMPARE(lines[static_cast<std::size_t>(PaneLine(*w, "inc.score:1"))],
             "inc.score:1: +5 Subject: \"re:\"   \x96 1 Treffer, +5 Punkte");
    // The same figures as --rules.
    const std::map<std::string, std::string> rules = fixture.RulesOfCommandLine();
    QCOMPARE(rules.size(), std::size_t{4});
    for (const auto& [place, figures] : rules) {
        const analysis::RuleFigures* rule = w->Analysis->Figures().FiguresAt(place);
        QVERIFY2(rule, place.c_str());
        QCOMPARE(std::to_string(rule->hits) + " " + std::to_string(rule->points) + " " +
                     (rule->LowerBound() ? "1" : "0"),
                 figures);
        QVERIFY(lines[static_cast<std::size_t>(PaneLine(*w, place))].find(
                    std::to_string(rule->hits) + " Treffer") != std::string::npos);
    }
    // The dead line is grey, the others are not.
    const QColor dead = PaneFormat(*w, PaneLine(*w, "4")).foreground().color();
    QVERIFY(PaneFormat(*w, PaneLine(*w, "4")).hasProperty(QTextFormat::ForegroundBrush));
    QVERIFY(dead.red() == dead.green() && dead.green() == dead.blue());
    QVERIFY(!PaneFormat(*w, PaneLine(*w, "2")).hasProperty(QTextFormat::ForegroundBrush));
    // The section that matches no group is warned, in the warning colour, without figures.
    const std::string section = lines[static_cast<std::size_t>(PaneLine(*w, "6"))];
    QVERIFY2(section.find("passt auf keine Gruppe") != std::string::npos, section.c_str());
    QVERIFY(section.find("Treffer") == std::string::npos);
    const QColor warning = PaneFormat(*w, PaneLine(*w, "6")).foreground().color();
    QVERIFY(warning.isValid() && warning != dead);
    // Another group shows its lines without figures; back to the run's group, with them.
    w->Gruppen->setCurrentRow(w->Gruppen->currentRow() == 0 ? 1 : 0);
    QVERIFY(codepage::FromQString(w->Scorezeilen->toPlainText()).find("Treffer") ==
            std::string::npos);
    const auto found = w->Gruppen->findItems(QStringLiteral("de.test.fixture"), Qt::MatchExactly);
    w->Gruppen->setCurrentItem(found[0]);
    QCOMPARE(PaneLines(*w), lines);
    QVERIFY(w->close());
}

void TestHauptAnalysis::filterByLine() {
    Fixture fixture;
    auto w = fixture.Open();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->bStartClick();
    app::ArticleFilterBar* bar = w->Analysis->FilterBar();
    QVERIFY(!bar->isVisible());
    QCOMPARE(ShownSubjects(*w), "Werbung hier|Re: Frage|Frage");

    // A click on line 3 lists only its two articles, with the mark and the count.
    const int line = PaneLine(*w, "3");
    const QTextBlock block = w->Scorezeilen->document()->findBlockByNumber(line);
    const QRect rect = w->Scorezeilen->cursorRect(QTextCursor(block));
    QTest::mouseClick(w->Scorezeilen->viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(ShownSubjects(*w), "Werbung hier|Re: Frage");
    QVERIFY(bar->isVisible() && bar->Mark->isVisible() && bar->ShowAllButton->isVisible());
    QVERIFY2(Text(bar->Mark).starts_with("Filter: Zeile 3 (2 Treffer"), Text(bar->Mark).c_str());
    QCOMPARE(Text(bar->Count), "2 von 3 Artikeln angezeigt");
    QVERIFY(PaneFormat(*w, line).fontWeight() == QFont::Bold);
    // The selection is on a shown row.
    const QModelIndexList selected = w->Nachrichten->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    QVERIFY(!w->Nachrichten->isRowHidden(selected.first().row(), {}));
    // Sorting keeps the filter.
    w->NachrichtenColumnClick(0);
    QCOMPARE(ShownSubjects(*w), "Re: Frage|Werbung hier");

    // The one action shows all again.
    QTest::mouseClick(bar->ShowAllButton, Qt::LeftButton);
    QCOMPARE(Results(*w).rowCount(), 3);
    QCOMPARE(ShownSubjects(*w).size(), std::string("Frage|Re: Frage|Werbung hier").size());
    QVERIFY(!bar->isVisible());

    // Enter on the line of the cursor filters too; a dead line lists nothing.
    QTextCursor cursor(w->Scorezeilen->document()->findBlockByNumber(PaneLine(*w, "4")));
    w->Scorezeilen->setTextCursor(cursor);
    w->Scorezeilen->setFocus();
    QTest::keyClick(w->Scorezeilen, Qt::Key_Return);
    QCOMPARE(ShownSubjects(*w), "");
    QCOMPARE(Text(bar->Count), "0 von 3 Artikeln angezeigt");
    // A line that is no rule sets no filter.
    QVERIFY(!w->Analysis->FilterByLine(PaneLine(*w, "6")));
    QCOMPARE(ShownSubjects(*w), "");
    // A new run shows all.
    w->bStartClick();
    QCOMPARE(ShownSubjects(*w).empty(), false);
    QVERIFY(!bar->isVisible());
    QVERIFY(w->close());
}

void TestHauptAnalysis::selectedArticleMarksItsLines() {
    Fixture fixture;
    auto w = fixture.Open();
    w->bStartClick();
    auto marked = [&](const std::string& place) {
        return PaneFormat(*w, PaneLine(*w, place)).hasProperty(QTextFormat::BackgroundBrush);
    };
    w->Nachrichten->selectionModel()->setCurrentIndex(
        Results(*w).index(RowOf(*w, "Re: Frage"), 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QVERIFY(!marked("2") && marked("3") && !marked("4") && marked("inc.score:1"));
    w->Nachrichten->selectionModel()->setCurrentIndex(
        Results(*w).index(RowOf(*w, "Werbung hier"), 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QVERIFY(marked("2") && marked("3") && !marked("4") && !marked("inc.score:1"));
    w->Nachrichten->selectionModel()->setCurrentIndex(
        Results(*w).index(RowOf(*w, "Frage"), 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QVERIFY(!marked("2") && !marked("3") && !marked("4") && !marked("inc.score:1"));
    QVERIFY(w->close());
}

void TestHauptAnalysis::retestOnRenameSaveAndIncludeEdit() {
    Fixture fixture;
    auto w = fixture.Open();
    w->bStartClick();
    QCOMPARE(Scores(*w), "-30,25,0");

    // Line 4 now hits both questions: "Frage" newly, "Re: Frage" with another score.
    std::string changed = kMain;
    changed.replace(changed.find("\"nie\""), 5, "\"frage\"");
    SaveByRename(fixture.Score(), changed);
    QTRY_VERIFY_WITH_TIMEOUT(
        Text(w->StatusFields->MessageField).find("neu getroffen") != std::string::npos, 10000);
    QVERIFY2(Text(w->StatusFields->MessageField)
                     .find("1 Artikel neu getroffen, 0 nicht mehr, 1 mit anderem Score") !=
                 std::string::npos,
             Text(w->StatusFields->MessageField).c_str());
    QCOMPARE(Scores(*w), "-30,28,3");
    QVERIFY(Results(*w).IsMarked(RowOf(*w, "Frage")));
    QVERIFY(Results(*w).IsMarked(RowOf(*w, "Re: Frage")));
    QVERIFY(!Results(*w).IsMarked(RowOf(*w, "Werbung hier")));
    QVERIFY(
        Results(*w).data(Results(*w).index(RowOf(*w, "Frage"), 0), Qt::BackgroundRole).isValid());
    QVERIFY(codepage::FromQString(w->Scorezeilen->toPlainText())
                .find("4: +3 Subject: \"frage\"   \x96 2 Treffer, +6 Punkte") != std::string::npos);
    // The row's data and tool tip follow.
    QVERIFY(Results(*w).Row(RowOf(*w, "Frage")).rowData->starts_with("1de.test.fixture:2\r\n"));

    // An include edited in place: "Re: Frage" loses its +5.
    w->ShowStatusMessage({});
    WriteFile(fixture.Include(), "+5 Subject: \"nichts\"\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(
        Text(w->StatusFields->MessageField).find("neu getroffen") != std::string::npos, 10000);
    QVERIFY2(Text(w->StatusFields->MessageField)
                     .find("0 Artikel neu getroffen, 0 nicht mehr, 1 mit anderem Score") !=
                 std::string::npos,
             Text(w->StatusFields->MessageField).c_str());
    QCOMPARE(Scores(*w), "-30,23,3");
    QVERIFY(Results(*w).IsMarked(RowOf(*w, "Re: Frage")));
    QVERIFY(!Results(*w).IsMarked(RowOf(*w, "Frage")));
    // A run ends the marks.
    w->bStartClick();
    QVERIFY(!Results(*w).IsMarked(RowOf(*w, "Re: Frage")));
    QVERIFY(w->close());
}

void TestHauptAnalysis::retestFollowsRunAndCanBeSwitchedOff() {
    Fixture fixture;
    auto w = fixture.Open();
    w->bStartClick();
    // A save while a run goes is re-tested when the run has ended.
    w->Idle = false;
    std::string changed = kMain;
    changed.replace(changed.find("\"nie\""), 5, "\"frage\"");
    WriteFile(fixture.Score(), changed);
    w->Analysis->ScoreFilesChanged();
    QCOMPARE(Scores(*w), "-30,25,0");
    w->Idle = true;
    w->Analysis->RunShown();
    QCOMPARE(Scores(*w), "-30,28,3");
    QVERIFY(Text(w->StatusFields->MessageField).find("1 Artikel neu getroffen") !=
            std::string::npos);

    // Switched off, a save changes nothing; the choice is stored.
    w->Analysis->RetestOnSave->setChecked(false);
    WriteFile(fixture.Score(), kMain);
    w->Analysis->ScoreFilesChanged();
    QTest::qWait(400);
    QCOMPARE(Scores(*w), "-30,28,3");
    QVERIFY(w->close());
    QCOMPARE(fixture.Env().IniValue("Einstellungen", "NeuTestenBeimSpeichern").value_or(""), "0");
    auto again = fixture.Open();
    QVERIFY(!again->Analysis->RetestOnSave->isChecked());
    // A run without the re-test keeps no articles: switched on, a save repeats the run.
    again->bStartClick();
    QCOMPARE(Scores(*again), "-30,25,0");
    QVERIFY(!again->Analysis->Figures().CanRetest());
    again->Analysis->RetestOnSave->setChecked(true);
    WriteFile(fixture.Score(), changed);
    again->Analysis->ScoreFilesChanged();
    QCOMPARE(Scores(*again), "-30,28,3");
    QVERIFY(again->Analysis->Figures().CanRetest());
    QVERIFY(again->close());
}

void TestHauptAnalysis::reportWrittenAndRead() {
    Fixture fixture;
    auto w = fixture.Open();
    QVERIFY(!w->Analysis->SaveReportAction->isEnabled());
    w->bStartClick();
    QVERIFY(w->Analysis->SaveReportAction->isEnabled());
    const std::filesystem::path file = fixture.Score().parent_path() / "bericht.html";
    w->Analysis->AskReportFile = [&] { return QString::fromStdString(file.string()); };
    w->Analysis->SaveReportAction->trigger();
    const std::string page = ReadFile(file);
    QVERIFY(page.starts_with("<!DOCTYPE html>"));
    QVERIFY(page.find("<title>Scorefile-Auswertung: de.test.fixture</title>") != std::string::npos);
    QVERIFY(page.find("<dt>Getestete Artikel</dt><dd>3</dd>") != std::string::npos);
    // One table row per score line, each with its hits.
    QVERIFY(page.find("<td class=\"place\">2</td><td><code>-50 Subject: &quot;werbung&quot;") !=
            std::string::npos);
    QVERIFY(page.find("<td class=\"place\">inc.score:1</td>") != std::string::npos);
    QVERIFY(page.find("<tr class=\"dead\"><td class=\"place\">4</td>") != std::string::npos);
    QVERIFY(Text(w->StatusFields->MessageField).find("Bericht gespeichert") != std::string::npos);
    // A folder that is not there: the error box, no file.
    w->Analysis->AskReportFile = [&] {
        return QString::fromStdString((file.parent_path() / "fehlt" / "b.html").string());
    };
    w->Analysis->SaveReportAction->trigger();
    QVERIFY2(fixture.Env().OnlyErrorBox().starts_with("Bericht kann nicht geschrieben werden"),
             fixture.Env().OnlyErrorBox().c_str());
    QVERIFY(w->close());
}

int main(int argc, char** argv) {
    app::Application app(argc, argv);
    TestHauptAnalysis test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hauptanalysis.moc"
