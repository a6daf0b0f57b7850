#pragma once
// Waits for the score files to change, for --watch: QFileSystemWatcher on the files and their
// folders (an editor that saves by writing a new file and renaming it over the old one drops
// the file's watch; it is added again), a poll twice a second where the system refuses to
// watch, and a change counts only when a file's content differs from the version scored
// last. The wait also ends at the end of standard input and on SIGINT or SIGTERM.

#include <QObject>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

class QEventLoop;
class QFileSystemWatcher;
class QSocketNotifier;
class QTimer;

namespace batch {

class FileWatch {
  public:
    enum class Event { Changed, Ended };

    // Needs a QCoreApplication. Takes the files' contents now as the version scored last.
    explicit FileWatch(std::vector<std::filesystem::path> files);
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;
    ~FileWatch();

    // The files to watch from now on (an include added or dropped); the version of the files
    // already watched stays.
    void SetFiles(std::vector<std::filesystem::path> files);
    // Runs the event loop until a file's content differs from the version scored last (then
    // that is the new version) or until the input ends or SIGINT or SIGTERM comes.
    Event Wait();
    // Whether standard input has ended, looked at without waiting: for long work between two
    // waits. Once it has, Wait returns Ended at once.
    bool InputEnded();
    // Whether some file or folder is polled because it cannot be watched.
    bool Polling() const { return m_polling; }
    const std::vector<std::filesystem::path>& Files() const { return m_files; }

  private:
    using Snapshot = std::vector<std::optional<std::size_t>>;  // content hash per file
    Snapshot Take() const;
    void Rewatch();
    void Check();
    void End();
    // Reads what waits on standard input; true (and the end) when the input has ended.
    bool ReadInput();
    // Empties the signal pipe; true when a signal had come.
    bool TakeSignals();

    std::vector<std::filesystem::path> m_files;
    Snapshot m_scored;
    bool m_polling = false;
    std::optional<Event> m_event;
    QObject m_context;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    std::unique_ptr<QTimer> m_settle;
    std::unique_ptr<QTimer> m_poll;
    std::unique_ptr<QSocketNotifier> m_input;
    std::unique_ptr<QSocketNotifier> m_signal;
    int m_signalPipe[2] = {-1, -1};
    QEventLoop* m_loop = nullptr;
};

}  // namespace batch
