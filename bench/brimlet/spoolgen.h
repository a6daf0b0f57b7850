#pragma once
// Writes large news spools for benchmarks: a seedable mix of groups, posters, threads,
// encoded words, MIME bodies, crossposts and dates, about 3 KB per article on average.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brimlet::bench {

struct SpoolOptions {
    std::size_t articles = 1000;
    std::uint64_t seed = 1;
    std::size_t groups = 8;
    bool crlf = false;  // line ends of the files (news servers write LF)
};

struct SpoolSummary {
    std::vector<std::string> groups;
    std::size_t articles = 0;
    std::size_t bytes = 0;
};

// Writes the spool below root (created when missing). The same options give the same files.
SpoolSummary GenerateSpool(const std::filesystem::path& root, const SpoolOptions& options);

// One article as the generator writes it (LF line ends), for benchmarks that need none on disk.
std::string GenerateArticle(std::uint64_t seed, std::size_t index, const std::string& group);

// A score file of about the given number of rules in a realistic mix (substrings, regular
// expressions, numbers, sections), matching the generated articles now and then.
std::string GenerateScoreFile(std::size_t rules, std::uint64_t seed);
// The same rules (the same random draws) as entries of an slrn score file.
std::string GenerateSlrnScoreFile(std::size_t rules, std::uint64_t seed);
// Entries of the same kinds (the same random draws) as a Pan user writes them for Pan: PCRE
// expressions, "Score:::" for all tests, crossposts counted through Xref.
std::string GeneratePanScoreFile(std::size_t rules, std::uint64_t seed);

}  // namespace brimlet::bench
