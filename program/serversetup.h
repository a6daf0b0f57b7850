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

// The server and score file in use: the INI file's settings with the command line's applied.
appcore::ServerSettings SettingsInUse(const CommandLine& commandLine,
                                      const std::string& iniFileName, const NewsServerPaths& paths);

// The configuration the server classes are registered with.
struct Registered {
    NewsServerPaths paths;
    brimlet::NntpConfig nntp;
};

// Registers both server classes for the settings, read through NewsServerPathsFor and
// NntpConfigFor from a copy of the INI file that holds them, and makes the server of
// settings.progId; current becomes the new configuration. When that fails, the classes are
// registered with current again.
std::unique_ptr<server::NewsServer> MakeServerFor(const appcore::ServerSettings& settings,
                                                  const std::string& iniFileName,
                                                  Registered& current);

// ".netrc: Eintrag für HOST gefunden", ".netrc: kein Eintrag für HOST", ".netrc: für andere
// lesbar: chmod 600 ~/.netrc", or why the file cannot be used; never the password.
std::string NetrcState(const std::filesystem::path& netrcFile, const std::string& host);

}  // namespace program
