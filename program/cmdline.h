#pragma once
// What follows from the command line before any window exists: the INI file and the
// configuration of the news servers. Nothing here needs a QApplication, so every mode of the
// program can start from it.

#include <string>
#include <string_view>
#include <vector>

#include "app/core/startup.h"
#include "batch/batchrun.h"
#include "brimlet/brimlet.h"
#include "program/options.h"

namespace program {

// --ini (made absolute) or the INI file beside the executable.
appcore::StartOptions StartOptionsFor(const CommandLine& commandLine,
                                      std::string_view executablePath);

// Spool folder and score file of the embedded news server: INI section "Brimlet", keys
// "Spool" and "Scorefile" (relative paths taken from the INI file's folder), replaced by
// --spool and --scorefile (relative paths taken from the current folder). When neither names
// any, the sample an installed program brings (DATADIR/brimlet-scoretest/sample, found from
// the executable's folder), else empty. The paths are the file system's bytes: an option's
// as given, an INI value's as UTF-8 (SettingsStore::ReadPath).
struct NewsServerPaths {
    std::string SpoolDir;
    std::string ScoreFile;
    std::string ScoreFormat =
        "auto";  // INI "Scoreformat", --score-format: auto, brimlet, slrn or pan
    // The servers list their groups when the score file cannot be read (the windows, and
    // --batch without a group); see brimlet::Config.
    bool ListWithoutScores = false;
};
NewsServerPaths NewsServerPathsFor(const CommandLine& commandLine, const std::string& iniFileName,
                                   std::string_view executablePath = appcore::ExecutablePath());

// Registers the server classes (ProgID "brimlet.app", the embedded server) with these paths.
void RegisterNewsServer(const NewsServerPaths& paths);

// What the command-line run's analysis options need to know of the servers registered with
// these settings: their score files, and a second server with another score file.
batch::ServerSetup BatchServerSetup(const NewsServerPaths& paths, const brimlet::NntpConfig& nntp);

// The news server of "brimlet.nntp": INI section "Brimlet", keys "NNTP" (HOST[:PORT]), "TLS"
// (auto, aus, starttls, tls), "NNTPS" (1: tls), "Timeout" (seconds, 1 to 86400), "Gruppen",
// "ErlaubeKlartext" and "Pipeline", replaced by --nntp and --nntps; score file and format as for
// the embedded server; CA certificates trusted besides the system's from the file named by the
// environment variable BRIMLET_CA_FILE. A value that cannot be used adds a German warning
// ("Warnung: [Brimlet] ...") to warnings and reads as the safe value: TLS required, no login
// in plain text, the nearest limit of a range.
brimlet::NntpConfig NntpConfigFor(const CommandLine& commandLine, const std::string& iniFileName,
                                  const NewsServerPaths& paths,
                                  std::vector<std::string>* warnings = nullptr);

// Whether the run uses "brimlet.nntp": asked for by the options or named by the INI file's
// "Einstellungen"/"Brimletname".
bool UsesNntpClass(const CommandLine& commandLine, const std::string& iniFileName);

// Sets the local code page of the run once the command line is read: --codepage, else the INI
// file's "Einstellungen"/"Codepage", else the locale's. When that differs from the code page
// it was read in, the command line is read again, so that its group names are local text of
// the run. Returns the warning about a "Codepage" value that was not understood, or "".
std::string SettleCodePage(CommandLine& commandLine, const std::vector<std::string>& args);

// The ProgID that the options ask for ("brimlet.nntp" for --nntp and --nntps); empty when the
// INI file's "Einstellungen"/"Brimletname" decides.
std::string ProgIdFor(const CommandLine& commandLine);

}  // namespace program
