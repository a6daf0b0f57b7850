#pragma once
// Settings that both server classes read: the file names of the INI file and the command
// line on this system, and the score-file format.

#include <filesystem>
#include <string>

#include "score/scorefile.h"

namespace brimlet {

// The file name on this system of a configured path: the bytes as given when such a file
// exists or they are UTF-8 (the file system's own bytes, as typed on the command line), else
// local Windows-1252 text converted to UTF-8.
std::filesystem::path FileNameOf(const std::string& text);

// The file name of a setting; what is not set is a server::AutomationError that tells where
// to set it: "<missing> eingestellt: ... [Brimlet] den Schlüssel <key> ... <option> ...".
std::filesystem::path ConfiguredPath(const std::string& value, const std::string& missing,
                                     const char* key, const char* option);

// The score-file format of "Scoreformat" or --score-format: Auto when empty; an unknown name
// is a server::AutomationError that names the three.
score::Dialect ScoreDialectOf(const std::string& format);

}  // namespace brimlet
