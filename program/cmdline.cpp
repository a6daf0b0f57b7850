#include "program/cmdline.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/core/settings.h"
#include "decode/codepage.h"

#include "brimlet/brimlet.h"
#include "server/newsserver.h"

namespace {

struct ValueOption {
    std::string_view name;
    std::string_view valueName;
    std::optional<std::string> CommandLine::*member;
    std::string_view help;
};

struct FlagOption {
    std::string_view name;
    bool CommandLine::*member;
    std::string_view help;
};

constexpr std::array kValueOptions{
    ValueOption{"--ini", "DATEI", &CommandLine::IniFile,
                "INI-Datei der Einstellungen (sonst die neben dem Programm)"},
    ValueOption{"--spool", "ORDNER", &CommandLine::SpoolDir,
                "Spool-Ordner des Brimlet (sonst \"Spool\" im Abschnitt [Brimlet])"},
    ValueOption{"--scorefile", "DATEI", &CommandLine::ScoreFile,
                "Scorefile des Brimlet (sonst \"Scorefile\" im Abschnitt [Brimlet])"},
    ValueOption{"--score-format", "FORMAT", &CommandLine::ScoreFormat,
                "auto, brimlet oder slrn (sonst \"Scoreformat\" im Abschnitt [Brimlet])"},
    ValueOption{"--nntp", "HOST[:PORT]", &CommandLine::Nntp,
                "Artikel von diesem NNTP-Server (sonst \"NNTP\" im Abschnitt [Brimlet])"},
};

constexpr std::array kFlagOptions{
    FlagOption{"--help", &CommandLine::Help, "diese Hilfe"},
    FlagOption{"--version", &CommandLine::Version, "Programmversion"},
    FlagOption{"--nntps", &CommandLine::Nntps,
               "NNTP-Server \xFC"
               "ber TLS (Port 563)"},
};

std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// Makes a path absolute against base (a folder); an empty path stays empty.
std::string AbsoluteFrom(const std::filesystem::path& base, const std::string& path) {
    if (path.empty()) return path;
    std::filesystem::path p(path);
    if (p.is_relative()) p = base / p;
    return p.lexically_normal().string();
}

std::filesystem::path CurrentFolder() {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path(".") : folder;
}

// The sample an installed program brings, so that its first start has groups to show.
std::optional<NewsServerPaths> InstalledSample(std::string_view executablePath) {
#ifdef BRIMLET_DATA_FROM_BIN
    if (executablePath.empty()) return std::nullopt;
    const std::filesystem::path sample =
        std::filesystem::path(std::string(executablePath)).parent_path() / BRIMLET_DATA_FROM_BIN /
        "sample";
    std::error_code ec;
    if (!std::filesystem::is_directory(sample / "spool", ec)) return std::nullopt;
    return NewsServerPaths{(sample / "spool").lexically_normal().string(),
                           (sample / "brimlet.score").lexically_normal().string()};
#else
    (void)executablePath;
    return std::nullopt;
#endif
}

}  // namespace

std::vector<std::string> ArgumentsOf(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string_view name = arg;
        std::optional<std::string> inlineValue;
        if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            name = std::string_view(arg).substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        bool known = false;
        for (const FlagOption& option : kFlagOptions) {
            if (name != option.name) continue;
            if (inlineValue)
                throw CommandLineError("Option " + Quoted(name) + " erwartet keinen Wert");
            result.*option.member = true;
            known = true;
        }
        for (const ValueOption& option : kValueOptions) {
            if (name != option.name) continue;
            if (!inlineValue) {
                if (i + 1 >= args.size())
                    throw CommandLineError("Option " + Quoted(name) + " erwartet " +
                                           std::string(option.valueName));
                inlineValue = args[++i];
            }
            if (inlineValue->empty())
                throw CommandLineError("Option " + Quoted(name) + " mit leerem Wert");
            if (option.member == &CommandLine::Nntp && !brimlet::ParseNntpAddress(*inlineValue))
                throw CommandLineError("Option " + Quoted(name) + ": " + Quoted(*inlineValue) +
                                       " ist kein HOST oder HOST:PORT");
            result.*option.member = *inlineValue;
            known = true;
        }
        if (known) continue;
        if (arg == "-h") {
            result.Help = true;
            continue;
        }
        if (arg.starts_with("-")) throw CommandLineError("Unbekannte Option " + Quoted(arg));
        throw CommandLineError("Unerwartetes Argument " + Quoted(arg));
    }
    return result;
}

std::string UsageText(std::string_view programName) {
    std::string text = "Aufruf: " + std::string(programName) + " [OPTIONEN]\n";
    text +=
        "Testen des Brimlet-Scorefiles: bewertet die Artikel einer Gruppe mit dem "
        "Scorefile des Brimlet.\n\nOptionen:\n";
    auto line = [&text](std::string left, std::string_view help) {
        left.resize(std::max<std::size_t>(left.size() + 2, 22), ' ');
        text += "  " + left + std::string(help) + "\n";
    };
    for (const ValueOption& option : kValueOptions)
        line(std::string(option.name) + " " + std::string(option.valueName), option.help);
    for (const FlagOption& option : kFlagOptions) line(std::string(option.name), option.help);
    return text;
}

