#include "analysis/linevalue.h"

#include <charconv>
#include <limits>
#include <optional>

#include "news/asciitext.h"

namespace analysis {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view SkipBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    return text;
}

// An optionally signed decimal in the 32-bit range at the start of text, followed by the end
// or one of the characters in ends; the rest of text comes back in text.
std::optional<std::int64_t> Number(std::string_view& text, std::string_view ends) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0 || (digits < text.size() && ends.find(text[digits]) == std::string_view::npos))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + digits, value);
    if (error != std::errc()) return std::nullopt;
    if (negative) value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    text.remove_prefix(digits);
    return value;
}

LineValue Valued(bool sets, std::optional<std::int64_t> points) {
    if (!points) return {};
    return {sets ? LineValue::Kind::Sets : LineValue::Kind::Adds, *points};
}

// "Score: N", "Score:: N", "Score: =N", "Score: = -5" (and Pan's "Score::: N"); the keyword in
// any letter case, the entry's name after "%" or "#".
std::optional<LineValue> SlrnValue(std::string_view text) {
    constexpr std::string_view kScore = "SCORE:";
    if (!asciitext::StartsWithUpper(text, kScore)) return std::nullopt;
    text.remove_prefix(kScore.size());
    for (int colons = 0; colons < 2 && !text.empty() && text.front() == ':'; ++colons)
        text.remove_prefix(1);
    text = SkipBlanks(text);
    const bool sets = !text.empty() && text.front() == '=';
    if (sets) text = SkipBlanks(text.substr(1));
    return Valued(sets, Number(text, " \t%#"));
}

}  // namespace

LineValue ReadLineValue(std::string_view text) {
    text = SkipBlanks(text);
    if (text.starts_with('[')) return {LineValue::Kind::Section, 0};
    if (std::optional<LineValue> slrn = SlrnValue(text)) return *slrn;
    const bool sets = text.starts_with('=');
    if (sets) text.remove_prefix(1);
    return Valued(sets, Number(text, " \t"));
}

}  // namespace analysis
