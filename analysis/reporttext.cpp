/*
 * Turns local text and numbers into pieces of the page. Html() walks its input once and escapes it
 * character by character; the number functions build their text from digits without using the
 * locale's grouping. PercentText() already returns markup, so its result must not go through
 * Html(), which would escape its entities again.
 */
#include "analysis/reporttext.h"

#include <algorithm>
#include <cstdio>

#include "decode/codepage.h"

namespace analysis {

std::string Html(std::string_view local) {
    std::string out;
    out.reserve(local.size());
    for (std::size_t i = 0; i < local.size();) {
        const char c = local[i];
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80) {  // a whole character: in UTF-8 mode a sequence
            const std::size_t start = i;
            // NextCharacter has to move i past the character, as this branch skips the ++i below;
            // start keeps where it began, so that its bytes can be copied unchanged.
            if (codepage::NextCharacter(local, i) < 0xA0)
                out += "&#65533;";
            else
                out.append(local.substr(start, i - start));
            continue;
        }
        ++i;
        switch (c) {
            case '&':
                out += "&amp;";
                continue;
            case '<':
                out += "&lt;";
                continue;
            case '>':
                out += "&gt;";
                continue;
            case '"':
                out += "&quot;";
                continue;
            case '\'':
                out += "&#39;";
                continue;
            case '\t':
                out += ' ';
                continue;
            default:
                break;
        }
        if (b < 0x20) {
            // A line feed, 0x0A, becomes 0x240A, written as &#9226;. Tab never gets here, and DEL
            // has its own case because its picture, 0x2421, lies outside this row.
            out += "&#" + std::to_string(0x2400 + b) + ';';
        } else if (b == 0x7F) {
            out += "&#9249;";
        } else {
            out += c;
        }
    }
    return out;
}

std::string CountText(std::int64_t value) {
    // The magnitude as unsigned, so that the lowest value has one too.
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const std::string digits = std::to_string(magnitude);
    std::string out = value < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A point goes before a digit when a multiple of three digits is left: in 32000 that is at
        // i = 2. The test for i > 0 avoids a leading point in 100.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
        out += digits[i];
    }
    return out;
}

std::string SignedText(std::int64_t value) {
    std::string text = value > 0 ? "+" : "";
    text += std::to_string(value);
    return text;
}

std::string PercentText(double share) {
    // Below 0.05 percent "%.1f" would print 0.0, the same as for no share at all.
    if (share > 0 && share < 0.0005) return "&lt; 0,1&#8239;%";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", share * 100.0);
    std::string text = buffer;
    std::replace(text.begin(), text.end(), '.', ',');
    return text + "&#8239;%";
}

}  // namespace analysis
