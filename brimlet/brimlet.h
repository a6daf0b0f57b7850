#pragma once
// The embedded news server behind ProgID "brimlet.app": the groups and articles of a local
// news spool, scored with a score file (syntax: docs/scorefile.md).

#include <filesystem>
#include <string>
#include <vector>

namespace brimlet {

inline constexpr char kProgId[] = "brimlet.app";

// Where the server finds its data. Both are system text (Windows-1252), absolute or relative
// to the working folder; the caller resolves paths that are relative to the INI file.
struct Config {
    std::string spoolDir;   // INI [Brimlet] Spool, option --spool
    std::string scoreFile;  // INI [Brimlet] Scorefile, option --scorefile
    // INI [Brimlet] Scoreformat, option --score-format: "auto" (also when empty), "brimlet"
    // or "slrn" (docs/scorefile-slrn.md)
    std::string scoreFormat = "auto";
};

// Registers "brimlet.app" (replacing an earlier registration) with a factory that makes a
// server over config. Making it throws server::AutomationError with a German message when the
// spool folder or the score file is not set, not found or unreadable, or the score format is
// unknown.
void RegisterBrimletClass(Config config);

// The score file (system text, as in Config) and every file it includes, also those missing, as
// file names of this system: the files whose change the server sees. Only the score file when
// it cannot be read.
std::vector<std::filesystem::path> ScoreFilesOf(const std::string& scoreFile);

}  // namespace brimlet
