// DecodeText in UTF-8 mode: stages 2 and 3 on the bytes of stage 1.

#include "decode/utf8stage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decode/charsets.h"
#include "decode/codepage.h"
#include "decode/hexdigits.h"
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
    // Every ASCII byte has a form of one byte, and each but the cleaned-up controls stays as
    // it is (VISCII puts letters among the controls).
    bool asciiKept = true;
};

EntryForms MakeForms(std::size_t entry) {
    EntryForms forms;
    for (int b = 0; b < 256; ++b) {
        const char32_t cp = CharsetTable[entry].Codes[b];
        std::string utf8;
        codepage::AppendUtf8(IsCleanedAway(cp) ? U'?' : cp, utf8);
        std::memcpy(forms.bytes[b].data(), utf8.data(), utf8.size());
        forms.length[b] = static_cast<std::uint8_t>(utf8.size());
        if (b < 0x80 && (utf8.size() != 1 || (!IsCleanedAway(static_cast<char32_t>(b)) &&
                                              cp != static_cast<char32_t>(b))))
            forms.asciiKept = false;
    }
    return forms;
}

// Each entry's forms are made when first used: most runs need one or two of them.
const EntryForms& FormsOf(std::size_t entry) {
    static std::array<EntryForms, kCharsetCount - 1> all{};
    static std::array<std::once_flag, kCharsetCount - 1> made;
    std::call_once(made[entry], [entry] { all[entry] = MakeForms(entry); });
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
    // Some tables turn ASCII bytes into longer forms (ISO646-NO: "[" is "Æ"; VISCII: 0x14 is
    // "Ỷ"): their length is counted.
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

// Whether text[i] (a byte above 0x7F) starts the UTF-8 of a C1 control.
inline bool C1At(const unsigned char* text, std::size_t size, std::size_t i) {
    return text[i] == 0xC2 && size - i >= 2 && text[i + 1] >= 0x80 && text[i + 1] < 0xA0;
}

// Flags (the high bit of a byte) the bytes of eight that are not plain ASCII: above 0x7F,
// below 0x20 (TAB, LF and CR too) and DEL. The lowest flag is exact, those above it may not be.
inline std::uint64_t NotPlain(std::uint64_t eight) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    const std::uint64_t del = eight ^ (0x7Fu * kOnes);
    return (eight | ((eight - 0x20u * kOnes) & ~eight) | ((del - kOnes) & ~del)) & kHighs;
}

#if defined(__SSE2__)
// The end of the blocks of sixteen bytes from text[i] on (a character boundary) that hold
// only ASCII but the controls the clean-up replaces, and whole sequences of two or three bytes
// whose first byte alone makes them valid and no C1 control (C3 to DF; E1 to EF but ED): the
// text of most languages. The end is a character boundary.
std::size_t SimpleUtf8Blocks(const unsigned char* text, std::size_t size, std::size_t i) {
    const auto below = [](__m128i x, int byte) {
        return _mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>(byte)));
    };
    const auto above = [](__m128i x, int byte) {
        return _mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(byte)));
    };
    const auto mask = [](__m128i flags) { return static_cast<unsigned>(_mm_movemask_epi8(flags)); };
    unsigned carried = 0;  // continuation bytes the last block's sequences expect in this one
    for (; size - i >= 16; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        // Signed bytes: 0x80 to 0xBF are -128 to -65, 0xC3 is -61, 0xE0 -32, 0xF0 -16.
        const __m128i kept =
            _mm_or_si128(_mm_and_si128(above(x, 0x1F), below(x, 0x7F)),
                         _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\t')),
                                                   _mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))),
                                      _mm_cmpeq_epi8(x, _mm_set1_epi8('\r'))));
        const unsigned continuation = mask(below(x, -64));
        const unsigned lead2 = mask(_mm_and_si128(above(x, -62), below(x, -32)));
        const unsigned lead3 =
            mask(_mm_andnot_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xED))),
                                  _mm_and_si128(above(x, -32), below(x, -16))));
        const unsigned expected = (lead2 << 1) | (lead3 << 1) | (lead3 << 2) | carried;
        if ((mask(kept) | continuation | lead2 | lead3) != 0xFFFF ||
            continuation != (expected & 0xFFFF))
            break;
        carried = expected >> 16;
    }
    if (carried != 0) {
        // A sequence runs on past the last simple block: back to its first byte.
        while ((text[i - 1] & 0xC0) == 0x80) --i;
        --i;
    }
    return i;
}
#endif

