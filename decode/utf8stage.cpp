// DecodeText in UTF-8 mode: stages 2 and 3 on the bytes of stage 1.

#include "decode/utf8stage.h"

#include <array>
#include <bit>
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

// The most bytes the UTF-8 of bytes can take: three for a byte above 0x7F, one for any other,
// and eight to spare for the writes of whole words.
std::size_t MostUtf8Bytes(std::string_view bytes) {
    std::size_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, bytes.data() + i, 8);
        // The high bits moved to the low bit of each byte, then all eight bytes summed.
        high += static_cast<std::size_t>(
            ((eight >> 7) & 0x0101010101010101u) * 0x0101010101010101u >> 56);
    }
    for (; i < bytes.size(); ++i) high += static_cast<unsigned char>(bytes[i]) >> 7;
    return bytes.size() + 2 * high + 8;
}

std::string ByTable(std::string_view bytes, std::size_t entry) {
    const EntryForms& forms = FormsOf(entry);
    // Some tables turn ASCII bytes into two (ISO646-NO: "[" is "Æ"): the length is counted.
    std::size_t length = 0;
    for (const char c : bytes) length += forms.length[static_cast<unsigned char>(c)];
    // Four bytes copied, at least one kept: the last copy needs three spare bytes.
    std::string out(length + 3, '\0');
    char* to = out.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        std::memcpy(to, forms.bytes[b].data(), 4);
        to += forms.length[b];
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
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

constexpr std::size_t kWindows1252Entry = 16;

// Valid UTF-8 copied, C0, DEL and C1 cleaned up on the way; each piece that is no UTF-8
// handed to bad(text, i, out), which writes its cleaned form at out and moves i on. out has
// room for MostUtf8Bytes(bytes).
template <typename Bad>
std::size_t CleanRuns(std::string_view bytes, char* const out, Bad bad) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    char* to = out;
    const char* const data = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        // Eight bytes at a time: the plain ASCII before the first byte that is above 0x7F, a
        // control character or DEL goes over at once (the lowest flag is exact).
        if (size - i >= 8) {
            std::uint64_t eight;
            std::memcpy(&eight, data + i, 8);
            const std::uint64_t del = eight ^ (0x7Fu * kOnes);
            const std::uint64_t special =
                (eight | ((eight - 0x20u * kOnes) & ~eight) | ((del - kOnes) & ~del)) & kHighs;
            std::memcpy(to, &eight, 8);  // room: the text goes on for eight more bytes
            if (special == 0) {
                to += 8;
                i += 8;
                continue;
            }
            const auto plain = static_cast<std::size_t>(std::countr_zero(special) / 8);
            to += plain;
            i += plain;
        }
        const auto b = static_cast<unsigned char>(data[i]);
        if (b < 0x80) {
            *to++ = IsCleanedAway(b) ? '?' : static_cast<char>(b);
            ++i;
            continue;
        }
        // Two-byte sequences, the usual case beyond ASCII, without the general decoder.
        if (b >= 0xC2 && b <= 0xDF && i + 1 < size) {
            const auto next = static_cast<unsigned char>(data[i + 1]);
            if ((next & 0xC0) == 0x80) {
                if (b == 0xC2 && next < 0xA0) {
                    *to++ = '?';  // C1
                } else {
                    to[0] = static_cast<char>(b);
                    to[1] = static_cast<char>(next);
                    to += 2;
                }
                i += 2;
                continue;
            }
        }
        char32_t cp;
        const std::size_t length = codepage::Utf8SequenceAt(bytes, i, cp);
        if (length == 0) {
            to += bad(bytes, i, to);
            continue;
        }
        if (cp < 0xA0) {
            *to++ = '?';  // C1
        } else {
            std::memcpy(to, data + i, length);
            to += length;
        }
        i += length;
    }
    return static_cast<std::size_t>(to - out);
}

template <typename Bad>
std::string CleanText(std::string_view bytes, Bad bad) {
    std::string out(MostUtf8Bytes(bytes), '\0');
    out.resize(CleanRuns(bytes, out.data(), bad));
    return out;
}

