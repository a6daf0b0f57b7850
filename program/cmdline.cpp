#include "program/cmdline.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/core/settings.h"

#include "brimlet/brimlet.h"
#include "program/optionparser.h"
#include "server/newsserver.h"

namespace program {
namespace {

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

appcore::StartOptions StartOptionsFor(const CommandLine& commandLine,
                                      std::string_view executablePath) {
    appcore::StartOptions options;
    if (commandLine.IniFile)
        options.IniFileName = AbsoluteFrom(CurrentFolder(), *commandLine.IniFile);
    else
        options.IniFileName = appcore::DefaultIniFileName(executablePath);
    options.ProgId = ProgIdFor(commandLine);
    return options;
}

NewsServerPaths NewsServerPathsFor(const CommandLine& commandLine, const std::string& iniFileName,
                                   std::string_view executablePath) {
    appcore::SettingsStore store(iniFileName, [](const std::string&) {});
    std::filesystem::path iniFolder = std::filesystem::path(iniFileName).parent_path();
    NewsServerPaths paths;
    paths.SpoolDir = AbsoluteFrom(iniFolder, store.ReadPath("Brimlet", "Spool"));
    paths.ScoreFile = AbsoluteFrom(iniFolder, store.ReadPath("Brimlet", "Scorefile"));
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
    appcore::SettingsStore store(iniFileName, [](const std::string&) {});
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

std::string SettleCodePage(CommandLine& commandLine, const std::vector<std::string>& args) {
    const codepage::CodePage readIn = codepage::LocalCodePage();
    const appcore::CodePageChoice choice = appcore::ChooseCodePage(
        commandLine.CodePage, StartOptionsFor(commandLine, appcore::ExecutablePath()).IniFileName);
    codepage::SetLocalCodePage(choice.page);
    if (choice.page != readIn) commandLine = ParseCommandLine(args);
    return choice.warning;
}

std::string ProgIdFor(const CommandLine& commandLine) {
    return commandLine.Nntp || commandLine.Nntps ? brimlet::kNntpProgId : "";
}

}  // namespace program
