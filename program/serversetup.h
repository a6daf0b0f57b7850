#pragma once
// What the settings dialog needs of the composition root: the settings in use, a server made
// from typed settings through the same readers as at start-up, and the state of the login.

#include <filesystem>
#include <memory>
#include <string>

#include "app/core/serversettings.h"
#include "program/cmdline.h"
#include "server/newsserver.h"

namespace program {

// The server and score file in use: the INI file's settings with the command line's applied,
// TLS and compression as NntpConfigFor read them.
appcore::ServerSettings SettingsInUse(const CommandLine& commandLine,
                                      const std::string& iniFileName, const NewsServerPaths& paths,
                                      const brimlet::NntpConfig& nntp);

// The configuration the server classes are registered with.
struct Registered {
    NewsServerPaths paths;
    brimlet::NntpConfig nntp;
};

// The configuration of the settings, read through NewsServerPathsFor and NntpConfigFor from a
// copy of the INI file that holds them; a score file that cannot be read is an error here.
Registered ConfigurationFor(const appcore::ServerSettings& settings,
                            const std::string& iniFileName);

// Registers both server classes with the configuration.
void Register(const Registered& configuration);

// Makes the server of settings.progId from both classes registered for the settings, then
// registers current again, whether that worked or not: a server that is only tried leaves the
// running configuration as it was.
std::unique_ptr<server::NewsServer> MakeServerFor(const appcore::ServerSettings& settings,
                                                  const std::string& iniFileName,
                                                  const Registered& current);

// The settings dialog's part of the window's start options: the settings in use, the values
// offered, servers made from typed settings, the registration of saved ones, the login line.
void SetUpSettingsDialog(appcore::StartOptions& options, const CommandLine& commandLine,
                         const NewsServerPaths& paths, const brimlet::NntpConfig& nntp);

// ".netrc: Eintrag für HOST gefunden", ".netrc: kein Eintrag für HOST", ".netrc: für andere
// lesbar: chmod 600 ~/.netrc", or why the file cannot be used; never the password.
std::string NetrcState(const std::filesystem::path& netrcFile, const std::string& host);

}  // namespace program
