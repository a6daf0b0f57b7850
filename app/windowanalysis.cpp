/*
 * Collects the figures of a test run per score line and keeps pane, list and report in step with
 * them. A run calls BeginRun, Scored for its articles, EndRun and, once the rows are listed,
 * RunShown. All views read the shared m_figures; m_pane holds one entry per pane line, so the line
 * number of a click or of the highlighter is its index. A saved score file leads through the watch
 * to ScoreFilesChanged and Retest, which m_pending puts off while a run is going or a modal window
 * is open.
 */
#include "app/windowanalysis.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>

#include "analysis/scorefilewatch.h"
#include "app/articlefilter.h"
#include "app/core/testrun.h"
#include "app/resultmodel.h"
#include "app/resultview.h"
#include "app/scorelinesview.h"
#include "app/uHaupt.h"
#include "decode/codepage.h"

namespace app {
namespace {

// The wait between two looks at whether the modal window has closed; ScoreFilesChanged starts it
// again as long as one is open.
constexpr int kModalRetryMs = 300;

QString Q(std::string_view local) {
    return codepage::ToQString(local);
}

}  // namespace

WindowAnalysis::WindowAnalysis(THaupt& window, std::string scoreFile,
                               std::function<std::vector<std::filesystem::path>()> scoreFiles)
    : QObject(&window),
      m_window(window),
      m_scoreFile(std::move(scoreFile)),
      m_scoreFiles(std::move(scoreFiles)) {
    m_filterBar = new ArticleFilterBar(window.PanTop);
    if (auto* layout = qobject_cast<QBoxLayout*>(window.PanTop->layout()))
        layout->insertWidget(0, m_filterBar);
    m_filterBar->ShowAll = [this] { ShowAll(); };

    // The items of the analysis are in the score-line pane's menu, after its own.
    RetestOnSave = new QAction(Q("Neu &testen beim Speichern des Scorefiles"), this);
    RetestOnSave->setObjectName(QStringLiteral("NeuTestenBeimSpeichern"));
    RetestOnSave->setCheckable(true);
    // Set before the toggled handler is connected, so no watch starts here; BeginRun starts it.
    RetestOnSave->setChecked(true);
    SaveReportAction = new QAction(Q("&Bericht speichern\x85"), this);
    SaveReportAction->setObjectName(QStringLiteral("BerichtSpeichern"));
    SaveReportAction->setEnabled(false);
    connect(SaveReportAction, &QAction::triggered, this, [this] {
        const QString file = AskReportFile ? AskReportFile()
                                           : QFileDialog::getSaveFileName(
                                                 &m_window, Q("Bericht speichern"), QString(),
                                                 Q("HTML-Seiten (*.html *.htm)"));
        if (!file.isEmpty()) SaveReport(QFile::encodeName(file).toStdString());
    });
    // Switching on after a run watches at once, but articles that run did not keep stay missing,
    // so the next re-test repeats the whole run.
    connect(RetestOnSave, &QAction::toggled, this, [this](bool on) {
        if (on && m_figures.HasRun()) StartWatch();
        if (!on) m_watch.reset();
    });

    // The pane's lines are picked by click or by Enter on the line of the cursor.
    QPlainTextEdit* pane = window.Scorezeilen;
    pane->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pane, &QWidget::customContextMenuRequested, this, [this, pane](const QPoint& pos) {
        // The caller owns the standard menu, hence the unique_ptr. The two actions belong to this
        // object and outlive each menu they are added to.
        const std::unique_ptr<QMenu> menu(pane->createStandardContextMenu(pos));
        menu->addSeparator();
        menu->addAction(RetestOnSave);
        menu->addAction(SaveReportAction);
        menu->exec(pane->viewport()->mapToGlobal(pos));
    });
    // Selection by keyboard gives the pane a text cursor, which picking a line with Enter needs.
    pane->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Mouse events arrive at the viewport and key events at the pane itself, so both need the
    // filter.
    pane->viewport()->installEventFilter(this);
    pane->installEventFilter(this);
    if (ScoreLinesHighlighter* highlighter = Highlighter()) {
        highlighter->Look = [this](int line) {
            PaneLineLook look;
            if (line < 0 || static_cast<std::size_t>(line) >= m_pane.size()) return look;
            const PaneLine& pane = m_pane[static_cast<std::size_t>(line)];
            look.dead = pane.look == PaneLook::Dead;
            look.hitsRow = !pane.place.empty() && m_selectedPlaces.count(pane.place) > 0;
            // A line without a place must be ruled out first: with no filter m_filterPlace is
            // empty too, and every such line would look filtered.
            look.filtered = !pane.place.empty() && pane.place == m_filterPlace;
            return look;
        };
    }
}

