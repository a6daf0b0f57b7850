#pragma once
// Base64 transfer decoding (RFC 2045) that keeps only characters of the alphabet: line breaks,
// blanks, "=" and every other byte are skipped wherever they stand, and groups of four run on
// across them. Runs of pure alphabet are decoded with vector instructions where the CPU has
// them (chosen at run time); the rest goes byte by byte. Every path gives the same bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "decode/charsets.h"

namespace decode::base64 {

// Base64Values spread over all 256 bytes, for lookup without a range check.
inline constexpr std::array<std::uint8_t, 256> kValues = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(kNoBase64Value);
    for (std::size_t i = 0; i < Base64Values.size(); ++i) {
        table[static_cast<unsigned char>(kBase64First) + i] = Base64Values[i];
    }
    return table;
}();

inline std::uint8_t Value(char c) {
    return kValues[static_cast<unsigned char>(c)];
}

// The code paths, slowest first. Sse2 to Avx2 exist on x86 only.
enum class Level { Scalar, Sse2, Ssse3, Avx2 };

// The best level this build offers on this CPU.
Level BestLevel();

// The level decoding uses: BestLevel() unless a test chose another.
Level ActiveLevel();

// For tests that compare the paths: makes decoding use level, or the best level below it
// where the CPU lacks it. Returns the level used before.
Level UseLevel(Level level);

// Decodes one text that may come in several pieces: a partial group carries over from one
// piece to the next.
class Decoder {
  public:
    // Writes the bytes of the groups that in completes and returns their number. out needs
    // room for in.size() bytes, plus 2 when a partial group is carried in; the bytes past
    // the returned number may be overwritten.
    std::size_t Decode(std::string_view in, char* out);

    // Writes the bytes of a final group of two or three characters (1 or 2) and returns
    // their number; a final single character gives none. The decoder is then empty again.
    std::size_t Finish(char* out);

  private:
    std::uint32_t m_bits = 0;
    int m_count = 0;
};

}  // namespace decode::base64
