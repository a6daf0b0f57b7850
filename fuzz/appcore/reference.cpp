/*
 * Computes the expected results for the fuzzers with plain string copies and simple loops. The
 * date function cuts the text into tokens, fills in defaults, checks the ranges and returns days
 * since 30 December 1899 in UTC with a text key. The article function first rewrites the
 * cross-reference lines, then unfolds, splits and decodes the header, and last reads the fields
 * from the decoded lines. That order matters: size and lines are both taken from the rewritten
 * text. No state is kept between calls.
 */
#include "fuzz/appcore/reference.h"

#include <cstdio>
#include <cstdlib>

#include "decode/uDecode.h"
#include "news/articledate.h"

namespace {

// Strips all bytes up to 32, so control characters go as well as blanks. The unsigned cast keeps
// bytes from 0x80 up, which would be negative where char is signed.
std::string Trim(const std::string& s) {
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && static_cast<unsigned char>(s[begin]) <= 32) ++begin;
    while (end > begin && static_cast<unsigned char>(s[end - 1]) <= 32) --end;
    return s.substr(begin, end - begin);
}

std::string Upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

// Changes ASCII letters only and keeps the length, so an offset found in the lowered copy is valid
// in the original text.
std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// Positions count from 1. A start past the end gives an empty string, where substr alone could
// throw.
std::string Copy(const std::string& s, std::size_t from1, std::size_t count) {
    if (from1 < 1 || from1 > s.size()) return "";
    return s.substr(from1 - 1, count);
}

// Cuts the token off rest and trims what remains, so a run of blanks counts as one separator. The
// default is used only when rest is empty: ":30" split at ':' gives an empty token, not "00".
std::string NextToken(std::string& rest, char separator, const std::string& def) {
    const std::size_t at = rest.find(separator);
    if (at != std::string::npos) {
        std::string token = rest.substr(0, at);
        rest = Trim(rest.substr(at + 1));
        return token;
    }
    if (!rest.empty()) {
        std::string token = rest;
        rest.clear();
        return token;
    }
    return def;
}

// A decimal integer with an optional sign that fits 32 bits; leading zeros are allowed.
std::optional<long long> Integer(const std::string& s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i == s.size()) return std::nullopt;
    for (std::size_t j = i; j < s.size(); ++j) {
        if (s[j] < '0' || s[j] > '9') return std::nullopt;
    }
    std::size_t first = i;
    while (first + 1 < s.size() && s[first] == '0') ++first;
    // With at most 10 digits left, stoll cannot overflow; the 32-bit range is checked after the
    // sign is applied.
    if (s.size() - first > 10) return std::nullopt;
    long long value = std::stoll(s.substr(first));
    if (s[0] == '-') value = -value;
    if (value < -2147483648LL || value > 2147483647LL) return std::nullopt;
    return value;
}

bool Leap(long long y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table.
long long MonthDays(long long y, long long m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && Leap(y) ? 29 : days[m - 1];
}

// Days from 1 January of year 1 to the date, counted one year and month at a time.
long long DayCount(long long y, long long m, long long d) {
    long long days = 0;
    for (long long year = 1; year < y; ++year) days += Leap(year) ? 366 : 365;
    for (long long month = 1; month < m; ++month) days += MonthDays(y, month);
    return days + d - 1;
}

// Pads to 20 characters, so non-negative values of usual size sort as text in numeric order: 38000
// becomes four blanks and "38000.0000000000". The buffer holds even the largest double.
std::string FixedPoint(double value) {
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%20.10f", value);
    return buffer;
}

// Removes each occurrence of from in one pass. An empty from would never advance the loop.
std::string ReplaceAll(const std::string& s, const std::string& from) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, start)) {
        out += s.substr(start, at - start);
        start = at + from.size();
    }
    return out + s.substr(start);
}

}  // namespace

