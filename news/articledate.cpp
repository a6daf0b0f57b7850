/*
 * Turns the text of a Date header into a number of days since 1899-12-30 in UTC, with the time as
 * the fraction, and into a text key for sorting. ReadDateValue cuts the text into fields with
 * NextToken, checks them through EncodeDate and EncodeTime and subtracts the zone offset;
 * DateKeyInto or UnreadableKeyInto then makes the key. The caller's local time completes short
 * years and stands in for the value of an unreadable date. DecodeDateTime goes the other way, from
 * a number to calendar fields. The functions share constant tables only.
 */
#include "news/articledate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "news/asciitext.h"
#include "news/wholenumber.h"

namespace news {

// The position gives the month number, index 0 being January, so the order must stay.
const std::array<std::string_view, 12> MonthTable = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// The offsets are texts in the form ZoneMinutes reads, so a named zone and a numeric one take the
// same path afterwards.
const std::array<ZoneEntry, 16> ZoneTable = {{
    {"GMT", "+0000"},
    {"UT", "+0000"},
    {"EST", "-0500"},
    {"MEZ", "+0100"},
    {"CEST", "+0200"},
    {"CET", "+0100"},
    {"MESZ", "+0200"},
    {"MEST", "+0200"},
    {"EDT", "-0400"},
    {"CST", "-0600"},
    {"CDT", "-0500"},
    {"MST", "-0700"},
    {"MDT", "-0600"},
    {"PST", "-0800"},
    {"PDT", "-0700"},
    {"UTC", "+0000"},
}};

namespace {

using asciitext::EqualsUpper;
using asciitext::Trim;

// Days from 1970-01-01 to 1899-12-30, the origin of date values.
constexpr std::int64_t kUnixEpochDay = 25569;

// Day count from 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the end; January and February
    // belong to the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // The term (153 * m + 2) / 5 gives the days before a month counted from March = 0: 31 for
    // April, 306 for January.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Moves the origin from 0000-03-01 to 1970-01-01. For that day era is 4 and doe 135080, so
    // 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil. For z = 0 it finds era 4, yoe 369, doy 306 and mp 10, hence day 1,
// month 1 and year 369 + 1600 + 1 = 1970.
void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

// The key of an unreadable text: 0xFF, which sorts after every readable key, then the input.
void UnreadableKeyInto(std::string_view text, std::string& key) {
    // Readable keys hold blanks, digits, a point and perhaps a minus sign, and std::string
    // compares bytes as unsigned, so 0xFF comes last. The text must not point into key, which is
    // overwritten first.
    key.assign(1, '\xFF');
    key.append(text);
}

// The value as a fixed-point number with 10 decimals, rounded to nearest (ties to even), as
// printf("%.10f") writes it; exact, from the binary value. Empty when the value is too large.
std::size_t FixedPointDigits(double value, char* out) {
    const bool negative = std::signbit(value);
    const double magnitude = std::fabs(value);
    // Written as a negation so that NaN is turned away too.
    if (!(magnitude < 1e8)) return 0;
    int exponent = 0;
    const double fraction = std::frexp(magnitude, &exponent);  // magnitude = fraction * 2^exponent
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    const int shift = 53 - exponent;  // magnitude = mantissa / 2^shift
    // The mantissa is below 2^53 and the factor below 2^34, so the product fits 128 bits with room
    // to spare. For 1.5 the shift is 52 and the units become 15000000000, written as 1.5000000000.
    unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * 10000000000ull;
    unsigned __int128 units = 0;
    if (shift <= 0) {
        units = scaled << -shift;
    } else if (shift < 128) {
        units = scaled >> shift;
        const unsigned __int128 rest = scaled - (units << shift);
        const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
        if (rest > half || (rest == half && (units & 1) != 0)) ++units;
    }
    // Below 1e8 * 1e10 the units fit 64 bits.
    auto rest = static_cast<std::uint64_t>(units);
    char reversed[24];
    std::size_t count = 0;
    do {
        // Eleven digits at least, so that one stands before the point: 0.5 has the units
        // 5000000000 and gets a leading 0.
        reversed[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0 || count < 11);
    std::size_t length = 0;
    if (negative) out[length++] = '-';
    while (count > 10) out[length++] = reversed[--count];
    out[length++] = '.';
    while (count > 0) out[length++] = reversed[--count];
    return length;
}

// Offset of a zone text in minutes: +hhmm / -hhmm; a text that is not an integer counts as 0.
std::int64_t ZoneMinutes(std::string_view zone) {
    // Hours and minutes are split from the number without its sign: "+0530" is 530, giving 5 * 60
    // + 30 = 330, and "-0500" gives -300.
    const std::optional<int> n = ParseDecimalNumber(zone);
    if (!n) return 0;
    const std::int64_t magnitude = std::llabs(static_cast<std::int64_t>(*n));
    const std::int64_t minutes = magnitude / 100 * 60 + magnitude % 100;
    return *n < 0 ? -minutes : minutes;
}

// The year field, completed: one character gets a "0" in front; two then get the first two
// digits of the current local year.
std::optional<int> ReadYear(std::string_view year, double localNow) {
    // The digits start at offset 4 to leave room for the century in front. With a local year of
    // 2024, "5" becomes "05" and then "2005"; a year of three or more characters is taken as it
    // stands.
    char buffer[16];
    if (year.size() > 2) return ParseDecimalNumber(year);
    std::size_t length = 0;
    char* digits = buffer + 4;
    if (year.size() == 1) digits[length++] = '0';
    for (char c : year) digits[length++] = c;
    char century[16];
    const auto [end, ec] = std::to_chars(century, century + sizeof century, YearOf(localNow));
    const std::size_t prefix = ec == std::errc{} ? std::min<std::size_t>(end - century, 2) : 0;
    digits -= prefix;
    for (std::size_t i = 0; i < prefix; ++i) digits[i] = century[i];
    return ParseDecimalNumber(std::string_view(digits, length + prefix));
}

}  // namespace

// Takes the text up to the separator off rest and trims what remains, so several blanks in a row
// count as one. The default is used only when rest is empty; a text beginning with the separator
// gives an empty token. The results are views into the caller's text or the default.
std::string_view NextToken(std::string_view& rest, char separator, std::string_view defaultText) {
    const std::size_t at = rest.find(separator);
    if (at != std::string_view::npos) {
        const std::string_view token = rest.substr(0, at);
        rest = Trim(rest.substr(at + 1));
        return token;
    }
    if (!rest.empty()) {
        const std::string_view token = rest;
        rest = {};
        return token;
    }
    return defaultText;
}

// Pads with blanks on the left to 20 characters, so that for values from 0 up comparing keys as
// text gives the order of the numbers: 45000.5 becomes four blanks and "45000.5000000000".
void DateKeyInto(double value, std::string& key) {
    constexpr std::size_t kWidth = 20;
    // Large enough for the fallback below: the greatest double has 309 digits before the point.
    char digits[400];
    std::size_t length = FixedPointDigits(value, digits);
    if (length == 0) {
        const auto [end, ec] =
            std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 10);
        length = ec == std::errc{} ? static_cast<std::size_t>(end - digits) : 0;
    }
    key.assign(length < kWidth ? kWidth - length : 0, ' ');
    key.append(digits, length);
}

bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Checks the ranges before converting, so 29 February is refused outside leap years. 1970-01-01
// gives 25569; dates before 1899-12-30 give negative values.
std::optional<double> EncodeDate(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12) return std::nullopt;
    if (day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
    return static_cast<double>(
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
        kUnixEpochDay);
}

// The fraction of a day, 18:00:00 being 0.75. A leap second, written as 60, is refused.
std::optional<double> EncodeTime(int hour, int minute, int second) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    return (hour * 3600 + minute * 60 + second) / 86400.0;
}

