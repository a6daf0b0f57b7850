#pragma once
// The pairs of adjacent bytes a text holds, hashed into a small bit set: a text that lacks a
// pair of a pattern cannot contain the pattern, so most searches of a header value for the
// many short texts of a score file end after a few bit tests instead of a search.

#include <array>
#include <cstdint>
#include <string_view>

namespace score {

class PairSet {
  public:
    // Takes the pairs of text (forgetting those of the previous one).
    void Build(std::string_view text) {
        m_bits.fill(0);
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        for (std::size_t i = 1; i < text.size(); ++i) Set(Slot(p[i - 1], p[i]));
    }

    // False only when text (as last built) cannot contain pattern. Patterns shorter than two
    // bytes are never ruled out.
    bool MayContain(std::string_view pattern) const {
        const auto* p = reinterpret_cast<const unsigned char*>(pattern.data());
        const std::size_t n = pattern.size();
        if (n < 2) return true;
        // The first and last pair, then the others up to a few: enough to rule out nearly
        // every miss, and bounded for long patterns.
        if (!Has(Slot(p[0], p[1])) || !Has(Slot(p[n - 2], p[n - 1]))) return false;
        const std::size_t step = n <= kChecked ? 1 : n / kChecked;
        for (std::size_t i = 1 + step; i + 1 < n - 1; i += step)
            if (!Has(Slot(p[i], p[i + 1]))) return false;
        return true;
    }

  private:
    static constexpr std::size_t kChecked = 8;

    // Six bits of each byte (letters keep their case apart): 4096 slots, one word per first
    // byte, without a multiplication.
    static std::uint32_t Slot(unsigned char a, unsigned char b) {
        return static_cast<std::uint32_t>(a & 63) << 6 | (b & 63);
    }
    void Set(std::uint32_t slot) { m_bits[slot >> 6] |= std::uint64_t{1} << (slot & 63); }
    bool Has(std::uint32_t slot) const { return (m_bits[slot >> 6] >> (slot & 63)) & 1; }

    std::array<std::uint64_t, 64> m_bits{};
};

}  // namespace score
