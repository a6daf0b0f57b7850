#pragma once
// A file descriptor that is closed with the object. Depends on nothing of the project, so
// that any folder may take it over.

#include <unistd.h>

namespace brimlet {

class FileHandle {
  public:
    FileHandle() = default;
    explicit FileHandle(int fd) : m_fd(fd) {}
    FileHandle(FileHandle&& other) noexcept : m_fd(other.Release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            Reset();
            m_fd = other.Release();
        }
        return *this;
    }
    ~FileHandle() { Reset(); }

    // The descriptor; -1 for none.
    int get() const { return m_fd; }
    // Hands the descriptor over without closing it.
    int Release() noexcept {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes the descriptor, if any.
    void Reset() noexcept {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

  private:
    int m_fd = -1;
};

}  // namespace brimlet
