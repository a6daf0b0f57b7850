/*
 * Folds letter case, scans for bytes beyond ASCII and converts between local text and UTF-8. The
 * run's code page, read through Utf8Mode, decides whether folding and the local conversions work
 * byte by byte with Windows-1252 or on whole UTF-8 sequences. The UTF-8 paths skip ASCII in blocks
 * and hand the first high byte to Utf8SequenceAt, whose result 0 marks a byte that each caller
 * then keeps, converts or rejects in its own way.
 */
#include "decode/localtext.h"

#include <QChar>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decode/codepage.h"

namespace codepage {
namespace {

// Starts from the identity, so only capitals need an entry of their own. The result has one byte
// for each input byte, which lets AppendFolded size its output in advance.
constexpr std::array<unsigned char, 256> MakeFoldTable() {
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = static_cast<unsigned char>(c + 32);
    // 0xD7 is the multiplication sign and 0xF7, 32 above it, the division sign; they are no letter
    // pair and must not fold together.
    for (int c = 0xC0; c <= 0xDE; ++c)
        if (c != 0xD7) table[c] = static_cast<unsigned char>(c + 32);
    table[0x8A] = 0x9A;  // Š
    table[0x8C] = 0x9C;  // Œ
    table[0x8E] = 0x9E;  // Ž
    table[0x9F] = 0xFF;  // Ÿ
    return table;
}

constexpr std::array<unsigned char, 256> kFold = MakeFoldTable();

// Writes the UTF-8 form of a code point at to; returns its length.
std::size_t PutUtf8(char32_t cp, char* to) {
    // The caller provides room for four bytes and a code point of at most U+10FFFF; nothing is
    // checked here.
    if (cp < 0x80) {
        to[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        to[0] = static_cast<char>(0xC0 | (cp >> 6));
        to[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        // U+20AC, for example, gives 0xE2 0x82 0xAC: its top four bits, then two groups of six.
        to[0] = static_cast<char>(0xE0 | (cp >> 12));
        to[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        to[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    to[0] = static_cast<char>(0xF0 | (cp >> 18));
    to[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    to[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    to[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = 0x8080808080808080u;

// Eight ASCII bytes with A-Z folded to a-z (no sum carries into the next byte).
inline std::uint64_t FoldedAscii(std::uint64_t eight) {
    // Needs every byte below 0x80, so the largest sum is 0x7F + 0x3F = 0xBE. For 'G' (0x47) the
    // sums are 0x86 and 0x6C: only the first has its high bit, the XOR keeps it, and the shift by
    // two makes it 0x20, giving 'g'. For '[' both high bits are set and cancel out.
    const std::uint64_t fromA = eight + (0x80 - 'A') * kOnes;      // high bit: at least 'A'
    const std::uint64_t pastZ = eight + (0x80 - 'Z' - 1) * kOnes;  // high bit: beyond 'Z'
    return eight | (((fromA ^ pastZ) & kHighs) >> 2);
}

void AppendFoldedUtf8(std::string_view text, std::string& out) {
    const std::size_t start = out.size();
    // Folding makes a character one byte longer at most (Ⱥ, two bytes, to ⱥ, three), and a
    // character beyond ASCII has two bytes at least.
    out.resize(start + text.size() + text.size() / 2 + 1);
    char* to = out.data() + start;
    for (std::size_t i = 0; i < text.size();) {
        // A block with any high byte falls through to the single-character steps below, and the
        // next round tries eight bytes again from the new position.
        if (text.size() - i >= 8) {
            std::uint64_t eight;
            std::memcpy(&eight, text.data() + i, 8);
            if ((eight & kHighs) == 0) {
                eight = FoldedAscii(eight);
                std::memcpy(to, &eight, 8);
                to += 8;
                i += 8;
                continue;
            }
        }
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            *to++ = static_cast<char>(kFold[b]);
            ++i;
            continue;
        }
        char32_t cp;
        const std::size_t length = Utf8SequenceAt(text, i, cp);
        if (length == 0) {
            *to++ = text[i++];
            continue;
        }
        to += PutUtf8(QChar::toCaseFolded(cp), to);
        i += length;
    }
    // Cuts off the unused room; folding can also shorten text, as the Kelvin sign (three bytes)
    // becomes 'k'.
    out.resize(static_cast<std::size_t>(to - out.data()));
}

// Appends bytes, each read as Windows-1252, as UTF-8.
void AppendWindows1252(std::string_view bytes, std::string& out) {
    for (char c : bytes) AppendUtf8(ToUnicode(static_cast<unsigned char>(c)), out);
}

}  // namespace

void AppendUtf8(char32_t cp, std::string& out) {
    char bytes[4];
    out.append(bytes, PutUtf8(cp, bytes));
}

unsigned char FoldByte(unsigned char c) {
    return kFold[c];
}

// The text must not be a view into out, since the resize may move the buffer it points to.
void AppendFolded(std::string_view text, std::string& out) {
    if (Utf8Mode()) return AppendFoldedUtf8(text, out);
    std::size_t start = out.size();
    out.resize(start + text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        out[start + i] = static_cast<char>(kFold[static_cast<unsigned char>(text[i])]);
}

std::string Folded(std::string_view text) {
    std::string out;
    AppendFolded(text, out);
    return out;
}

// Needs i <= text.size(), as size - i is unsigned and would wrap; at the end of the text the
// result is 0.
std::size_t AsciiRun(std::string_view text, std::size_t i) {
    const char* const data = text.data();
    const std::size_t size = text.size();
    const std::size_t start = i;
#if defined(__SSE2__)
    for (; size - i >= 16; i += 16) {
        const auto high = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i))));
        // Bit k of the mask is the high bit of byte k, so the trailing zeros count the ASCII bytes
        // before the first high one.
        if (high != 0) return i - start + static_cast<std::size_t>(std::countr_zero(high));
    }
#endif
    for (; size - i >= 8; i += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, data + i, 8);
        const std::uint64_t high = eight & 0x8080808080808080u;
        // Relies on little-endian order: with the first high byte at offset 3 the lowest set bit
        // is 31, and 31 / 8 = 3.
        if (high != 0) return i - start + static_cast<std::size_t>(std::countr_zero(high) / 8);
    }
    for (; i < size && static_cast<unsigned char>(data[i]) < 0x80; ++i) {
    }
    return i - start;
}

bool HasHighBytes(std::string_view text) {
    // The bytes ORed together eight at a time (the last eight may overlap the ones before):
    // header values are short and mostly ASCII, so a test per word costs more than it saves.
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::uint64_t any = 0;
    if (size >= 8) {
        std::uint64_t eight;
        for (std::size_t i = 0; i + 8 <= size; i += 8) {
            std::memcpy(&eight, data + i, 8);
            any |= eight;
        }
        // With 11 bytes the loop reads 0 to 7 and this load 3 to 10; reading a byte twice does not
        // change an OR.
        std::memcpy(&eight, data + size - 8, 8);
        any |= eight;
    } else {
        for (std::size_t i = 0; i < size; ++i) any |= static_cast<unsigned char>(data[i]);
    }
    return (any & kHighs) != 0;
}

bool IsValidUtf8(std::string_view text) {
    if (!HasHighBytes(text)) return true;
    char32_t cp;
    // After each AsciiRun, i is at the end or on a high byte, so a sequence found here has at
    // least two bytes and the loop always advances. Empty text is valid.
    for (std::size_t i = AsciiRun(text, 0); i < text.size(); i += AsciiRun(text, i)) {
        std::size_t length = Utf8SequenceAt(text, i, cp);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

char32_t LocalToUnicode(unsigned char byte) {
    return ToUnicode(byte);
}

std::optional<unsigned char> UnicodeToLocal(char32_t codePoint) {
    // A real question mark must be answered before the call below, where '?' stands for a missing
    // character.
    if (codePoint == '?') return '?';
    // Without this test the cast to 16 bits would turn U+10041 into 'A'.
    if (codePoint > 0xFFFF) return std::nullopt;
    char byte = FromUnicode(static_cast<char16_t>(codePoint));
    if (byte == '?') return std::nullopt;  // the code page's mark for a missing character
    return static_cast<unsigned char>(byte);
}

Utf8Conversion Utf8ToLocal(std::string_view utf8) {
    Utf8Conversion result;
    if (Utf8Mode()) {
        result.text.assign(utf8);
        return result;
    }
    // Enough room for the whole result, as each sequence or stray byte gives exactly one byte.
    result.text.reserve(utf8.size());
    char32_t cp;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t length = Utf8SequenceAt(utf8, i, cp);
        if (length == 0) {  // not UTF-8 after all: keep the byte
            result.text += utf8[i++];
            continue;
        }
        i += length;
        if (auto byte = UnicodeToLocal(cp)) {
            result.text += static_cast<char>(*byte);
        } else {
            result.text += '?';
            if (result.firstMissing == 0) result.firstMissing = cp;
        }
    }
    return result;
}

std::string LocalToUtf8(std::string_view local) {
    if (Utf8Mode()) return MixedToUtf8(local);
    std::string out;
    out.reserve(local.size());
    AppendWindows1252(local, out);
    return out;
}

std::string MixedToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t start = i;
        char32_t cp;
        std::size_t length = 0;
        // Extends the valid stretch over ASCII runs and sequences, so that it is copied with one
        // append; it stops at the end or at a byte that starts no sequence.
        while ((i += AsciiRun(bytes, i)) < bytes.size()) {
            if ((length = Utf8SequenceAt(bytes, i, cp)) == 0) break;
            i += length;
        }
        out.append(bytes.substr(start, i - start));
        // Converts just that one byte and starts a new stretch behind it: 0x41 0xE9 0x42 becomes
        // 0x41, 0xC3 0xA9, 0x42.
        if (i < bytes.size()) AppendUtf8(ToUnicode(static_cast<unsigned char>(bytes[i++])), out);
    }
    return out;
}

std::string Utf8OrWindows1252(std::string_view bytes) {
    // One bad byte decides for the whole text: 0xC3 0xA9 alone stays as it is, but followed by
    // 0xFF its two bytes are read as two Windows-1252 characters. MixedToUtf8 would keep the pair.
    if (IsValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    AppendWindows1252(bytes, out);
    return out;
}

std::string HexByte(unsigned char byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string("0x") + kDigits[byte >> 4] + kDigits[byte & 15];
}

std::string CodePointName(char32_t codePoint) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string digits;
    // Takes the lowest digit first, hence the insertion at the front; the size test pads to four
    // digits, so 0x41 gives U+0041 and 0x1F600 gives U+1F600.
    for (char32_t v = codePoint; v != 0 || digits.size() < 4; v >>= 4)
        digits.insert(digits.begin(), kDigits[v & 15]);
    return "U+" + digits;
}

}  // namespace codepage
