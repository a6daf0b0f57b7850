// Input: an article; or a score file, two NUL bytes, and an article. Scores it for two
// groups and checks the answer's shape.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "brimlet/scoreengine.h"

namespace {

constexpr std::string_view kRules =
    "-9999 From: \"spam@example.invalid\"\n"
    "=9999 References: \"<start@example.org>\"\n"
    "+100  Age <= 2 & From: \"@example.org\"\n"
    "+10   From: \"m\xFCller\" | From= /M\xDCller/\n"
    "+1    Subject: /\\bqt ?6\\b/ | Subject: /kde|gnome/ | Subject: /(?i)linux/\n"
    "+2    Subject: /^Re:/ & ~Subject: /^Re: Re:/ | Subject: /a+b+c+/ | Subject: /x{2,5}y/\n"
    "[de.*,!de.alt.*]\n"
    "-200  Lines > 1000 & ~Subject: \"FAQ\" | Bytes < 100\n"
    "-50   Crossposts >= 2 expires 2099-12-31\n"
    "+3    X-Old-Xref: \"\" & Xref= /:[0-9]+/ | Newsgroups: /,/\n"
    "[!de.*]\n"
    "+7    Age != 0 | ~Age = 0\n"
    "+5    Content-Type: /charset=\"?utf-8/ & Lines = 0\n";

// The process id in the name keeps fuzzers running side by side from overwriting each other's
// file. The path is worked out once and reused for each input.
std::filesystem::path ScorePath() {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("brimlet-fuzz-" + std::to_string(::getpid()) + ".score");
    return path;
}

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view data(reinterpret_cast<const char*>(bytes), size);
    std::string_view rules = kRules, article = data;
    // The length 2 is spelled out because a view made from the bare literal would end at the first
    // NUL. The first pair cuts: "A\0\0B" gives the rules "A" and the article "B".
    if (std::size_t cut = data.find(std::string_view("\0\0", 2)); cut != std::string_view::npos) {
        rules = data.substr(0, cut);
        article = data.substr(cut + 2);
    }
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the engine is given its path.
    std::ofstream(ScorePath(), std::ios::binary | std::ios::trunc)
        .write(rules.data(), static_cast<std::streamsize>(rules.size()));
    // A clock fixed at 20800 days after the epoch lets an input give the same result whenever it
    // is replayed, although rules test Age and expiry.
    brimlet::ScoreEngine engine("fuzz.score", ScorePath(), [] {
        return std::chrono::system_clock::time_point(std::chrono::hours(24 * 20800));
    });
    for (std::string_view group : {"de.comp.misc", "at.test"}) {
        std::string matches;
        std::int32_t score = engine.Test(group, article, matches);
        Check(!matches.empty() || score == 0);
        // The size is tested first, as size() - 2 would wrap around for a single character.
        Check(matches.empty() ||
              (matches.size() >= 2 && matches.substr(matches.size() - 2) == "\r\n"));
        (void)engine.ListFor(group);
    }
    return 0;
}
