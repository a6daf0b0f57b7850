// Transfer decoding (Base64 and Quoted-Printable, RFC 2045), charset conversion (the
// registry, UTF-8, UTF-7 as in RFC 2152) and clean-up of control characters.

#include "decode/uDecode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "decode/LangStr.h"
#include "decode/base64.h"
#include "decode/bytemap.h"
#include "decode/charsets.h"
#include "decode/codepage.h"
#include "decode/decodeparts.h"
#include "decode/hexdigits.h"
#include "decode/utf8stage.h"

namespace decode {
namespace {

constexpr char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

inline std::uint8_t Base64Value(char c) {
    return base64::Value(c);
}

// What stage 1 writes for each byte it outputs: for a charset converted byte by byte (or not
// at all), the final byte after stages 2 and 3 at once, so that every output byte is written
// once; for UTF-8 and UTF-7 the byte itself.
using ByteMap = std::array<char, 256>;

constexpr char CleanByte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F ? '?' : c;
}

// Index kCharsetCount - 1 (US-ASCII, no conversion) serves unknown names too.
const ByteMap& FinalBytes(std::size_t entry) {
    static const std::array<ByteMap, kCharsetCount> maps = [] {
        std::array<ByteMap, kCharsetCount> all{};
        for (std::size_t e = 0; e < kCharsetCount; ++e) {
            for (int b = 0; b < 256; ++b) {
                const char local = e + 1 == kCharsetCount
                                       ? static_cast<char>(b)
                                       : codepage::Windows1252Byte(CharsetTable[e].Codes[b]);
                all[e][b] = CleanByte(local);
            }
        }
        return all;
    }();
    return maps[entry];
}

const ByteMap& RawBytes() {
    static const ByteMap map = [] {
        ByteMap identity{};
        for (int b = 0; b < 256; ++b) identity[b] = static_cast<char>(b);
        return identity;
    }();
    return map;
}

// Output of stage 1: writes go to a buffer sized for the longest result (the input length,
// as no transfer encoding lengthens text).
class Stage1 {
  public:
    Stage1(char* out, const ByteMap& map)
        : m_map(map), m_identity(&map == &RawBytes()), m_out(out), m_mapper(map) {}
    void Put(char c) { *m_out++ = m_map[static_cast<unsigned char>(c)]; }
    void PutRun(const char* from, std::size_t count) {
        if (m_identity) {
            std::memcpy(m_out, from, count);
        } else {
            for (std::size_t i = 0; i < count; ++i)
                m_out[i] = m_map[static_cast<unsigned char>(from[i])];
        }
        m_out += count;
    }
    // Writes eight bytes but keeps only count of them: the caller has consumed at least as
    // many input bytes as were written, and eight more remain, so the buffer has room.
    void PutEight(const char* from, unsigned count) {
        if (m_identity) {
            std::memcpy(m_out, from, 8);
        } else {
            for (unsigned i = 0; i < 8; ++i) m_out[i] = m_map[static_cast<unsigned char>(from[i])];
        }
        m_out += count;
    }
    // Maps the count bytes written in place at end() and moves past them.
    void MapWritten(std::size_t count) {
        m_mapper.Apply(m_out, count);
        m_out += count;
    }
    char* end() const { return m_out; }

  private:
    const ByteMap& m_map;
    bool m_identity;  // the map of raw bytes: copied, not looked up
    char* m_out;
    ByteMapper m_mapper;
};

// Base64 a slice at a time, each slice mapped while it is still in the cache. The room the
// decoder needs is there: at the first slice nothing is carried in, and by any later one it
// has written three bytes for every four it kept.
void DecodeBase64(std::string_view text, Stage1& out) {
    constexpr std::size_t kSlice = 16384;
    base64::Decoder decoder;
    for (std::size_t at = 0; at < text.size(); at += kSlice) {
        out.MapWritten(decoder.Decode(text.substr(at, kSlice), out.end()));
    }
    out.MapWritten(decoder.Finish(out.end()));
}

// The offset of the first byte in eight (little-endian order) that equals one of the bytes
// the mask repeats, 8 when there is none. The lowest flagged byte of the zero-byte test is
// exact; flags above it may be false.
inline unsigned FirstOf(std::uint64_t eight, std::uint64_t repeated) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    const std::uint64_t x = eight ^ repeated;
    const std::uint64_t found = (x - kOnes) & ~x & kHighs;
    return found == 0 ? 8 : static_cast<unsigned>(std::countr_zero(found)) / 8;
}

