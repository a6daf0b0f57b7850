// MIME entity headers: RFC 2045 (Content-Type, Content-Transfer-Encoding), RFC 2183
// (Content-Disposition) and RFC 2231 (parameter value continuations and charsets).

#include "viewer/core/mimeheader.h"

#include <charconv>
#include <map>

#include "decode/uDecode.h"
#include "news/asciitext.h"

namespace viewercore::mime {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kTspecials = "()<>@,;:\\\"/[]?=";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Only A to Z change; other bytes, such as those of UTF-8 characters, stay as they are.
std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return lower;
}

// The offset right after the colon when the line is a field of that name, else npos.
std::size_t ValueStart(std::string_view line, std::string_view name) {
    // A line no longer than the name has no room for the colon and cannot be the field.
    if (line.size() <= name.size() ||
        !asciitext::EqualsIgnoringCase(line.substr(0, name.size()), name))
        return std::string_view::npos;
    std::size_t at = name.size();
    while (at < line.size() && IsBlank(line[at])) ++at;
    // Blanks before the colon are accepted, as in "Content-Type : text/plain", while
    // "Content-Type-X:" fails because a hyphen follows the name.
    return at < line.size() && line[at] == ':' ? at + 1 : std::string_view::npos;
}

bool IsTokenChar(char c) {
    // Bytes from 0x80 up would be negative where char is signed; as unsigned values they fail the
    // upper bound.
    const auto b = static_cast<unsigned char>(c);
    return b > 32 && b < 127 && kTspecials.find(c) == std::string_view::npos;
}

bool IsToken(std::string_view text) {
    // Refusing the empty text makes MediaTypeOf reject "text/" and "/plain".
    if (text.empty()) return false;
    for (const char c : text) {
        if (!IsTokenChar(c)) return false;
    }
    return true;
}

// The leading word of a structured field: blanks and control characters dropped, a comment
// and what follows it cut off.
std::string LeadingWord(std::string_view text) {
    // " Text/Plain (note)" gives "text/plain"; a value that starts with a comment gives an empty
    // word.
    text = text.substr(0, text.find('('));
    std::string word;
    for (const char c : text) {
        if (!asciitext::IsBlankOrControl(c)) word.push_back(c);
    }
    return LowerAscii(word);
}

// A quoted string starting at the quote at pos; pos ends after the closing quote.
std::string ReadQuoted(std::string_view text, std::size_t& pos) {
    std::string value;
    ++pos;
    while (pos < text.size() && text[pos] != '"') {
        // The character after a backslash is taken literally, so an escaped quote does not end the
        // string. A backslash at the very end is kept.
        if (text[pos] == '\\' && pos + 1 < text.size()) ++pos;
        value.push_back(text[pos++]);
    }
    // If the closing quote is missing, pos already stands at the end and must not move past it.
    if (pos < text.size()) ++pos;
    return value;
}

// An unquoted value: up to the next ";", blank or comment.
std::string ReadUnquoted(std::string_view text, std::size_t& pos) {
    const std::size_t end = std::min(text.find(';', pos), text.size());
    std::string_view raw = text.substr(pos, end - pos);
    raw = raw.substr(0, raw.find_first_of(" \t("));
    // pos goes to the semicolon, not to the end of the value, so what follows a blank is skipped:
    // "foo bar; x=1" yields "foo" and parsing resumes at the ";".
    pos = end;
    return std::string(raw);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// RFC 2231 "%XX" escapes as bytes; a "%" without two hex digits stays as written.
void AppendPercentDecoded(std::string_view text, std::string& out) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            // "%FC" gives 15 * 16 + 12 = 252, a single byte still in the parameter's own charset.
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
}

// Splits charset'language'value; the charset is empty when the apostrophes are missing.
std::string_view TakeCharset(std::string_view& extended) {
    const std::size_t first = extended.find('\'');
    const std::size_t second =
        first == std::string_view::npos ? first : extended.find('\'', first + 1);
    if (second == std::string_view::npos) return {};
    const std::string_view charset = extended.substr(0, first);
    // For "utf-8'de'P%C3%BC" the caller's view is left at "P%C3%BC" and "utf-8" is returned. With
    // fewer than two apostrophes the view stays untouched.
    extended.remove_prefix(second + 1);
    return charset;
}

