#include "batch/filewatch.h"

#include <fcntl.h>
#include <signal.h>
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
#include <fstream>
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

int g_signalPipe[2] = {-1, -1};

extern "C" void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

struct SignalCatch {
    struct sigaction oldInt {};
    struct sigaction oldTerm {};
    bool installed = false;

    SignalCatch() {
        if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, &oldInt);
        sigaction(SIGTERM, &action, &oldTerm);
        installed = true;
    }
    ~SignalCatch() {
        if (!installed) return;
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGTERM, &oldTerm, nullptr);
        close(g_signalPipe[0]);
        close(g_signalPipe[1]);
        g_signalPipe[0] = g_signalPipe[1] = -1;
    }
};

std::unique_ptr<SignalCatch> g_signals;

QString PathText(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

std::optional<std::size_t> ContentHash(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string text;
    std::array<char, 65536> buffer{};
    while (text.size() < kMaxHashed && file.read(buffer.data(), buffer.size()).gcount() > 0)
        text.append(buffer.data(), static_cast<std::size_t>(file.gcount()));
    if (file.bad()) return std::nullopt;
    return std::hash<std::string>{}(text);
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
        QObject::connect(m_input.get(), &QSocketNotifier::activated, &m_context, [this] {
            std::array<char, 4096> buffer{};
            const ssize_t got = read(STDIN_FILENO, buffer.data(), buffer.size());
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                m_input->setEnabled(false);
                End();
            }
        });
    } else {
        // No input at all: nothing can end it; Ctrl+C still does.
    }
    g_signals = std::make_unique<SignalCatch>();
    if (g_signals->installed) {
        m_signal = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(m_signal.get(), &QSocketNotifier::activated, &m_context, [this] {
            char byte = 0;
            while (read(g_signalPipe[0], &byte, 1) > 0) {
            }
            End();
        });
    }
    Rewatch();
}

FileWatch::~FileWatch() {
    m_signal.reset();
    m_input.reset();
    g_signals.reset();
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

FileWatch::Event FileWatch::Wait() {
    if (!m_event) Check();
    if (!m_event) {
        QEventLoop loop;
        m_loop = &loop;
        loop.exec();
        m_loop = nullptr;
    }
    const Event event = m_event.value_or(Event::Ended);
    if (event == Event::Changed) m_event.reset();
    return event;
}

}  // namespace batch