ReferenceDate ReferenceParseArticleDate(const std::string& text, double localNow) {
    // The 0xFF byte puts the key after those of readable dates, which start with a blank, a sign
    // or a digit.
    const ReferenceDate unreadable{localNow, "\xFF" + text};
    std::string work = text;
    // Only text after a comma is trimmed. Without a comma a leading blank yields an empty day
    // token, and the date is unreadable.
    if (text.find(',') != std::string::npos) work = Trim(text.substr(text.find(',') + 1));
    const std::string dayText = NextToken(work, ' ', "01");
    const std::string monthText = Upper(NextToken(work, ' ', "Jan"));
    std::string yearText = NextToken(work, ' ', "1999");
    std::string timeText = NextToken(work, ' ', "00");
    const std::string hourText = NextToken(timeText, ':', "00");
    const std::string minuteText = NextToken(timeText, ':', "00");
    const std::string secondText = NextToken(timeText, ':', "00");
    std::string zone = Upper(NextToken(work, ' ', ""));

    long long month = 0;
    for (std::size_t i = 0; i < news::MonthTable.size(); ++i) {
        if (monthText == news::MonthTable[i]) month = static_cast<long long>(i) + 1;
    }
    if (month == 0) return unreadable;
    if (zone.empty()) {
        zone = "+0000";
    } else if (zone[0] != '+' && zone[0] != '-') {
        bool found = false;
        for (const news::ZoneEntry& entry : news::ZoneTable) {
            // The first match wins; found also stops the offset now in zone from being compared
            // with further names.
            if (!found && zone == entry.name) {
                zone = std::string(entry.offset);
                found = true;
            }
        }
        if (!found) return unreadable;
    }
    // Short years take the century of localNow: "4" becomes "04", then "2004" when read in 2004
    // but "1904" when read in 1950.
    if (yearText.size() == 1) yearText = "0" + yearText;
    if (yearText.size() == 2)
        yearText = std::to_string(news::YearOf(localNow)).substr(0, 2) + yearText;

    const auto day = Integer(dayText);
    const auto year = Integer(yearText);
    const auto hour = Integer(hourText);
    const auto minute = Integer(minuteText);
    const auto second = Integer(secondText);
    if (!day || !year || !hour || !minute || !second) return unreadable;
    // The year is checked first, which also bounds the loop in DayCount. The month is already
    // known to be valid here.
    if (*year < 1 || *year > 9999 || *day < 1 || *day > MonthDays(*year, month)) return unreadable;
    if (*hour < 0 || *hour > 23 || *minute < 0 || *minute > 59 || *second < 0 || *second > 59) {
        return unreadable;
    }
    const double date = static_cast<double>(DayCount(*year, month, *day) - DayCount(1899, 12, 30));
    const double time = static_cast<double>(*hour * 3600 + *minute * 60 + *second) / 86400.0;
    // An offset that is no integer, such as "+02:00", counts as zero and does not make the date
    // unreadable. "+0230" gives 2 * 60 + 30 = 150 minutes, which are subtracted to reach UTC.
    long long n = Integer(zone).value_or(0);
    const long long magnitude = n < 0 ? -n : n;
    long long minutes = magnitude / 100 * 60 + magnitude % 100;
    if (n < 0) minutes = -minutes;
    const double value = date + time - static_cast<double>(minutes) / 1440.0;
    return {value, FixedPoint(value)};
}

