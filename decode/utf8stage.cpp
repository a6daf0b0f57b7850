// DecodeText in UTF-8 mode: stages 2 and 3 on the bytes of stage 1.

#include "decode/utf8stage.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    bool asciiKept = true;  // every ASCII byte but the cleaned-up controls stays as it is
};

EntryForms MakeForms(std::size_t entry) {
    EntryForms forms;
    for (int b = 0; b < 256; ++b) {
        const char32_t cp = CharsetTable[entry].Codes[b];
        std::string utf8;
        codepage::AppendUtf8(IsCleanedAway(cp) ? U'?' : cp, utf8);
        std::memcpy(forms.bytes[b].data(), utf8.data(), utf8.size());
        forms.length[b] = static_cast<std::uint8_t>(utf8.size());
        if (b < 0x80 && !IsCleanedAway(static_cast<char32_t>(b)) && cp != static_cast<char32_t>(b))
            forms.asciiKept = false;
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
    const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    // Some tables turn ASCII bytes into two (ISO646-NO: "[" is "Æ"): their length is counted.
    std::size_t room = 0;
    if (forms.asciiKept) {
        room = MostUtf8Bytes(bytes);
    } else {
        for (std::size_t i = 0; i < size; ++i) room += forms.length[data[i]];
        room += 3;  // four bytes copied, at least one kept: the last copy needs three more
    }
    std::string out(room, '\0');
    char* to = out.data();
    for (std::size_t i = 0; i < size;) {
        if (forms.asciiKept) {
            const std::size_t run = PlainAsciiRun(data, size, i);
            std::memcpy(to, data + i, run);
            to += run;
            i += run;
            if (i == size) break;
        }
        const unsigned char b = data[i++];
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

}  // namespace

std::size_t PlainAsciiRun(const unsigned char* text, std::size_t size, std::size_t i) {
    const std::size_t start = i;
#if defined(__SSE2__)
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; size - i >= 16; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const __m128i below20 = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1F)), x);
        const __m128i kept = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(x, tab), _mm_cmpeq_epi8(x, lf)), _mm_cmpeq_epi8(x, cr));
        const __m128i special =
            _mm_or_si128(_mm_andnot_si128(kept, below20), _mm_cmpeq_epi8(x, _mm_set1_epi8(0x7F)));
        // The high bit of x flags a byte above 0x7F.
        const auto flags = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(x, special)));
        if (flags != 0) return i - start + static_cast<std::size_t>(std::countr_zero(flags));
    }
#endif
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    while (size - i >= 8) {
        std::uint64_t eight;
        std::memcpy(&eight, text + i, 8);
        const std::uint64_t del = eight ^ (0x7Fu * kOnes);
        // Flags every byte below 0x20 too; the lowest flag is exact (those above it may not be).
        const std::uint64_t special =
            (eight | ((eight - 0x20u * kOnes) & ~eight) | ((del - kOnes) & ~del)) & kHighs;
        if (special == 0) {
            i += 8;
            continue;
        }
        i += static_cast<std::size_t>(std::countr_zero(special) / 8);
        if (text[i] >= 0x80 || IsCleanedAway(text[i])) return i - start;
        ++i;  // TAB, LF or CR
    }
    for (; i < size && text[i] < 0x80 && !IsCleanedAway(text[i]); ++i) {
    }
    return i - start;
}

namespace {

// The length of the sequence at text[i] (a byte above 0x7F) when it is valid UTF-8 of a
// character from U+00A0 up, else 0 (no UTF-8, or a C1 control).
inline std::size_t KeptSequenceAt(const unsigned char* text, std::size_t size, std::size_t i) {
    const unsigned char b = text[i];
    const std::size_t left = size - i;
    const auto continues = [&](std::size_t k) { return (text[i + k] & 0xC0) == 0x80; };
    if (b >= 0xC2 && b <= 0xDF) {
        return left >= 2 && continues(1) && (b != 0xC2 || text[i + 1] >= 0xA0) ? 2 : 0;
    }
    // The second byte's range rules out overlong forms, surrogates and what lies above
    // U+10FFFF.
    const unsigned char second = left >= 2 ? text[i + 1] : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        const unsigned char low = b == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = b == 0xED ? 0x9F : 0xBF;
        return left >= 3 && second >= low && second <= high && continues(2) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        const unsigned char low = b == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = b == 0xF4 ? 0x8F : 0xBF;
        return left >= 4 && second >= low && second <= high && continues(2) && continues(3) ? 4 : 0;
    }
    return 0;
}

// The number of bytes from text[i] on that the clean-up keeps as they are: ASCII but the
// controls it replaces, and valid UTF-8 of characters from U+00A0 up.
std::size_t KeptRun(std::string_view text, std::size_t i) {
    const auto* const data = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    const std::size_t start = i;
    while (i < size) {
        i += PlainAsciiRun(data, size, i);
        if (i == size || data[i] < 0x80) break;
        const std::size_t length = KeptSequenceAt(data, size, i);
        if (length == 0) break;
        i += length;
    }
    return i - start;
}

// Where a clean-up of valid UTF-8 stopped: the next byte to read, the next byte to write.
struct CleanedUpTo {
    std::size_t from;
    char* to;
};

// Valid UTF-8 of bytes from bytes[from] on cleaned up into to (bytes' own buffer at or before
// from, or another of room enough): C0 but TAB, LF and CR, DEL and C1 become '?'. Stops at the
// first byte that starts no valid sequence.
CleanedUpTo CleanValid(std::string_view bytes, std::size_t from, char* to) {
    const char* const data = bytes.data();
    while (from < bytes.size()) {
        const std::size_t run = KeptRun(bytes, from);
        if (to != data + from) std::memmove(to, data + from, run);
        to += run;
        from += run;
        if (from == bytes.size()) break;
        std::size_t length = 1;  // a C0 control or DEL
        char32_t cp;
        if (static_cast<unsigned char>(data[from]) >= 0x80) {
            length = codepage::Utf8SequenceAt(bytes, from, cp);
            if (length == 0) break;  // no UTF-8
        }
        *to++ = '?';  // the control character: C0, DEL or C1
        from += length;
    }
    return {from, to};
}

// Valid UTF-8 cleaned up, each piece that is no UTF-8 handed to bad(text, i, out), which
// writes its cleaned form at out and moves i on. out has room for MostUtf8Bytes(bytes).
template <typename Bad>
std::size_t CleanRuns(std::string_view bytes, char* const out, Bad bad) {
    CleanedUpTo at{0, out};
    while (true) {
        at = CleanValid(bytes, at.from, at.to);
        if (at.from == bytes.size()) break;
        at.to += bad(bytes, at.from, at.to);
    }
    return static_cast<std::size_t>(at.to - out);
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
    const CleanedUpTo at = CleanValid(text, 0, text.data());
    cleaned = static_cast<std::size_t>(at.to - text.data());
    return at.from;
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
    CleanedUpTo at{0, text.data()};
    while (true) {
        at = CleanValid(text, at.from, at.to);
        if (at.from == text.size()) break;
        *at.to++ = text[at.from++];  // a byte that is no UTF-8 stays
    }
    text.resize(static_cast<std::size_t>(at.to - text.data()));
}

}  // namespace decode
