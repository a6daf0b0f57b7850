/*
 * Converts text of a named charset to UTF-8 through iconv, using converters cached per thread. A
 * conversion fetches the converter of its charset, resets it because an earlier text may have left
 * it in mid-state, and feeds the input through a fixed buffer. Converters stay open until their
 * thread ends.
 */
#include "decode/iconvtext.h"

#include <iconv.h>

#include <cerrno>
#include <map>

namespace codepage {
namespace {

// A converter from a charset to UTF-8, opened once per name and thread; nullopt when the
// library does not know the charset.
std::optional<iconv_t> ConverterFor(const std::string& charset) {
    struct Converters {
        std::map<std::string, std::optional<iconv_t>> open;
        ~Converters() {
            for (auto& entry : open)
                if (entry.second) ::iconv_close(*entry.second);
        }
    };
    static thread_local Converters converters;
    if (auto it = converters.open.find(charset); it != converters.open.end()) return it->second;
    // The lookup comes first, so stored names keep working when the map is full; a new name then
    // gets the same nullopt as an unknown charset. Failed names are stored and count too.
    if (converters.open.size() >= 64) return std::nullopt;  // a hostile stream of names
    iconv_t converter = ::iconv_open("UTF-8", charset.c_str());
    std::optional<iconv_t> result;
    if (converter != reinterpret_cast<iconv_t>(-1)) result = converter;
    converters.open.emplace(charset, result);
    return result;
}

}  // namespace

std::optional<std::string> IconvToUtf8(std::string_view bytes, const std::string& charset) {
    const std::optional<iconv_t> found = ConverterFor(charset);
    if (!found) return std::nullopt;
    const iconv_t converter = *found;
    ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.reserve(bytes.size() * 2);
    std::string input(bytes);
    char* in = input.data();
    std::size_t inLeft = input.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        std::size_t done = ::iconv(converter, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (done != static_cast<std::size_t>(-1)) break;
        // The buffer is full, but in and inLeft already stand past the converted input, so the
        // next round goes on from there.
        if (errno == E2BIG) continue;
        out += "\xEF\xBF\xBD";  // EILSEQ or EINVAL: skip one byte
        ++in;
        --inLeft;
        ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    // Without input, iconv writes out whatever a stateful charset still holds back.
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    ::iconv(converter, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    return out;
}

}  // namespace codepage
