// Fuzzes DecodeHeader in both settings of the local code page and compares it with the
// step-by-step version of the tests.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "decode/codepage.h"
#include "decode/localtext.h"
#include "decode/uDecode.h"
#include "tests/decode/headerreference.h"

namespace {

// What DecodeHeader gives for a text the steps made: in UTF-8 mode read as raw text at the end.
std::string Shown(std::string text) {
    if (codepage::Utf8Mode() && !codepage::IsValidUtf8(text)) return codepage::MixedToUtf8(text);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const codepage::CodePage page :
         {codepage::CodePage::Windows1252, codepage::CodePage::Utf8}) {
        codepage::SetLocalCodePage(page);
        const std::string result = DecodeHeader(text);
        // Decoding never lengthens text in Windows-1252 mode; in UTF-8 mode a byte may become
        // three.
        if (result.size() > (codepage::Utf8Mode() ? 3 : 1) * text.size()) std::abort();
        if (text.find("=?") == std::string_view::npos && result != Shown(std::string(text)))
            std::abort();
        // The step-by-step version is quadratic; long inputs are checked for crashes only.
        if (size <= 4096 && result != Shown(decode::ReferenceDecodeHeader(text))) std::abort();
    }
    return 0;
}
