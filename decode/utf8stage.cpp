// DecodeText in UTF-8 mode: stages 2 and 3 on the bytes of stage 1.

#include "decode/utf8stage.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "decode/charsets.h"
#include "decode/codepage.h"
#include "decode/iconvtext.h"
#include "decode/localtext.h"

namespace decode {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

constexpr bool IsCleanedAway(char32_t cp) {
    return (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || (cp >= 0x7F && cp < 0xA0);
}

// The charsets of the registry's entries that are identity in its table, by index.
const char* RealCharsetOf(std::size_t entry) {
    switch (entry) {
        case 23:
            return "JOHAB";
        case 24:
            return "CP932";
        case 25:
            return "GBK";
        case 26:
            return "CP949";
        case 27:
            return "CP950";
        case 28:
            return "KOI8-R";
        default:
            return nullptr;
    }
}

// The cleaned UTF-8 form of each byte of one entry's table.
struct EntryForms {
    std::array<std::array<char, 4>, 256> bytes{};
    std::array<std::uint8_t, 256> length{};
};

EntryForms MakeForms(std::size_t entry) {
    EntryForms forms;
    for (int b = 0; b < 256; ++b) {
        const char32_t cp = CharsetTable[entry].Codes[b];
        std::string utf8;
        codepage::AppendUtf8(IsCleanedAway(cp) ? U'?' : cp, utf8);
        std::memcpy(forms.bytes[b].data(), utf8.data(), utf8.size());
        forms.length[b] = static_cast<std::uint8_t>(utf8.size());
    }
    return forms;
}

const EntryForms& FormsOf(std::size_t entry) {
    static const std::array<EntryForms, kCharsetCount - 1> all = [] {
        std::array<EntryForms, kCharsetCount - 1> forms{};
        for (std::size_t e = 0; e + 1 < kCharsetCount; ++e) forms[e] = MakeForms(e);
        return forms;
    }();
    return all[entry];
}

std::string ByTable(std::string_view bytes, std::size_t entry) {
    const EntryForms& forms = FormsOf(entry);
    std::string out(bytes.size() * 3 + 1, '\0');
    char* to = out.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Four bytes copied, at most three kept: the last copy needs the one spare byte.
        std::memcpy(to, forms.bytes[b].data(), 4);
        to += forms.length[b];
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    return out;
}

// Runs of valid UTF-8 copied; each maximal piece that is no UTF-8 handed to bad.
template <typename Bad>
std::string ValidRuns(std::string_view bytes, Bad bad) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t start = i;
        while (i < bytes.size()) {
            if (bytes.size() - i >= 8) {
                std::uint64_t eight;
                std::memcpy(&eight, bytes.data() + i, 8);
                if ((eight & 0x8080808080808080u) == 0) {
                    i += 8;
                    continue;
                }
            }
            char32_t cp;
            const std::size_t length = codepage::Utf8SequenceAt(bytes, i, cp);
            if (length == 0) break;
            i += length;
        }
        out.append(bytes.substr(start, i - start));
        if (i < bytes.size()) i = bad(bytes, i, out);
    }
    return out;
}

// The length of the longest start of a UTF-8 sequence at text[i] that could still be
// completed (at least 1): the maximal subpart that one U+FFFD replaces.
std::size_t MaximalSubpart(std::string_view text, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t length = b0 >= 0xC2 && b0 <= 0xDF   ? 2
                         : b0 >= 0xE0 && b0 <= 0xEF ? 3
                         : b0 >= 0xF0 && b0 <= 0xF4 ? 4
                                                    : 1;
    std::size_t k = 1;
    for (; k < length && i + k < text.size(); ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        unsigned char low = 0x80, high = 0xBF;
        if (k == 1) {  // the second byte's range depends on the first (no overlong forms,
                       // no surrogates, nothing above U+10FFFF)
            if (b0 == 0xE0) low = 0xA0;
            if (b0 == 0xED) high = 0x9F;
            if (b0 == 0xF0) low = 0x90;
            if (b0 == 0xF4) high = 0x8F;
        }
        if (b < low || b > high) break;
    }
    return length == 1 ? 1 : k;
}

std::string StrictUtf8(std::string_view bytes) {
    return ValidRuns(bytes, [](std::string_view text, std::size_t i, std::string& out) {
        out.append(kReplacement);
        return i + MaximalSubpart(text, i);
    });
}

}  // namespace

std::string ToUtf8Stage(std::string_view bytes, Utf8Source source) {
    std::string text;
    switch (source.kind) {
        case Utf8Source::Kind::Utf8:
            text = StrictUtf8(bytes);
            break;
        case Utf8Source::Kind::Entry:
            if (const char* real = RealCharsetOf(source.entry)) {
                if (std::optional<std::string> converted = codepage::IconvToUtf8(bytes, real)) {
                    text = std::move(*converted);
                    break;
                }
            }
            return ByTable(bytes, source.entry);  // cleaned already
        case Utf8Source::Kind::Raw:
            text = codepage::MixedToUtf8(bytes);
            break;
    }
    CleanUtf8(text);
    return text;
}

void CleanUtf8(std::string& text) {
    char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t to = 0;
    for (std::size_t from = 0; from < size;) {
        // Eight bytes at a time where none is below 0x20, DEL or the lead byte of a C1.
        if (size - from >= 8) {
            constexpr std::uint64_t kOnes = 0x0101010101010101u;
            constexpr std::uint64_t kHighs = 0x8080808080808080u;
            std::uint64_t eight;
            std::memcpy(&eight, data + from, 8);
            const std::uint64_t del = eight ^ (0x7Fu * kOnes);
            const std::uint64_t c2 = eight ^ (0xC2u * kOnes);
            const std::uint64_t found =
                ((eight - 0x20u * kOnes) & ~eight) | ((del - kOnes) & ~del) | ((c2 - kOnes) & ~c2);
            if ((found & kHighs) == 0) {
                if (to != from) std::memmove(data + to, data + from, 8);
                to += 8;
                from += 8;
                continue;
            }
        }
        const auto b = static_cast<unsigned char>(data[from]);
        const auto next = from + 1 < size ? static_cast<unsigned char>(data[from + 1]) : 0;
        if (b == 0xC2 && next >= 0x80 && next < 0xA0) {
            data[to++] = '?';  // C1: C2 80 to C2 9F
            from += 2;
            continue;
        }
        data[to++] = b < 0x80 && IsCleanedAway(b) ? '?' : static_cast<char>(b);
        ++from;
    }
    text.resize(to);
}

}  // namespace decode
