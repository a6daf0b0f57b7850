#include "decode/bytemap.h"

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace decode {
namespace {

constexpr bool IsControl(int byte) {
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

ByteMapper::ByteMapper(const std::array<char, 256>& map) : m_map(map), m_changes(Changes::None) {
    for (int b = 0; b < 256; ++b) {
        if (m_map[b] == static_cast<char>(b)) continue;
        if (!IsControl(b) && b < 0x80) {
            m_changes = Changes::Any;
            return;
        }
        if (b >= 0x80) {
            m_changes = Changes::ControlsAndHigh;
        } else if (m_changes == Changes::None) {
            m_changes = Changes::Controls;
        }
    }
}

void ByteMapper::ApplyAll(char* bytes, std::size_t count) const {
    const char* const map = m_map.data();
    for (std::size_t i = 0; i < count; ++i) bytes[i] = map[static_cast<unsigned char>(bytes[i])];
}

void ByteMapper::Apply(char* bytes, std::size_t count) const {
    if (m_changes == Changes::None) return;
#if defined(__SSE2__)
    if (m_changes != Changes::Any) {
        // Sixteen bytes at a time: only those the map may change are looked up, and when
        // there are many, the rest of the sixteen goes through the plain loop. A byte must
        // not be looked up twice: the map of a mapped byte is not the same byte.
        constexpr int kMostLookups = 4;
        const char* const map = m_map.data();
        const __m128i highToo = m_changes == Changes::ControlsAndHigh
                                    ? _mm_set1_epi8(static_cast<char>(0x80))
                                    : _mm_setzero_si128();
        std::size_t i = 0;
        for (; count - i >= 16; i += 16) {
            const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            const __m128i below20 =
                _mm_cmpeq_epi8(_mm_min_epu8(sixteen, _mm_set1_epi8(0x1F)), sixteen);
            const __m128i del = _mm_cmpeq_epi8(sixteen, _mm_set1_epi8(0x7F));
            const __m128i high = _mm_and_si128(sixteen, highToo);
            auto flagged = static_cast<std::uint32_t>(
                _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(below20, del), high)));
            for (int lookups = 0; flagged != 0; flagged &= flagged - 1, ++lookups) {
                const auto at = static_cast<std::size_t>(std::countr_zero(flagged));
                if (lookups == kMostLookups) {
                    ApplyAll(bytes + i + at, 16 - at);
                    break;
                }
                bytes[i + at] = map[static_cast<unsigned char>(bytes[i + at])];
            }
        }
        ApplyAll(bytes + i, count - i);
        return;
    }
#endif
    ApplyAll(bytes, count);
}

}  // namespace decode
