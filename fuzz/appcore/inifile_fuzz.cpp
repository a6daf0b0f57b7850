// Fuzzes the INI reader and writer. Input: section, NUL, key, NUL, value, NUL, then the file.
// Checks: a written clean value reads back, every other key keeps its value, no temporary
// file is left behind, and the file's problem (NUL bytes, no section line) is told as it is.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/profilefile.h"

namespace {

// A folder of this run's own, removed at its end.
class Scratch {
  public:
    Scratch() {
        // Every write ends in fsync: in memory (/dev/shm) that costs nothing, on a disk it
        // would limit the run to a few dozen inputs a second.
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        m_folder = (base / "fuzz-inifile-XXXXXX").string();
        if (mkdtemp(m_folder.data()) == nullptr) std::abort();
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& folder() const { return m_folder; }

  private:
    std::string m_folder;
};

const std::string& Folder() {
    static const Scratch scratch;
    return scratch.folder();
}

std::string_view Field(std::string_view& rest) {
    const std::size_t end = rest.find('\0');
    const std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return field;
}

bool Clean(std::string_view value) {
    if (value.find_first_of("\r\n") != std::string_view::npos) return false;
    if (!value.empty() && (static_cast<unsigned char>(value.front()) <= 32 ||
                           static_cast<unsigned char>(value.back()) <= 32)) {
        return false;
    }
    return value.size() < 2 ||
           !(value.front() == value.back() && (value.front() == '"' || value.front() == '\''));
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view section = Field(rest);
    const std::string_view key = Field(rest);
    const std::string_view value = Field(rest);
    const std::string path = Folder() + "/test.INI";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << rest;

    appcore::ProfileFile file(path);
    const bool hasNul = rest.find('\0') != std::string_view::npos;
    const std::optional<std::string> problem = file.Problem();
    if (hasNul != (problem && problem->find("Nullbytes") != std::string::npos)) std::abort();
    // Blank: only codes 0 to 32, which trimming removes. Without a '[' no line is a section.
    const bool blank = std::all_of(rest.begin(), rest.end(),
                                   [](char c) { return static_cast<unsigned char>(c) <= 32; });
    if (!hasNul && !blank && rest.find('[') == std::string_view::npos && !problem) std::abort();
    if (!hasNul && (rest.starts_with("[A]\r\n") || blank) && problem) std::abort();
    // Names to watch: the written pair and a few others.
    const std::string_view others[][2] = {{"A", "k"},     {"Einstellungen", "Zeitraum"},
                                          {"", ""},       {"a", "K"},
                                          {section, "x"}, {"x", key}};
    std::optional<std::string> before[std::size(others)];
    for (std::size_t i = 0; i < std::size(others); ++i) {
        before[i] = file.ReadString(others[i][0], others[i][1]);
    }
    // Section and key names with line breaks, '=' or ']' cannot be written as such.
    if (section.find_first_of("\r\n]") != std::string_view::npos ||
        key.find_first_of("\r\n=") != std::string_view::npos || key.empty() ||
        static_cast<unsigned char>(key.front()) <= 32 ||
        static_cast<unsigned char>(key.back()) <= 32 || key.front() == '[' ||
        (!section.empty() && (static_cast<unsigned char>(section.front()) <= 32 ||
                              static_cast<unsigned char>(section.back()) <= 32))) {
        return 0;
    }
    file.WriteString(section, key, value);
    // Now a section line is there.
    if (!hasNul && file.Problem()) std::abort();
    if (Clean(value) && file.ReadString(section, key) != std::string(value)) std::abort();
    for (std::size_t i = 0; i < std::size(others); ++i) {
        if (SameIgnoringCase(others[i][0], section) && SameIgnoringCase(others[i][1], key)) {
            continue;
        }
        if (file.ReadString(others[i][0], others[i][1]) != before[i]) std::abort();
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Folder())) {
        ++files;
    }
    if (files != 1) std::abort();
    return 0;
}
