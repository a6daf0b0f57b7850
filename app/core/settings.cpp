/*
 * Reads and writes typed INI values on top of ProfileFile, and chooses where the INI file lies.
 * The generic calls pick a typed one by the value's kind. Integer and boolean reads parse the
 * stored text, while string reads and writes also convert between the file's bytes and local text.
 * The typed writes end in Put, which either writes at once or queues the entry. Reads go to the
 * file itself, so they do not see entries that are still queued.
 */
#include "app/core/settings.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "decode/codepage.h"
#include "decode/localtext.h"
#include "news/wholenumber.h"

SettingValue SettingValue::Integer(std::int32_t value) {
    SettingValue setting;
    setting.m_kind = Kind::Integer;
    setting.m_int = value;
    return setting;
}

// Shares m_int with Integer, but the kind takes part in the comparison, so Boolean(true) and
// Integer(1) are not equal.
SettingValue SettingValue::Boolean(bool value) {
    SettingValue setting;
    setting.m_kind = Kind::Boolean;
    setting.m_int = value ? 1 : 0;
    return setting;
}

SettingValue SettingValue::String(std::string value) {
    SettingValue setting;
    setting.m_kind = Kind::String;
    setting.m_string = std::move(value);
    return setting;
}

namespace appcore {

std::string IniValueToLocal(std::string_view bytes) {
    if (codepage::Utf8Mode()) return codepage::Utf8OrWindows1252(bytes);
    if (codepage::HasHighBytes(bytes) && codepage::IsValidUtf8(bytes))
        return codepage::Utf8ToLocal(bytes).text;
    return std::string(bytes);
}

std::string IniValueFromLocal(std::string_view local) {
    if (!codepage::Utf8Mode() || !codepage::HasHighBytes(local)) return std::string(local);
    std::string windows1252;
    windows1252.reserve(local.size());
    // NextCharacter advances i, which is why the loop header has no increment.
    for (std::size_t i = 0; i < local.size();) {
        const char32_t c = codepage::NextCharacter(local, i);
        // The range check must precede the cast: cutting U+10041 to 16 bits would give U+0041 and
        // store an "A".
        const char byte = c > 0xFFFF ? '?' : codepage::Windows1252Byte(static_cast<char16_t>(c));
        // A '?' that was not in the text marks a character without a Windows-1252 byte. The bytes
        // gathered so far are then dropped and the whole text is converted, so one value never
        // mixes the two encodings.
        if (byte == '?' && c != U'?') return codepage::MixedToUtf8(local);
        windows1252 += byte;
    }
    return windows1252;
}

SettingsStore::SettingsStore(std::string iniFileName,
                             std::function<void(const std::string&)> showError)
    : m_iniFileName(std::move(iniFileName)), m_showError(std::move(showError)) {}

SettingValue SettingsStore::ReadIniValue(std::string_view section, std::string_view key,
                                         const SettingValue& def) const {
    switch (def.kind()) {
        case SettingValue::Kind::Integer:
            return SettingValue::Integer(ReadInt(section, key, def.asInt()));
        case SettingValue::Kind::Boolean:
            return SettingValue::Boolean(ReadBool(section, key, def.asBool()));
        case SettingValue::Kind::String:
            return SettingValue::String(ReadString(section, key, def.asString()));
        case SettingValue::Kind::Empty:
            break;
    }
    // Calling an empty std::function throws, so a store made without a callback skips the message
    // and just returns the default.
    if (m_showError) {
        m_showError("Unbekannter Ini-Typ (Lesen): " + std::string(section) + ": " +
                    std::string(key));
    }
    return def;
}

void SettingsStore::WriteIniValue(std::string_view section, std::string_view key,
                                  const SettingValue& value) {
    switch (value.kind()) {
        case SettingValue::Kind::Integer:
            return WriteInt(section, key, value.asInt());
        case SettingValue::Kind::Boolean:
            return WriteBool(section, key, value.asBool());
        case SettingValue::Kind::String:
            return WriteString(section, key, value.asString());
        case SettingValue::Kind::Empty:
            break;
    }
    if (m_showError) {
        m_showError("Unbekannter Ini-Typ (Schreiben): " + std::string(section) + ": " +
                    std::string(key));
    }
}

std::int32_t SettingsStore::ReadInt(std::string_view section, std::string_view key,
                                    std::int32_t def) const {
    const std::optional<std::string> text = ProfileFile(m_iniFileName).ReadString(section, key);
    if (!text) return def;
    return news::ParseWholeNumber(*text).value_or(def);
}

// Goes through ReadInt, so every non-zero number is true ("2" as well), and text that does not
// parse as a number gives the default.
bool SettingsStore::ReadBool(std::string_view section, std::string_view key, bool def) const {
    return ReadInt(section, key, def ? 1 : 0) != 0;
}

std::string SettingsStore::ReadString(std::string_view section, std::string_view key,
                                      std::string_view def) const {
    std::optional<std::string> text = ProfileFile(m_iniFileName).ReadString(section, key);
    if (!text) return std::string(def);
    std::string local = IniValueToLocal(*text);
    // The limit counts bytes of the converted text, not of the file's bytes. The cut goes through
    // CharacterBoundary so that it does not split a multi-byte character.
    if (local.size() > kMaxIniString)
        local.resize(codepage::CharacterBoundary(local, kMaxIniString));
    return local;
}

// Unlike ReadString, this neither converts to the local encoding nor cuts at kMaxIniString, either
// of which could change a file name.
std::string SettingsStore::ReadPath(std::string_view section, std::string_view key) const {
    const std::optional<std::string> text = ProfileFile(m_iniFileName).ReadString(section, key);
    return text ? codepage::Utf8OrWindows1252(*text) : std::string();
}

void SettingsStore::WriteInt(std::string_view section, std::string_view key, std::int32_t value) {
    Put(section, key, std::to_string(value));
}

void SettingsStore::WriteBool(std::string_view section, std::string_view key, bool value) {
    Put(section, key, value ? "1" : "0");
}

void SettingsStore::WriteString(std::string_view section, std::string_view key,
                                std::string_view value) {
    Put(section, key, IniValueFromLocal(value));
}

// The value must already be in the file's bytes, as WriteString ensures, because both branches
// pass it on unconverted. A refused write throws from here only in the direct case; queued entries
// fail later, when the list is written. The store does not own the list, so it must outlive the
// collecting.
void SettingsStore::Put(std::string_view section, std::string_view key, std::string value) {
    if (m_pending)
        m_pending->push_back({std::string(section), std::string(key), std::move(value)});
    else
        ProfileFile(m_iniFileName).WriteString(section, key, value);
}

namespace {

std::string ConfigHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as it would make the location depend on the working
    // directory.
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.config";
}

// The folders of installed programs, which hold no settings even where the user (root) may
// write: the package manager owns them.
bool IsSystemProgramFolder(const std::filesystem::path& folder) {
    // Normalising first resolves ".." by text alone, so "/usr/../home/x" is judged as "/home/x".
    // It keeps a trailing slash, hence both spellings of the exact names below.
    const std::string path = folder.lexically_normal().generic_string();
    for (std::string_view prefix : {"/usr/", "/opt/"})
        if (path.starts_with(prefix)) return true;
    for (std::string_view system : {"/bin", "/sbin", "/bin/", "/sbin/"})
        if (path == system) return true;
    return false;
}

}  // namespace

std::string DefaultIniFileName(std::string_view executablePath) {
    namespace fs = std::filesystem;
    const fs::path executable{std::string(executablePath)};
    const fs::path folder = executable.has_parent_path() ? executable.parent_path() : ".";
    std::error_code ec;
    // Creating a file in a folder takes both write and search permission. The error code overload
    // makes a failed lookup count as no folder instead of throwing.
    if (!fs::is_directory(folder, ec) || access(folder.c_str(), W_OK | X_OK) != 0 ||
        IsSystemProgramFolder(folder)) {
        return ConfigHome() + "/brimlet-scoretest/brimlet-scoretest.INI";
    }
    const std::string name = executable.filename().string();
    const std::size_t dot = name.rfind('.');
    // Only the last extension goes: "a.b.c" gives "a.b". A dot at the start is part of the name,
    // so ".tool" becomes ".tool.INI".
    const std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
    // Cut from the original text to keep the folder as the caller spelled it: "./tool" gives
    // "./tool.INI", and "tool" gives "tool.INI".
    const std::string prefix(executablePath.substr(0, executablePath.size() - name.size()));
    return prefix + stem + ".INI";
}

}  // namespace appcore
