#pragma once
// DecodeText over a text made of several parts, for DecodeHeader's merged words.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace decode {

// Like DecodeText, except that with Base64 each part of text (cut at the given ascending
// offsets) is decoded on its own; the bytes of all parts are joined before the charset
// conversion. Other encodings ignore the cuts.
std::string DecodeTextParts(std::string_view text, std::span<const std::size_t> cuts,
                            std::string_view charset, char encoding, bool underscoreAsSpace);

}  // namespace decode
