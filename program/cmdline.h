#pragma once
// The program's command line and what follows from it before any window exists: the INI
// file and the configuration of the embedded news server. Nothing here needs a
// QApplication, so every mode of the program can start from it.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/startup.h"
#include "batch/batchrun.h"
#include "brimlet/brimlet.h"

struct CommandLine {
    bool Help = false;
    bool Version = false;
    std::optional<std::string> IniFile;
    std::optional<std::string> SpoolDir;
    std::optional<std::string> ScoreFile;
    std::optional<std::string> ScoreFormat;
    std::optional<std::string> Nntp;  // HOST[:PORT]
    bool Nntps = false;
};

// A bad argument; the message names it.
class CommandLineError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The arguments after the program name.
std::vector<std::string> ArgumentsOf(int argc, char** argv);

// Reads "--opt VALUE" and "--opt=VALUE" forms; a later option wins over an earlier one.
// Throws CommandLineError for an unknown option, a missing value or a stray argument.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The help text: local 8-bit text with LF line ends, for ForTerminal.
std::string UsageText(std::string_view programName);
// "brimlet-scoretest " and the program version.
std::string VersionText();

// Local 8-bit text converted to UTF-8 for the terminal.
std::string ForTerminal(std::string_view local);

// --ini (made absolute) or the INI file beside the executable.
StartOptions StartOptionsFor(const CommandLine& commandLine, std::string_view executablePath);

// Spool folder and score file of the embedded news server: INI section "Brimlet", keys
// "Spool" and "Scorefile" (relative paths taken from the INI file's folder), replaced by
// --spool and --scorefile (relative paths taken from the current folder). When neither names
// any, the sample an installed program brings (DATADIR/brimlet-scoretest/sample, found from
// the executable's folder), else empty.
struct NewsServerPaths {
    std::string SpoolDir;
    std::string ScoreFile;
    std::string ScoreFormat = "auto";  // INI "Scoreformat", --score-format: auto, brimlet or slrn
};
NewsServerPaths NewsServerPathsFor(const CommandLine& commandLine, const std::string& iniFileName,
                                   std::string_view executablePath = ExecutablePath());

// Registers the server classes (ProgID "brimlet.app", the embedded server) with these paths.
void RegisterNewsServer(const NewsServerPaths& paths);

// What the command-line run's analysis options need to know of the servers registered with
// these settings: their score files, and a second server with another score file.
batch::ServerSetup BatchServerSetup(const NewsServerPaths& paths, const brimlet::NntpConfig& nntp);

// The news server of "brimlet.nntp": INI section "Brimlet", keys "NNTP" (HOST[:PORT]),
// "NNTPS", "Timeout" (seconds), "Gruppen", "ErlaubeKlartext" and "Pipeline", replaced by
// --nntp and --nntps; score file and format as for the embedded server; CA certificates trusted
// besides the system's from the file named by the environment variable BRIMLET_CA_FILE.
brimlet::NntpConfig NntpConfigFor(const CommandLine& commandLine, const std::string& iniFileName,
                                  const NewsServerPaths& paths);

// The ProgID that the options ask for ("brimlet.nntp" for --nntp and --nntps); empty when the
// INI file's "Einstellungen"/"Brimletname" decides.
std::string ProgIdFor(const CommandLine& commandLine);
