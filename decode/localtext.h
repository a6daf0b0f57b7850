#pragma once
// Local text beside Qt: letter-case folding, and the conversions between the system's local
// text and UTF-8 (file names, score files, raw UTF-8 in headers).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace codepage {

// Lower-case form of a Windows-1252 byte: A-Z, the accented capitals and the few extra
// capitals of Windows-1252 (Š, Œ, Ž, Ÿ); every other byte is itself.
unsigned char FoldByte(unsigned char c);
// Appends the folded form of local text to out: FoldByte in Windows-1252 mode, Unicode simple
// case folding (CaseFolding.txt, C and S) in UTF-8 mode, where a byte that is no UTF-8 stays.
void AppendFolded(std::string_view text, std::string& out);
std::string Folded(std::string_view text);

// The number of ASCII bytes from text[i] on, up to the first byte above 0x7F.
std::size_t AsciiRun(std::string_view text, std::size_t i);
bool HasHighBytes(std::string_view text);
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// Length of the strict UTF-8 sequence at text[i] (i < size) and its code point in cp; 0 when
// none starts there.
inline std::size_t Utf8SequenceAt(std::string_view text, std::size_t i, char32_t& cp) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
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
    if (length > text.size() - i) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

// Unicode code point of a local byte read alone (see ToUnicode).
char32_t LocalToUnicode(unsigned char byte);
// The one local byte of a code point; nullopt when the code page cannot write it in one byte.
std::optional<unsigned char> UnicodeToLocal(char32_t codePoint);

struct Utf8Conversion {
    std::string text;           // local; in Windows-1252 mode a missing character becomes '?'
    char32_t firstMissing = 0;  // first code point the code page lacks, 0 when none
};
// Converts UTF-8 (check with IsValidUtf8 first; other bytes are kept) to local text: to
// Windows-1252, or unchanged in UTF-8 mode.
Utf8Conversion Utf8ToLocal(std::string_view utf8);
// Appends the UTF-8 form of a code point.
void AppendUtf8(char32_t codePoint, std::string& out);
// Converts local text to UTF-8 (file names on this system, output): each byte from
// Windows-1252, or in UTF-8 mode as MixedToUtf8.
std::string LocalToUtf8(std::string_view local);

// Raw 8-bit text as newsreaders show it: valid UTF-8 stays, each byte of a sequence that is
// not UTF-8 is read as Windows-1252.
std::string MixedToUtf8(std::string_view bytes);
// Text of a whole value or line: as it is when it is valid UTF-8, else every byte read as
// Windows-1252.
std::string Utf8OrWindows1252(std::string_view bytes);

// Hexadecimal form of a byte or code point for messages: "0x1B", "U+20AC".
std::string HexByte(unsigned char byte);
std::string CodePointName(char32_t codePoint);

}  // namespace codepage
