#pragma once
// A news server for window tests: groups and articles held in memory, score rules that match
// substrings, and switches for the failures a real server can have. Registered under a
// ProgID, so the main window creates it as it would the real one.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/automation.h"

struct FakeGroup {
    std::string name;
    std::map<std::int32_t, std::string> articles;
    // Articles made on demand for numbers lowest..highest (big groups), used when set.
    std::function<std::string(std::int32_t)> generate;
    std::int32_t lowest = 1;
    std::int32_t highest = 0;
    // Count given by NewsArtCount when set, else the number of articles.
    std::optional<std::int32_t> countOverride;
    // Opens that succeed before every further open of this group fails (-1 = never fails).
    int opensBeforeFailure = -1;
    std::string scoreList;
};

struct FakeRule {
    std::string needle;  // substring of the article
    std::int32_t score;
    std::string line;  // the score line reported as matched
};

struct FakeServerData {
    std::vector<FakeGroup> groups;
    std::vector<FakeRule> rules;

    // Calls per method name, the open handles, the article of the last NewsScoreTest.
    std::map<std::string, int> calls;
    int openHandles = 0;
    std::string lastScoredArticle;

    // The named method throws on its n-th call (1-based) when set.
    std::string failMethod;
    int failOnCall = 0;
    // Runs inside NewsArtText, given the article number (to act during a run).
    std::function<void(std::int32_t)> onArticleText;

    FakeGroup& AddGroup(std::string name);
};

// Registers the fake under progId; every object made shares data.
void RegisterFakeServer(const std::string& progId, std::shared_ptr<FakeServerData> data);

// An article in CR LF form from its header lines and body.
std::string MakeArticle(const std::vector<std::string>& headerLines, const std::string& body);
