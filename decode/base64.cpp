// Base64 decoding: a portable path and vector paths for x86 (SSE2, SSSE3, AVX2), chosen at
// run time; the build itself assumes no more than the architecture's baseline. A vector path
// decodes whole blocks of pure alphabet. In a block with any other byte it keeps the groups
// before the first such byte, and the bytes up to the block's last one go byte by byte,
// carrying the partial group, until a group is complete and blocks can start again.

#include "decode/base64.h"

#include <algorithm>
#include <atomic>
#include <bit>

#if defined(__x86_64__) || defined(__i386__)
#define DECODE_BASE64_X86 1
#include <immintrin.h>
#endif

namespace decode::base64 {
namespace {

// The partial group, held in locals while a piece is decoded.
struct Group {
    std::uint32_t bits;
    int count;
};

inline void PutGroup(std::uint32_t bits, char*& out) {
    out[0] = static_cast<char>(bits >> 16);
    out[1] = static_cast<char>(bits >> 8);
    out[2] = static_cast<char>(bits);
    out += 3;
}

// One byte: skipped outside the alphabet, else added to the group.
inline void Take(char c, Group& group, char*& out) {
    const std::uint8_t value = Value(c);
    if (value == kNoBase64Value) return;
    group.bits = (group.bits << 6) | value;
    if (++group.count == 4) {
        PutGroup(group.bits, out);
        group = {0, 0};
    }
}

// The portable path: whole groups, two or one at a time, where no other byte interrupts them.
void DecodePortable(const char* at, const char* end, Group& group, char*& out) {
    while (at != end) {
        while (group.count == 0 && end - at >= 8) {
            std::uint64_t bits = 0;
            std::uint32_t other = 0;
            for (int k = 0; k < 8; ++k) {
                const std::uint32_t value = Value(at[k]);
                other |= value;
                bits = (bits << 6) | (value & 0x3Fu);
            }
            if (other & 0x80u) break;
            PutGroup(static_cast<std::uint32_t>(bits >> 24), out);
            PutGroup(static_cast<std::uint32_t>(bits & 0xFFFFFFu), out);
            at += 8;
        }
        if (at == end) break;
        if (group.count == 0 && end - at >= 4) {
            const std::uint32_t a = Value(at[0]);
            const std::uint32_t b = Value(at[1]);
            const std::uint32_t c = Value(at[2]);
            const std::uint32_t d = Value(at[3]);
            if (((a | b | c | d) & 0x80u) == 0) {
                PutGroup((a << 18) | (b << 12) | (c << 6) | d, out);
                at += 4;
                continue;
            }
        }
        Take(*at++, group, out);
    }
}

// Decodes whole blocks while they are pure alphabet. At a block with another byte, decodes
// the groups before the first such byte and returns the end of the block's last one: the
// stretch up to there is left to the byte-by-byte path. nullptr when less than a block is
// left. Kernel::Decode writes up to kSize bytes at out and returns a mask of the other bytes.
template <typename Kernel>
[[gnu::always_inline]] inline const char* Blocks(const char*& at, const char* end, char*& out) {
    constexpr int kSize = Kernel::kSize;
    const char* in = at;
    char* written = out;
    const char* stretchEnd = nullptr;
    while (end - in >= kSize) {
        const std::uint32_t other = Kernel::Decode(in, written);
        if (other != 0) {
            stretchEnd = in + std::bit_width(other);
            const int groups = std::countr_zero(other) / 4;
            in += 4 * groups;
            written += 3 * groups;
            break;
        }
        in += kSize;
        written += kSize / 4 * 3;
    }
    at = in;
    out = written;
    return stretchEnd;
}

using BlocksFunction = const char* (*)(const char*& at, const char* end, char*& out);

#ifdef DECODE_BASE64_X86

// SSE2 has no byte shuffle: the alphabet is found by ranges, and the 24-bit groups are moved
// together by shifts.
struct Sse2 {
    static constexpr int kSize = 16;

    [[gnu::target("sse2")]] static __m128i Within(__m128i text, char low, char high) {
        return _mm_and_si128(_mm_cmpgt_epi8(text, _mm_set1_epi8(static_cast<char>(low - 1))),
                             _mm_cmplt_epi8(text, _mm_set1_epi8(static_cast<char>(high + 1))));
    }

