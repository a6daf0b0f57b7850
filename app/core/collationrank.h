#pragma once
// Ranks many local 8-bit texts in the order of a QCollator, quicker than comparing them all
// with it. Windows-1252 text: a guessed order from per-character collation weights, checked
// pair by pair with the collator, and the plain collator sort where the guess fails. UTF-8
// text: the collator's sort keys of the Unicode text.

#include <QCollator>
#include <QString>
#include <cstdint>
#include <string_view>
#include <vector>

namespace appcore {

// Rank of every text in the collator's order (0 = first); texts the collator calls equal
// share a rank. rankCount receives the number of distinct ranks.
std::vector<std::uint32_t> CollationRanks(const QCollator& collator,
                                          const std::vector<std::string_view>& texts,
                                          std::uint32_t& rankCount);

}  // namespace appcore
