#pragma once
// What the main window needs to start, and the facts about the running program that every
// mode of it shares: its executable and its version.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace appcore {

// What the main window needs to start.
struct StartOptions {
    std::string IniFileName;  // full path of the INI file
    std::string ProgId{};     // the server class; empty: "Einstellungen"/"Brimletname"
    // The score file the server scores with (local text, for the report), and it with every
    // file it includes, read anew at each call, for the re-test on save; unset: none.
    std::string ScoreFile{};
    std::function<std::vector<std::filesystem::path>()> ScoreFiles{};
};

// The running executable's full path (empty when the system does not tell).
std::string ExecutablePath();

// The first three numbers of the program version ("1.1.8"), "?.?.?" when none is compiled in.
std::string ProgramVersion();

}  // namespace appcore
