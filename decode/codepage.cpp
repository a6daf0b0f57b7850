/*
 * Converts between Unicode and the local 8-bit text, which is Windows-1252 or UTF-8 according to
 * one process-wide setting. Windows-1252 goes through two constant tables, one the reverse of the
 * other; UTF-8 goes through NextCharacter for reading and AppendUtf8 for writing. Input that
 * cannot be converted never fails: stray bytes are read as Windows-1252, and units without a local
 * form become '?' or, in UTF-8, U+FFFD.
 */
#include "decode/codepage.h"

#include <array>
#include <atomic>
#include <cstring>

#include "decode/localtext.h"

namespace codepage {
namespace {

// Windows-1252 bytes 0x80 to 0x9F; the five undefined ones keep their own number.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr std::array<char16_t, 256> MakeToUnicode() {
    std::array<char16_t, 256> table{};
    for (int b = 0; b < 256; ++b) table[b] = static_cast<char16_t>(b);
    for (int i = 0; i < 32; ++i) table[0x80 + i] = kHighControls[i];
    return table;
}

constexpr std::array<char16_t, 256> kToUnicode = MakeToUnicode();

// Reverse table over all 65536 units (64 KB); units Windows-1252 lacks give '?'. One load
// per unit keeps the conversion of long output cheap.
constexpr std::array<char, 0x10000> MakeReverse() {
    std::array<char, 0x10000> table{};
    table.fill('?');
    // The 256 code points all differ, so every byte survives a round trip. Byte 0x80 stands for
    // U+20AC, which leaves unit 0x0080 without a byte: it gives '?'.
    for (int b = 0; b < 256; ++b) table[kToUnicode[b]] = static_cast<char>(b);
    return table;
}

constexpr std::array<char, 0x10000> kReverse = MakeReverse();

inline char Reverse(char16_t unit) {
    return kReverse[unit];
}

// Accessed with relaxed order: the value itself is atomic, but setting it publishes no other data
// to other threads.
std::atomic<CodePage> g_localCodePage{CodePage::Windows1252};

constexpr bool IsHighSurrogate(char32_t u) {
    return u >= 0xD800 && u < 0xDC00;
}
constexpr bool IsLowSurrogate(char32_t u) {
    return u >= 0xDC00 && u < 0xE000;
}

// Whether the eight bytes at p are all ASCII.
inline bool EightAscii(const char* p) {
    std::uint64_t eight;
    // The copy allows any alignment, and the mask is the same for each byte, so byte order does
    // not matter.
    std::memcpy(&eight, p, 8);
    return (eight & 0x8080808080808080u) == 0;
}

// Local UTF-8 text (a byte that starts no valid sequence read as Windows-1252) as UTF-16.
QString Utf8ToQString(std::string_view local) {
    // One unit per byte is always enough: a four-byte sequence gives two units, anything shorter
    // gives one. The unused, uninitialized rest is cut off at the end.
    QString result(static_cast<qsizetype>(local.size()), Qt::Uninitialized);
    auto* const begin = reinterpret_cast<char16_t*>(result.data());
    char16_t* out = begin;
    const std::size_t size = local.size();
    std::size_t i = 0;
    while (i < size) {
        while (size - i >= 8 && EightAscii(local.data() + i)) {
            for (std::size_t k = 0; k < 8; ++k) out[k] = static_cast<unsigned char>(local[i + k]);
            out += 8;
            i += 8;
        }
        // The ASCII loop may have used up the text, and NextCharacter reads text[i] unchecked.
        if (i == size) break;
        const char32_t c = NextCharacter(local, i);
        // 0xD7C0 is 0xD800 less 0x10000 >> 10, which saves a subtraction: U+1F600 gives 0xD7C0 +
        // 0x7D = 0xD83D, then 0xDE00.
        if (c > 0xFFFF) {
            *out++ = static_cast<char16_t>(0xD7C0 + (c >> 10));
            *out++ = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
        } else {
            *out++ = static_cast<char16_t>(c);
        }
    }
    result.truncate(static_cast<qsizetype>(out - begin));
    return result;
}

}  // namespace

void SetLocalCodePage(CodePage page) {
    g_localCodePage.store(page, std::memory_order_relaxed);
}

CodePage LocalCodePage() {
    return g_localCodePage.load(std::memory_order_relaxed);
}

