#pragma once
// Conversion of text in a named charset to UTF-8 by the C library's converters (iconv), for
// the charsets whose real tables this project does not carry (KOI8-R, SHIFT_JIS, ...).

#include <optional>
#include <string>
#include <string_view>

namespace codepage {

// The bytes as UTF-8, read in charset (a name iconv knows, such as "KOI8-R" or "CP932"); a
// byte that cannot be read becomes U+FFFD. nullopt when the library does not know charset.
std::optional<std::string> IconvToUtf8(std::string_view bytes, const std::string& charset);

}  // namespace codepage
