#pragma once
// One INI file in the line format of the Windows profile functions: "[Section]" lines and
// "key=value" lines, names matched ignoring ASCII letter case, 8-bit text. Every call reads
// the file anew; nothing is cached.

#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace appcore {

// A write to the INI file that the system refused; the message names the file.
class SettingsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Larger files are not read: their keys give the defaults, and a write is refused.
inline constexpr std::size_t kMaxProfileFileSize = 16 * 1024 * 1024;

// One key of a write.
struct ProfileEntry {
    std::string section;
    std::string key;
    std::string value;
};

class ProfileFile {
  public:
    explicit ProfileFile(std::string path);

    // The value of the first matching key in the first matching section, trimmed (codes 0 to
    // 32) and with one pair of enclosing single or double quotes removed; nullopt when the
    // file, the section or the key is missing. Accepts LF and CR LF, NUL bytes, long lines
    // and a last line without a line break.
    std::optional<std::string> ReadString(std::string_view section, std::string_view key) const;

    // Replaces the first matching key of the first matching section, or adds the key (at the
    // end of that section) or the section (at the end of the file). Every other line stays as
    // it was. The new file is written beside the old one and renamed over it, so the file is
    // never left half-written. Lines end in CR LF. Throws SettingsError naming the file.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    // WriteString of every entry in order, all in one replacement of the file: either all of
    // them reach the file or none does. A file that exists but cannot be read is not replaced.
    void WriteStrings(std::span<const ProfileEntry> entries);

    // Why the file is no usable INI file, as a German message that names it and says that
    // the defaults apply: it cannot be read (no permission, a folder, not a regular file, too
    // large), or it holds NUL bytes or no section line. nullopt for a missing file and for a
    // readable text file.
    std::optional<std::string> Problem() const;

  private:
    std::string m_path;
};

}  // namespace appcore
