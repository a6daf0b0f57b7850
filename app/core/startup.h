#pragma once
// What the main window needs to start, and the facts about the running program that every
// mode of it shares: its executable and its version.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/serversettings.h"
#include "decode/codepage.h"
#include "server/newsserver.h"

namespace appcore {

// What the main window needs to start.
struct StartOptions {
    std::string IniFileName;        // full path of the INI file
    std::string ProgId{};           // the server class; empty: "Einstellungen"/"Brimletname"
    std::string CodePageWarning{};  // a "Codepage" value that was not understood; shown once
    // The score file the server scores with (local text, for the report), and it with every
    // file it includes, read anew at each call, for the re-test on save; unset: none.
    std::string ScoreFile{};
    std::function<std::vector<std::filesystem::path>()> ScoreFiles{};
    // The server and score file in use as the command line and the INI file give them; empty:
    // as the INI file gives them.
    std::optional<ServerSettings> Settings{};
    // Makes the server that the settings describe, its class registered anew for them (the
    // composition root knows the classes); empty: the class of settings.progId as registered.
    std::function<std::unique_ptr<server::NewsServer>(const ServerSettings&)> MakeServer{};
    // The line that says where the login for a host comes from and its state, never the
    // password; empty: no such line.
    std::function<std::string(const std::string& host)> LoginState{};
};

// The code page of the locale: UTF-8 when its character set (nl_langinfo(CODESET) of the
// environment's LC_CTYPE) is UTF-8, else Windows-1252.
codepage::CodePage LocaleCodePage();

// The local code page of a run and why the INI file's value was passed over.
struct CodePageChoice {
    codepage::CodePage page = codepage::CodePage::Windows1252;
    std::string warning;  // German, naming the key; empty when there is nothing to say
};
// The option's code page, else "Einstellungen"/"Codepage" of the INI file ("UTF-8",
// "Windows-1252", "utf8", "cp1252", any letter case), else the locale's; another value of the
// key gives a warning and the locale's.
CodePageChoice ChooseCodePage(std::optional<codepage::CodePage> option,
                              const std::string& iniFileName);

// The running executable's full path (empty when the system does not tell).
std::string ExecutablePath();

// The first three numbers of the program version ("1.1.8"), "?.?.?" when none is compiled in.
std::string ProgramVersion();

}  // namespace appcore
