// Fuzzes DecodeText in both settings of the local code page, on the vector path of Base64 and
// on the portable one, which must agree; Quoted-Printable (decoded with the clean-up in one
// pass in UTF-8 mode) must give what the clean-up gives for the bytes decoded on their own. Input:
// encoding selector, flags (the highest: UTF-8 mode), charset selector or length, charset, then the
// text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "decode/base64.h"
#include "decode/charsets.h"
#include "decode/codepage.h"
#include "decode/decodeparts.h"
#include "decode/hexdigits.h"
#include "decode/localtext.h"
#include "decode/uDecode.h"

namespace {

// Every alias of the registry plus the two Unicode forms, so the fuzzer reaches each table.
std::vector<std::string> AllNames() {
    std::vector<std::string> names = {"UTF-8", "UTF-7", "utf-8", "utf-7"};
    for (const Eine_COD& entry : CharsetTable) {
        std::string_view rest = entry.Aliases;
        for (std::size_t from = 0; from != std::string_view::npos;) {
            const std::size_t comma = rest.find(',', from);
            names.emplace_back(rest.substr(from, comma - from));
            from = comma == std::string_view::npos ? comma : comma + 1;
        }
    }
    return names;
}

void Check(bool condition) {
    if (!condition) std::abort();
}

// f() on the portable path of Base64.
template <typename Decode>
std::string Portable(Decode f) {
    const decode::base64::Level level = decode::base64::UseLevel(decode::base64::Level::Scalar);
    std::string result = f();
    decode::base64::UseLevel(level);
    return result;
}

// Quoted-Printable decoded byte by byte, without the charset stage or the clean-up.
std::string QuotedPrintableBytes(std::string_view text, bool underscoreAsSpace) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c != '=') {
            bytes += c == '_' && underscoreAsSpace ? ' ' : c;
            ++i;
            continue;
        }
        if (text.size() - i < 3) break;
        const char high = text[i + 1];
        const char low = text[i + 2];
        i += 3;
        if (high == '\r' && low == '\n') continue;
        const int h = decode::kHexValue[static_cast<unsigned char>(high)];
        const int l = decode::kHexValue[static_cast<unsigned char>(low)];
        bytes += h < 0 || l < 0 ? '?' : static_cast<char>(h * 16 + l);
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::string> names = AllNames();
    if (size < 3) return 0;
    const char encodings[] = {'B', 'b', 'Q', 'q', '8', '7', 'x', static_cast<char>(data[0] >> 3)};
    const char encoding = encodings[data[0] & 7];
    const bool underscoreAsSpace = (data[1] & 1) != 0;
    const bool withCuts = (data[1] & 2) != 0;
    std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
    std::string charset;
    if (data[2] & 0x80) {
        charset = names[(data[2] & 0x7F) % names.size()];
    } else {
        const std::size_t length = std::min<std::size_t>(data[2] % 32, rest.size());
        charset = rest.substr(0, length);
        rest.remove_prefix(length);
    }

    // Half the inputs in UTF-8 mode: the result is valid UTF-8 then, at most three bytes for
    // each byte of the text (one character from one byte), with no C1 control.
    const bool utf8 = (data[1] & 0x80) != 0;
    codepage::SetLocalCodePage(utf8 ? codepage::CodePage::Utf8 : codepage::CodePage::Windows1252);
    const std::size_t most = utf8 ? 3 * rest.size() : rest.size();
    const auto whole = [&] { return DecodeText(rest, charset, encoding, underscoreAsSpace); };
    const std::string result = whole();
    Check(result == Portable(whole));
    // Stage 3 leaves no control character but TAB, LF, CR.
    Check(result.size() <= most);
    for (const char c : result) {
        const auto byte = static_cast<unsigned char>(c);
        Check(byte >= 0x20 || c == '\t' || c == '\n' || c == '\r');
        Check(byte != 0x7F);
    }
    if (encoding == 'Q' || encoding == 'q')
        Check(result ==
              DecodeText(QuotedPrintableBytes(rest, underscoreAsSpace), charset, '8', false));
    if (utf8) {
        Check(codepage::IsValidUtf8(result));
        for (std::size_t i = 0; i < result.size();) {
            const char32_t c = codepage::NextCharacter(result, i);
            Check(c < 0x80 || c >= 0xA0);
        }
    }

    if (withCuts && !rest.empty()) {
        std::vector<std::size_t> cuts;
        for (std::size_t i = data[1] >> 2; i < rest.size(); i += 1 + (data[1] >> 2)) {
            cuts.push_back(i);
        }
        const auto inParts = [&] {
            return decode::DecodeTextParts(rest, cuts, charset, encoding, underscoreAsSpace);
        };
        const std::string parts = inParts();
        Check(parts.size() <= most);
        Check(parts == Portable(inParts));
    }
    return 0;
}