DateParts DecodeDateTime(double value) {
    DateParts parts{};
    if (!std::isfinite(value)) value = 0;
    // Keeps the milliseconds within 64 bits and the year within int.
    value = std::clamp(value, -1e9, 1e9);
    std::int64_t milliseconds = std::llround(value * 86400000.0);
    std::int64_t day = milliseconds / 86400000;
    std::int64_t inDay = milliseconds % 86400000;
    // Division rounds towards zero, but the time of day must count forward from midnight: -0.25
    // becomes day -1 with 64800000 ms, which is 1899-12-29 18:00.
    if (inDay < 0) {
        inDay += 86400000;
        --day;
    }
    CivilFromDays(day - kUnixEpochDay, parts.year, parts.month, parts.day);
    parts.hour = static_cast<int>(inDay / 3600000);
    parts.minute = static_cast<int>(inDay / 60000 % 60);
    parts.second = static_cast<int>(inDay / 1000 % 60);
    parts.millisecond = static_cast<int>(inDay % 1000);
    return parts;
}

int YearOf(double value) {
    return DecodeDateTime(value).year;
}

namespace {

// The UTC value of a Date header, nullopt when it is unreadable.
std::optional<double> ReadDateValue(std::string_view text, double localNow) {
    std::string_view rest = text;
    // Drops the weekday, if there is one, with its comma.
    if (const std::size_t comma = text.find(','); comma != std::string_view::npos) {
        rest = Trim(text.substr(comma + 1));
    }
    // The calls must follow the order of the fields, as each takes its token off rest. Missing
    // fields at the end get the defaults, so "10:30" as time has the second 00 and an empty text
    // reads as 1 January 1999, midnight.
    const std::string_view dayText = NextToken(rest, ' ', "01");
    const std::string_view monthText = NextToken(rest, ' ', "Jan");
    const std::string_view yearText = NextToken(rest, ' ', "1999");
    std::string_view timeText = NextToken(rest, ' ', "00");
    const std::string_view hourText = NextToken(timeText, ':', "00");
    const std::string_view minuteText = NextToken(timeText, ':', "00");
    const std::string_view secondText = NextToken(timeText, ':', "00");
    std::string_view zone = NextToken(rest, ' ', "");

    int month = 0;
    for (std::size_t i = 0; i < MonthTable.size(); ++i) {
        if (EqualsUpper(monthText, MonthTable[i])) {
            month = static_cast<int>(i) + 1;
            break;
        }
    }
    if (month == 0) return std::nullopt;

    if (zone.empty()) {
        zone = "+0000";
    } else if (zone.front() != '+' && zone.front() != '-') {
        bool found = false;
        for (const ZoneEntry& entry : ZoneTable) {
            if (EqualsUpper(zone, entry.name)) {
                zone = entry.offset;
                found = true;
                break;
            }
        }
        // An unknown zone name makes the whole date unreadable, whereas a signed zone that is no
        // number only counts as 0 in ZoneMinutes.
        if (!found) return std::nullopt;
    }

    const std::optional<int> year = ReadYear(yearText, localNow);
    const std::optional<int> day = ParseDecimalNumber(dayText);
    const std::optional<int> hour = ParseDecimalNumber(hourText);
    const std::optional<int> minute = ParseDecimalNumber(minuteText);
    const std::optional<int> second = ParseDecimalNumber(secondText);
    if (!year || !day || !hour || !minute || !second) return std::nullopt;
    const std::optional<double> date = EncodeDate(*year, month, *day);
    const std::optional<double> time = EncodeTime(*hour, *minute, *second);
    if (!date || !time) return std::nullopt;

    // Local time minus offset is UTC: 12:00 at +0200 is 0.5 - 120 / 1440, which is 10:00.
    return *date + *time - static_cast<double>(ZoneMinutes(zone)) / 1440.0;
}

// The key of the text read as value (nullopt: unreadable).
void KeyInto(std::string_view text, const std::optional<double>& value, std::string& key) {
    if (value)
        DateKeyInto(*value, key);
    else
        UnreadableKeyInto(text, key);
}

}  // namespace