ReferenceHeader ReferenceParseArticle(const std::string& text, bool rawList) {
    ReferenceHeader header;
    // The added line break lets the searches match a field on the very first line too; it is taken
    // off again below.
    std::string t = "\r\n" + text;
    const std::size_t headerEnd = t.find("\r\n\r\n");
    const std::size_t p = Lower(t).find("\r\nx-old-xref:");
    if (p != std::string::npos && headerEnd != std::string::npos && p < headerEnd) {
        const std::size_t q = Lower(t).find("\r\nxref:");
        // An existing Xref becomes X-New-Xref before X-Old-Xref loses its "X-Old-", so the two
        // stay distinct. The insertion may shift the old field, hence the second search.
        if (q != std::string::npos && q < headerEnd) t.insert(q + 2, "X-New-");
        t.erase(Lower(t).find("\r\nx-old-xref:") + 2, 6);
    }
    header.article = t.substr(2);
    header.Bytes = static_cast<std::int32_t>(header.article.size());

    const std::size_t blank = header.article.find("\r\n\r\n");
    std::string block =
        blank == std::string::npos ? header.article : header.article.substr(0, blank + 2);
    // Unfolding drops the line break and the one blank or TAB after it: "a", line break, " b"
    // becomes "ab".
    block = ReplaceAll(ReplaceAll(block, "\r\n\t"), "\r\n ");
    // Stops at an empty line, so an article that starts with a line break has no header lines. A
    // last line without a line break is not stored.
    for (std::size_t at = block.find("\r\n"); at != std::string::npos && at > 0;
         at = block.find("\r\n")) {
        header.lines.push_back(block.substr(0, at));
        block = block.substr(at + 2);
    }
    if (!rawList) {
        for (std::string& line : header.lines) line = DecodeHeader(line);
    }
    // A value starts right after the colon: a blank or TAB there goes with the trimming.
    for (const std::string& line : header.lines) {
        // Eleven characters cover the longest names compared. When a field is repeated, the last
        // one wins.
        const std::string head = Upper(Copy(line, 1, 11));
        if (head.substr(0, 5) == "FROM:") {
            header.From = Trim(Copy(line, 6, std::string::npos));
        } else if (head.substr(0, 5) == "XREF:") {
            header.XRef = Trim(Copy(line, 6, std::string::npos));
        } else if (head.substr(0, 5) == "DATE:") {
            header.Date = Trim(Copy(line, 6, std::string::npos));
        } else if (head.substr(0, 6) == "LINES:") {
            const std::string value = Trim(Copy(line, 7, std::string::npos));
            // Whole numbers: optional sign, decimal or "$"/"0x" hexadecimal (a 32-bit pattern).
            std::string digits = value;
            bool negative = false;
            if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
                negative = digits[0] == '-';
                digits.erase(0, 1);
            }
            int base = 10;
            if (!digits.empty() && digits[0] == '$') {
                base = 16;
                digits.erase(0, 1);
            } else if (digits.size() >= 2 && digits[0] == '0' &&
                       (digits[1] == 'x' || digits[1] == 'X')) {
                base = 16;
                digits.erase(0, 2);
            }
            bool ok = !digits.empty();
            while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
            // Leading zeros are gone by now and do not count towards the limit. If strtoull
            // overflows, it returns its maximum, which fails the range checks below.
            ok = ok && digits.size() <= 20;
            for (char c : digits) {
                ok = ok && (base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                                       : (c >= '0' && c <= '9'));
            }
            const unsigned long long magnitude =
                ok ? std::strtoull(digits.c_str(), nullptr, base) : 0;
            if (base == 16) {
                ok = ok && magnitude <= 0xFFFFFFFFull;
                // Hexadecimal is taken as a bit pattern: "$FFFFFFFF" gives -1, and "-$1" gives -1
                // too.
                const auto pattern = static_cast<std::uint32_t>(magnitude);
                header.Lines = static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
            } else {
                ok = ok && magnitude <= (negative ? 2147483648ull : 2147483647ull);
                header.Lines =
                    static_cast<std::int32_t>(negative ? -static_cast<long long>(magnitude)
                                                       : static_cast<long long>(magnitude));
            }
            // A later valid Lines field clears the text kept from an earlier bad one. An empty
            // value is bad as well and is kept as an empty string.
            header.linesAsFound.reset();
            if (!ok) {
                header.Lines = 0;
                header.linesAsFound = value;
            }
        } else if (head.substr(0, 8) == "SUBJECT:") {
            header.Subject = Trim(Copy(line, 9, std::string::npos));
        } else if (head.substr(0, 11) == "MESSAGE-ID:") {
            header.MessageId = Trim(Copy(line, 12, std::string::npos));
        } else if (head.substr(0, 11) == "REFERENCES:") {
            header.References = Trim(Copy(line, 12, std::string::npos));
        }
    }
    // Counts the colons: "host de.test:12 de.rec:7" gives 2.
    for (char c : header.XRef) header.XPost += c == ':' ? 1 : 0;
    return header;
}
