#pragma once
// A folder of its own for a test, removed at the end, and small file helpers.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace testutil {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // Writes a file below the folder (creating its folders) and returns its path.
    std::filesystem::path Write(std::string_view relative, std::string_view content) const;

  private:
    std::filesystem::path m_path;
};

std::string ReadAll(const std::filesystem::path& path);

// A clock standing still at the given UTC time.
std::chrono::system_clock::time_point At(int year, int month, int day, int hour = 12);

}  // namespace testutil
