// Transfer decoding (Base64 and Quoted-Printable, RFC 2045), charset conversion (the
// registry, UTF-8, UTF-7 as in RFC 2152) and clean-up of control characters.

#include "decode/uDecode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "decode/LangStr.h"
#include "decode/charsets.h"
#include "decode/decodeparts.h"

namespace {

constexpr char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Base64Values spread over all 256 bytes, for lookup without a range check.
constexpr std::array<std::uint8_t, 256> kBase64 = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(kNoBase64Value);
    for (std::size_t i = 0; i < Base64Values.size(); ++i) {
        table[static_cast<unsigned char>(kBase64First) + i] = Base64Values[i];
    }
    return table;
}();

constexpr std::array<std::int8_t, 256> kHexValue = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::int8_t>(i);
    for (int i = 0; i < 6; ++i) {
        table['A' + i] = static_cast<std::int8_t>(10 + i);
        table['a' + i] = static_cast<std::int8_t>(10 + i);
    }
    return table;
}();

inline std::uint8_t Base64Value(char c) {
    return kBase64[static_cast<unsigned char>(c)];
}

// Appends the bytes of one Base64 text; characters outside the alphabet ("=" too) are
// skipped, so they never end a group.
void DecodeBase64(std::string_view text, tString8& out) {
    const char* at = text.data();
    const char* const end = at + text.size();
    std::uint32_t bits = 0;
    int count = 0;
    while (at != end) {
        // The usual case: a whole group of four alphabet characters.
        if (count == 0 && end - at >= 4) {
            const std::uint32_t a = Base64Value(at[0]);
            const std::uint32_t b = Base64Value(at[1]);
            const std::uint32_t c = Base64Value(at[2]);
            const std::uint32_t d = Base64Value(at[3]);
            if (((a | b | c | d) & 0x80u) == 0) {
                const std::uint32_t group = (a << 18) | (b << 12) | (c << 6) | d;
                out.Add(static_cast<char>(group >> 16));
                out.Add(static_cast<char>(group >> 8));
                out.Add(static_cast<char>(group));
                at += 4;
                continue;
            }
        }
        const std::uint8_t value = Base64Value(*at++);
        if (value == kNoBase64Value) continue;
        bits = (bits << 6) | value;
        if (++count == 4) {
            out.Add(static_cast<char>(bits >> 16));
            out.Add(static_cast<char>(bits >> 8));
            out.Add(static_cast<char>(bits));
            bits = 0;
            count = 0;
        }
    }
    if (count == 2) {
        out.Add(static_cast<char>(bits >> 4));
    } else if (count == 3) {
        out.Add(static_cast<char>(bits >> 10));
        out.Add(static_cast<char>(bits >> 2));
    }
}

constexpr std::array<bool, 256> kQuotedPrintableSpecial = [] {
    std::array<bool, 256> table{};
    table['='] = true;
    table['_'] = true;
    return table;
}();

void DecodeQuotedPrintable(std::string_view text, bool underscoreAsSpace, tString8& out) {
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        // Plain characters go over unchanged, a run at a time.
        std::size_t plain = i;
        while (plain < size && !kQuotedPrintableSpecial[static_cast<unsigned char>(text[plain])]) {
            ++plain;
        }
        out.Append(text.data() + i, plain - i);
        i = plain;
        if (i == size) break;
        if (text[i] == '_') {
            out.Add(underscoreAsSpace ? ' ' : '_');
            ++i;
            continue;
        }
        if (size - i < 3) break;  // a cut-off escape ends the text
        const char high = text[i + 1];
        const char low = text[i + 2];
        i += 3;
        if (high == '\r' && low == '\n') continue;  // soft line break
        const int h = kHexValue[static_cast<unsigned char>(high)];
        const int l = kHexValue[static_cast<unsigned char>(low)];
        out.Add((h < 0 || l < 0) ? '?' : static_cast<char>(h * 16 + l));
    }
}

void TransferDecode(std::string_view text, std::span<const std::size_t> cuts, char encoding,
                    bool underscoreAsSpace, tString8& out) {
    switch (UpperAscii(encoding)) {
        case 'B': {
            std::size_t start = 0;
            for (const std::size_t cut : cuts) {
                const std::size_t end = std::clamp(cut, start, text.size());
                DecodeBase64(text.substr(start, end - start), out);
                start = end;
            }
            DecodeBase64(text.substr(start), out);
            break;
        }
        case 'Q':
            DecodeQuotedPrintable(text, underscoreAsSpace, out);
            break;
        default:
            out.Append(text.data(), text.size());
            break;
    }
}

