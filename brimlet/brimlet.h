#pragma once
// The server classes behind the automation layer: "brimlet.app", the embedded news server over
// a local news spool, and "brimlet.nntp", the same ten methods over any NNTP server. Both
// score with a score file (syntax: docs/scorefile.md).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimlet {

inline constexpr char kProgId[] = "brimlet.app";
inline constexpr char kNntpProgId[] = "brimlet.nntp";

// Where the server finds its data. Both are system text (Windows-1252), absolute or relative
// to the working folder; the caller resolves paths that are relative to the INI file.
struct Config {
    std::string spoolDir;   // INI [Brimlet] Spool, option --spool
    std::string scoreFile;  // INI [Brimlet] Scorefile, option --scorefile
    // INI [Brimlet] Scoreformat, option --score-format: "auto" (also when empty), "brimlet",
    // "slrn" (docs/scorefile-slrn.md) or "pan" (docs/scorefile-pan.md)
    std::string scoreFormat = "auto";
    // A score file that cannot be read does not stop the server: it lists its groups, every
    // score call fails with the reason, NewsScoreListFor lists it as an error line, and the
    // file is read again when next needed.
    bool listWithoutScores = false;
};

// Why a server over config could not score: the score file is not set or cannot be read, or
// the format is unknown (the message of making the server); nullopt when it can.
std::optional<std::string> ScoreFileProblem(const Config& config);

// Registers "brimlet.app" (replacing an earlier registration) with a factory that makes a
// server over config. Making it throws server::AutomationError with a German message when the
// spool folder or the score file is not set, not found or unreadable, or the score format is
// unknown.
void RegisterBrimletClass(Config config);

// The score file (system text, as in Config) and every file it includes, also those missing, as
// file names of this system: the files whose change the server sees. Only the score file when
// it cannot be read.
std::vector<std::filesystem::path> ScoreFilesOf(const std::string& scoreFile);

// Most ARTICLE requests in flight at once; 1 asks one article at a time.
inline constexpr int kDefaultPipelineDepth = 256;
inline constexpr int kMaxPipelineDepth = 4096;

// Whether and how the connection is encrypted (INI [Brimlet] TLS).
enum class TlsMode {
    Auto,      // "auto": STARTTLS where the server offers it
    Off,       // "aus": never
    StartTls,  // "starttls": STARTTLS, refused where the server does not offer it
    Implicit,  // "tls", NNTPS=1, option --nntps: TLS from the first byte (port 563)
};

// Whether the connection is compressed with COMPRESS DEFLATE where the server offers it (INI
// [Brimlet] Kompression).
enum class Compression {
    Auto,  // "auto": for servers that are not on the loopback
    Off,   // "0"
    On,    // "1"
};

// The range of INI [Brimlet] Timeout, in seconds.
inline constexpr int kMinTimeoutSeconds = 1;
inline constexpr int kMaxTimeoutSeconds = 86400;
// Longest group pattern (INI [Brimlet] Gruppen) and group name sent to a server.
inline constexpr std::size_t kMaxGroupName = 512;

// A news server and how to talk to it. Login comes from ~/.netrc only, never from here.
struct NntpConfig {
    std::string address;          // INI [Brimlet] NNTP, option --nntp: "host[:port]" (below)
    TlsMode tls = TlsMode::Auto;  // port 563 means Implicit whatever this says
    Compression compression = Compression::Auto;
    // Timeout (seconds): every wait; a reply that has not ended after ten times as long in all
    // is an error too.
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    std::string groups;            // Gruppen: wildmat for LIST ACTIVE; empty lists every group
    bool allowPlainLogin = false;  // ErlaubeKlartext: AUTHINFO without TLS to other hosts
    int pipelineDepth = kDefaultPipelineDepth;  // Pipeline
    std::string caFile;     // PEM file of CA certificates trusted besides the system's
    std::string netrcFile;  // empty: ~/.netrc
    Config scoring;         // the score file; spoolDir is not used
};

// Registers "brimlet.nntp" (replacing an earlier registration). Making it throws
// server::AutomationError when the address is missing or malformed, or the score file is not
// set or cannot be read; the server is first contacted by the first call that needs it.
void RegisterNntpClass(NntpConfig config);

// "host", "host:port", "[IPv6]" or "[IPv6]:port" (port 1 to 65535, 0 when not given: 119,
// or 563 with TLS); nullopt for anything else.
struct NntpAddress {
    std::string host;
    std::uint16_t port = 0;
};
std::optional<NntpAddress> ParseNntpAddress(std::string_view text);

}  // namespace brimlet