// Declared UTF-8: one U+FFFD for each maximal piece that is no UTF-8.
std::string StrictUtf8(std::string_view bytes) {
    return CleanText(bytes, [](std::string_view text, std::size_t& i, char* to) {
        std::memcpy(to, kReplacement.data(), kReplacement.size());
        i += MaximalSubpart(text, i);
        return kReplacement.size();
    });
}

// Raw text: a byte that is no UTF-8 read as Windows-1252.
std::string RawText(std::string_view bytes) {
    const EntryForms& forms = FormsOf(kWindows1252Entry);
    return CleanText(bytes, [&forms](std::string_view text, std::size_t& i, char* to) {
        const auto b = static_cast<unsigned char>(text[i++]);
        std::memcpy(to, forms.bytes[b].data(), 4);  // the one spare byte takes the fourth
        return static_cast<std::size_t>(forms.length[b]);
    });
}

// Cleans up the valid UTF-8 at the start of text in place, up to the first byte that starts
// no valid sequence. Returns where that byte is (text.size() when there is none) and in
// cleaned the length of the cleaned part.
std::size_t CleanValidStart(std::string& text, std::size_t& cleaned) {
    char* const data = text.data();
    const std::size_t size = text.size();
    const std::string_view view = text;
    std::size_t to = 0;
    std::size_t from = 0;
    while (from < size) {
        if (size - from >= 8) {
            constexpr std::uint64_t kOnes = 0x0101010101010101u;
            constexpr std::uint64_t kHighs = 0x8080808080808080u;
            std::uint64_t eight;
            std::memcpy(&eight, data + from, 8);
            const std::uint64_t del = eight ^ (0x7Fu * kOnes);
            if (((eight | ((eight - 0x20u * kOnes) & ~eight) | ((del - kOnes) & ~del)) & kHighs) ==
                0) {
                if (to != from) std::memmove(data + to, data + from, 8);
                to += 8;
                from += 8;
                continue;
            }
        }
        const auto b = static_cast<unsigned char>(data[from]);
        if (b < 0x80) {
            data[to++] = IsCleanedAway(b) ? '?' : static_cast<char>(b);
            ++from;
            continue;
        }
        std::size_t length = 0;
        char32_t cp = 0;
        if (b >= 0xC2 && b <= 0xDF && from + 1 < size &&
            (static_cast<unsigned char>(data[from + 1]) & 0xC0) == 0x80) {
            length = 2;
            cp = static_cast<char32_t>(((b & 0x1F) << 6) |
                                       (static_cast<unsigned char>(data[from + 1]) & 0x3F));
        } else {
            length = codepage::Utf8SequenceAt(view, from, cp);
            if (length == 0) break;
        }
        if (cp < 0xA0) {
            data[to++] = '?';  // C1
        } else {
            for (std::size_t k = 0; k < length; ++k) data[to + k] = data[from + k];
            to += length;
        }
        from += length;
    }
    cleaned = to;
    return from;
}

}  // namespace

std::string ToUtf8Stage(std::string bytes, Utf8Source source) {
    if (source.kind != Utf8Source::Kind::Entry) {
        // Valid UTF-8, the usual case of both, is only cleaned up, in place; the rest from
        // the first byte that is no UTF-8 on is made anew.
        std::size_t cleaned = 0;
        const std::size_t bad = CleanValidStart(bytes, cleaned);
        if (bad == bytes.size()) {
            bytes.resize(cleaned);
            return bytes;
        }
        const std::string_view rest = std::string_view(bytes).substr(bad);
        std::string tail = source.kind == Utf8Source::Kind::Utf8 ? StrictUtf8(rest) : RawText(rest);
        bytes.resize(cleaned);
        bytes += tail;
        return bytes;
    }
    switch (source.kind) {
        case Utf8Source::Kind::Utf8:
            return StrictUtf8(bytes);
        case Utf8Source::Kind::Entry:
            if (const char* real = RealCharsetOf(source.entry)) {
                if (std::optional<std::string> converted = codepage::IconvToUtf8(bytes, real)) {
                    CleanUtf8(*converted);
                    return std::move(*converted);
                }
            }
            return ByTable(bytes, source.entry);
        case Utf8Source::Kind::Raw:
            break;
    }
    return RawText(bytes);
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
