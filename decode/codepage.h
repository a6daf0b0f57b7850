#pragma once
// The local code page of this build (Windows-1252) and its conversions to and from Unicode.
// Every conversion between the system's 8-bit text and QString goes through here.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace codepage {

// The local code page of the run: Windows-1252 (the libraries' default) or UTF-8. Set once at
// start-up, before any text is converted; tests set it explicitly.
enum class CodePage { Windows1252, Utf8 };
void SetLocalCodePage(CodePage page);
CodePage LocalCodePage();

// Unicode code point of a local byte; the five bytes Windows-1252 leaves undefined map to
// the C1 code point of the same number.
char16_t ToUnicode(unsigned char byte);

// Local byte for a UTF-16 unit; a character the code page lacks becomes '?'.
char FromUnicode(char16_t unit);

// FromUnicode for count units, written to out (which has room for count bytes).
void FromUnicode(const char16_t* units, std::size_t count, char* out);

// Converts local 8-bit text to a QString for display.
QString ToQString(std::string_view local);

// Converts a QString (from a widget) to local 8-bit text; missing characters become '?'.
std::string FromQString(const QString& text);

}  // namespace codepage
