#pragma once
// Hexadecimal digits and the escapes of Quoted-Printable.

#include <array>
#include <cstdint>

namespace decode {

// The value of a hexadecimal digit (either letter case) by its byte, -1 for any other byte.
inline constexpr std::array<std::int8_t, 256> kHexValue = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::int8_t>(i);
    for (int i = 0; i < 6; ++i) {
        table['A' + i] = static_cast<std::int8_t>(10 + i);
        table['a' + i] = static_cast<std::int8_t>(10 + i);
    }
    return table;
}();

// Reads the escape at at ("=" and the two bytes after it, which must be there) and moves at
// past it. Returns its byte ('?' when either is no hexadecimal digit), or -1 for "=" CR LF, a
// soft line break.
inline int ReadEscape(const char*& at) {
    const char high = at[1];
    const char low = at[2];
    at += 3;
    if (high == '\r' && low == '\n') return -1;
    const int h = kHexValue[static_cast<unsigned char>(high)];
    const int l = kHexValue[static_cast<unsigned char>(low)];
    return h < 0 || l < 0 ? '?' : h * 16 + l;
}

}  // namespace decode
