#pragma once
// The analysis in the main window: the figures of the score lines after a run, the list
// filtered by a line, the lines that hit the selected article, the re-test when the score file
// is saved and "Bericht speichern...". The window calls it at the points of its run and list.

#include <QObject>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/rulefigures.h"

class QAction;
class THaupt;
struct tHeader;
namespace analysis {
class ScoreFileWatch;
}

namespace app {

class ArticleFilterBar;
class ResultModel;
class ScoreLinesHighlighter;

class WindowAnalysis : public QObject {
  public:
    // scoreFile: the score file the server scores with (local text, for the report);
    // scoreFiles: it and the files it includes, read anew at each call; unset: nothing is
    // watched.
    WindowAnalysis(THaupt& window, std::string scoreFile,
                   std::function<std::vector<std::filesystem::path>()> scoreFiles);
    ~WindowAnalysis() override;

    // The run.
    void BeginRun(const std::string& group);
    void Scored(std::int32_t number, const std::string& article, const tHeader& header);
    void EndRun(bool opened);
    // After the run's rows are listed: the filter and the marks end, a save during the run
    // is re-tested now.
    void RunShown();

    // The pane shows the listing of the group: with figures when it is the group of the run.
    void GroupShown(const std::string& group, std::string_view listing);
    // The list's rows were ordered or removed: the filter is applied again.
    void RowsChanged();
    // The selected row: its lines are marked in the pane.
    void RowSelected(int row);

    // Lists only the articles that the pane's line hit; false for a line that is no rule.
    bool FilterByLine(int line);
    void ShowAll();

    // A score file changed on disk (the watch calls it; tests may too).
    void ScoreFilesChanged();
    // Scores the articles of the list again, or repeats the run when they were not kept.
    void Retest();
    // Writes the report page of the last run to the file (file system bytes); false, with the
    // error shown, on failure.
    bool SaveReport(const std::string& fileName);

    void ReadSettings();
    void WriteSettings();

    const RunFigures& Figures() const { return m_figures; }
    ArticleFilterBar* FilterBar() const { return m_filterBar; }
    // Asks where to save the report; empty: cancelled. Tests replace the dialog.
    std::function<QString()> AskReportFile;

    QAction* RetestOnSave = nullptr;
    QAction* SaveReportAction = nullptr;

  private:
    ResultModel& Model() const;
    ScoreLinesHighlighter* Highlighter() const;
    void SetFilter(const std::string& place);
    void ApplyFilter();
    void Rehighlight();
    void StartWatch();
    bool eventFilter(QObject* watched, QEvent* event) override;

    THaupt& m_window;
    std::string m_scoreFile;
    std::function<std::vector<std::filesystem::path>()> m_scoreFiles;
    RunFigures m_figures;
    std::vector<PaneLine> m_pane;  // the pane's lines while it shows the run's group
    std::string m_filterPlace;     // the line the list is filtered by
    std::unordered_set<std::string> m_selectedPlaces;
    ArticleFilterBar* m_filterBar = nullptr;
    std::unique_ptr<analysis::ScoreFileWatch> m_watch;
    bool m_pending = false;  // a save came while a run was going
};

}  // namespace app
