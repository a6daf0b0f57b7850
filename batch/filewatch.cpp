#include "batch/filewatch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QEventLoop>
#include <QFile>
#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cerrno>
#include <set>
#include <string>

namespace batch {
namespace {

// Time without further events before a change is looked at: an editor's save comes as several
// events (write, rename, attributes).
constexpr int kSettleMilliseconds = 150;
constexpr int kPollMilliseconds = 500;
// More of a file than any score file may hold; the rest is left out of its hash.
constexpr std::size_t kMaxHashed = 64 * 1024 * 1024;

// The write end of the pipe into which the handler puts a byte for each signal.
int g_signalWrite = -1;

extern "C" void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = write(g_signalWrite, &byte, 1);
    errno = saved;
}

// SIGINT and SIGTERM go into the pipe while it lives; before and after, they do what they did.
class SignalCatch {
  public:
    explicit SignalCatch(int pipeWrite) : m_installed(pipeWrite >= 0) {
        if (!m_installed) return;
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

QString PathText(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

// A hash of the file's content; nullopt when it is missing, cannot be read or is no regular
// file. Opened without waiting: a FIFO without a writer would hold open() for ever.
std::optional<std::size_t> ContentHash(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> text;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        text.emplace();
        std::array<char, 65536> buffer{};
        while (text && text->size() < kMaxHashed) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got > 0)
                text->append(buffer.data(), static_cast<std::size_t>(got));
            else if (got == 0)
                break;
            else if (errno != EINTR)
                text.reset();
        }
    }
    ::close(fd);
    if (!text) return std::nullopt;
    return std::hash<std::string>{}(*text);
}

}  // namespace

FileWatch::FileWatch(std::vector<std::filesystem::path> files)
    : m_files(std::move(files)),
      m_watcher(std::make_unique<QFileSystemWatcher>()),
      m_settle(std::make_unique<QTimer>()),
      m_poll(std::make_unique<QTimer>()) {
    m_scored = Take();
    m_settle->setSingleShot(true);
    m_settle->setInterval(kSettleMilliseconds);
    m_poll->setInterval(kPollMilliseconds);
    QObject::connect(m_settle.get(), &QTimer::timeout, &m_context, [this] { Check(); });
    QObject::connect(m_poll.get(), &QTimer::timeout, &m_context, [this] { Check(); });
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, &m_context, [this] {
        Rewatch();
        m_settle->start();
    });
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, &m_context, [this] {
        Rewatch();
        m_settle->start();
    });
    if (fcntl(STDIN_FILENO, F_GETFD) != -1) {
        m_input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(m_input.get(), &QSocketNotifier::activated, &m_context,
                         [this] { ReadInput(); });
    } else {
        // No input at all: nothing can end it; Ctrl+C still does.
    }
    if (pipe2(m_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_signal = std::make_unique<QSocketNotifier>(m_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(m_signal.get(), &QSocketNotifier::activated, &m_context, [this] {
            if (TakeSignals()) End();
        });
    }
    Rewatch();
}

FileWatch::~FileWatch() {
    m_signal.reset();
    m_input.reset();
    for (const int fd : m_signalPipe)
        if (fd >= 0) close(fd);
}

void FileWatch::SetFiles(std::vector<std::filesystem::path> files) {
    Snapshot scored;
    for (const std::filesystem::path& file : files) {
        const auto old = std::find(m_files.begin(), m_files.end(), file);
        scored.push_back(old != m_files.end() ? m_scored[old - m_files.begin()]
                                              : ContentHash(file));
    }
    m_files = std::move(files);
    m_scored = std::move(scored);
    Rewatch();
}

FileWatch::Snapshot FileWatch::Take() const {
    Snapshot snapshot;
    snapshot.reserve(m_files.size());
    for (const std::filesystem::path& file : m_files) snapshot.push_back(ContentHash(file));
    return snapshot;
}

// Watches every file that exists and every folder of a file; what the system refuses is polled.
void FileWatch::Rewatch() {
    std::set<QString> wanted;
    bool polling = false;
    for (const std::filesystem::path& file : m_files) {
        const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
        for (const std::filesystem::path& path : {file, folder}) {
            std::error_code error;
            if (std::filesystem::exists(path, error))
                wanted.insert(PathText(path));
            else if (path == folder)
                polling = true;  // nothing tells when it comes back
        }
    }
    const QStringList files = m_watcher->files();
    const QStringList folders = m_watcher->directories();
    for (const QString& path : files + folders) {
        if (!wanted.count(path)) m_watcher->removePath(path);
    }
    for (const QString& path : wanted) {
        if (files.contains(path) || folders.contains(path)) continue;
        if (!m_watcher->addPath(path)) polling = true;
    }
    m_polling = polling;
    if (m_polling && !m_poll->isActive()) m_poll->start();
    if (!m_polling) m_poll->stop();
}

void FileWatch::Check() {
    Snapshot now = Take();
    if (now == m_scored) return;
    m_scored = std::move(now);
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
    if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR))) return false;
    m_input->setEnabled(false);
    End();
    return true;
}

bool FileWatch::InputEnded() {
    if (m_event == Event::Ended) return true;
    if (!m_input || !m_input->isEnabled()) return false;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return ::poll(&input, 1, 0) > 0 && ReadInput();
}

bool FileWatch::TakeSignals() {
    bool any = false;
    char byte = 0;
    while (m_signalPipe[0] >= 0 && read(m_signalPipe[0], &byte, 1) > 0) any = true;
    return any;
}

FileWatch::Event FileWatch::Wait() {
    if (!m_event) Check();
    if (!m_event) {
        QEventLoop loop;
        m_loop = &loop;
        {
            const SignalCatch catching(m_signalPipe[1]);
            loop.exec();
        }
        m_loop = nullptr;
        // One that came as the loop ended.
        if (TakeSignals()) m_event = Event::Ended;
    }
    const Event event = m_event.value_or(Event::Ended);
    if (event == Event::Changed) m_event.reset();
    return event;
}

}  // namespace batch
