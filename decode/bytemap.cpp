/*
 * Maps a buffer in place through a 256-entry table, with shortcuts for bytes the table leaves
 * alone. Apply has LookAtMap sort the changed entries into flags once, and these choose between
 * doing nothing, an SSE2 scan and the plain loop of ApplyAll. The flags are never computed again,
 * so the referenced table must not change after that.
 */
#include "decode/bytemap.h"

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace decode {

// Changed controls other than TAB, LF and CR, and a changed 0x7F, clear only m_changesNothing: the
// scan in Apply looks those bytes up regardless.
void ByteMapper::LookAtMap() {
    m_lookedAt = true;
    for (int b = 0; b < 256; ++b) {
        if (m_map[b] == static_cast<char>(b)) continue;
        m_changesNothing = false;
        if (b == '\t' || b == '\n' || b == '\r') {
            m_changesTabLfCr = true;
        } else if (b >= 0x80) {
            m_changesHigh = true;
        } else if (b >= 0x20 && b != 0x7F) {
            m_changesPrintable = true;
        }
    }
}

void ByteMapper::ApplyAll(char* bytes, std::size_t count) const {
    const char* const map = m_map.data();
    for (std::size_t i = 0; i < count; ++i) bytes[i] = map[static_cast<unsigned char>(bytes[i])];
}

void ByteMapper::Apply(char* bytes, std::size_t count) {
    // Reading all 256 entries costs more than mapping a shorter run directly. Once the flags
    // exist, short runs use them too.
    if (count < 256 && !m_lookedAt) {
        ApplyAll(bytes, count);
        return;
    }
    if (!m_lookedAt) LookAtMap();
    if (m_changesNothing) return;
#if defined(__SSE2__)
    if (!m_changesPrintable) {
        // Sixteen bytes at a time: only those the map may change are looked up, and when
        // there are many, the rest of the sixteen goes through the plain loop. A byte must
        // not be looked up twice: the map of a mapped byte is not the same byte.
        constexpr int kMostLookups = 4;
        const char* const map = m_map.data();
        const __m128i ones = _mm_set1_epi8(-1);
        const __m128i tabLfCrKept = m_changesTabLfCr ? _mm_setzero_si128() : ones;
        const __m128i highToo = m_changesHigh ? ones : _mm_setzero_si128();
        std::size_t i = 0;
        for (; count - i >= 16; i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            const __m128i below20 = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1F)), x);
            const __m128i tabLfCr =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\t')),
                                          _mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))),
                             _mm_cmpeq_epi8(x, _mm_set1_epi8('\r')));
            const __m128i controls =
                _mm_or_si128(_mm_andnot_si128(_mm_and_si128(tabLfCr, tabLfCrKept), below20),
                             _mm_cmpeq_epi8(x, _mm_set1_epi8(0x7F)));
            // The mask takes the top bit of each byte, so x itself, let through by highToo, marks
            // the bytes from 0x80 up.
            auto flagged = static_cast<std::uint32_t>(
                _mm_movemask_epi8(_mm_or_si128(controls, _mm_and_si128(x, highToo))));
            for (int lookups = 0; flagged != 0; flagged &= flagged - 1, ++lookups) {
                const auto at = static_cast<std::size_t>(std::countr_zero(flagged));
                // With flagged bytes at 0, 2, 3, 7 and 9, the first four are looked up singly and
                // the fifth sends bytes 9 to 15 through ApplyAll. No byte before 9 is touched
                // again.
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
