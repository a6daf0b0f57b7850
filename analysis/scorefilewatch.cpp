#include "analysis/scorefilewatch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileSystemWatcher>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cerrno>
#include <set>
#include <string>

namespace analysis {
namespace {

// Time without further events before a change is looked at: an editor's save comes as several
// events (write, rename, attributes).
constexpr int kSettleMilliseconds = 150;
constexpr int kPollMilliseconds = 500;
// More of a file than any score file may hold; the rest is left out of its hash.
constexpr std::size_t kMaxHashed = 64 * 1024 * 1024;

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

ScoreFileWatch::ScoreFileWatch(std::vector<std::filesystem::path> files,
                               std::function<void()> changed)
    : m_files(std::move(files)),
      m_changed(std::move(changed)),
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
    Rewatch();
}

ScoreFileWatch::~ScoreFileWatch() = default;

void ScoreFileWatch::SetFiles(std::vector<std::filesystem::path> files) {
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

ScoreFileWatch::Snapshot ScoreFileWatch::Take() const {
    Snapshot snapshot;
    snapshot.reserve(m_files.size());
    for (const std::filesystem::path& file : m_files) snapshot.push_back(ContentHash(file));
    return snapshot;
}

// Watches every file that exists and every folder of a file; what the system refuses is polled.
void ScoreFileWatch::Rewatch() {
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

bool ScoreFileWatch::CheckNow() {
    Snapshot now = Take();
    if (now == m_scored) return false;
    m_scored = std::move(now);
    return true;
}

void ScoreFileWatch::Check() {
    if (CheckNow() && m_changed) m_changed();
}

}  // namespace analysis
