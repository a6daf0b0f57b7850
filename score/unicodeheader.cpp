/*
 * Turns raw header bytes into UTF-8 text with the encoded words decoded. UnicodeHeader first
 * brings the whole header to UTF-8, then scans it for "=?"; EncodedWord checks the syntax there,
 * QBytes or BBytes undoes the transfer encoding, and InCharset converts the resulting bytes. Where
 * a check fails, EncodedWord returns nullopt and the text stays as it was.
 */
#include "score/unicodeheader.h"

#include <optional>

#include "decode/charsets.h"
#include "decode/iconvtext.h"
#include "decode/localtext.h"
#include "news/asciitext.h"

namespace score {
namespace {

bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// An "=" without two hex digits after it stays as text. "=E4" gives 14 * 16 + 4 = 228, the byte
// 0xE4, while "=4" at the end is copied as it stands.
std::string QBytes(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Collects six bits per character and emits a byte once eight are there. "QUI" starts with 16 and
// 20: 16 * 64 + 20 = 1044, and 1044 >> 4 = 65 is "A", with four bits kept for the next byte. Fewer
// than eight bits left at the end are dropped.
std::string BBytes(std::string_view text) {
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        if (c < decode::kBase64First || c > decode::kBase64Last) continue;
        std::uint8_t value = Base64Values[static_cast<std::size_t>(c - decode::kBase64First)];
        if (value == decode::kNoBase64Value) continue;
        bits = (bits << 6) | value;
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

// Lower case fails here, so the name must be upper-cased first. Refusing "/" keeps out suffixes
// such as "//TRANSLIT", which iconv may read as options.
bool IsCharsetName(std::string_view name) {
    if (name.empty() || name.size() > 40) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.' || c == ':'))
            return false;
    return true;
}

// The bytes of an encoded word in its charset, as UTF-8: by the C library's converters (as
// slrn), else by the project's charset table, else as UTF-8 or Latin-1.
std::string InCharset(std::string_view bytes, std::string_view charset) {
    // Cuts off a language tag, as in "ISO-8859-1*de"; without "*" the whole name is kept.
    std::string upper = asciitext::ToUpper(charset.substr(0, charset.find('*')));
    if (upper == "UTF-8" || upper == "UTF8" || upper == "US-ASCII") return Utf8OrLatin1(bytes);
    if (IsCharsetName(upper))
        if (std::optional<std::string> converted = codepage::IconvToUtf8(bytes, upper))
            return *converted;
    std::optional<std::size_t> index = decode::FindCharset(upper);
    // The table's last entry is treated like an unknown charset.
    if (!index || *index + 1 >= decode::kCharsetCount) return Utf8OrLatin1(bytes);
    const auto& codes = CharsetTable[*index].Codes;
    std::string out;
    // Where char is signed, the byte 0xE4 would become the index -28 without the cast.
    for (char c : bytes) codepage::AppendUtf8(codes[static_cast<unsigned char>(c)], out);
    return out;
}

// The encoded word at text[at] ("=?"): its length and decoded text, or nullopt.
std::optional<std::pair<std::size_t, std::string>> EncodedWord(std::string_view text,
                                                               std::size_t at) {
    std::size_t q1 = text.find('?', at + 2);
    if (q1 == std::string_view::npos || q1 == at + 2 || q1 + 2 >= text.size()) return std::nullopt;
    std::string_view charset = text.substr(at + 2, q1 - at - 2);
    // Refusing these stops a stray "=?" from taking the start of a later encoded word as part of
    // its charset.
    for (char c : charset)
        if (IsWhite(c) || c == '=') return std::nullopt;
    char encoding = text[q1 + 1];
    if (text[q1 + 2] != '?' ||
        (encoding != 'B' && encoding != 'b' && encoding != 'Q' && encoding != 'q'))
        return std::nullopt;
    // The search starts behind the second "?" because a Q payload may begin with "=". In
    // "=?UTF-8?Q?=E4?=" it starts at 10 and finds 13, so the length is 15; from 9 it would end the
    // word too early.
    std::size_t end = text.find("?=", q1 + 3);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view payload = text.substr(q1 + 3, end - q1 - 3);
    for (char c : payload)
        if (IsWhite(c)) return std::nullopt;
    std::string bytes = encoding == 'B' || encoding == 'b' ? BBytes(payload) : QBytes(payload);
    return std::make_pair(end + 2 - at, InCharset(bytes, charset));
}

}  // namespace

std::string Utf8OrLatin1(std::string_view bytes) {
    if (!codepage::HasHighBytes(bytes) || codepage::IsValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    // A Latin-1 byte takes at most two bytes in UTF-8.
    out.reserve(bytes.size() * 2);
    for (char c : bytes) codepage::AppendUtf8(static_cast<unsigned char>(c), out);
    return out;
}

std::string UnicodeHeader(std::string_view raw) {
    std::string text = Utf8OrLatin1(raw);
    if (text.find("=?") == std::string::npos) return text;
    std::string out;
    std::size_t pos = 0;
    std::size_t afterWord = std::string::npos;  // where the last encoded word ended in out
    while (pos < text.size()) {
        std::size_t at = text.find("=?", pos);
        if (at == std::string::npos) break;
        auto word = EncodedWord(text, at);
        if (!word) {
            // Copying up to and including the "=?" makes the next search start behind it, so the
            // loop moves on.
            out.append(text, pos, at + 2 - pos);
            pos = at + 2;
            afterWord = std::string::npos;
            continue;
        }
        std::string_view between = std::string_view(text).substr(pos, at - pos);
        // True at first only directly after a decoded word, since afterWord is npos otherwise.
        // White space before ordinary text is thus kept.
        bool onlyWhite = afterWord == out.size();
        for (char c : between) onlyWhite = onlyWhite && IsWhite(c);
        if (!onlyWhite) out += between;
        out += word->second;
        afterWord = out.size();
        pos = at + word->first;
    }
    out.append(text, pos);
    return out;
}

}  // namespace score
