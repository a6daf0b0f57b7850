#pragma once
// A news server for the window tests: articles held in memory, groups that refuse to open,
// articles whose fetch fails, and a log of every call in order.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct FakeNews {
    static constexpr std::string_view kProgId = "viewertest.fake";

    std::map<std::string, std::map<std::int32_t, std::string>> groups;
    std::set<std::string> refusedGroups;
    std::set<std::int32_t> failingArticles;
    std::vector<std::string> calls;  // "Method arg arg ..."

    // Registers the class under kProgId; every instance serves this state.
    static FakeNews& Instance();
    static void Register();

    void Reset();
    int Count(std::string_view method) const;
};

// Reads a fixture article and turns its LF line ends into CR LF, as the server delivers.
std::string ReadFixtureArticle(const std::string& path);