// Quoted-Printable in one pass; plain bytes go over eight at a time.
void DecodeQuotedPrintable(std::string_view text, bool underscoreAsSpace, Stage1& out) {
    constexpr std::uint64_t kEquals = 0x3D3D3D3D3D3D3D3Du;
    constexpr std::uint64_t kUnderscores = 0x5F5F5F5F5F5F5F5Fu;
    const char* at = text.data();
    const char* const end = at + text.size();
    const char underscore = underscoreAsSpace ? ' ' : '_';
    while (at != end) {
        if (end - at >= 8) {
            std::uint64_t eight;
            std::memcpy(&eight, at, 8);
            unsigned plain = FirstOf(eight, kEquals);
            if (underscoreAsSpace) plain = std::min(plain, FirstOf(eight, kUnderscores));
            out.PutEight(at, plain);
            at += plain;
            if (plain == 8) continue;
        } else if (*at != '=' && *at != '_') {
            out.Put(*at++);
            continue;
        }
        if (*at == '_') {
            out.Put(underscore);
            ++at;
            continue;
        }
        if (end - at < 3) break;  // a cut-off escape ends the text
        if (const int value = ReadEscape(at); value >= 0) out.Put(static_cast<char>(value));
    }
}

// Stage 1 into out (sized to the text); returns the number of bytes written.
std::size_t TransferDecode(std::string_view text, std::span<const std::size_t> cuts, char encoding,
                           bool underscoreAsSpace, const ByteMap& map, char* out) {
    Stage1 stage1(out, map);
    switch (UpperAscii(encoding)) {
        case 'B': {
            std::size_t start = 0;
            for (const std::size_t cut : cuts) {
                const std::size_t end = std::clamp(cut, start, text.size());
                DecodeBase64(text.substr(start, end - start), stage1);
                start = end;
            }
            DecodeBase64(text.substr(start), stage1);
            break;
        }
        case 'Q':
            DecodeQuotedPrintable(text, underscoreAsSpace, stage1);
            break;
        default:
            stage1.PutRun(text.data(), text.size());
            break;
    }
    return static_cast<std::size_t>(stage1.end() - out);
}

// UTF-8 as the stage defines it for Windows-1252 mode, with stage 3, in one pass: continuation
// bytes are not checked, every sequence gives one unit (its value modulo 65536), shown as its
// Windows-1252 byte. A sequence cut off by the end of the text gives U+FFFD, shown as '?'.
std::string Utf8ToWindows1252(std::string_view bytes) {
    const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::string text(size, '\0');
    char* to = text.data();
    std::size_t i = 0;
    while (i < size) {
        const std::size_t run = PlainAsciiRun(data, size, i);
        std::memcpy(to, data + i, run);
        to += run;
        i += run;
        if (i == size) break;
        const unsigned char lead = data[i];
        const auto length = static_cast<std::size_t>(std::countl_one(lead));
        if (length > size - i) {
            *to++ = CleanByte(codepage::Windows1252Byte(u'\uFFFD'));
            break;
        }
        std::uint32_t value = lead & (0xFFu >> length);
        for (std::size_t k = 1; k < length; ++k) {
            value = ((value << 6) | (data[i + k] & 0x3Fu)) & 0xFFFFu;
        }
        *to++ = CleanByte(codepage::Windows1252Byte(static_cast<char16_t>(value)));
        i += std::max<std::size_t>(length, 1);
    }
    text.resize(static_cast<std::size_t>(to - text.data()));
    return text;
}

