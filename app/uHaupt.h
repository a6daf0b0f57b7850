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
class StatusStrip;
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
    app::StatusStrip* StatusFields = nullptr;
    QLabel* Status = nullptr;  // the strip's field for the selected row's score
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
    QPushButton* bEinstellungen = nullptr;  // in the status strip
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
    // Puts the text into the status strip's message field (what a re-test changed, a report
    // saved, a period that is no number); empty clears it.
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
    void bEinstellungenClick();

    // Operations.
    void ShowGroupInfo();
    void UpdatePopupChecks();
    void StartTest();
    void RunTest();
    void EnableControls(bool on);
    void SortList();
    // Uses the server that the settings dialog connected to: the groups listed anew, the list
    // emptied, the status strip told.
    void UseServer(std::unique_ptr<server::NewsServer> server,
                   const appcore::ServerSettings& settings);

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
    // Lets the server of an NNTP class answer its first call while a window says so; false
    // when the user gave up on it (Server is then reset).
    bool ContactServer(const std::string& progId);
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
    void ShowListGroup();
    void ShowServerFields();
    void DropListOfOtherGroup();

    app::ResultModel* m_model = nullptr;
    std::vector<std::string> m_groups;  // the names in Gruppen, as the server gave them
    bool m_endsAtStart = false;
    bool m_settingsRead = false;
    bool m_closed = false;
    bool m_periodEditLeftWhileBusy = false;
    bool m_closeWhenIdle = false;              // a close request came during a run
    bool m_iniProblemShown = false;            // start-up showed why the INI file cannot be used
    std::string m_listGroup;                   // the group whose articles the list shows
    appcore::ServerSettings m_serverSettings;  // the server and score file in use
    appcore::StartOptions m_startOptions;      // the hooks of the settings dialog
    // Set while a close collects its writes.
    std::vector<appcore::ProfileEntry>* m_closingWrites = nullptr;
    std::string m_statusScore;  // "Score: " and the score of the row Status speaks of
    QString m_statusLines;      // tool tip: the score lines of that row
    int m_panesHeight = 192;    // "Hauptfenster"/"Teiler": the height of PanBottom
    std::string m_partialNote;
    std::string m_panNote;      // the last run's articles Pan would not keep
    bool m_panListing = false;  // the group's listing was read as Pan reads it
};

extern THaupt* Haupt;
