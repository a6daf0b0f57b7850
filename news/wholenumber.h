#pragma once
// Whole numbers as article values and settings hold them. One reading serves the Lines header
// of the result list, the project's own score files and the INI file; slrn's files keep C's
// atoi, which slrn reads its numbers with.

#include <cstdint>
#include <optional>
#include <string_view>

namespace news {

// An optional sign, then decimal digits or a hexadecimal number after "0x", "0X" or "$" (up to
// eight digits, taken as a 32-bit pattern: "$FFFFFFFF" is -1). nullopt for anything else: an
// empty text, blanks, trailing characters, decimal values out of the 32-bit range.
std::optional<std::int32_t> ParseWholeNumber(std::string_view text);

// The same without the hexadecimal forms: a sign and decimal digits.
std::optional<std::int32_t> ParseDecimalNumber(std::string_view text);

// C's atoi: blanks (space, TAB, LF, VT, FF, CR), a sign, the digits that follow; what comes
// after them is ignored. nullopt when no digit follows. Held within plus and minus 10^18.
std::optional<std::int64_t> ParseLeadingNumber(std::string_view text);

}  // namespace news
