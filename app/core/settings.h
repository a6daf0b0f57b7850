#pragma once
// Typed access to the program's INI file: integers, booleans and strings, each read with a
// default of the kind wanted. A missing or unreadable value silently gives the default.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/profilefile.h"

// A setting of one of the kinds the INI file stores, or Empty (which is refused).
class SettingValue {
  public:
    enum class Kind { Empty, Integer, Boolean, String };

    SettingValue() = default;
    static SettingValue Empty() { return {}; }
    static SettingValue Integer(std::int32_t value);
    static SettingValue Boolean(bool value);
    static SettingValue String(std::string value);

    Kind kind() const { return m_kind; }
    bool isEmpty() const { return m_kind == Kind::Empty; }
    // The stored value; 0, false and "" for the other kinds.
    std::int32_t asInt() const { return m_kind == Kind::Integer ? m_int : 0; }
    bool asBool() const { return m_kind == Kind::Boolean && m_int != 0; }
    const std::string& asString() const { return m_string; }

    bool operator==(const SettingValue&) const = default;

  private:
    Kind m_kind = Kind::Empty;
    std::int32_t m_int = 0;
    std::string m_string;
};

namespace appcore {

// Longest string a read returns; longer values are cut.
inline constexpr std::size_t kMaxIniString = 2047;

// The local text of an INI value's bytes: UTF-8 when they are valid UTF-8 and hold a byte
// above 0x7F, else Windows-1252 (keys such as "H\xF6he" and existing files read as before).
std::string IniValueToLocal(std::string_view bytes);
// The bytes an INI file stores for local text: Windows-1252 when every character fits, else
// UTF-8.
std::string IniValueFromLocal(std::string_view local);

class SettingsStore {
  public:
    // showError receives the texts of the program's own error box ("Unbekannter Ini-Typ ...").
    SettingsStore(std::string iniFileName, std::function<void(const std::string&)> showError);

    const std::string& IniFileName() const { return m_iniFileName; }

    // The value of the key, of the default's kind; the default when it is missing or
    // unreadable. An Empty default shows "Unbekannter Ini-Typ (Lesen): section: key".
    SettingValue ReadIniValue(std::string_view section, std::string_view key,
                              const SettingValue& def) const;
    // Writes the value (decimal, "1"/"0" or the text); the file, section and key are created as
    // needed. An Empty value shows "Unbekannter Ini-Typ (Schreiben): section: key" and writes
    // nothing. Throws SettingsError when the system refuses the write.
    void WriteIniValue(std::string_view section, std::string_view key, const SettingValue& value);

    std::int32_t ReadInt(std::string_view section, std::string_view key, std::int32_t def) const;
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;
    // A string value is read as UTF-8 when it is valid UTF-8 and holds a byte above 0x7F,
    // else as Windows-1252 (IniValueToLocal); it is written in Windows-1252 when every
    // character fits, else in UTF-8 (IniValueFromLocal).
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view def) const;
    // A file name by the same rule, as the file system's UTF-8; "" when the key is missing.
    std::string ReadPath(std::string_view section, std::string_view key) const;
    void WriteInt(std::string_view section, std::string_view key, std::int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    void WriteString(std::string_view section, std::string_view key, std::string_view value);

    // While pending is set, writes are appended to it instead of written, for one
    // ProfileFile::WriteStrings of them all; nullptr writes at once again.
    void CollectWrites(std::vector<ProfileEntry>* pending) { m_pending = pending; }

  private:
    void Put(std::string_view section, std::string_view key, std::string value);

    std::string m_iniFileName;
    std::function<void(const std::string&)> m_showError;
    std::vector<ProfileEntry>* m_pending = nullptr;
};

// The INI file of an executable: its path with the extension replaced by ".INI" (appended
// when it has none). When the executable's folder is not writable, or is a folder of installed
// programs (below /usr/ or /opt/, /bin, /sbin; even for root):
// $XDG_CONFIG_HOME/brimlet-scoretest/brimlet-scoretest.INI (~/.config when unset); the folder
// is created by the first write.
std::string DefaultIniFileName(std::string_view executablePath);

}  // namespace appcore
