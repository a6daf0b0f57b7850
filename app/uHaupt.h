#pragma once
// The main window: the news server's groups, the score lines and article count of the
// selected group, the test period, the test run and its result list, and the settings
// operations that the other windows use.

#include <QMainWindow>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/resultorder.h"
#include "app/core/settings.h"
#include "app/core/startup.h"
#include "server/newsserver.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QAction;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QWidget;
namespace app {
class ResultModel;
class ListColumns;
class ResultView;
class WindowAnalysis;
}  // namespace app
namespace appcore {
struct TestRunNotes;
}

class THaupt : public QMainWindow {
  public:
    explicit THaupt(const appcore::StartOptions& options, QWidget* parent = nullptr);
    ~THaupt() override;

    // Controls, named as their objectName.
    QSplitter* Teiler = nullptr;  // between the list (PanTop) and the panes (PanBottom)
    QWidget* PanTop = nullptr;
    app::ResultView* Nachrichten = nullptr;
    QLabel* Status = nullptr;
    QWidget* PanBottom = nullptr;
    QWidget* PanLeft = nullptr;
    QPlainTextEdit* Scorezeilen = nullptr;
    QWidget* PanRight = nullptr;
    QListWidget* Gruppen = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* eTesttage = nullptr;
    QLabel* lInfo = nullptr;
    QPushButton* bStart = nullptr;
    QPushButton* bEnde = nullptr;
    QPushButton* bAbbruch = nullptr;
    QMenu* NachrichtenPopup = nullptr;
    QAction* PopupRaw = nullptr;
    QAction* PopupNum = nullptr;
    QAction* PopupNull = nullptr;

    std::string IniFileName;
    bool Idle = true;
    bool StopRequested = false;
    bool GroupHasArticles = false;
    std::int32_t SortCode = -1;
    bool RawList = false;
    bool NumericScoreSort = false;
    bool HideUnscored = false;
    std::string CurrentGroup;
    std::unique_ptr<server::NewsServer> Server;
    std::int32_t MaxArticleLength = 100000;
    std::int32_t TestDays = 0;
    double TimeZoneBias = 0;

    // The analysis of the last run: score-line figures, the filter by a line, re-test on save,
    // the report.
    app::WindowAnalysis* Analysis = nullptr;
    // The list's columns as moved and hidden.
    app::ListColumns* Columns = nullptr;

    // Opens a row's article; set by the article window. Empty: opening a row beeps.
    std::function<void(const appcore::ResultRow&)> ShowArticleHandler;
    // Writes the other windows' settings when this window closes, so that they reach the INI
    // file in the same replacement as its own; set by the article window.
    std::function<void()> SaveOtherSettingsAtClose;

    // Settings store (INI file IniFileName).
    SettingValue ReadIniValue(std::string_view section, std::string_view key,
                              const SettingValue& def);
    void WriteIniValue(std::string_view section, std::string_view key, const SettingValue& value);
    void ShowError(const std::string& text);
    // A message in the status strip (what a re-test changed, a report saved).
    void ShowStatusMessage(const QString& text);
    void RestoreFormPlacement(QWidget* form, std::string_view section);
    void SaveFormPlacement(QWidget* form, std::string_view section);

    // True when start-up found no groups: the program ends without showing this window.
    bool EndsAtStart() const { return m_endsAtStart; }

    static std::string GetVersionString();

    // Event handlers.
    void bStartClick();
    void bEndeClick();
    void bAbbruchClick();
    void GruppenClick();
    void GruppenDblClick();
    void eTesttageExit();
    void NachrichtenColumnClick(int column);
    void NachrichtenDblClick();
    void NachrichtenSelectItem(int row);
    void PopupRawClick();
    void PopupNumClick();
    void PopupNullClick();

    // Operations.
    void ShowGroupInfo();
    void UpdatePopupChecks();
    void StartTest();
    void RunTest();
    void EnableControls(bool on);
    void SortList();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    class RunObserver;

    void CreateControls();
    void CreatePopup();
    void ConnectHandlers();
    void FormCreate(const appcore::StartOptions& options);
    void ReadSettings();
    void FillGroups();
    void ApplyTypedPeriod();
    bool FormCloseQuery() const { return Idle; }
    void FormClose();
    void WriteSettings();
    void ReportIniFileProblem();
    void FinishRun(std::vector<appcore::ResultRow> rows, std::exception_ptr failure,
                   const appcore::TestRunNotes& notes);
    void ShowArticleNotes(const appcore::TestRunNotes& notes);
    void FocusFirstRow();
    int SelectedRow() const;
    void SelectRow(int row);
    void UpdateSortIndicator();
    void ShowSortProgress(const std::function<void()>& sort);
    std::string SelectedGroup() const;
    void ShowStatus();

    app::ResultModel* m_model = nullptr;
    std::vector<std::string> m_groups;  // the names in Gruppen, as the server gave them
    bool m_endsAtStart = false;
    bool m_settingsRead = false;
    bool m_closed = false;
    bool m_periodEditLeftWhileBusy = false;
    // Set while a close collects its writes.
    std::vector<appcore::ProfileEntry>* m_closingWrites = nullptr;
    std::string m_statusScore;  // "Score: " and the score of the row Status speaks of
    QString m_statusLines;      // tool tip: the score lines of that row
    QString m_statusMessage;    // ShowStatusMessage
    int m_panesHeight = 192;    // "Hauptfenster"/"Teiler": the height of PanBottom
    std::string m_partialNote;
};

extern THaupt* Haupt;
