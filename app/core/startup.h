#pragma once
// What the main window needs to start, and the facts about the running program that every
// mode of it shares: its executable and its version.

#include <string>

namespace appcore {

// What the main window needs to start.
struct StartOptions {
    std::string IniFileName;  // full path of the INI file
    std::string ProgId{};     // the server class; empty: "Einstellungen"/"Brimletname"
};

// The running executable's full path (empty when the system does not tell).
std::string ExecutablePath();

// The first three numbers of the program version ("1.1.8"), "?.?.?" when none is compiled in.
std::string ProgramVersion();

}  // namespace appcore
