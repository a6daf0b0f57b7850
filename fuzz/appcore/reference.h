#pragma once
// Plain step-by-step versions of the article date and article header rules, written for
// clarity rather than speed; the fuzzers hold the fast versions against them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ReferenceDate {
    double value;
    std::string key;
};

ReferenceDate ReferenceParseArticleDate(const std::string& text, double localNow);

struct ReferenceHeader {
    std::string Subject, From, Date, MessageId, References, XRef;
    std::int32_t Bytes = 0, Lines = 0, XPost = 0;
    std::optional<std::string> linesAsFound;  // a Lines value that is no whole number
    std::string article;                      // after the cross-reference rewrite
    std::vector<std::string> lines;
};

ReferenceHeader ReferenceParseArticle(const std::string& text, bool rawList);
