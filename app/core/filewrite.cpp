#include "app/core/filewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace appcore {
namespace {

WriteFailureHook& FailureHook() {
    static WriteFailureHook hook;
    return hook;
}

[[noreturn]] void Fail(int error) {
    throw FileWriteError(std::strerror(error));
}

bool IsSpecial(mode_t mode) {
    return S_ISCHR(mode) || S_ISFIFO(mode);
}

// 0, or the errno of the hook or of the first write that failed.
int WriteAll(int fd, const std::string& path, std::string_view content) {
    if (FailureHook())
        if (const int error = FailureHook()(path, content)) return error;
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A device or a pipe has no file to replace: the content goes into it as into a stream. No
// O_CREAT and no O_TRUNC, so that a regular file put at the name meanwhile is left untouched;
// O_NONBLOCK, so that a pipe nobody reads from is an error instead of a wait without end.
void WriteInto(const std::string& path, std::string_view content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ENXIO)
        throw FileWriteError(std::string("niemand liest aus der Pipe: ") + std::strerror(ENXIO));
    if (fd < 0) Fail(errno);
    struct stat info {};
    int error = ::fstat(fd, &info) != 0 ? errno : 0;
    if (error == 0 && !IsSpecial(info.st_mode)) {
        ::close(fd);
        throw FileWriteError("das Ziel wurde w\xE4hrend des Schreibens ausgetauscht");
    }
    // The writes wait for a slow reader, as on any pipe.
    const int flags = ::fcntl(fd, F_GETFL);
    if (error == 0 && (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) error = errno;
    if (error == 0) error = WriteAll(fd, path, content);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) Fail(error);
}

// The new file is made by mkstemp (O_EXCL), so a name planted beside the target is never
// followed.
void Replace(const std::string& target, std::string_view content, mode_t mode) {
    std::string temporary = target + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) Fail(errno);
    int error = WriteAll(fd, target, content);
    if (error == 0 && ::fchmod(fd, mode) != 0) error = errno;
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        Fail(error);
    }
}

void ReplaceRegularFile(const std::string& path, std::string_view content) {
    const std::string target = LinkTarget(path);
    struct stat old {};
    if (::lstat(target.c_str(), &old) != 0) {
        if (errno != ENOENT) Fail(errno);
        return Replace(target, content, NewFileMode());
    }
    if (!S_ISREG(old.st_mode))
        throw FileWriteError("das Ziel wurde w\xE4hrend des Schreibens ausgetauscht");
    // The rename would replace a file the user has made read-only; refuse as a direct write
    // would.
    if (::access(target.c_str(), W_OK) != 0) Fail(errno);
    Replace(target, content, old.st_mode & 07777);
}

}  // namespace

std::string LinkTarget(const std::string& path) {
    std::filesystem::path current(path);
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current.string();
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink(current.c_str(), buffer, sizeof buffer);
        if (length < 0) Fail(errno);
        if (static_cast<std::size_t>(length) >= sizeof buffer) Fail(ENAMETOOLONG);
        const std::filesystem::path next(std::string(buffer, static_cast<std::size_t>(length)));
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    Fail(ELOOP);
}

void WriteWholeFile(const std::string& path, std::string_view content, SpecialTarget special) {
    // stat follows every link, also the kernel's own (/dev/stdout to a pipe), which name no
    // file that LinkTarget could follow.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) Fail(errno);
    } else if (IsSpecial(info.st_mode) && special == SpecialTarget::WriteInto) {
        return WriteInto(path, content);
    } else if (S_ISDIR(info.st_mode)) {
        throw FileWriteError("das Ziel ist ein Ordner");
    } else if (!S_ISREG(info.st_mode)) {
        throw FileWriteError(special == SpecialTarget::WriteInto
                                 ? "das Ziel ist weder eine gew\xF6hnliche Datei noch ein "
                                   "Ger\xE4t oder eine Pipe"
                                 : "das Ziel ist keine gew\xF6hnliche Datei");
    }
    ReplaceRegularFile(path, content);
}

void SetWriteFailureHook(WriteFailureHook hook) {
    FailureHook() = std::move(hook);
}

}  // namespace appcore
