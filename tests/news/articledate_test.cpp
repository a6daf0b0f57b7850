/*
 * Checks how the date line of an article becomes a number and a sort key. The number counts days
 * from 1899-12-30, with the time of day as the fraction, and is in UTC when the text could be
 * read. The key is that number as fixed-width text, so comparing strings orders articles by time.
 * Unreadable text gets the local time passed in and a key that sorts behind the readable ones. The
 * helpers underneath, for tokens, calendar dates and key digits, have tests of their own.
 */
#include "news/articledate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace news {
namespace {

// The key starts out filled to show that DateKeyInto replaces the old content and doesn't append
// to it.
std::string DateKey(double value) {
    std::string key = "left over";
    DateKeyInto(value, key);
    return key;
}

// Both optionals are dereferenced unchecked, so pass only real dates and times. At(2004, 3, 15,
// 13, 30) is 38061 + 13.5 / 24 = 38061.5625.
double At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return *EncodeDate(year, month, day) + *EncodeTime(hour, minute, second);
}

// Read "in 2004": the local clock stands at 2004-06-01 12:00.
const double kNow2004 = At(2004, 6, 1, 12);

struct ReadableCase {
    const char* input;
    double expected;
};

class ReadableDate : public testing::TestWithParam<ReadableCase> {};

TEST_P(ReadableDate, GivesUtcValueAndFixedPointKey) {
    const ReadableCase& c = GetParam();
    const ArticleDate date = ParseArticleDate(c.input, kNow2004);
    EXPECT_NEAR(date.value, c.expected, 1e-9) << c.input;
    EXPECT_TRUE(date.readable) << c.input;
    EXPECT_EQ(ArticleDateValue(c.input, kNow2004), date.value) << c.input;
    EXPECT_EQ(date.key, DateKey(date.value));
    // An assertion that stops the test, because the lines below index into the key. The dates in
    // the table have five digits before the point: four blanks, five digits, the point at index 9
    // and ten decimals make 20.
    ASSERT_EQ(date.key.size(), 20u);
    EXPECT_EQ(date.key.substr(0, 4), "    ");
    EXPECT_EQ(date.key[9], '.');
}

// The offset is subtracted to reach UTC: 14:30 +0100 is 13:30, and 01:00 mesz falls on the day
// before. An offset written with a colon does not count, so 14:30 +01:00 stays 14:30. Missing
// parts have defaults, which makes empty text 1 January 1999.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadableDate,
    testing::Values(ReadableCase{"Mon, 15 Mar 2004 14:30:00 +0100", At(2004, 3, 15, 13, 30)},
                    ReadableCase{"15 mar 04 14:30 gmt", At(2004, 3, 15, 14, 30)},
                    ReadableCase{"Mon, 15 Mar 2004", At(2004, 3, 15)},
                    ReadableCase{"", At(1999, 1, 1)}, ReadableCase{"Mon,", At(1999, 1, 1)},
                    ReadableCase{"Tue, 2 Jan 2001 09:05:07 -0500", At(2001, 1, 2, 14, 5, 7)},
                    ReadableCase{"Thu, 1 Apr 2004 23:10:00 +0530", At(2004, 4, 1, 17, 40)},
                    ReadableCase{"Mon, 15 Mar 2004 10:00:00 CEST", At(2004, 3, 15, 8)},
                    ReadableCase{"Mon, 15 Mar 2004 14:30:00 +01:00", At(2004, 3, 15, 14, 30)},
                    ReadableCase{"15 Mar 99", At(2099, 3, 15)},
                    ReadableCase{"15 Mar 4", At(2004, 3, 15)},
                    ReadableCase{"29 Feb 2000 23:59:59 UT", At(2000, 2, 29, 23, 59, 59)},
                    ReadableCase{"Sun, 1 Jan 2006 00:00:00 +0000 (UTC)", At(2006, 1, 1)},
                    ReadableCase{"1 Jan 2006 01:00:00 PDT", At(2006, 1, 1, 8)},
                    ReadableCase{"1 Jan 2006 01:00:00 mesz", At(2005, 12, 31, 23)}));

class UnreadableDate : public testing::TestWithParam<const char*> {};

// The key keeps the input unchanged behind the 0xFF byte, so unreadable dates sort among
// themselves by their text.
TEST_P(UnreadableDate, GivesLocalNowAndFfKey) {
    const std::string input = GetParam();
    const ArticleDate date = ParseArticleDate(input, kNow2004);
    EXPECT_FALSE(date.readable);
    EXPECT_EQ(ArticleDateValue(input, kNow2004), std::nullopt);
    EXPECT_EQ(date.value, kNow2004);
    EXPECT_EQ(date.key, "\xFF" + input);
}

// Each entry breaks one rule: for example a weekday without its comma, a zone where the time
// belongs, an unknown zone name, a day the month lacks, an hour of 24, an empty minute or a year
// above 9999.
INSTANTIATE_TEST_SUITE_P(Table, UnreadableDate,
                         testing::Values("15 Mar 2004 14:30:00 +0100 (Berlin, Germany)",
                                         "15 Mar 2004 +0100", "Mon, 15 M\xE4r 2004 14:30:00 +0100",
                                         "Mon, 15 Mar 2004 14:30:00 XYZ",
                                         "Mon, 15 Mar 2004 14:30:00 GMT+1", "31 Feb 2004",
                                         "15 Mar 2004 24:00:00", "Mon 15 Mar 2004", "29 Feb 1900",
                                         "15 Mar 2004 12:60", "15 Mar 10000",
                                         "x, 15 Mar 2004 14::00", "15 Mar 2004 99999999999"));