// The number of bytes at the start of text that the clean-up keeps as they are: ASCII but
// the controls it replaces, and valid UTF-8 of characters from U+00A0 up.
std::size_t KeptPrefix(const unsigned char* text, std::size_t size) {
    std::size_t i = 0;
    while (true) {
#if defined(__SSE2__)
        i = SimpleUtf8Blocks(text, size, i);
        // At least the block that was not simple goes through the loop below.
        const std::size_t bytewise = std::min(size, i + 16);
#else
        const std::size_t bytewise = size;
#endif
        while (size - i >= 8 && i < bytewise) {
            std::uint64_t eight;
            std::memcpy(&eight, text + i, 8);
            const std::uint64_t special = NotPlain(eight);
            if (special != 0) {
                i += static_cast<std::size_t>(std::countr_zero(special) / 8);
                break;
            }
            i += 8;
        }
        if (i == size) return i;
        if (i >= bytewise) continue;
        const unsigned char b = text[i];
        if (b < 0x80) {
            if (IsCleanedAway(b)) return i;
            ++i;
            continue;
        }
        const std::size_t length = KeptSequenceAt(text, size, i);
        if (length == 0) return i;
        i += length;
    }
}

// Text from text[i] on cleaned up into to, in one pass: plain ASCII and valid UTF-8 of
// characters from U+00A0 up copied, C0 but TAB, LF and CR, DEL and C1 become '?', and each
// piece that is no UTF-8 handed to bad(text, size, i, to), which writes its form at to, moves
// i past it and returns the number of bytes written. Writes up to eight bytes beyond what it
// keeps: to has room for MostUtf8Bytes of the rest of text (for a bad piece's form, at most
// three bytes for each of its bytes, and four written). Returns the end of what it wrote.
template <typename Bad>
char* CleanInto(const unsigned char* text, std::size_t size, std::size_t i, char* to, Bad bad) {
    while (true) {
        while (size - i >= 8) {
            std::uint64_t eight;
            std::memcpy(&eight, text + i, 8);
            std::memcpy(to, &eight, 8);
            const std::uint64_t special = NotPlain(eight);
            if (special != 0) {
                const auto plain = static_cast<std::size_t>(std::countr_zero(special) / 8);
                i += plain;
                to += plain;
                break;
            }
            i += 8;
            to += 8;
        }
        if (i == size) return to;
        const unsigned char b = text[i];
        if (b < 0x80) {
            *to++ = IsCleanedAway(b) ? '?' : static_cast<char>(b);
            ++i;
            continue;
        }
        // A byte above 0x7F before one that cannot continue a sequence (Latin-1 text) is no
        // UTF-8: one well-predicted test for it.
        if (size - i >= 2 && (text[i + 1] & 0xC0) != 0x80) {
            to += bad(text, size, i, to);
        } else if (const std::size_t length = KeptSequenceAt(text, size, i); length != 0) {
            std::memcpy(to, text + i, size - i >= 4 ? 4 : length);
            to += length;
            i += length;
        } else if (C1At(text, size, i)) {
            *to++ = '?';
            i += 2;
        } else {
            to += bad(text, size, i, to);
        }
    }
}

// Cleans text up with CleanInto; leaves it as it is (no copy) when the clean-up keeps all of
// it.
template <typename Bad>
void Clean(std::string& text, Bad bad) {
    const auto* const data = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    const std::size_t kept = KeptPrefix(data, size);
    if (kept == size) return;
    std::string out(kept + MostUtf8Bytes(std::string_view(text).substr(kept)), '\0');
    std::memcpy(out.data(), data, kept);
    const char* const end = CleanInto(data, size, kept, out.data() + kept, bad);
    out.resize(static_cast<std::size_t>(end - out.data()));
    text.swap(out);
}

// The cleaned UTF-8 form of each byte when it is read alone in declared UTF-8: a byte above
// 0x7F is U+FFFD.
const EntryForms& StrictLoneForms() {
    static const EntryForms forms = [] {
        EntryForms all = FormsOf(kWindows1252Entry);
        for (int b = 0x80; b < 0x100; ++b) {
            std::memcpy(all.bytes[b].data(), kReplacement.data(), kReplacement.size());
            all.length[b] = static_cast<std::uint8_t>(kReplacement.size());
        }
        return all;
    }();
    return forms;
}

// Declared UTF-8: one U+FFFD for each maximal piece that is no UTF-8.
struct StrictForm {
    const EntryForms& lone = StrictLoneForms();
    std::size_t operator()(const unsigned char* text, std::size_t size, std::size_t& i,
                           char* to) const {
        std::memcpy(to, kReplacement.data(), kReplacement.size());
        i += MaximalSubpart(std::string_view(reinterpret_cast<const char*>(text), size), i);
        return kReplacement.size();
    }
};

// Raw text: a byte that is no UTF-8 read as Windows-1252.
struct Windows1252Form {
    const EntryForms& lone = FormsOf(kWindows1252Entry);
    std::size_t operator()(const unsigned char* text, std::size_t, std::size_t& i, char* to) const {
        const unsigned char b = text[i++];
        std::memcpy(to, lone.bytes[b].data(), 4);
        return lone.length[b];
    }
};