std::string DecodeExtended(std::string_view bytes, std::string_view charset) {
    return DecodeText(bytes, charset.empty() ? "US-ASCII" : charset, '8', false);
}

// The value is a view into the field's parameters, so the field must outlive its segments.
struct Segment {
    bool extended = false;
    std::string_view value;
};

// The numbered segments attribute*0, attribute*1* ... of a field, first occurrence of each
// number kept.
std::map<unsigned, Segment> SegmentsOf(const StructuredField& field, std::string_view attribute) {
    std::map<unsigned, Segment> segments;
    for (const Parameter& p : field.parameters) {
        std::string_view name = p.attribute;
        // At least one character must follow the asterisk. This leaves "filename*" to
        // ParameterText and keeps the back() call below valid.
        if (name.size() <= attribute.size() + 1 || name.substr(0, attribute.size()) != attribute ||
            name[attribute.size()] != '*')
            continue;
        name.remove_prefix(attribute.size() + 1);
        Segment segment{false, p.value};
        // In "filename*1*" the second asterisk marks a percent-encoded value; without it the value
        // is taken as written.
        if (name.back() == '*') {
            segment.extended = true;
            name.remove_suffix(1);
        }
        unsigned number = 0;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
        if (error != std::errc() || end != name.data() + name.size()) continue;
        // The map sorts by number, so segments may stand in any order in the field.
        segments.try_emplace(number, segment);
    }
    return segments;
}

// The joined segments 0, 1, 2 ... up to the first gap; nullopt when there is no segment 0.
std::optional<std::string> JoinSegments(const std::map<unsigned, Segment>& segments) {
    if (segments.empty() || segments.begin()->first != 0) return std::nullopt;
    std::string bytes;
    std::string_view charset;
    bool anyExtended = false;
    unsigned expected = 0;
    for (const auto& [number, segment] : segments) {
        // With segments 0, 1 and 3, the last one is ignored.
        if (number != expected++) break;
        std::string_view value = segment.value;
        if (!segment.extended) {
            bytes.append(value);
            continue;
        }
        // Only segment 0 carries the charset prefix; an apostrophe in a later segment belongs to
        // the value.
        if (number == 0) charset = TakeCharset(value);
        anyExtended = true;
        AppendPercentDecoded(value, bytes);
    }
    // Decoding waits until the bytes are joined, so a character split between two segments comes
    // out whole. If no segment was extended, the text is treated like a plain parameter, encoded
    // words included.
    return anyExtended ? DecodeExtended(bytes, charset) : DecodeHeader(bytes);
}

std::string OnOneLine(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    }
    return std::string(asciitext::Trim(text));
}

}  // namespace

// The first field of that name wins. A field that is there but empty gives an empty string, not
// nullopt.
std::optional<std::string> FieldValue(std::string_view header, std::string_view name) {
    std::size_t lineStart = 0;
    while (lineStart < header.size()) {
        const std::size_t lineEnd = std::min(header.find(kCrLf, lineStart), header.size());
        const std::string_view line = header.substr(lineStart, lineEnd - lineStart);
        // This can lie beyond the end after an unterminated last line, so the position is compared
        // with the size before each use.
        lineStart = lineEnd + kCrLf.size();
        const std::size_t valueStart = ValueStart(line, name);
        if (valueStart == std::string_view::npos) continue;
        std::string value(line.substr(valueStart));
        // Continuation lines start with a blank; their CR LF goes, the blank stays.
        while (lineStart < header.size() && IsBlank(header[lineStart])) {
            const std::size_t end = std::min(header.find(kCrLf, lineStart), header.size());
            value.append(header.substr(lineStart, end - lineStart));
            lineStart = end + kCrLf.size();
        }
        return std::string(asciitext::Trim(value));
    }
    return std::nullopt;
}

