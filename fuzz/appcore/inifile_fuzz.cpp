// Fuzzes the INI reader and writer. Input: section, NUL, key, NUL, value, NUL, then the file.
// Checks: a written clean value reads back, every other key keeps its value, and no
// temporary file is left behind.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/core/profilefile.h"

namespace {

const std::string& Folder() {
    static const std::string folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "fuzz-inifile-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    return folder;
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

    ProfileFile file(path);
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
