// Feeds arbitrary bytes to the formatted article view as if the server had returned them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "viewer/core/formatarticle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view article(reinterpret_cast<const char*>(data), size);
    const std::string formatted = FormatArticle(article);
    if (formatted.size() < 2) __builtin_trap();  // the result always holds at least CR LF
    return 0;
}
