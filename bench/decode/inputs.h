#pragma once
// Inputs shared by the decoding benchmarks, generated with fixed seeds so that every run and
// every decoder sees the same bytes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

inline constexpr std::size_t kBodySize = 10 * 1024 * 1024;

// German-looking UTF-8 prose: mostly ASCII with umlauts, sharp s and the euro sign.
std::string Utf8Prose(std::size_t size);

// Base64 in lines of 76 characters, as mail bodies carry it.
std::string Base64Body(std::string_view bytes);

// ISO-8859-1 text in Quoted-Printable, lines of at most 76 with soft line breaks.
std::string QuotedPrintableBody(std::size_t size);

// Subject and From lines as newsreaders write them: one or two encoded words, a few plain.
std::vector<std::string> TypicalHeaderLines(std::size_t count);

// One Subject line of the given number of encoded words (about 31 bytes each), alternating
// two charsets so that no two neighbours merge: one decoding pass per word.
std::string WordsLine(std::size_t words);

// Date header values as found in news spools, a few malformed.
const std::vector<std::string>& Dates();

}  // namespace bench
