#include "decode/codepage.h"

#include <array>
#include <atomic>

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
    for (int b = 0; b < 256; ++b) table[kToUnicode[b]] = static_cast<char>(b);
    return table;
}

constexpr std::array<char, 0x10000> kReverse = MakeReverse();

inline char Reverse(char16_t unit) {
    return kReverse[unit];
}

std::atomic<CodePage> g_localCodePage{CodePage::Windows1252};

}  // namespace

void SetLocalCodePage(CodePage page) {
    g_localCodePage.store(page, std::memory_order_relaxed);
}

CodePage LocalCodePage() {
    return g_localCodePage.load(std::memory_order_relaxed);
}

char16_t ToUnicode(unsigned char byte) {
    return kToUnicode[byte];
}

char FromUnicode(char16_t unit) {
    return Reverse(unit);
}

void FromUnicode(const char16_t* units, std::size_t count, char* out) {
    for (std::size_t i = 0; i < count; ++i) out[i] = Reverse(units[i]);
}

QString ToQString(std::string_view local) {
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
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t u = units[i];
        // A character beyond the BMP is one character: it becomes one '?'.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            ++i;
            result.push_back('?');
            continue;
        }
        result.push_back(Reverse(u));
    }
    return result;
}

}  // namespace codepage
