/*
 * Reads whole numbers in two ways: strictly, where one wrong character rejects the entire text,
 * and leniently in the manner of atoi. The two strict functions share ReadNumber and differ in
 * whether hexadecimal is allowed; ParseLeadingNumber has its own loop, which stops at the first
 * character that is no digit and holds large values at a limit instead of failing.
 */
#include "news/wholenumber.h"

#include <algorithm>

namespace news {
namespace {

constexpr std::int64_t kLeadingLimit = 1'000'000'000'000'000'000;

int DigitValue(char c, int base) {
    int value = 16;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    return value < base ? value : -1;
}

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::optional<std::int32_t> ReadNumber(std::string_view text, bool hexAllowed) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (hexAllowed && !text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    } else if (hexAllowed && text.size() >= 2 && text[0] == '0' &&
               (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Catches a bare sign or prefix too, such as "-", "$" or "0x".
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        const int digit = DigitValue(c, base);
        if (digit < 0) return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        // Checked after each digit, so value stays below 2^32 before the next multiplication and
        // cannot overflow 64 bits.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    if (base == 16) {
        const auto pattern = static_cast<std::uint32_t>(value);
        // Unsigned subtraction wraps: "-$FFFFFFFF" gives 0 - 0xFFFFFFFF, which is 1.
        return static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
    }
    // The negative side reaches one further, so -2147483648 is accepted.
    if (value > (negative ? 2147483648ull : 2147483647ull)) return std::nullopt;
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value)
                                              : static_cast<std::int64_t>(value));
}

}  // namespace

std::optional<std::int32_t> ParseWholeNumber(std::string_view text) {
    return ReadNumber(text, true);
}

std::optional<std::int32_t> ParseDecimalNumber(std::string_view text) {
    return ReadNumber(text, false);
}

std::optional<std::int64_t> ParseLeadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t digits = i;
    // Up to 10^17, value * 10 + 9 fits 64 bits and min holds it at the limit; above that the limit
    // is taken without multiplying.
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value > kLeadingLimit / 10
                    ? kLeadingLimit
                    : std::min<std::int64_t>(value * 10 + (text[i] - '0'), kLeadingLimit);
    if (i == digits) return std::nullopt;
    return negative ? -value : value;
}

}  // namespace news