// Defined here because the header only declares ScoreFileWatch, and the unique_ptr needs the
// complete type to delete it.
WindowAnalysis::~WindowAnalysis() = default;

// The cast is unchecked: the list's model must be the ResultModel itself, not a proxy around it.
ResultModel& WindowAnalysis::Model() const {
    return *static_cast<ResultModel*>(m_window.Nachrichten->model());
}

ScoreLinesHighlighter* WindowAnalysis::Highlighter() const {
    return m_window.Scorezeilen->document()->findChild<ScoreLinesHighlighter*>();
}

// Needs a server, which RunTest has checked before. Whether the articles are kept for a re-test is
// settled here for the whole run. A watch left from an earlier run goes on.
void WindowAnalysis::BeginRun(const std::string& group) {
    const bool keep = RetestOnSave->isChecked() && m_scoreFiles != nullptr;
    // Watched from before the first article: a save during the run is re-tested after it.
    if (keep && !m_watch) StartWatch();
    m_figures.Begin(group, m_window.Server->NewsScoreListFor(group), keep);
}

void WindowAnalysis::Scored(std::int32_t number, const std::string& article,
                            const tHeader& header) {
    m_figures.Add(number, article, header);
}

void WindowAnalysis::EndRun(bool opened) {
    m_figures.End(opened);
    SaveReportAction->setEnabled(opened);
}

// The old filter names articles of the previous run, so it is cleared before it is applied to the
// new rows. The window must be idle again by now, as a waiting re-test starts from here.
void WindowAnalysis::RunShown() {
    m_filterBar->Clear();
    m_filterPlace.clear();
    Model().SetMarked({});
    ApplyFilter();
    Rehighlight();
    if (m_pending) Retest();
}

void WindowAnalysis::GroupShown(const std::string& group, std::string_view listing) {
    m_pane.clear();
    // For another group m_pane stays empty and the pane's text is left alone; the line marks
    // vanish and no line can be picked.
    if (m_figures.HasRun() && group == m_figures.Group()) {
        m_pane = m_figures.Pane(listing);
        QString text;
        for (std::size_t i = 0; i < m_pane.size(); ++i) {
            // A break goes between entries, not after the last: three entries make two breaks and
            // the blocks 0 to 2, matching their indexes in m_pane.
            if (i > 0) text += QLatin1Char('\n');
            text += Q(m_pane[i].text);
        }
        m_window.Scorezeilen->setPlainText(text);
    }
    Rehighlight();
}

void WindowAnalysis::RowsChanged() {
    ApplyFilter();
}

void WindowAnalysis::RowSelected(int row) {
    // Cleared first, so that row -1, a row without data or one without an article number leaves no
    // line marked.
    m_selectedPlaces.clear();
    if (row >= 0 && row < Model().rowCount()) {
        const std::optional<std::string>& data = Model().Row(row).rowData;
        if (const std::optional<std::int32_t> number = data ? ArticleNumberOf(*data) : std::nullopt)
            m_selectedPlaces = m_figures.PlacesHitting(*number);
    }
    Rehighlight();
}

