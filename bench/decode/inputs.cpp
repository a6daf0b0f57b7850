/*
 * Builds in memory the bodies, header lines and dates that the decoding benchmarks feed to their
 * decoders. Base64Body encodes the bytes it is handed, such as the output of Utf8Prose, while
 * QuotedPrintableBody strings together words that are already escaped. The two random builders
 * seed their own generator on every call, so a given size gives the same text whatever ran before.
 */
#include "bench/decode/inputs.h"

#include <cstdint>
#include <random>

namespace bench {

std::string Utf8Prose(std::size_t size) {
    // Some literals are split because a hex escape takes in every hex digit that follows: without
    // the split, the e after \x9F would be read as part of the escape.
    const std::vector<std::string> words = {
        "Gr\xC3\xBC\xC3\x9F"
        "e",
        "aus",
        "der",
        "Stra\xC3\x9F"
        "e",
        "f\xC3\xBCr",
        "M\xC3\xA4rz",
        "und",
        "\xE2\x82\xAC",
        "Nachricht",
        "\xC3\xB6"
        "ffentlich",
        "Score",
        "Zeile"};
    std::mt19937 random(1);
    std::string text;
    // Stops after the word that reaches the size, so the text can be a few bytes longer than asked
    // but is never cut inside a UTF-8 sequence.
    while (text.size() < size) {
        text += words[random() % words.size()];
        text += random() % 12 == 0 ? "\r\n" : " ";
    }
    return text;
}

std::string Base64Body(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t line = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t bits = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            // Bytes missing from the last group count as zero bits.
            bits = (bits << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            // n input bytes give n + 1 characters, the rest is padding: the single byte "A" (0x41)
            // makes bits 0x410000, sextets 16 and 16, and so "QQ==".
            out.push_back(k <= n ? kAlphabet[(bits >> (18 - 6 * k)) & 63] : '=');
        }
        // 19 groups of four fill a line, which is 57 input bytes.
        if ((line += 4) == 76) {
            out += "\r\n";
            line = 0;
        }
    }
    return out;
}

std::string QuotedPrintableBody(std::size_t size) {
    const std::vector<std::string> words = {"Gr=FC=DFe", "aus",    "der",   "Stra=DFe",
                                            "f=FCr",     "M=E4rz", "und",   "=A3",
                                            "Nachricht", "=3D",    "Score", "Zeile"};
    std::mt19937 random(2);
    std::string text;
    std::size_t line = 0;
    while (text.size() < size) {
        const std::string& word = words[random() % words.size()];
        // Tested before the word is added and counting its space, so a line holds at most 75
        // characters and the "=" of a soft break still fits in 76. At 70 characters, "Gr=FC=DFe"
        // would make 80 and moves to the next line.
        if (line + word.size() + 1 > 75) {
            text += random() % 2 == 0 ? "=\r\n" : "\r\n";
            line = 0;
        }
        text += word;
        text += ' ';
        line += word.size() + 1;
    }
    return text;
}

std::vector<std::string> TypicalHeaderLines(std::size_t count) {
    const std::vector<std::string> lines = {
        "Subject: =?ISO-8859-1?Q?Re:_Gr=FC=DFe_aus_M=FCnchen?=",
        "Subject: =?UTF-8?B?W0FOTl0gTmV1ZSBWZXJzaW9uIGbDvHIgZGllIFN0cmHDn2U=?=",
        "From: =?iso-8859-15?q?J=F6rg_M=FCller?= <joerg@example.org>",
        "From: =?UTF-8?Q?Andr=C3=A9?= =?UTF-8?Q?_B=C3=A4cker?= <andre@example.net>",
        "Subject: =?windows-1252?Q?Preis:_20_=80?= =?windows-1252?Q?_(neu)?=",
        "Subject: Re: Score-Datei testen",
        "From: \"Hans Meier\" <hans@example.com>",
        "Subject: =?UTF-8?B?w4RyZ2VyIG1pdCBkZXIgU2NvcmUtRGF0ZWk=?= (war: Frage)",
    };
    std::vector<std::string> result;
    for (std::size_t i = 0; i < count; ++i) result.push_back(lines[i % lines.size()]);
    return result;
}

std::string WordsLine(std::size_t words) {
    std::string line = "Subject:";
    for (std::size_t i = 0; i < words; ++i) {
        // A pair takes 31 + 33 bytes with the leading spaces, so 5000 words give 8 + 2500 * 64 =
        // 160008 bytes.
        line +=
            i % 2 == 0 ? " =?ISO-8859-1?Q?Gr=FC=DFe_aus?=" : " =?UTF-8?B?w6RyZ2VyIG3DvGxsZXI=?=";
    }
    return line;
}

const std::vector<std::string>& Dates() {
    // Built on the first call and kept until the program ends; callers ask for it inside their
    // timed loops, where a fresh copy would be measured too.
    static const std::vector<std::string> dates = {
        "Mon, 15 Mar 2004 14:30:00 +0100",
        "Tue, 2 Jan 2001 09:05:07 -0500",
        "15 mar 04 14:30 gmt",
        "Thu, 1 Apr 2004 23:10:00 +0530",
        "Mon, 15 Mar 2004 10:00:00 CEST",
        "Sat, 27 Dec 2025 18:01:44 +0000 (UTC)",
        "Wed, 31 Dec 1997 23:59:59 PST",
        "garbage in a date header",
    };
    return dates;
}

}  // namespace bench