// One run of modified Base64 after a "+", in groups of eight characters (three units).
void DecodeUtf7Run(std::string_view run, tString16& out) {
    std::uint64_t bits = 0;
    int count = 0;
    for (const char c : run) {
        bits = (bits << 6) | Base64Value(c);
        if (++count == 8) {
            out.Add(static_cast<char16_t>(bits >> 32));
            out.Add(static_cast<char16_t>(bits >> 16));
            out.Add(static_cast<char16_t>(bits));
            bits = 0;
            count = 0;
        }
    }
    if (count >= 3) out.Add(static_cast<char16_t>(bits << (48 - 6 * count) >> 32));
    if (count >= 6) out.Add(static_cast<char16_t>(bits << (48 - 6 * count) >> 16));
}

void ConvertUtf7(std::string_view bytes, tString16& out) {
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        const char c = bytes[i];
        if (c != '+') {
            out.Add(static_cast<unsigned char>(c));
            ++i;
            continue;
        }
        if (i + 1 < size && bytes[i + 1] == '-') {
            out.Add(u'+');
            i += 2;
            continue;
        }
        std::size_t end = i + 1;
        while (end < size && Base64Value(bytes[end]) != kNoBase64Value) ++end;
        DecodeUtf7Run(bytes.substr(i + 1, end - i - 1), out);
        i = (end < size && bytes[end] == '-') ? end + 1 : end;
    }
}

// Stage 2 for UTF-7: the units in the local code page; then stage 3 (on characters in UTF-8
// mode).
std::string Utf7ToLocal(std::string_view bytes) {
    tString16 units;
    units.Reserve(bytes.size());
    ConvertUtf7(bytes, units);
    std::string text = units.TakeText();
    if (codepage::Utf8Mode()) {
        CleanUtf8(text);
    } else {
        for (char& c : text) c = CleanByte(c);
    }
    return text;
}

}  // namespace

std::string DecodeTextParts(std::string_view text, std::span<const std::size_t> cuts,
                            std::string_view charset, char encoding, bool underscoreAsSpace) {
    std::string name(charset);
    std::transform(name.begin(), name.end(), name.begin(), UpperAscii);
    const bool utf8 = name == "UTF-8";
    const bool utf7 = name == "UTF-7";
    if (codepage::Utf8Mode() && !utf7) {
        Utf8Source source;
        if (utf8) {
            source.kind = Utf8Source::Kind::Utf8;
        } else if (const std::optional<std::size_t> entry = FindCharset(name);
                   entry && *entry + 1 < kCharsetCount) {
            source = {Utf8Source::Kind::Entry, *entry};
        }
        if (UpperAscii(encoding) == 'Q' && source.kind != Utf8Source::Kind::Entry)
            return QuotedPrintableToUtf8(text, underscoreAsSpace, source.kind);
        std::string bytes(text.size(), '\0');
        bytes.resize(
            TransferDecode(text, cuts, encoding, underscoreAsSpace, RawBytes(), bytes.data()));
        return ToUtf8Stage(std::move(bytes), source);
    }
    const ByteMap& map =
        utf8 || utf7 ? RawBytes() : FinalBytes(FindCharset(name).value_or(kCharsetCount - 1));
    if (utf8 || utf7) {
        // The bytes are an intermediate here: no need to clear them first.
        const std::unique_ptr<char[]> bytes(new char[text.size()]);
        const std::string_view stage1(
            bytes.get(), TransferDecode(text, cuts, encoding, underscoreAsSpace, map, bytes.get()));
        return utf8 ? Utf8ToWindows1252(stage1) : Utf7ToLocal(stage1);
    }
    std::string result(text.size(), '\0');
    result.resize(TransferDecode(text, cuts, encoding, underscoreAsSpace, map, result.data()));
    return result;
}

}  // namespace decode

std::string DecodeText(std::string_view text, std::string_view charset, char encoding,
                       bool underscoreAsSpace) {
    return decode::DecodeTextParts(text, {}, charset, encoding, underscoreAsSpace);
}
