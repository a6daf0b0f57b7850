// Fuzzes DecodeHeader and compares it with the step-by-step version of the tests.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "decode/uDecode.h"
#include "tests/decode/headerreference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string result = DecodeHeader(text);
    if (result.size() > text.size()) std::abort();  // decoding never lengthens text
    if (text.find("=?") == std::string_view::npos && result != text) std::abort();
    // The step-by-step version is quadratic; long inputs are checked for crashes only.
    if (size <= 4096 && result != decode::ReferenceDecodeHeader(text)) std::abort();
    return 0;
}
