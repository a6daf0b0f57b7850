/*
 * Merges the command line with section "Brimlet" of the INI file into the paths, server
 * registrations and NNTP configuration the program runs with; a path, address or TLS choice on the
 * command line wins over the file. SettleCodePage may parse the arguments again and replace the
 * CommandLine, so it has to run before anything lasting is derived from that object.
 * NewsServerPathsFor supplies the paths that RegisterNewsServer, NntpConfigFor and
 * BatchServerSetup build on. NntpKeys reads the keys that take a word or a number and collects
 * warnings about values it had to replace.
 */
#include "program/cmdline.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>

#include "app/core/profilefile.h"
#include "app/core/serversettings.h"
#include "app/core/settings.h"
#include "news/asciitext.h"
#include "news/wholenumber.h"

#include "brimlet/brimlet.h"
#include "program/optionparser.h"
#include "server/newsserver.h"

namespace program {
namespace {

// Makes a path absolute against base (a folder); an empty path stays empty.
std::string AbsoluteFrom(const std::filesystem::path& base, const std::string& path) {
    // Joining an empty path to base would yield the folder itself, and NewsServerPathsFor could no
    // longer tell that nothing was set.
    if (path.empty()) return path;
    std::filesystem::path p(path);
    if (p.is_relative()) p = base / p;
    // Works on the text alone: the file need not exist and symbolic links are not resolved.
    return p.lexically_normal().string();
}

std::filesystem::path CurrentFolder() {
    // With an error code a failure does not throw; "." then still means the current folder.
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
    // The error code keeps a missing or unreadable folder from throwing. The spool alone decides;
    // the score file is not checked.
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
    // Relative paths in the INI file count from its own folder, those on the command line from the
    // current one: Spool=spool in /srv/news/a.ini becomes /srv/news/spool.
    std::filesystem::path iniFolder = std::filesystem::path(iniFileName).parent_path();
    NewsServerPaths paths;
    paths.SpoolDir = AbsoluteFrom(iniFolder, store.ReadPath("Brimlet", "Spool"));
    paths.ScoreFile = AbsoluteFrom(iniFolder, store.ReadPath("Brimlet", "Scorefile"));
    if (commandLine.SpoolDir) paths.SpoolDir = AbsoluteFrom(CurrentFolder(), *commandLine.SpoolDir);
    if (commandLine.ScoreFile)
        paths.ScoreFile = AbsoluteFrom(CurrentFolder(), *commandLine.ScoreFile);
    // The sample steps in when neither path is set, so one configured path is never paired with
    // half of the sample.
    if (paths.SpoolDir.empty() && paths.ScoreFile.empty())
        paths = InstalledSample(executablePath).value_or(paths);
    // Set after the sample, which replaces paths as a whole and would wipe the format.
    paths.ScoreFormat =
        commandLine.ScoreFormat.value_or(store.ReadString("Brimlet", "Scoreformat", "auto"));
    return paths;
}

void RegisterNewsServer(const NewsServerPaths& paths) {
    // Passed by position, so the order here must match the members of Config.
    brimlet::RegisterBrimletClass(brimlet::Config{paths.SpoolDir, paths.ScoreFile,
                                                  paths.ScoreFormat, paths.ListWithoutScores});
}

batch::ServerSetup BatchServerSetup(const NewsServerPaths& paths, const brimlet::NntpConfig& nntp) {
    batch::ServerSetup setup;
    setup.scoreFile = paths.ScoreFile;
    // The lambdas hold copies, so setup may outlive the arguments.
    setup.scoreFiles = [file = paths.ScoreFile] { return brimlet::ScoreFilesOf(file); };
    setup.withScoreFile = [paths, nntp](std::string_view progId, const std::string& scoreFile) {
        // Whatever class progId names is made once with the other score file; the
        // registrations are put back at once, so every other object keeps the configured one.
        NewsServerPaths other = paths;
        other.ScoreFile = AbsoluteFrom(CurrentFolder(), scoreFile);
        other.ListWithoutScores = false;  // the other file must be read
        brimlet::NntpConfig otherNntp = nntp;
        otherNntp.scoring.scoreFile = other.ScoreFile;
        otherNntp.scoring.listWithoutScores = false;
        RegisterNewsServer(other);
        brimlet::RegisterNntpClass(otherNntp);
        std::unique_ptr<server::NewsServer> server;
        try {
            // Create has to run between the two pairs of registrations, because the new object
            // gets the score file that is registered at that moment.
            server = server::NewsServer::Create(progId);
        } catch (...) {
            // Restored here as well, or a failed Create would leave later objects on the other
            // score file.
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

namespace {

constexpr char kBrimlet[] = "Brimlet";

// Reads the keys of section "Brimlet" that take a word or a number, collecting a German warning
// for every value that cannot be read; the value then read is the safe one.
class NntpKeys {
  public:
    NntpKeys(const std::string& iniFileName, std::vector<std::string>& warnings)
        : m_file(iniFileName), m_warnings(warnings) {}

    // The text of a key; nullopt when it is missing or empty.
    std::optional<std::string> Text(std::string_view key) const {
        std::optional<std::string> text = m_file.ReadString(kBrimlet, key);
        if (text) text = std::string(asciitext::Trim(*text));
        if (!text || text->empty()) return std::nullopt;
        return text;
    }

    // A switch read as the settings store reads booleans (a number, 0 = off); any other text
    // gives a warning and the safe value.
    bool Switch(std::string_view key, bool safe, std::string_view safeMeaning) {
        const std::optional<std::string> text = Text(key);
        // A missing key is off even when safe is true; safe applies to unreadable text. NNTPS=ja
        // thus gives TLS, while ErlaubeKlartext=ja stays off.
        if (!text) return false;
        if (const std::optional<std::int32_t> number = news::ParseWholeNumber(*text))
            return *number != 0;
        Warn(key, *text, "erwartet wird 0 oder 1; es gilt " + std::string(safeMeaning));
        return safe;
    }

    // A whole number in low..high; outside, the nearest limit.
    std::int32_t Bounded(std::string_view key, std::int32_t def, std::int32_t low,
                         std::int32_t high, std::string_view unit) {
        const std::optional<std::string> text = Text(key);
        if (!text) return def;
        const std::optional<std::int64_t> number = WideNumber(*text);
        if (!number) return def;  // unreadable: the default, as for every number of the file
        if (*number >= low && *number <= high) return static_cast<std::int32_t>(*number);
        // In a range of 1 to 10, 99 gives 10 and -5 gives 1, each with a warning.
        const std::int32_t nearest = *number < low ? low : high;
        // The literal is split because the 'e' of "erhalb" is a hexadecimal digit and would become
        // part of the escape before it.
        Warn(key, *text,
             "liegt au\xDF"
             "erhalb von " +
                 std::to_string(low) + " bis " + std::to_string(high) + " " + std::string(unit) +
                 "; es gilt " + std::to_string(nearest));
        return nearest;
    }

    void Warn(std::string_view key, std::string_view value, const std::string& what) {
        m_warnings.push_back("Warnung: [Brimlet] " + std::string(key) + "=" + std::string(value) +
                             ": " + what);
    }

  private:
    // The settings store's reading of a whole number, with room for values beyond 32 bits.
    static std::optional<std::int64_t> WideNumber(std::string_view text) {
        if (const std::optional<std::int32_t> number = news::ParseWholeNumber(text)) return *number;
        // Too large for 32 bits: still a number, and far outside any range here.
        std::string_view digits = text;
        const bool negative = digits.starts_with('-');
        if (negative || digits.starts_with('+')) digits.remove_prefix(1);
        if (digits.empty() ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        // Digits that ParseWholeNumber refused are out of the 32-bit range, so the sign is all
        // Bounded needs to pick a limit: 99999999999 reads as the maximum and ends at high. A
        // hexadecimal number that is too large fails the digit check above and gives the default.
        return negative ? std::numeric_limits<std::int64_t>::min()
                        : std::numeric_limits<std::int64_t>::max();
    }

    appcore::ProfileFile m_file;
    std::vector<std::string>& m_warnings;
};

struct TlsWord {
    std::string_view word;
    brimlet::TlsMode mode;
};
constexpr TlsWord kTlsWords[] = {{"auto", brimlet::TlsMode::Auto},
                                 {"aus", brimlet::TlsMode::Off},
                                 {"starttls", brimlet::TlsMode::StartTls},
                                 {"tls", brimlet::TlsMode::Implicit}};

// "TLS" and its older form "NNTPS=1"; --nntps decides alone.
brimlet::TlsMode TlsModeOf(const CommandLine& commandLine, NntpKeys& keys) {
    // Returns before the keys are read, so TLS and NNTPS in the file cause no warnings here.
    if (commandLine.Nntps) return brimlet::TlsMode::Implicit;
    brimlet::TlsMode mode = brimlet::TlsMode::Auto;
    const std::optional<std::string> word = keys.Text("TLS");
    if (word) {
        const auto known = std::find_if(
            std::begin(kTlsWords), std::end(kTlsWords),
            [&](const TlsWord& entry) { return asciitext::EqualsIgnoringCase(entry.word, *word); });
        if (known != std::end(kTlsWords)) {
            mode = known->mode;
        } else {
            keys.Warn("TLS", *word,
                      "erwartet wird auto, aus, starttls oder tls; es gilt starttls (TLS "
                      "erforderlich)");
            // A misspelt word gets StartTls, not the Auto that a missing key gets.
            mode = brimlet::TlsMode::StartTls;
        }
    }
    if (keys.Switch("NNTPS", true, "NNTPS=1 (TLS)")) {
        // mode is Off or StartTls only after a word was found, so *word is set. TLS=aus with
        // NNTPS=1 gives the warning and Implicit; TLS=auto gives way without one.
        if (mode == brimlet::TlsMode::Off || mode == brimlet::TlsMode::StartTls)
            keys.Warn("NNTPS", "1", "widerspricht TLS=" + *word + "; es gilt TLS=tls");
        mode = brimlet::TlsMode::Implicit;
    }
    return mode;
}

// "Kompression": auto, or a switch read as the settings store reads booleans.
brimlet::Compression CompressionOf(NntpKeys& keys) {
    const std::optional<std::string> word = keys.Text("Kompression");
    // Compared before the number is tried, since "auto" would fail there and cause a warning.
    if (!word || asciitext::EqualsIgnoringCase(*word, "auto")) return brimlet::Compression::Auto;
    if (const std::optional<std::int32_t> number = news::ParseWholeNumber(*word))
        return *number != 0 ? brimlet::Compression::On : brimlet::Compression::Off;
    keys.Warn("Kompression", *word, "erwartet wird auto, 0 oder 1; es gilt auto");
    return brimlet::Compression::Auto;
}

}  // namespace

brimlet::NntpConfig NntpConfigFor(const CommandLine& commandLine, const std::string& iniFileName,
                                  const NewsServerPaths& paths,
                                  std::vector<std::string>* warnings) {
    appcore::SettingsStore store(iniFileName, [](const std::string&) {});
    // Declared before keys, which keeps a reference to it; without a caller's list the warnings
    // end here.
    std::vector<std::string> unused;
    NntpKeys keys(iniFileName, warnings ? *warnings : unused);
    brimlet::NntpConfig config;
    config.address = commandLine.Nntp ? *commandLine.Nntp : store.ReadString(kBrimlet, "NNTP", "");
    config.tls = TlsModeOf(commandLine, keys);
    config.compression = CompressionOf(keys);
    config.timeout = std::chrono::seconds(keys.Bounded("Timeout", 30, brimlet::kMinTimeoutSeconds,
                                                       brimlet::kMaxTimeoutSeconds, "Sekunden"));
    config.groups = store.ReadString(kBrimlet, "Gruppen", "");
    config.allowPlainLogin =
        keys.Switch("ErlaubeKlartext", false, "0 (keine Anmeldung ohne Verschl\xFCsselung)");
    config.pipelineDepth = store.ReadInt(kBrimlet, "Pipeline", brimlet::kDefaultPipelineDepth);
    // A variable that is missing or empty leaves caFile at its default; the null test has to come
    // first.
    if (const char* caFile = std::getenv("BRIMLET_CA_FILE"); caFile && *caFile)
        config.caFile = caFile;
    // Taken from the same paths as the Brimlet class, so both classes are set up with one score
    // file.
    config.scoring.scoreFile = paths.ScoreFile;
    config.scoring.scoreFormat = paths.ScoreFormat;
    config.scoring.listWithoutScores = paths.ListWithoutScores;
    return config;
}

bool UsesNntpClass(const CommandLine& commandLine, const std::string& iniFileName) {
    // A choice on the command line settles it and the INI file is not consulted.
    if (!ProgIdFor(commandLine).empty()) return true;
    // Without "Brimletname", a set "NNTP" means the NNTP class.
    return asciitext::EqualsIgnoringCase(appcore::ConfiguredProgId(iniFileName),
                                         brimlet::kNntpProgId);
}

std::string SettleCodePage(CommandLine& commandLine, const std::vector<std::string>& args) {
    const codepage::CodePage readIn = codepage::LocalCodePage();
    const appcore::CodePageChoice choice = appcore::ChooseCodePage(
        commandLine.CodePage, StartOptionsFor(commandLine, appcore::ExecutablePath()).IniFileName);
    // Must come before ParseCommandLine, so that the second reading happens under the chosen page.
    // The INI name used for the choice comes from the first reading; after a second one, take it
    // from commandLine anew.
    codepage::SetLocalCodePage(choice.page);
    if (choice.page != readIn) commandLine = ParseCommandLine(args);
    return choice.warning;
}

std::string ProgIdFor(const CommandLine& commandLine) {
    // --nntps alone is enough, without an address. Empty means that the command line makes no
    // choice, and UsesNntpClass then asks the INI file.
    return commandLine.Nntp || commandLine.Nntps ? brimlet::kNntpProgId : "";
}

}  // namespace program
