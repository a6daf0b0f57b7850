#pragma once
// The settings of the news server and the score file as the INI file holds them, for the
// settings dialog: read with the keys' defaults, and written back all at once.

#include <cstdint>
#include <string>
#include <vector>

#include "app/core/profilefile.h"

namespace appcore {

inline constexpr char kSpoolProgId[] = "brimlet.app";
inline constexpr char kNntpProgId[] = "brimlet.nntp";

struct ServerSettings {
    std::string progId = kSpoolProgId;  // [Einstellungen] Brimletname
    // [Brimlet]; paths absolute (relative ones taken from the INI file's folder).
    std::string spool;                 // Spool
    std::string scoreFile;             // Scorefile
    std::string scoreFormat = "auto";  // Scoreformat
    std::string nntp;                  // NNTP: host[:port]
    std::string groups;                // Gruppen: wildmat
    std::int32_t timeout = 30;         // Timeout: seconds
    bool allowPlainLogin = false;      // ErlaubeKlartext

    bool operator==(const ServerSettings&) const = default;
};

// The server class the INI file names: "Brimletname" when set; else "NNTP" set means the NNTP
// class, and without it the spool class.
std::string ConfiguredProgId(const std::string& iniFileName);

ServerSettings ReadServerSettings(const std::string& iniFileName);

// The keys that store the settings, for one ProfileFile::WriteStrings. A path below the INI
// file's folder is stored relative to it, as it is read.
std::vector<ProfileEntry> ServerSettingEntries(const ServerSettings& settings,
                                               const std::string& iniFileName);

// path relative to folder when it lies below it, else path as it is; empty stays empty.
std::string PathForIni(const std::string& path, const std::string& folder);
// path taken from folder when it is relative; empty stays empty.
std::string PathFromIni(const std::string& path, const std::string& folder);

// The host of "host[:port]", "[v6]" or "[v6]:port"; the text itself when it has no port.
std::string HostOf(const std::string& address);

}  // namespace appcore