std::string VersionText() {
    return "brimlet-scoretest " + ProgramVersion() + "\n";
}

std::string ForTerminal(std::string_view local) {
    return codepage::ToQString(local).toUtf8().toStdString();
}

StartOptions StartOptionsFor(const CommandLine& commandLine, std::string_view executablePath) {
    StartOptions options;
    if (commandLine.IniFile)
        options.IniFileName = AbsoluteFrom(CurrentFolder(), *commandLine.IniFile);
    else
        options.IniFileName = DefaultIniFileName(executablePath);
    options.ProgId = ProgIdFor(commandLine);
    return options;
}

NewsServerPaths NewsServerPathsFor(const CommandLine& commandLine, const std::string& iniFileName,
                                   std::string_view executablePath) {
    SettingsStore store(iniFileName, [](const std::string&) {});
    std::filesystem::path iniFolder = std::filesystem::path(iniFileName).parent_path();
    NewsServerPaths paths;
    paths.SpoolDir = AbsoluteFrom(iniFolder, store.ReadString("Brimlet", "Spool", ""));
    paths.ScoreFile = AbsoluteFrom(iniFolder, store.ReadString("Brimlet", "Scorefile", ""));
    if (commandLine.SpoolDir) paths.SpoolDir = AbsoluteFrom(CurrentFolder(), *commandLine.SpoolDir);
    if (commandLine.ScoreFile)
        paths.ScoreFile = AbsoluteFrom(CurrentFolder(), *commandLine.ScoreFile);
    if (paths.SpoolDir.empty() && paths.ScoreFile.empty())
        paths = InstalledSample(executablePath).value_or(paths);
    paths.ScoreFormat =
        commandLine.ScoreFormat.value_or(store.ReadString("Brimlet", "Scoreformat", "auto"));
    return paths;
}

void RegisterNewsServer(const NewsServerPaths& paths) {
    brimlet::RegisterBrimletClass(
        brimlet::Config{paths.SpoolDir, paths.ScoreFile, paths.ScoreFormat});
}

batch::ServerSetup BatchServerSetup(const NewsServerPaths& paths, const brimlet::NntpConfig& nntp) {
    batch::ServerSetup setup;
    setup.scoreFile = paths.ScoreFile;
    setup.scoreFiles = [file = paths.ScoreFile] { return brimlet::ScoreFilesOf(file); };
    setup.withScoreFile = [paths, nntp](std::string_view progId, const std::string& scoreFile) {
        // Whatever class progId names is made once with the other score file; the
        // registrations are put back at once, so every other object keeps the configured one.
        NewsServerPaths other = paths;
        other.ScoreFile = AbsoluteFrom(CurrentFolder(), scoreFile);
        brimlet::NntpConfig otherNntp = nntp;
        otherNntp.scoring.scoreFile = other.ScoreFile;
        RegisterNewsServer(other);
        brimlet::RegisterNntpClass(otherNntp);
        std::unique_ptr<server::NewsServer> server;
        try {
            server = server::NewsServer::Create(progId);
        } catch (...) {
            RegisterNewsServer(paths);
            brimlet::RegisterNntpClass(nntp);
            throw;
        }
        RegisterNewsServer(paths);
        brimlet::RegisterNntpClass(nntp);
        return server;
    };
    return setup;
}

brimlet::NntpConfig NntpConfigFor(const CommandLine& commandLine, const std::string& iniFileName,
                                  const NewsServerPaths& paths) {
    SettingsStore store(iniFileName, [](const std::string&) {});
    brimlet::NntpConfig config;
    config.address = commandLine.Nntp ? *commandLine.Nntp : store.ReadString("Brimlet", "NNTP", "");
    config.tls = commandLine.Nntps || store.ReadBool("Brimlet", "NNTPS", false);
    const std::int32_t seconds = store.ReadInt("Brimlet", "Timeout", 30);
    config.timeout = std::chrono::seconds(seconds > 0 ? seconds : 30);
    config.groups = store.ReadString("Brimlet", "Gruppen", "");
    config.allowPlainLogin = store.ReadBool("Brimlet", "ErlaubeKlartext", false);
    config.pipelineDepth = store.ReadInt("Brimlet", "Pipeline", brimlet::kDefaultPipelineDepth);
    if (const char* caFile = std::getenv("BRIMLET_CA_FILE"); caFile && *caFile)
        config.caFile = caFile;
    config.scoring.scoreFile = paths.ScoreFile;
    config.scoring.scoreFormat = paths.ScoreFormat;
    return config;
}

std::string ProgIdFor(const CommandLine& commandLine) {
    return commandLine.Nntp || commandLine.Nntps ? brimlet::kNntpProgId : "";
}
