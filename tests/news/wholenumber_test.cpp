/*
 * Checks three ways to read a number from text. ParseWholeNumber and ParseDecimalNumber accept a
 * text only if all of it is a number that fits 32 bits, and differ in that only the first takes
 * hexadecimal. ParseLeadingNumber reads as far as the digits go and ignores the rest. Nothing
 * readable is nullopt in each of them, so it cannot be mistaken for 0.
 */
#include "news/wholenumber.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace news {
namespace {

struct NumberCase {
    std::string_view text;
    std::optional<std::int32_t> whole;    // ParseWholeNumber
    std::optional<std::int32_t> decimal;  // ParseDecimalNumber
};

// The settings' rules (0x1F and $1F read as 31, 12abc as nothing) hold for article values too.
TEST(WholeNumber, SignDecimalAndHexadecimal) {
    // Eight hexadecimal digits are taken as a 32-bit pattern, so $FFFFFFFF is -1, while a ninth
    // digit is refused. Decimal values must lie within the signed range: 2147483647 is read,
    // 2147483648 is not. Blanks on either side are refused too.
    const NumberCase cases[] = {
        {"40", 40, 40},
        {"+40", 40, 40},
        {"-3", -3, -3},
        {"0x1F", 31, std::nullopt},
        {"0X1f", 31, std::nullopt},
        {"$1F", 31, std::nullopt},
        {"-$10", -16, std::nullopt},
        {"$FFFFFFFF", -1, std::nullopt},
        {"$100000000", std::nullopt, std::nullopt},
        {"2147483647", 2147483647, 2147483647},
        {"2147483648", std::nullopt, std::nullopt},
        {"-2147483648", INT32_MIN, INT32_MIN},
        {"-2147483649", std::nullopt, std::nullopt},
        {"99999999999", std::nullopt, std::nullopt},
        {"12abc", std::nullopt, std::nullopt},
        {" 7", std::nullopt, std::nullopt},
        {"7 ", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {"$", std::nullopt, std::nullopt},
        {"0x", std::nullopt, std::nullopt},
        {"--1", std::nullopt, std::nullopt},
    };
    for (const NumberCase& c : cases) {
        EXPECT_EQ(ParseWholeNumber(c.text), c.whole) << c.text;
        EXPECT_EQ(ParseDecimalNumber(c.text), c.decimal) << c.text;
    }
}

// slrn reads the numbers of its files and the Lines header with C's atoi.
TEST(LeadingNumber, ReadsAsAtoi) {
    // Blanks, tabs and line ends before the number are skipped, and "0x10" gives 0 because reading
    // stops at the x. Unlike atoi, a text without digits gives nullopt, and a value too large is
    // held at 10^18 with its sign.
    const std::pair<std::string_view, std::optional<std::int64_t>> cases[] = {
        {"5x", 5},
        {"  \t-12 Zeilen", -12},
        {"+7", 7},
        {"\r\n 3", 3},
        {"0x10", 0},
        {"x5", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"99999999999999999999999", 1'000'000'000'000'000'000},
        {"-99999999999999999999999", -1'000'000'000'000'000'000},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ParseLeadingNumber(text), expected) << text;
}

}  // namespace
}  // namespace news