// Reads Quoted-Printable a decoded byte at a time, as stage 1 decodes it.
struct QuotedPrintableReader {
    const char* at;
    const char* end;
    bool underscoreAsSpace;

    // The next decoded byte in b; false at the end, which an escape cut off by the end of the
    // text makes too.
    bool Next(unsigned char& b) {
        while (at != end) {
            const char c = *at;
            if (c != '=') {
                b = c == '_' && underscoreAsSpace ? ' ' : static_cast<unsigned char>(c);
                ++at;
                return true;
            }
            if (end - at < 3) {
                at = end;
                return false;
            }
            const int value = ReadEscape(at);
            if (value < 0) continue;  // a soft line break
            b = static_cast<unsigned char>(value);
            return true;
        }
        return false;
    }
};

// Flags (the high bit of a byte) the bytes of eight that equal the byte the mask repeats;
// the lowest flag is exact.
inline std::uint64_t Equal(std::uint64_t eight, std::uint64_t repeated) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    const std::uint64_t x = eight ^ repeated;
    return (x - kOnes) & ~x & 0x8080808080808080u;
}

// Quoted-Printable decoded and cleaned up in one pass, as CleanInto cleans the decoded bytes
// up: a decoded byte above 0x7F is looked at with the decoded bytes that may continue it.
template <typename Bad>
std::string QuotedPrintableCleaned(std::string_view text, bool underscoreAsSpace, Bad bad) {
    constexpr std::uint64_t kEquals = 0x3D3D3D3D3D3D3D3Du;
    const std::uint64_t underscores = underscoreAsSpace ? 0x5F5F5F5F5F5F5F5Fu : kEquals;
    // An escape's form takes at most its own three bytes; a plain byte above 0x7F takes up to
    // three, which MostUtf8Bytes counts.
    std::string out(MostUtf8Bytes(text), '\0');
    char* to = out.data();
    QuotedPrintableReader in{text.data(), text.data() + text.size(), underscoreAsSpace};
    while (true) {
        while (in.end - in.at >= 8) {
            std::uint64_t eight;
            std::memcpy(&eight, in.at, 8);
            std::memcpy(to, &eight, 8);
            const std::uint64_t special =
                NotPlain(eight) | Equal(eight, kEquals) | Equal(eight, underscores);
            if (special != 0) {
                const auto plain = static_cast<std::size_t>(std::countr_zero(special) / 8);
                in.at += plain;
                to += plain;
                break;
            }
            in.at += 8;
            to += 8;
        }
        unsigned char b;
        if (!in.Next(b)) break;
        // A byte below 0x80, one that starts no sequence, or one before a plain byte below 0x80
        // (Latin-1 text) is read alone: its form from the table, without a branch on which.
        const unsigned char next = in.at != in.end ? static_cast<unsigned char>(*in.at) : 0;
        const bool mayContinue = (next == '=') | (next >= 0x80);
        if (!((b >= 0xC2) & (b <= 0xF4) & mayContinue)) {
            std::memcpy(to, bad.lone.bytes[b].data(), 4);
            to += bad.lone.length[b];
            continue;
        }
        // The byte, the decoded bytes that may continue it, and where each ends in text.
        std::array<unsigned char, 4> bytes{b};
        std::array<const char*, 4> ends{in.at};
        std::size_t used = 0;
        std::size_t count = 1;
        QuotedPrintableReader ahead = in;
        while (count < 4 && ahead.Next(bytes[count])) {
            ends[count] = ahead.at;
            if ((bytes[count++] & 0xC0) != 0x80) break;
        }
        if (const std::size_t length = KeptSequenceAt(bytes.data(), count, 0); length != 0) {
            std::memcpy(to, bytes.data(), 4);
            to += length;
            used = length;
        } else if (C1At(bytes.data(), count, 0)) {
            *to++ = '?';
            used = 2;
        } else {
            to += bad(bytes.data(), count, used, to);
        }
        in.at = ends[used - 1];
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    return out;
}

}  // namespace

std::string QuotedPrintableToUtf8(std::string_view text, bool underscoreAsSpace,
                                  Utf8Source::Kind kind) {
    if (kind == Utf8Source::Kind::Utf8)
        return QuotedPrintableCleaned(text, underscoreAsSpace, StrictForm{});
    return QuotedPrintableCleaned(text, underscoreAsSpace, Windows1252Form{});
}

std::string ToUtf8Stage(std::string bytes, Utf8Source source) {
    switch (source.kind) {
        case Utf8Source::Kind::Utf8:
            Clean(bytes, StrictForm{});
            return bytes;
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
    Clean(bytes, Windows1252Form{});
    return bytes;
}

void CleanUtf8(std::string& text) {
    Clean(text, [](const unsigned char* bytes, std::size_t, std::size_t& i, char* to) {
        *to = static_cast<char>(bytes[i++]);  // a byte that is no UTF-8 stays
        return std::size_t{1};
    });
}

}  // namespace decode