// UTF-8 as the stage defines it: continuation bytes are not checked, every sequence gives
// one unit (its value modulo 65536). A sequence cut off by the end of the text gives
// U+FFFD, which the local code page shows as '?'.
void ConvertUtf8(std::string_view bytes, tString16& out) {
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        // Runs of ASCII, eight bytes at a time.
        while (size - i >= 8) {
            std::uint64_t eight;
            std::memcpy(&eight, bytes.data() + i, 8);
            if (eight & 0x8080808080808080u) break;
            for (std::size_t k = 0; k < 8; ++k) out.Add(static_cast<unsigned char>(bytes[i + k]));
            i += 8;
        }
        if (i == size) break;
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out.Add(lead);
            ++i;
            continue;
        }
        const auto length = static_cast<std::size_t>(std::countl_one(lead));
        if (length > size - i) {
            out.Add(u'\uFFFD');
            return;
        }
        std::uint32_t value = lead & (0xFFu >> length);
        for (std::size_t k = 1; k < length; ++k) {
            value = ((value << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3Fu)) & 0xFFFFu;
        }
        out.Add(static_cast<char16_t>(value));
        i += length;
    }
}

// One run of modified Base64 after a "+", in groups of eight characters (three units).
void DecodeUtf7Run(std::string_view run, tString16& out) {
    std::uint64_t bits = 0;
    int count = 0;
    for (const char c : run) {
        bits = (bits << 6) | Base64Value(c);
        if (++count == 8) {
            out.Add(static_cast<char16_t>(bits >> 32));
            out.Add(static_cast<char16_t>(bits >> 16));
            out.Add(static_cast<char16_t>(bits));
            bits = 0;
            count = 0;
        }
    }
    if (count >= 3) out.Add(static_cast<char16_t>(bits << (48 - 6 * count) >> 32));
    if (count >= 6) out.Add(static_cast<char16_t>(bits << (48 - 6 * count) >> 16));
}

void ConvertUtf7(std::string_view bytes, tString16& out) {
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        const char c = bytes[i];
        if (c != '+') {
            out.Add(static_cast<unsigned char>(c));
            ++i;
            continue;
        }
        if (i + 1 < size && bytes[i + 1] == '-') {
            out.Add(u'+');
            i += 2;
            continue;
        }
        std::size_t end = i + 1;
        while (end < size && Base64Value(bytes[end]) != kNoBase64Value) ++end;
        DecodeUtf7Run(bytes.substr(i + 1, end - i - 1), out);
        i = (end < size && bytes[end] == '-') ? end + 1 : end;
    }
}

void ConvertTable(std::string_view bytes, const Eine_COD& entry, tString16& out) {
    for (const char c : bytes) out.Add(entry.Codes[static_cast<unsigned char>(c)]);
}

// Stage 2: the stage-1 bytes in the named charset, converted to the local code page.
std::string ConvertCharset(tString8& stage1, std::string_view charset) {
    std::string name(charset);
    std::transform(name.begin(), name.end(), name.begin(), UpperAscii);
    const auto convert = [&](auto&& converter) {
        tString16 units;
        const std::string& bytes = stage1.GetText();
        units.Reserve(bytes.size());
        converter(bytes, units);
        return units.TakeText();
    };
    if (name == "UTF-8") return convert(ConvertUtf8);
    if (name == "UTF-7") return convert(ConvertUtf7);
    const auto entry = FindCharset(name);
    if (!entry || *entry + 1 == kCharsetCount) return stage1.TakeText();
    return convert([&](std::string_view bytes, tString16& out) {
        ConvertTable(bytes, CharsetTable[*entry], out);
    });
}

// Stage 3: control characters other than TAB, LF and CR become '?'.
void CleanUp(std::string& text) {
    for (char& c : text) {
        const auto b = static_cast<unsigned char>(c);
        const bool control = (b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F;
        c = control ? '?' : c;
    }
}

}  // namespace

std::string DecodeTextParts(std::string_view text, std::span<const std::size_t> cuts,
                            std::string_view charset, char encoding, bool underscoreAsSpace) {
    std::string result;
    {
        tString8 stage1;
        stage1.Reserve(text.size());
        TransferDecode(text, cuts, encoding, underscoreAsSpace, stage1);
        result = ConvertCharset(stage1, charset);
    }
    CleanUp(result);
    return result;
}

std::string DecodeText(std::string_view text, std::string_view charset, char encoding,
                       bool underscoreAsSpace) {
    return DecodeTextParts(text, {}, charset, encoding, underscoreAsSpace);
}