    [[gnu::target("sse2")]] static std::uint32_t Decode(const char* in, char* out) {
        const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i upper = Within(text, 'A', 'Z');
        const __m128i lower = Within(text, 'a', 'z');
        const __m128i digit = Within(text, '0', '9');
        const __m128i plus = _mm_cmpeq_epi8(text, _mm_set1_epi8('+'));
        const __m128i slash = _mm_cmpeq_epi8(text, _mm_set1_epi8('/'));
        const __m128i fine = _mm_or_si128(_mm_or_si128(upper, lower),
                                          _mm_or_si128(_mm_or_si128(digit, plus), slash));
        // The value is the byte plus the offset of its range.
        __m128i offset = _mm_and_si128(upper, _mm_set1_epi8(-'A'));
        offset = _mm_or_si128(offset, _mm_and_si128(lower, _mm_set1_epi8(26 - 'a')));
        offset = _mm_or_si128(offset, _mm_and_si128(digit, _mm_set1_epi8(52 - '0')));
        offset = _mm_or_si128(offset, _mm_and_si128(plus, _mm_set1_epi8(62 - '+')));
        offset = _mm_or_si128(offset, _mm_and_si128(slash, _mm_set1_epi8(63 - '/')));
        const __m128i values = _mm_add_epi8(text, offset);
        // Per 16 bits a·64 + b, per 32 bits the group's 24 bits, then its bytes in order.
        const __m128i pairs =
            _mm_or_si128(_mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi16(0x3F)), 6),
                         _mm_srli_epi16(values, 8));
        const __m128i groups =
            _mm_or_si128(_mm_slli_epi32(_mm_and_si128(pairs, _mm_set1_epi32(0xFFFF)), 12),
                         _mm_srli_epi32(pairs, 16));
        const __m128i ordered = _mm_or_si128(
            _mm_or_si128(_mm_srli_epi32(groups, 16), _mm_and_si128(groups, _mm_set1_epi32(0xFF00))),
            _mm_slli_epi32(_mm_and_si128(groups, _mm_set1_epi32(0xFF)), 16));
        // Two groups per 64 bits side by side, then the two halves, each 6 bytes of 8.
        const __m128i halves = _mm_or_si128(
            _mm_and_si128(ordered, _mm_set1_epi64x(0xFFFFFF)),
            _mm_and_si128(_mm_srli_epi64(ordered, 8), _mm_set1_epi64x(0xFFFFFF000000)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), halves);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 6), _mm_unpackhi_epi64(halves, halves));
        return ~static_cast<std::uint32_t>(_mm_movemask_epi8(fine)) & 0xFFFFu;
    }
};

// The alphabet check and values by nibble lookups: a byte is outside the alphabet when the
// rows for its low and for its high nibble share a bit; its value is the byte plus an offset
// chosen by the high nibble, "/" taking the row below its own.
alignas(16) constexpr std::int8_t kRowsByLow[16] = {0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                                    0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A};
alignas(16) constexpr std::int8_t kRowsByHigh[16] = {
    0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10};
alignas(16) constexpr std::int8_t kOffsets[16] = {
    0, 63 - '/', 62 - '+', 52 - '0', -'A', -'A', 26 - 'a', 26 - 'a', 0, 0, 0, 0, 0, 0, 0, 0};
// From each 32 bits of groups, the three bytes in order.
alignas(16) constexpr std::int8_t kOrder[16] = {2, 1,  0,  6,  5,  4,  10, 9,
                                                8, 14, 13, 12, -1, -1, -1, -1};

[[gnu::target("sse2")]] inline __m128i Row(const std::int8_t (&row)[16]) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(row));
}

struct Ssse3 {
    static constexpr int kSize = 16;

    [[gnu::target("ssse3")]] static std::uint32_t Decode(const char* in, char* out) {
        const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i nibble = _mm_set1_epi8(0x0F);
        const __m128i high = _mm_and_si128(_mm_srli_epi32(text, 4), nibble);
        const __m128i byLow = _mm_shuffle_epi8(Row(kRowsByLow), _mm_and_si128(text, nibble));
        const __m128i byHigh = _mm_shuffle_epi8(Row(kRowsByHigh), high);
        const __m128i fine = _mm_cmpeq_epi8(_mm_and_si128(byLow, byHigh), _mm_setzero_si128());
        const __m128i slash = _mm_cmpeq_epi8(text, _mm_set1_epi8('/'));
        const __m128i values =
            _mm_add_epi8(text, _mm_shuffle_epi8(Row(kOffsets), _mm_add_epi8(high, slash)));
        const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
        const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(groups, Row(kOrder)));
        return ~static_cast<std::uint32_t>(_mm_movemask_epi8(fine)) & 0xFFFFu;
    }
};

