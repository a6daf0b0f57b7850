// The test run as the main window drives it: the window's running form, progress, the stop
// button, and the sorted result list at the end. The loop itself is appcore's RunTest.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/application.h"
#include "app/core/testrun.h"
#include "app/resultmodel.h"
#include "app/resultview.h"
#include "app/uHaupt.h"
#include "app/windowanalysis.h"
#include "decode/codepage.h"
#include "news/articledate.h"

namespace {

// The application-wide hourglass for the lifetime of the object or until Restore.
class WaitCursor {
  public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { Restore(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

    void Restore() {
        if (m_active) QGuiApplication::restoreOverrideCursor();
        m_active = false;
    }

  private:
    bool m_active = true;
};

}  // namespace

// Shows the run's progress in lInfo, lets window messages run, and carries the stop flag
// as the window's StopRequested.
class THaupt::RunObserver : public appcore::TestRunObserver {
  public:
    explicit RunObserver(THaupt& form) : m_form(form) {}

    // Laying out and painting the label for every article would cost more than reading and
    // scoring it; no eye follows more than a few changes a second anyway.
    void Progress(const std::string& text) override {
        if (m_shown.isValid() && m_shown.elapsed() < kProgressIntervalMs) return;
        m_form.lInfo->setText(codepage::ToQString(text));
        m_shown.start();
    }
    void ProcessMessages() override { QCoreApplication::processEvents(); }
    bool StopRequested() const override { return m_form.StopRequested; }
    void RequestStop() override { m_form.StopRequested = true; }
    void Scored(std::int32_t articleNumber, const std::string& article,
                const tHeader& header) override {
        m_form.Analysis->Scored(articleNumber, article, header);
    }

  private:
    static constexpr qint64 kProgressIntervalMs = 40;
    THaupt& m_form;
    QElapsedTimer m_shown;
};

void THaupt::bStartClick() {
    app::Guarded([this] { StartTest(); });
}

void THaupt::GruppenDblClick() {
    app::Guarded([this] { StartTest(); });
}

void THaupt::StartTest() {
    ApplyTypedPeriod();
    if (!GroupHasArticles) return;
    CurrentGroup = SelectedGroup();
    RunTest();
}

void THaupt::RunTest() {
    if (CurrentGroup.empty() || !Server) return;
    // Not idle before the controls go: disabling the focused period edit moves the focus,
    // and that must not count as leaving it before the run.
    Idle = false;
    StopRequested = false;
    EnableControls(false);
    QCoreApplication::processEvents();
    WaitCursor cursor;
    QCoreApplication::processEvents();

    appcore::TestRunOptions options;
    options.group = CurrentGroup;
    options.testDays = TestDays;
    options.timeZoneBias = TimeZoneBias;
    options.localNow = news::LocalNow();
    options.rawList = RawList;
    options.hideUnscored = HideUnscored;
    options.panReading = m_panListing;
    RunObserver observer(*this);
    std::vector<appcore::ResultRow> rows;
    std::exception_ptr failure;
    try {
        Analysis->BeginRun(CurrentGroup);
        ::RunTest(*Server, options, observer, rows);
    } catch (...) {
        // appcore has closed the group; the rows so far are listed like after a stop.
        failure = std::current_exception();
    }
    // A group that could not be opened gives the one row without data.
    Analysis->EndRun(rows.size() != 1 || rows.front().rowData.has_value());
    if (failure)
        m_partialNote = "Teilergebnis: Fehler beim Testlauf";
    else if (!StopRequested)
        m_partialNote.clear();
    else if (rows.size() >= appcore::kMaxRows)
        m_partialNote = "Teilergebnis: " + std::to_string(appcore::kMaxRows) + " Zeilen erreicht";
    else
        m_partialNote = "Teilergebnis: abgebrochen";
    ShowSortProgress([&] { appcore::SortRows(rows, SortCode, NumericScoreSort); });
    cursor.Restore();
    FinishRun(std::move(rows), failure, observer.Notes());
}

void THaupt::FinishRun(std::vector<appcore::ResultRow> rows, std::exception_ptr failure,
                       const appcore::TestRunNotes& notes) {
    Idle = true;
    EnableControls(true);
    try {
        ShowGroupInfo();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    m_model->SetRows(std::move(rows));
    m_listGroup = CurrentGroup;
    ShowListGroup();
    m_panNote = appcore::PanUnkeptText(notes.panUnkept);
    m_statusLines.clear();  // its row is gone; a selected first row sets it again
    ShowStatusMessage({});
    ShowStatus();
    FocusFirstRow();
    Nachrichten->setFocus();
    if (m_periodEditLeftWhileBusy) {
        m_periodEditLeftWhileBusy = false;
        eTesttageExit();
    }
    ShowArticleNotes(notes);
    Analysis->RunShown();
    // After the handler that ran the test has ended.
    if (m_closeWhenIdle)
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
    if (failure) std::rethrow_exception(failure);
}

void THaupt::ShowArticleNotes(const appcore::TestRunNotes& notes) {
    // One box for the whole run, after its rows are shown; long lists are cut.
    constexpr std::size_t kMaxLines = 20;
    const std::vector<std::string> lines = appcore::ArticleNoteLines(notes, kMaxLines);
    if (lines.empty()) return;
    std::string text = "Nicht alle Artikel von " + CurrentGroup +
                       " lie\xDF"
                       "en sich lesen:";
    for (const std::string& line : lines) text += "\r\n" + line;
    ShowError(text);
}

void THaupt::EnableControls(bool on) {
    // The edit goes first: disabling the focused group list would otherwise pass the focus
    // through the edit, and that would count as leaving it.
    eTesttage->setEnabled(on);
    Gruppen->setEnabled(on);
    Nachrichten->setEnabled(on);
    Scorezeilen->setEnabled(on);
    bEinstellungen->setEnabled(on);
    bStart->setVisible(on);
    bEnde->setVisible(on);
    bAbbruch->setVisible(!on);
}

void THaupt::ShowSortProgress(const std::function<void()>& sort) {
    WaitCursor cursor;
    QString saved = lInfo->text();
    lInfo->setText(QStringLiteral("Sortieren..."));
    QCoreApplication::processEvents();
    sort();
    lInfo->setText(saved);
}
