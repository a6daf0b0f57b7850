/*
 * Loads the server keys of an INI file into a ServerSettings value and turns such a value back
 * into INI entries. Reading fetches each key separately; the way back only builds a list, which
 * reaches the disk once the caller passes it to ProfileFile. Paths are resolved against the INI
 * file's folder on reading and shortened against the same folder for writing.
 */
#include "app/core/serversettings.h"

#include <filesystem>

#include "app/core/settings.h"

namespace appcore {
namespace {

constexpr char kSection[] = "Brimlet";

std::string FolderOf(const std::string& iniFileName) {
    return std::filesystem::path(iniFileName).parent_path().string();
}

}  // namespace

std::string ConfiguredProgId(const std::string& iniFileName) {
    const ProfileFile ini(iniFileName);
    if (std::optional<std::string> name = ini.ReadString("Einstellungen", "Brimletname");
        name && !name->empty())
        return *name;
    std::optional<std::string> nntp = ini.ReadString(kSection, "NNTP");
    return nntp && !nntp->empty() ? kNntpProgId : kSpoolProgId;
}

ServerSettings ReadServerSettings(const std::string& iniFileName) {
    // No error callback is needed, because the typed reads used below never call it.
    const SettingsStore store(iniFileName, {});
    const std::string folder = FolderOf(iniFileName);
    ServerSettings settings;
    settings.progId = ConfiguredProgId(iniFileName);
    settings.spool = PathFromIni(store.ReadString(kSection, "Spool", ""), folder);
    settings.scoreFile = PathFromIni(store.ReadString(kSection, "Scorefile", ""), folder);
    settings.scoreFormat = store.ReadString(kSection, "Scoreformat", "auto");
    // The default above covers only a missing key; a key present with an empty value arrives here
    // as "".
    if (settings.scoreFormat.empty()) settings.scoreFormat = "auto";
    settings.nntp = store.ReadString(kSection, "NNTP", "");
    settings.groups = store.ReadString(kSection, "Gruppen", "");
    settings.timeout = store.ReadInt(kSection, "Timeout", 30);
    settings.allowPlainLogin = store.ReadBool(kSection, "ErlaubeKlartext", false);
    return settings;
}

std::vector<ProfileEntry> ServerSettingEntries(const ServerSettings& settings,
                                               const std::string& iniFileName) {
    const std::string folder = FolderOf(iniFileName);
    auto brimlet = [](const char* key, std::string value) {
        return ProfileEntry{kSection, key, std::move(value)};
    };
    return {
        ProfileEntry{"Einstellungen", "Brimletname", settings.progId},
        brimlet("Spool", PathForIni(settings.spool, folder)),
        brimlet("Scorefile", PathForIni(settings.scoreFile, folder)),
        brimlet("Scoreformat", settings.scoreFormat),
        brimlet("NNTP", settings.nntp),
        brimlet("Gruppen", settings.groups),
        brimlet("Timeout", std::to_string(settings.timeout)),
        brimlet("ErlaubeKlartext", settings.allowPlainLogin ? "1" : "0"),
    };
}

std::string PathForIni(const std::string& path, const std::string& folder) {
    if (path.empty() || folder.empty()) return path;
    const std::filesystem::path full = std::filesystem::path(path).lexically_normal();
    const std::filesystem::path base = std::filesystem::path(folder).lexically_normal();
    if (!full.is_absolute()) return path;
    const std::filesystem::path relative = full.lexically_relative(base);
    // An empty result means no relation, "." the folder itself, and a leading ".." a path outside
    // it; these keep their full form. With folder "/a/b", "/a/b/c/x" becomes "c/x", while "/a/d/x"
    // would give "../d/x" and is kept.
    if (relative.empty() || relative == "." || *relative.begin() == "..") return path;
    return relative.string();
}

std::string PathFromIni(const std::string& path, const std::string& folder) {
    if (path.empty()) return path;
    std::filesystem::path p(path);
    if (p.is_relative()) p = std::filesystem::path(folder) / p;
    return p.lexically_normal().string();
}

// Brackets protect the colons inside them: "[v6]:119" gives "v6", and "host:119" gives "host".
// Without brackets the last colon counts as the port separator, so an IPv6 address must be
// bracketed. An unclosed bracket returns the whole text.
std::string HostOf(const std::string& address) {
    if (!address.empty() && address.front() == '[') {
        const std::size_t end = address.find(']');
        return end == std::string::npos ? address : address.substr(1, end - 1);
    }
    const std::size_t colon = address.rfind(':');
    return colon == std::string::npos ? address : address.substr(0, colon);
}

}  // namespace appcore