bool WindowAnalysis::FilterByLine(int line) {
    if (line < 0 || static_cast<std::size_t>(line) >= m_pane.size()) return false;
    const PaneLine& pane = m_pane[static_cast<std::size_t>(line)];
    if (!pane.rule) return false;
    SetFilter(pane.place);
    ApplyFilter();
    Rehighlight();
    // The selection moves to a row that is shown.
    const QModelIndexList selected = m_window.Nachrichten->selectionModel()->selectedRows();
    // A selected row that passes the filter stays selected. Otherwise the first visible one is
    // taken: with rows 0 and 1 hidden, row 2. If the filter hides all rows, the selection is left
    // as it is.
    if (selected.isEmpty() || m_window.Nachrichten->isRowHidden(selected.first().row(), {})) {
        for (int row = 0; row < Model().rowCount(); ++row) {
            if (m_window.Nachrichten->isRowHidden(row, {})) continue;
            m_window.Nachrichten->selectionModel()->setCurrentIndex(
                Model().index(row, 0),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            break;
        }
    }
    return true;
}

// Only sets up the bar and the place; the caller must still call ApplyFilter to change the list. A
// place without figures is named without the bracketed text.
void WindowAnalysis::SetFilter(const std::string& place) {
    const analysis::RuleFigures* rule = m_figures.FiguresAt(place);
    m_filterBar->Set("Zeile " + place + (rule ? " (" + FiguresText(*rule) + ")" : std::string()),
                     m_figures.ArticlesHitBy(place));
    m_filterPlace = place;
}

void WindowAnalysis::ShowAll() {
    m_filterBar->Clear();
    m_filterPlace.clear();
    ApplyFilter();
    Rehighlight();
    const QModelIndexList selected = m_window.Nachrichten->selectionModel()->selectedRows();
    if (!selected.isEmpty()) m_window.Nachrichten->scrollTo(selected.first());
}

// The count handed over is that of the tested articles, not of the rows, since unscored ones may
// have been removed: 500 tested with 40 listed passes 500.
void WindowAnalysis::ApplyFilter() {
    m_filterBar->Apply(*m_window.Nachrichten, Model(),
                       m_figures.HasRun() ? m_figures.Tested() : Model().rowCount());
}

// The highlighter cannot notice a change of m_pane, m_selectedPlaces or m_filterPlace, so whoever
// changes one of them calls this afterwards.
void WindowAnalysis::Rehighlight() {
    if (ScoreLinesHighlighter* highlighter = Highlighter()) highlighter->rehighlight();
}

void WindowAnalysis::StartWatch() {
    if (!m_scoreFiles) return;
    m_watch =
        std::make_unique<analysis::ScoreFileWatch>(m_scoreFiles(), [this] { ScoreFilesChanged(); });
}

void WindowAnalysis::ScoreFilesChanged() {
    if (!RetestOnSave->isChecked() || !m_figures.HasRun()) return;
    // A run is not interrupted: its end re-tests.
    if (!m_window.Idle) {
        m_pending = true;
        return;
    }
    // A modal window (the article window) may show one of the rows: after it has closed.
    if (QApplication::activeModalWidget()) {
        m_pending = true;
        // With a dialog open for one second this looks again after about 300, 600, 900 and 1200 ms
        // and re-tests at the last. If a run's end has done the re-test meanwhile, m_pending is
        // false and the timer does nothing.
        QTimer::singleShot(kModalRetryMs, this, [this] {
            if (m_pending) ScoreFilesChanged();
        });
        return;
    }
    Retest();
}

void WindowAnalysis::Retest() {
    // Cleared before anything else: the RunTest below ends in RunShown, which would otherwise see
    // the flag and call Retest again.
    m_pending = false;
    if (!m_window.Server || m_window.CurrentGroup.empty()) return;
    if (!m_figures.CanRetest()) {
        // The articles were not kept (too large, or the re-test was off): the run again.
        m_window.RunTest();
        return;
    }
    // The selected article stays selected.
    std::optional<std::int32_t> selected;
    // Remembered by article number, because new rows and sorting change the row indexes.
    if (const QModelIndexList rows = m_window.Nachrichten->selectionModel()->selectedRows();
        !rows.isEmpty()) {
        const std::optional<std::string>& data = Model().Row(rows.first().row()).rowData;
        if (data) selected = ArticleNumberOf(*data);
    }
    std::optional<RetestSummary> summary;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        summary = m_figures.Retest(*m_window.Server, {});
    } catch (const std::exception& error) {
        // The rows have not been touched yet, so after a failure the list still shows the previous
        // result.
        QGuiApplication::restoreOverrideCursor();
        m_window.ShowStatusMessage(Q(std::string("Neu testen fehlgeschlagen: ") + error.what()));
        return;
    }
    QGuiApplication::restoreOverrideCursor();
    if (!summary) return;
    // These rows come from the figures, not from the list, so hiding, marks and order must all be
    // applied again.
    Model().SetRows(m_figures.Rows());
    if (m_window.HideUnscored) Model().RemoveUnscored();
    Model().SetMarked(summary->changed);
    m_window.SortList();
    for (int row = 0; selected && row < Model().rowCount(); ++row) {
        const std::optional<std::string>& data = Model().Row(row).rowData;
        if (data && ArticleNumberOf(*data) == selected) {
            m_window.Nachrichten->selectionModel()->setCurrentIndex(
                Model().index(row, 0),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            m_window.Nachrichten->scrollTo(Model().index(row, 0));
            break;
        }
    }
    // The filter's articles are those its line hits now.
    if (m_filterBar->Active()) SetFilter(m_filterPlace);
    m_window.ShowGroupInfo();
    ApplyFilter();
    // The saved file may include other files now. The watch is given the new list rather than
    // replaced, as this call may be running inside its own callback.
    if (m_watch && m_scoreFiles) m_watch->SetFiles(m_scoreFiles());
    m_window.ShowStatusMessage(Q(RetestText(*summary)));
}

// Without a run it returns false and shows nothing. WriteReportFile returns a text only on
// failure.
bool WindowAnalysis::SaveReport(const std::string& fileName) {
    if (!m_figures.HasRun()) return false;
    const analysis::ReportData data = m_figures.Report(m_window.TestDays, m_scoreFile);
    if (const std::optional<std::string> error = analysis::WriteReportFile(fileName, data)) {
        m_window.ShowError(*error);
        return false;
    }
    m_window.ShowStatusMessage(Q("Bericht gespeichert: ") + QFile::decodeName(fileName.c_str()));
    return true;
}

void WindowAnalysis::ReadSettings() {
    // A changed value runs the toggled handler: switching off drops the watch, switching on starts
    // one only if there has been a run.
    RetestOnSave->setChecked(
        m_window
            .ReadIniValue("Einstellungen", "NeuTestenBeimSpeichern", SettingValue::Boolean(true))
            .asBool());
}

void WindowAnalysis::WriteSettings() {
    m_window.WriteIniValue("Einstellungen", "NeuTestenBeimSpeichern",
                           SettingValue::Boolean(RetestOnSave->isChecked()));
}

bool WindowAnalysis::eventFilter(QObject* watched, QEvent* event) {
    QPlainTextEdit* pane = m_window.Scorezeilen;
    // The release is not consumed, so the pane still gets it after the line was picked.
    if (watched == pane->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A drag that selected text is no pick.
        if (mouse->button() == Qt::LeftButton && !pane->textCursor().hasSelection())
            FilterByLine(pane->cursorForPosition(mouse->position().toPoint()).blockNumber());
    } else if (watched == pane && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter is consumed even on a line that is no rule; the beep is then the only answer
            // and the filter stays.
            if (!FilterByLine(pane->textCursor().blockNumber())) QApplication::beep();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace app