// Only the century comes from the clock, with no choice of the nearest year: 05 read in 2150 is
// 2105. Three digits are taken as the full year, so 099 is the year 99.
TEST(ArticleDate, TwoDigitYearTakesCenturyOfLocalYear) {
    EXPECT_NEAR(ParseArticleDate("15 Mar 99", At(1998, 5, 5)).value, At(1999, 3, 15), 1e-9);
    EXPECT_NEAR(ParseArticleDate("15 Mar 05", At(2150, 1, 1)).value, At(2105, 3, 15), 1e-9);
    EXPECT_NEAR(ParseArticleDate("15 Mar 099", kNow2004).value, At(99, 3, 15), 1e-9);
}

TEST(ArticleDate, ZoneDigitsAreHoursAndMinutes) {
    // +0199 is 1 hour 99 minutes; the text is taken as written.
    EXPECT_NEAR(ParseArticleDate("1 Jan 2006 12:00 +0199", kNow2004).value,
                At(2006, 1, 1, 12) - 159.0 / 1440, 1e-9);
}

TEST(ArticleDate, KeysOrderLikeValues) {
    EXPECT_LT(ParseArticleDate("1 Jan 2006 12:00", kNow2004).key,
              ParseArticleDate("1 Jan 2006 12:01", kNow2004).key);
    // std::string compares characters as unsigned, so 0xFF comes after the blanks and digits of a
    // readable key even where char is signed.
    EXPECT_LT(ParseArticleDate("1 Jan 2006 12:00", kNow2004).key,
              ParseArticleDate("garbage", kNow2004).key);
}

struct KeyCase {
    double value;
    const char* key;
};

// Twenty is the least width, not a limit: twelve digits before the point make a key of 23
// characters. 1/2048 is exactly 0.00048828125, halfway between two keys, and goes to the even
// digit 2; 3/2048 ends in 75 and goes up to 8. A tiny negative value keeps its minus sign.
TEST(DateKey, FixedPointTwentyWideTenDecimalsRounded) {
    const KeyCase cases[] = {
        {38061.5625, "    38061.5625000000"},
        {1.0 / 3, "        0.3333333333"},
        {2.0 / 3, "        0.6666666667"},
        {-693593.5, "  -693593.5000000000"},
        {123456789012.25, "123456789012.2500000000"},
        {1.0 / 2048, "        0.0004882812"},  // a tie: to even
        {3.0 / 2048, "        0.0014648438"},
        {-1e-12, "       -0.0000000000"},
    };
    for (const KeyCase& c : cases) EXPECT_EQ(DateKey(c.value), c.key) << c.value;
}

TEST(DateKey, SameDigitsAsPrintf) {
    // The fixed seed gives the same values on every run, so a failure can be repeated.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> values(-700000.0, 3000000.0);
    for (int i = 0; i < 200000; ++i) {
        // Alternates between arbitrary fractions and whole seconds of a day, the form real article
        // dates have.
        const double value =
            i % 2 == 0 ? values(random) : std::floor(values(random)) + (random() % 86400) / 86400.0;
        char expected[64];
        std::snprintf(expected, sizeof expected, "%20.10f", value);
        ASSERT_EQ(DateKey(value), expected) << value;
    }
}

// NextToken shortens the view it is given, dropping the separator and the blanks after it. The
// default is used only when nothing is left; a separator at the very start gives an empty token
// instead.
TEST(NextToken, CutsTrimsAndDefaults) {
    std::string_view rest = "15  \t Mar";
    EXPECT_EQ(NextToken(rest, ' ', "01"), "15");
    EXPECT_EQ(rest, "Mar");
    EXPECT_EQ(NextToken(rest, ' ', "01"), "Mar");
    EXPECT_EQ(rest, "");
    EXPECT_EQ(NextToken(rest, ' ', "01"), "01");
    rest = ":30";
    EXPECT_EQ(NextToken(rest, ':', "00"), "");
    EXPECT_EQ(rest, "30");
}

TEST(DateValues, EncodeAndDecodeRoundTrip) {
    // Day zero; earlier dates are negative, down to the year 1, and year 0 is refused.
    EXPECT_EQ(*EncodeDate(1899, 12, 30), 0);
    EXPECT_EQ(*EncodeDate(1900, 1, 1), 2);
    EXPECT_EQ(*EncodeDate(2004, 3, 15), 38061);
    EXPECT_EQ(*EncodeDate(1, 1, 1), -693593);
    EXPECT_EQ(*EncodeDate(9999, 12, 31), 2958465);
    EXPECT_FALSE(EncodeDate(2001, 2, 29));
    EXPECT_TRUE(EncodeDate(2000, 2, 29));
    EXPECT_FALSE(EncodeDate(0, 1, 1));
    const DateParts parts = DecodeDateTime(At(2004, 3, 15, 13, 30, 5));
    EXPECT_EQ(parts.year, 2004);
    EXPECT_EQ(parts.month, 3);
    EXPECT_EQ(parts.day, 15);
    EXPECT_EQ(parts.hour, 13);
    EXPECT_EQ(parts.minute, 30);
    EXPECT_EQ(parts.second, 5);
    EXPECT_EQ(YearOf(-0.25), 1899);
}

// These read the machine's own clock and time zone, so only broad bounds can be checked.
TEST(LocalClock, NowAndBiasAreSane) {
    const double now = LocalNow();
    EXPECT_GT(YearOf(now), 2000);
    EXPECT_LT(std::fabs(TimeZoneBias()), 1.0);
}

}  // namespace
}  // namespace news
