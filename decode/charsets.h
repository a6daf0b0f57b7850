#pragma once
// The charset registry of DecodeText: 34 named 8-bit tables, searched in order, and the
// values of the Base64 alphabet (RFC 2045).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// One entry of the charset registry.
struct Eine_COD {
    // The entry's charset names in upper case, joined by commas without blanks.
    std::string_view Aliases;
    // The Unicode code point of each byte value.
    std::array<char16_t, 256> Codes;
};

namespace decode {

inline constexpr std::size_t kCharsetCount = 34;

// Index into CharsetTable of the first entry whose Aliases contain the upper-cased name as a
// contiguous piece; none for an empty name or a name found nowhere.
std::optional<std::size_t> FindCharset(std::string_view upperName);

// Base64Values holds the characters from '+' to 'z'; kNoBase64Value where there is none.
inline constexpr char kBase64First = '+';
inline constexpr char kBase64Last = 'z';
inline constexpr std::uint8_t kNoBase64Value = 0xFF;

}  // namespace decode

// Entries 1 to 33 (indices 0 to 32) convert; the last one (US-ASCII) leaves text unconverted.
extern const std::array<Eine_COD, decode::kCharsetCount> CharsetTable;

// 6-bit value of each character from '+' to 'z'.
inline constexpr std::array<std::uint8_t, decode::kBase64Last - decode::kBase64First + 1>
    Base64Values = [] {
        using namespace decode;
        std::array<std::uint8_t, kBase64Last - kBase64First + 1> values{};
        values.fill(kNoBase64Value);
        constexpr std::string_view alphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t i = 0; i < alphabet.size(); ++i) {
            values[static_cast<std::size_t>(alphabet[i] - kBase64First)] =
                static_cast<std::uint8_t>(i);
        }
        return values;
    }();
