#pragma once
// Tells when the score files change: QFileSystemWatcher on the files and their folders (an
// editor that saves by writing a new file and renaming it over the old one drops the file's
// watch; it is added again), a poll twice a second where the system refuses to watch, and a
// change counts only when a file's content differs from the version scored last. For
// --watch and for the window's re-test on save.

#include <QObject>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFileSystemWatcher;
class QTimer;

namespace analysis {

class ScoreFileWatch {
  public:
    // Needs a QCoreApplication. Takes the files' contents now as the version scored last;
    // changed is called from the event loop when a file's content differs from it (then that
    // is the version scored last).
    ScoreFileWatch(std::vector<std::filesystem::path> files, std::function<void()> changed);
    ScoreFileWatch(const ScoreFileWatch&) = delete;
    ScoreFileWatch& operator=(const ScoreFileWatch&) = delete;
    ~ScoreFileWatch();

    // The files to watch from now on (an include added or dropped); the version of the files
    // already watched stays.
    void SetFiles(std::vector<std::filesystem::path> files);
    // Looks at the files now, without calling changed: true (and the new version taken) when
    // one differs from the version scored last.
    bool CheckNow();
    // Whether some file or folder is polled because it cannot be watched.
    bool Polling() const { return m_polling; }
    const std::vector<std::filesystem::path>& Files() const { return m_files; }

  private:
    using Snapshot = std::vector<std::optional<std::size_t>>;  // content hash per file
    Snapshot Take() const;
    void Rewatch();
    void Check();

    std::vector<std::filesystem::path> m_files;
    std::function<void()> m_changed;
    Snapshot m_scored;
    bool m_polling = false;
    QObject m_context;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    std::unique_ptr<QTimer> m_settle;
    std::unique_ptr<QTimer> m_poll;
};

}  // namespace analysis
