#pragma once
// The local code page of the run (Windows-1252 or UTF-8) and its conversions to and from
// Unicode. Every conversion between the system's 8-bit text and QString goes through here.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace codepage {

// The local code page of the run: Windows-1252 (the libraries' default) or UTF-8. Set once at
// start-up, before any text is converted; tests set it explicitly.
enum class CodePage { Windows1252, Utf8 };
void SetLocalCodePage(CodePage page);
CodePage LocalCodePage();
inline bool Utf8Mode() {
    return LocalCodePage() == CodePage::Utf8;
}
// "UTF-8" or "Windows-1252" (also "utf8", "cp1252"), in any letter case; nullopt else.
std::optional<CodePage> CodePageNamed(std::string_view name);
// "UTF-8", "Windows-1252".
std::string_view CodePageName(CodePage page);

// Unicode code point of a local byte read alone (in UTF-8 mode a lone byte above 0x7F is no
// UTF-8 and is read as Windows-1252 too); the five bytes Windows-1252 leaves undefined map to
// the C1 code point of the same number.
char16_t ToUnicode(unsigned char byte);

// Local byte for a UTF-16 unit; a character the code page cannot write in one byte becomes
// '?' (in UTF-8 mode every character beyond ASCII).
char FromUnicode(char16_t unit);

// The Windows-1252 byte of a unit whatever the mode; '?' when Windows-1252 lacks it.
char Windows1252Byte(char16_t unit);

// Appends count UTF-16 units as local text: in Windows-1252 mode one byte each (missing
// characters '?'); in UTF-8 mode surrogate pairs joined, a lone surrogate as U+FFFD.
void FromUnicode(const char16_t* units, std::size_t count, std::string& out);

// One character of local text at text[i]: its code point; i moves past it. In UTF-8 mode a
// byte that starts no valid sequence is one character, read as Windows-1252.
char32_t NextCharacter(std::string_view text, std::size_t& i);

// Where a cut of text after at most length bytes ends so that no character is split: length
// itself in Windows-1252 mode (and at or beyond the end), else the start of the UTF-8
// sequence that length falls into.
std::size_t CharacterBoundary(std::string_view text, std::size_t length);

// Appends a code point as local text: its byte or '?' in Windows-1252 mode, UTF-8 else.
void AppendLocal(char32_t codePoint, std::string& out);

// Converts local 8-bit text to a QString for display.
QString ToQString(std::string_view local);

// Converts a QString (from a widget) to local 8-bit text; in Windows-1252 mode missing
// characters become '?'.
std::string FromQString(const QString& text);

}  // namespace codepage
