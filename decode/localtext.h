#pragma once
// Windows-1252 text beside Qt: letter-case folding, and the conversions between the system's
// Windows-1252 text and UTF-8 (file names, score files, raw UTF-8 in headers).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace codepage {

// Lower-case form of a Windows-1252 byte: A-Z, the accented capitals and the few extra
// capitals of Windows-1252 (Š, Œ, Ž, Ÿ); every other byte is itself.
unsigned char FoldByte(unsigned char c);
// Appends the folded form of text to out.
void AppendFolded(std::string_view text, std::string& out);
std::string Folded(std::string_view text);

bool HasHighBytes(std::string_view text);
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);
// Length of the strict UTF-8 sequence starting at text[i] (i < text.size()) and its code point;
// 0 when no valid sequence starts there.
std::size_t DecodeUtf8At(std::string_view text, std::size_t i, char32_t& cp);

// Unicode code point of a Windows-1252 byte; the five bytes it leaves undefined map to the C1
// code point of the same number.
char32_t LocalToUnicode(unsigned char byte);
// Windows-1252 byte of a code point; nullopt when the code page lacks it.
std::optional<unsigned char> UnicodeToLocal(char32_t codePoint);

struct Utf8Conversion {
    std::string text;           // Windows-1252; a missing character becomes '?'
    char32_t firstMissing = 0;  // first code point the code page lacks, 0 when none
};
// Converts valid UTF-8 (check with IsValidUtf8 first) to Windows-1252.
Utf8Conversion Utf8ToLocal(std::string_view utf8);
// Appends the UTF-8 form of a code point.
void AppendUtf8(char32_t codePoint, std::string& out);
// Converts Windows-1252 text to UTF-8 (file names on this system).
std::string LocalToUtf8(std::string_view local);

// Hexadecimal form of a byte or code point for messages: "0x1B", "U+20AC".
std::string HexByte(unsigned char byte);
std::string CodePointName(char32_t codePoint);

}  // namespace codepage