// Ignores ASCII case only and strips no blanks. Both results of CodePageName are accepted back.
std::optional<CodePage> CodePageNamed(std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (lower == "utf-8" || lower == "utf8") return CodePage::Utf8;
    if (lower == "windows-1252" || lower == "cp1252") return CodePage::Windows1252;
    return std::nullopt;
}

std::string_view CodePageName(CodePage page) {
    return page == CodePage::Utf8 ? "UTF-8" : "Windows-1252";
}

char16_t ToUnicode(unsigned char byte) {
    return kToUnicode[byte];
}

char Windows1252Byte(char16_t unit) {
    return Reverse(unit);
}

char FromUnicode(char16_t unit) {
    // A single char cannot hold a multi-byte sequence, so in UTF-8 only ASCII gets through.
    if (Utf8Mode()) return unit < 0x80 ? static_cast<char>(unit) : '?';
    return Reverse(unit);
}

void FromUnicode(const char16_t* units, std::size_t count, std::string& out) {
    if (!Utf8Mode()) {
        const std::size_t old = out.size();
        out.resize(old + count);
        char* to = out.data() + old;
        // Exactly one byte per unit, so a surrogate pair becomes two '?' here, while FromQString
        // gives one.
        for (std::size_t i = 0; i < count; ++i) to[i] = Reverse(units[i]);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        char32_t u = units[i];
        if (u < 0x80) {
            out += static_cast<char>(u);
            continue;
        }
        if (IsHighSurrogate(u) && i + 1 < count && IsLowSurrogate(units[i + 1])) {
            u = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
            // A surrogate without its partner has no valid UTF-8 form.
            u = 0xFFFD;
        }
        AppendUtf8(u, out);
    }
}

// Needs i < text.size() and moves i past what it read. Where no valid sequence starts, it takes
// one byte as Windows-1252, so a lone 0xE9 gives U+00E9 and reading goes on at the next byte.
char32_t NextCharacter(std::string_view text, std::size_t& i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80 || !Utf8Mode()) {
        ++i;
        return kToUnicode[byte];
    }
    char32_t cp;
    const std::size_t length = Utf8SequenceAt(text, i, cp);
    if (length == 0) {
        ++i;
        return kToUnicode[byte];
    }
    i += length;
    return cp;
}

// Moves a cut at length back to the start of a sequence it would split. For the bytes 61 E2 82 AC
// and length 3, it steps over 82, finds E2 at 1 with a sequence ending at 4, and returns 1. A
// length at or past the end comes back unchanged, not clamped.
std::size_t CharacterBoundary(std::string_view text, std::size_t length) {
    if (length >= text.size() || !Utf8Mode()) return length;
    // A sequence is at most four bytes: its start lies at most three before the cut.
    for (std::size_t back = 1; back <= 3 && back <= length; ++back) {
        const std::size_t start = length - back;
        const auto byte = static_cast<unsigned char>(text[start]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        char32_t cp;
        const std::size_t sequence = byte < 0x80 ? 1 : Utf8SequenceAt(text, start, cp);
        // An invalid start byte has sequence 0, so it never pulls the cut back.
        return start + sequence > length ? start : length;
    }
    return length;
}

void AppendLocal(char32_t codePoint, std::string& out) {
    if (Utf8Mode()) {
        AppendUtf8(codePoint, out);
    } else {
        // The range check must come before the cast, which would drop the upper bits and turn
        // U+10041 into 'A'.
        out += codePoint > 0xFFFF ? '?' : Reverse(static_cast<char16_t>(codePoint));
    }
}

QString ToQString(std::string_view local) {
    if (Utf8Mode()) return Utf8ToQString(local);
    QString result(static_cast<qsizetype>(local.size()), Qt::Uninitialized);
    auto* out = reinterpret_cast<char16_t*>(result.data());
    for (std::size_t i = 0; i < local.size(); ++i) {
        out[i] = kToUnicode[static_cast<unsigned char>(local[i])];
    }
    return result;
}

std::string FromQString(const QString& text) {
    const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
    const auto count = static_cast<std::size_t>(text.size());
    std::string result;
    result.reserve(count);
    if (Utf8Mode()) {
        FromUnicode(units, count, result);
        return result;
    }
    // Not left to FromUnicode, which would write two '?' for a surrogate pair.
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t u = units[i];
        // A character beyond the BMP is one character: it becomes one '?'.
        if (IsHighSurrogate(u) && i + 1 < count && IsLowSurrogate(units[i + 1])) {
            ++i;
            result.push_back('?');
            continue;
        }
        result.push_back(Reverse(u));
    }
    return result;
}

}  // namespace codepage