struct Avx2 {
    static constexpr int kSize = 32;

    [[gnu::target("avx2")]] static __m256i BothLanes(__m128i row) {
        return _mm256_broadcastsi128_si256(row);
    }

    [[gnu::target("avx2")]] static std::uint32_t Decode(const char* in, char* out) {
        const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        const __m256i nibble = _mm256_set1_epi8(0x0F);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), nibble);
        const __m256i byLow =
            _mm256_shuffle_epi8(BothLanes(Row(kRowsByLow)), _mm256_and_si256(text, nibble));
        const __m256i byHigh = _mm256_shuffle_epi8(BothLanes(Row(kRowsByHigh)), high);
        const __m256i fine =
            _mm256_cmpeq_epi8(_mm256_and_si256(byLow, byHigh), _mm256_setzero_si256());
        const __m256i slash = _mm256_cmpeq_epi8(text, _mm256_set1_epi8('/'));
        const __m256i values = _mm256_add_epi8(
            text, _mm256_shuffle_epi8(BothLanes(Row(kOffsets)), _mm256_add_epi8(high, slash)));
        const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
        const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        const __m256i lanes = _mm256_shuffle_epi8(groups, BothLanes(Row(kOrder)));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out),
            _mm256_permutevar8x32_epi32(lanes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7)));
        return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(fine));
    }
};

[[gnu::target("sse2")]] const char* BlocksSse2(const char*& at, const char* end, char*& out) {
    return Blocks<Sse2>(at, end, out);
}

[[gnu::target("ssse3")]] const char* BlocksSsse3(const char*& at, const char* end, char*& out) {
    return Blocks<Ssse3>(at, end, out);
}

// Less than 32 bytes left: one block of 16 may still fit.
[[gnu::target("avx2")]] const char* BlocksAvx2(const char*& at, const char* end, char*& out) {
    if (const char* stretchEnd = Blocks<Avx2>(at, end, out)) return stretchEnd;
    return Blocks<Ssse3>(at, end, out);
}

#endif  // DECODE_BASE64_X86

Level Detect() {
#ifdef DECODE_BASE64_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return Level::Avx2;
    if (__builtin_cpu_supports("ssse3")) return Level::Ssse3;
    if (__builtin_cpu_supports("sse2")) return Level::Sse2;
#endif
    return Level::Scalar;
}

BlocksFunction BlocksFor(Level level) {
    switch (level) {
#ifdef DECODE_BASE64_X86
        case Level::Avx2:
            return BlocksAvx2;
        case Level::Ssse3:
            return BlocksSsse3;
        case Level::Sse2:
            return BlocksSse2;
#endif
        default:
            return nullptr;
    }
}

std::atomic<Level>& Chosen() {
    static std::atomic<Level> level{BestLevel()};
    return level;
}

}  // namespace

Level BestLevel() {
    static const Level best = Detect();
    return best;
}

Level ActiveLevel() {
    return Chosen().load(std::memory_order_relaxed);
}

Level UseLevel(Level level) {
    return Chosen().exchange(std::min(level, BestLevel()), std::memory_order_relaxed);
}

std::size_t Decoder::Decode(std::string_view in, char* out) {
    const char* at = in.data();
    const char* const end = at + in.size();
    char* written = out;
    Group group{m_bits, m_count};
    // A text shorter than two blocks (an encoded word) gains nothing from them.
    const BlocksFunction blocks = in.size() < 64 ? nullptr : BlocksFor(ActiveLevel());
    if (blocks == nullptr) {
        DecodePortable(at, end, group, written);
    } else {
        while (at != end) {
            if (group.count != 0) {
                Take(*at++, group, written);
                continue;
            }
            const char* const stretchEnd = blocks(at, end, written);
            if (stretchEnd == nullptr) {
                DecodePortable(at, end, group, written);
                break;
            }
            while (at != stretchEnd) Take(*at++, group, written);
        }
    }
    m_bits = group.bits;
    m_count = group.count;
    return static_cast<std::size_t>(written - out);
}

std::size_t Decoder::Finish(char* out) {
    std::size_t written = 0;
    if (m_count == 2) {
        out[written++] = static_cast<char>(m_bits >> 4);
    } else if (m_count == 3) {
        out[written++] = static_cast<char>(m_bits >> 10);
        out[written++] = static_cast<char>(m_bits >> 2);
    }
    m_bits = 0;
    m_count = 0;
    return written;
}

}  // namespace decode::base64
