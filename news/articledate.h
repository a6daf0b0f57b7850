#pragma once
// Date values (days since 1899-12-30 00:00, the fraction being the time of day) and the
// reading of Date headers in the RFC 822 layout into a UTC value and a sortable key.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace news {

struct ArticleDate {
    double value = 0;      // UTC; the current local time when the text is unreadable
    std::string key;       // fixed-point value, 20 wide, 10 decimals; or "\xFF" + input
    bool readable = true;  // false: value and key are those of an unreadable text
};

}  // namespace news

// Reads a Date header value; never fails. The first form uses news::LocalNow().
news::ArticleDate ParseArticleDate(std::string_view text);
// localNow: the current local time, used for unreadable texts and the century of
// two-digit years.
news::ArticleDate ParseArticleDate(std::string_view text, double localNow);

namespace news {

// The UTC date value of a Date header value; nullopt when it is unreadable.
std::optional<double> ArticleDateValue(std::string_view text, double localNow);
// ParseArticleDate writing the key into a buffer that the caller reuses; returns the value.
double ArticleDateKeyInto(std::string_view text, double localNow, std::string& key);

// Month abbreviations in upper case, January first.
extern const std::array<std::string_view, 12> MonthTable;

struct ZoneEntry {
    std::string_view name;
    std::string_view offset;
};
// Zone names and their offsets, searched in this order.
extern const std::array<ZoneEntry, 16> ZoneTable;

// Cuts the next token from rest at the first separator; rest becomes what follows, trimmed of
// codes 0 to 32. Without a separator the token is all of rest (rest then empty), or the
// default when rest is empty.
std::string_view NextToken(std::string_view& rest, char separator, std::string_view defaultText);

// The date key of a readable date: fixed-point, '.' as separator whatever the locale, 10
// decimals (rounded), right-aligned in 20 characters.
void DateKeyInto(double value, std::string& key);

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
// Day number of a Gregorian date (1899-12-30 is 0); nullopt outside year 1 to 9999 or the
// month's days.
std::optional<double> EncodeDate(int year, int month, int day);
// Fraction of a day; nullopt outside 0:00:00 to 23:59:59.
std::optional<double> EncodeTime(int hour, int minute, int second);

struct DateParts {
    int year, month, day, hour, minute, second, millisecond;
};
// Splits a date value into its calendar date and time of day (millisecond rounded).
DateParts DecodeDateTime(double value);
int YearOf(double value);

// The current local wall-clock time as a date value.
double LocalNow();
// Local time-zone bias in days of the current local time: UTC = local + bias.
double TimeZoneBias();

}  // namespace news