std::optional<double> ArticleDateValue(std::string_view text, double localNow) {
    return ReadDateValue(text, localNow);
}

// For an unreadable text the result is localNow, which looks like any other date; only the key, by
// its first byte 0xFF, shows the difference.
double ArticleDateKeyInto(std::string_view text, double localNow, std::string& key) {
    const std::optional<double> value = ReadDateValue(text, localNow);
    KeyInto(text, value, key);
    return value.value_or(localNow);
}

// The value is in local time, unlike the UTC values read from headers. Seconds are held to 59 so
// that a leap second cannot push the time past the end of the day.
double LocalNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    if (localtime_r(&now.tv_sec, &local) == nullptr) return 0;
    const std::optional<double> date =
        EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 +
                           std::min(local.tm_sec, 59) + now.tv_nsec / 1e9;
    return date.value_or(0) + seconds / 86400.0;
}

// The part of a day to add to local time to get UTC, by the offset in force now including summer
// time: two hours east of Greenwich gives -2/24.
double TimeZoneBias() {
    const std::time_t now = std::time(nullptr);
    tm local{};
    if (localtime_r(&now, &local) == nullptr) return 0;
    return -static_cast<double>(local.tm_gmtoff) / 86400.0;
}

}  // namespace news

// Reads the clock on each call; the form below takes the time from the caller, which keeps a
// series of dates on one reference.
news::ArticleDate ParseArticleDate(std::string_view text) {
    return ParseArticleDate(text, news::LocalNow());
}

news::ArticleDate ParseArticleDate(std::string_view text, double localNow) {
    const std::optional<double> value = news::ReadDateValue(text, localNow);
    news::ArticleDate date;
    // An unreadable date takes the value of localNow, so callers must look at readable to tell the
    // two apart.
    date.value = value.value_or(localNow);
    date.readable = value.has_value();
    news::KeyInto(text, value, date.key);
    return date;
}