// `attachment; filename="a;b.png"; size=5` gives the word "attachment" and the parameters filename
// = a;b.png and size = 5.
StructuredField ParseStructuredField(std::string_view value) {
    StructuredField field;
    const std::size_t semicolon = std::min(value.find(';'), value.size());
    field.word = LeadingWord(value.substr(0, semicolon));
    std::size_t pos = semicolon;
    while (pos < value.size()) {
        while (pos < value.size() && (asciitext::IsBlankOrControl(value[pos]) || value[pos] == ';'))
            ++pos;
        const std::size_t equals = value.find_first_of("=;", pos);
        if (equals == std::string_view::npos) break;
        if (value[equals] == ';') {
            // Stopping at the semicolon lets the skip at the top of the loop pass it, so the loop
            // still advances.
            pos = equals;  // a parameter without a value
            continue;
        }
        Parameter parameter{LowerAscii(asciitext::Trim(value.substr(pos, equals - pos))), {}};
        pos = equals + 1;
        while (pos < value.size() && IsBlank(value[pos])) ++pos;
        if (pos < value.size() && value[pos] == '"') {
            parameter.value = ReadQuoted(value, pos);
            // The search starts after the closing quote, so semicolons inside the quotes do not
            // count and stray text up to the next one is dropped.
            pos = std::min(value.find(';', pos), value.size());
        } else {
            parameter.value = ReadUnquoted(value, pos);
        }
        if (!parameter.attribute.empty()) field.parameters.push_back(std::move(parameter));
    }
    return field;
}

// The parser stores attribute names in lower case and this comparison is exact, so callers must
// pass lower case. The returned view lives as long as the field.
std::optional<std::string_view> ParameterValue(const StructuredField& field,
                                               std::string_view attribute) {
    for (const Parameter& p : field.parameters) {
        if (p.attribute == attribute) return std::string_view(p.value);
    }
    return std::nullopt;
}

// The single extended form "name*" is tried first, then numbered segments, then the plain value.
// Each result is put on one line after decoding, since decoding may itself bring in line breaks.
std::optional<std::string> ParameterText(const StructuredField& field, std::string_view attribute) {
    const std::string extendedName = std::string(attribute) + '*';
    if (const auto extended = ParameterValue(field, extendedName)) {
        std::string_view value = *extended;
        const std::string_view charset = TakeCharset(value);
        std::string bytes;
        AppendPercentDecoded(value, bytes);
        return OnOneLine(DecodeExtended(bytes, charset));
    }
    if (auto joined = JoinSegments(SegmentsOf(field, attribute))) return OnOneLine(*joined);
    if (const auto plain = ParameterValue(field, attribute)) return OnOneLine(DecodeHeader(*plain));
    return std::nullopt;
}

MediaType MediaTypeOf(std::string_view header, std::string_view defaultType) {
    MediaType media;
    if (const auto value = FieldValue(header, "Content-Type")) {
        media.field = ParseStructuredField(*value);
        const std::string_view word = media.field.word;
        const std::size_t slash = word.find('/');
        // Splitting at the first slash is enough: in "a/b/c" the rest "b/c" contains a slash,
        // which no token may, so the default applies.
        if (slash != std::string_view::npos && IsToken(word.substr(0, slash)) &&
            IsToken(word.substr(slash + 1))) {
            media.type = word.substr(0, slash);
            media.subtype = word.substr(slash + 1);
            return media;
        }
    }
    const std::size_t slash = defaultType.find('/');
    media.type = defaultType.substr(0, slash);
    media.subtype = defaultType.substr(slash + 1);
    // A malformed Content-Type has already filled the field; clearing it keeps its parameters from
    // being applied to the default type.
    media.field = {};
    return media;
}

std::optional<char> TransferEncodingOf(std::string_view header) {
    const auto value = FieldValue(header, "Content-Transfer-Encoding");
    // A missing field and an empty one both count as 7bit, whereas an unknown encoding gives
    // nullopt, so callers can tell the two cases apart.
    if (!value) return '7';
    const std::string encoding = LeadingWord(*value);
    if (encoding.empty() || encoding == "7bit") return '7';
    if (encoding == "8bit" || encoding == "binary") return '8';
    if (encoding == "base64") return 'B';
    if (encoding == "quoted-printable") return 'Q';
    return std::nullopt;
}

}  // namespace viewercore::mime
