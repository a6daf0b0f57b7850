// Input: an article; or a score file, two NUL bytes, and an article. Scores it for two
// groups and checks the answer's shape.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "score/scoreengine.h"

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

std::filesystem::path ScorePath(const char* name) {
    return std::filesystem::temp_directory_path() /
           ("brimlet-fuzz-" + std::to_string(::getpid()) + "-" + name + ".score");
}

void Check(bool condition) {
    if (!condition) std::abort();
}

std::chrono::system_clock::time_point FixedNow() {
    return std::chrono::system_clock::time_point(std::chrono::hours(24 * 20800));
}

std::unique_ptr<score::ScoreEngine> EngineFor(std::string_view rules, const char* name) {
    std::filesystem::path path = ScorePath(name);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(rules.data(), static_cast<std::streamsize>(rules.size()));
    return std::make_unique<score::ScoreEngine>("fuzz.score", path, FixedNow);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    // The fixed score file is read once; a score file from the input makes an engine of its own.
    static struct Cleanup {
        ~Cleanup() {
            std::error_code ec;
            std::filesystem::remove(ScorePath("fixed"), ec);
            std::filesystem::remove(ScorePath("input"), ec);
        }
    } cleanup;
    static std::unique_ptr<score::ScoreEngine> fixed = EngineFor(kRules, "fixed");
    std::string_view data(reinterpret_cast<const char*>(bytes), size);
    std::string_view article = data;
    std::unique_ptr<score::ScoreEngine> own;
    if (std::size_t cut = data.find(std::string_view("\0\0", 2)); cut != std::string_view::npos) {
        own = EngineFor(data.substr(0, cut), "input");
        article = data.substr(cut + 2);
    }
    score::ScoreEngine& engine = own ? *own : *fixed;
    for (std::string_view group : {"de.comp.misc", "at.test"}) {
        std::string matches;
        std::int32_t score = engine.Test(group, article, matches);
        Check(!matches.empty() || score == 0);
        Check(matches.empty() ||
              (matches.size() >= 2 && matches.substr(matches.size() - 2) == "\r\n"));
        (void)engine.ListFor(group);
    }
    return 0;
}
