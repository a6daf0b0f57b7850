#pragma once
// Waits for the score files to change, for --watch (analysis::ScoreFileWatch tells when they
// do); the wait also ends at the end of standard input and on SIGINT or SIGTERM.

#include <QObject>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/scorefilewatch.h"

class QEventLoop;
class QSocketNotifier;

namespace batch {

class SignalCatch;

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
    void SetFiles(std::vector<std::filesystem::path> files) { m_watch.SetFiles(std::move(files)); }
    // Runs the event loop until a file's content differs from the version scored last (then
    // that is the new version) or until the input ends or SIGINT or SIGTERM comes.
    Event Wait();
    // From now until the watch ends, SIGINT and SIGTERM end the watch instead of the process:
    // called once the first run is done, so that a signal between two waits is not lost.
    void CatchSignals();
    // Whether standard input has ended or a caught signal came, looked at without waiting: for
    // long work between two waits. Once it has, Wait returns Ended at once.
    bool InputEnded();
    // Whether some file or folder is polled because it cannot be watched.
    bool Polling() const { return m_watch.Polling(); }
    const std::vector<std::filesystem::path>& Files() const { return m_watch.Files(); }

  private:
    void Changed();
    void End();
    // Reads what waits on standard input; true (and the end) when the input has ended.
    bool ReadInput();
    // Empties the signal pipe; true when a signal had come.
    bool TakeSignals();

    std::optional<Event> m_event;
    analysis::ScoreFileWatch m_watch;
    QObject m_context;
    std::unique_ptr<QSocketNotifier> m_input;
    std::unique_ptr<QSocketNotifier> m_signal;
    int m_signalPipe[2] = {-1, -1};
    std::unique_ptr<SignalCatch> m_catch;
    QEventLoop* m_loop = nullptr;
};

}  // namespace batch
