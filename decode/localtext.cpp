#include "decode/localtext.h"

#include <array>

#include "decode/codepage.h"

namespace codepage {
namespace {

constexpr std::array<unsigned char, 256> MakeFoldTable() {
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = static_cast<unsigned char>(c + 32);
    for (int c = 0xC0; c <= 0xDE; ++c)
        if (c != 0xD7) table[c] = static_cast<unsigned char>(c + 32);
    table[0x8A] = 0x9A;  // Š
    table[0x8C] = 0x9C;  // Œ
    table[0x8E] = 0x9E;  // Ž
    table[0x9F] = 0xFF;  // Ÿ
    return table;
}

constexpr std::array<unsigned char, 256> kFold = MakeFoldTable();

}  // namespace

std::size_t DecodeUtf8At(std::string_view text, std::size_t i, char32_t& cp) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t length;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

void AppendUtf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

unsigned char FoldByte(unsigned char c) {
    return kFold[c];
}

void AppendFolded(std::string_view text, std::string& out) {
    std::size_t start = out.size();
    out.resize(start + text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        out[start + i] = static_cast<char>(kFold[static_cast<unsigned char>(text[i])]);
}

std::string Folded(std::string_view text) {
    std::string out;
    AppendFolded(text, out);
    return out;
}

bool HasHighBytes(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

bool IsValidUtf8(std::string_view text) {
    char32_t cp;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = DecodeUtf8At(text, i, cp);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

char32_t LocalToUnicode(unsigned char byte) {
    return ToUnicode(byte);
}

std::optional<unsigned char> UnicodeToLocal(char32_t codePoint) {
    if (codePoint == '?') return '?';
    if (codePoint > 0xFFFF) return std::nullopt;
    char byte = FromUnicode(static_cast<char16_t>(codePoint));
    if (byte == '?') return std::nullopt;  // the code page's mark for a missing character
    return static_cast<unsigned char>(byte);
}

Utf8Conversion Utf8ToLocal(std::string_view utf8) {
    Utf8Conversion result;
    result.text.reserve(utf8.size());
    char32_t cp;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t length = DecodeUtf8At(utf8, i, cp);
        if (length == 0) {  // not UTF-8 after all: keep the byte
            result.text += utf8[i++];
            continue;
        }
        i += length;
        if (auto byte = UnicodeToLocal(cp)) {
            result.text += static_cast<char>(*byte);
        } else {
            result.text += '?';
            if (result.firstMissing == 0) result.firstMissing = cp;
        }
    }
    return result;
}

std::string LocalToUtf8(std::string_view local) {
    std::string out;
    out.reserve(local.size());
    for (char c : local) AppendUtf8(LocalToUnicode(static_cast<unsigned char>(c)), out);
    return out;
}

std::string HexByte(unsigned char byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string("0x") + kDigits[byte >> 4] + kDigits[byte & 15];
}

std::string CodePointName(char32_t codePoint) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string digits;
    for (char32_t v = codePoint; v != 0 || digits.size() < 4; v >>= 4)
        digits.insert(digits.begin(), kDigits[v & 15]);
    return "U+" + digits;
}

}  // namespace codepage
