/*
 * Turns server settings into a registered, working news server and describes the state of the
 * login file. Typed settings are written into a temporary copy of the INI file and read back from
 * there, so the user's own file stays as it is. The registration of the server classes is shared
 * state, which MakeServerFor restores when the server cannot be created.
 */
#include "program/serversetup.h"

#include <QTemporaryDir>
#include <fstream>
#include <iterator>

#include "app/core/filewrite.h"
#include "app/core/profilefile.h"
#include "brimlet/netrc.h"

namespace program {
namespace {

// A file that cannot be opened gives an empty string, so the copy made from it starts out empty.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

appcore::ServerSettings SettingsInUse(const CommandLine& commandLine,
                                      const std::string& iniFileName,
                                      const NewsServerPaths& paths) {
    appcore::ServerSettings settings = appcore::ReadServerSettings(iniFileName);
    // An empty result leaves the INI file's value in place.
    if (!ProgIdFor(commandLine).empty()) settings.progId = ProgIdFor(commandLine);
    settings.spool = paths.SpoolDir;
    settings.scoreFile = paths.ScoreFile;
    settings.scoreFormat = paths.ScoreFormat;
    if (commandLine.Nntp) settings.nntp = *commandLine.Nntp;
    return settings;
}

std::unique_ptr<server::NewsServer> MakeServerFor(const appcore::ServerSettings& settings,
                                                  const std::string& iniFileName,
                                                  Registered& current) {
    // The INI file's other keys count too; the copy lies elsewhere, so its paths are absolute.
    QTemporaryDir folder;
    if (!folder.isValid())
        throw server::AutomationError("Kein tempor\xE4rer Ordner f\xFCr die Einstellungen");
    const std::string copy = folder.filePath(QStringLiteral("copy.INI")).toStdString();
    appcore::WriteWholeFile(copy, FileBytes(iniFileName));
    appcore::ProfileFile(copy).WriteStrings(appcore::ServerSettingEntries(settings, copy));
    // An empty command line, so that options given at start-up cannot override the typed settings.
    const CommandLine none;
    // A score file that cannot be read is refused here, where it can be mended.
    const NewsServerPaths paths = NewsServerPathsFor(none, copy);
    // Worked out before the first registration: an exception up to here leaves the registered
    // classes untouched.
    const brimlet::NntpConfig nntp = NntpConfigFor(none, copy, paths);
    RegisterNewsServer(paths);
    brimlet::RegisterNntpClass(nntp);
    std::unique_ptr<server::NewsServer> server;
    try {
        server = server::NewsServer::Create(settings.progId);
    } catch (...) {
        RegisterNewsServer(current.paths);
        brimlet::RegisterNntpClass(current.nntp);
        throw;
    }
    // Set only after success, since the handler above needs the old configuration.
    current = Registered{paths, nntp};
    return server;
}

std::string NetrcState(const std::filesystem::path& netrcFile, const std::string& host) {
    std::error_code ec;
    const auto status = std::filesystem::status(netrcFile, ec);
    using std::filesystem::perms;
    // Any bit for group or others counts: 0640 is reported, 0600 goes on to the search for the
    // host.
    if (!ec && std::filesystem::exists(status) &&
        (status.permissions() & (perms::group_all | perms::others_all)) != perms::none)
        return ".netrc: f\xFCr andere lesbar: chmod 600 ~/.netrc";
    try {
        if (brimlet::NetrcCredentials(netrcFile, host))
            return ".netrc: Eintrag f\xFCr " + host + " gefunden";
        return ".netrc: kein Eintrag f\xFCr " + host;
    } catch (const brimlet::NetrcError& e) {
        return std::string(".netrc: ") + e.what();
    }
}

}  // namespace program
