#pragma once
// DecodeHeader written step by step as its algorithm reads, with no shortcuts: every pass
// works on the whole text. Slow; used to check the fast implementation.

#include <string>
#include <string_view>

namespace decode {

std::string ReferenceDecodeHeader(std::string_view text);

}  // namespace decode
