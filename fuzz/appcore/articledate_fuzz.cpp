// Fuzzes ParseArticleDate against the step-by-step version: same value, same key, and the
// readable field agrees with the key of an unreadable text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/appcore/reference.h"
#include "news/articledate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Read in 2004 and in 1950, so that both centuries of two-digit years are reached.
    for (const double now : {38138.5, 18264.25}) {
        const news::ArticleDate date = ParseArticleDate(text, now);
        const ReferenceDate expected = ReferenceParseArticleDate(text, now);
        if (date.value != expected.value || date.key != expected.key) std::abort();
        if (date.readable != (expected.key.front() != '\xFF')) std::abort();
    }
    return 0;
}
