/*
 * Waits in a Qt event loop until a watched file changes or the watch is to end, by the end of
 * standard input, SIGINT or SIGTERM. Each source records its event in m_event and quits the loop
 * if one is running; an event that comes between two waits is thus kept for the next Wait. Signals
 * take the way through a pipe, so that the real work happens in normal code and not in the
 * handler.
 */
#include "batch/filewatch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <QEventLoop>
#include <QSocketNotifier>
#include <array>
#include <cerrno>

namespace batch {
namespace {

// The write end of the pipe into which the handler puts a byte for each signal.
int g_signalWrite = -1;

extern "C" void OnSignal(int) {
    // write may change errno under the code that the signal interrupted, so it is put back.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = write(g_signalWrite, &byte, 1);
    errno = saved;
}

}  // namespace

// SIGINT and SIGTERM go into the pipe while it lives; before and after, they do what they did.
class SignalCatch {
  public:
    explicit SignalCatch(int pipeWrite) : m_installed(pipeWrite >= 0) {
        if (!m_installed) return;
        // Set before the handlers are installed, as a signal may arrive right after sigaction.
        g_signalWrite = pipeWrite;
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, &m_oldInt);
        sigaction(SIGTERM, &action, &m_oldTerm);
    }
    SignalCatch(const SignalCatch&) = delete;
    SignalCatch& operator=(const SignalCatch&) = delete;
    ~SignalCatch() {
        if (!m_installed) return;
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGTERM, &m_oldTerm, nullptr);
    }

  private:
    bool m_installed;
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
};

FileWatch::FileWatch(std::vector<std::filesystem::path> files)
    : m_watch(std::move(files), [this] { Changed(); }) {
    if (fcntl(STDIN_FILENO, F_GETFD) != -1) {
        m_input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(m_input.get(), &QSocketNotifier::activated, &m_context,
                         [this] { ReadInput(); });
    } else {
        // No input at all: nothing can end it; Ctrl+C still does.
    }
    // Non-blocking at both ends: TakeSignals reads until nothing is left, and the handler must not
    // hang on a full pipe.
    if (pipe2(m_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_signal = std::make_unique<QSocketNotifier>(m_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(m_signal.get(), &QSocketNotifier::activated, &m_context, [this] {
            if (TakeSignals()) End();
        });
    }
}

FileWatch::~FileWatch() {
    // The old signal actions come back first, so no handler writes to a closed descriptor; the
    // notifiers go before the descriptors they watch.
    m_catch.reset();
    m_signal.reset();
    m_input.reset();
    for (const int fd : m_signalPipe)
        if (fd >= 0) close(fd);
}

void FileWatch::Changed() {
    m_event = Event::Changed;
    if (m_loop) m_loop->quit();
}

void FileWatch::End() {
    m_event = Event::Ended;
    if (m_loop) m_loop->quit();
}

bool FileWatch::ReadInput() {
    std::array<char, 4096> buffer{};
    const ssize_t got = read(STDIN_FILENO, buffer.data(), buffer.size());
    // Input itself is discarded. Zero bytes, or an error other than these two, counts as the end.
    if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR))) return false;
    // A descriptor at its end stays readable and would fire the notifier again and again.
    m_input->setEnabled(false);
    End();
    return true;
}

void FileWatch::CatchSignals() {
    if (!m_catch) m_catch = std::make_unique<SignalCatch>(m_signalPipe[1]);
}

bool FileWatch::InputEnded() {
    if (m_event == Event::Ended) return true;
    if (TakeSignals()) {
        End();
        return true;
    }
    if (!m_input || !m_input->isEnabled()) return false;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    // Asks with a zero timeout first, since read could block on a terminal.
    return ::poll(&input, 1, 0) > 0 && ReadInput();
}

bool FileWatch::TakeSignals() {
    bool any = false;
    char byte = 0;
    while (m_signalPipe[0] >= 0 && read(m_signalPipe[0], &byte, 1) > 0) any = true;
    // Several waiting signals count as one.
    return any;
}

FileWatch::Event FileWatch::Wait() {
    if (!m_event && m_watch.CheckNow()) m_event = Event::Changed;
    if (!m_event) {
        CatchSignals();
        QEventLoop loop;
        m_loop = &loop;
        loop.exec();
        // Points to a local object, so it must be cleared before the loop goes out of scope.
        m_loop = nullptr;
        // One that came as the loop ended.
        if (TakeSignals()) m_event = Event::Ended;
    }
    // A loop that quit without an event counts as the end. Changed is handed out once; Ended stays
    // set, where InputEnded finds it.
    const Event event = m_event.value_or(Event::Ended);
    if (event == Event::Changed) m_event.reset();
    return event;
}

}  // namespace batch
