#pragma once
// Header text as Unicode (UTF-8), as slrn matches it: raw 8-bit text read as UTF-8 when it is
// valid UTF-8, else as Latin-1; RFC 2047 encoded words (B and Q, either letter case, also when
// glued to other text) decoded, white space between two of them dropped.

#include <string>
#include <string_view>

namespace score {

std::string UnicodeHeader(std::string_view raw);

// Bytes as UTF-8 when they are valid UTF-8, else as Latin-1.
std::string Utf8OrLatin1(std::string_view bytes);

}  // namespace score
