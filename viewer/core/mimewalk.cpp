// The walk over the parts of a MIME multipart body (RFC 2046, section 5.1) and of the
// messages nested in it (message/rfc822, section 5.2).

#include "viewer/core/mimewalk.h"

#include <algorithm>

#include "decode/charsets.h"
#include "decode/uDecode.h"
#include "viewer/core/mimeheader.h"

namespace viewercore {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kEmptyLine = "\r\n\r\n";
constexpr std::string_view kTextDefault = "text/plain";
constexpr std::string_view kDigestDefault = "message/rfc822";
constexpr std::string_view kCharsetDefault = "US-ASCII";

// A header (its lines with their CR LF) and the body after the empty line.
struct Entity {
    std::string_view header;
    std::string_view body;
};

// Whether the text's first line reads as a header field: a name of printable characters and
// a colon.
bool StartsWithField(std::string_view text) {
    const std::string_view line = text.substr(0, text.find(kCrLf));
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    return std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b > 32 && b < 127;
    });
}

// A part without an empty line is all header when it starts with a field, else all body.
Entity SplitEntity(std::string_view content) {
    if (content.substr(0, kCrLf.size()) == kCrLf) return {{}, content.substr(kCrLf.size())};
    const std::size_t separator = content.find(kEmptyLine);
    if (separator != std::string_view::npos) {
        return {content.substr(0, separator + kCrLf.size()),
                content.substr(separator + kEmptyLine.size())};
    }
    if (StartsWithField(content)) return {content, {}};
    return {{}, content};
}

// A delimiter line "--boundary" or the closing "--boundary--", transport padding (blanks)
// allowed before its CR LF. The CR LF in front of it belongs to it.
struct Delimiter {
    std::size_t partEnd = 0;       // where the part before it ends
    std::size_t lineStart = 0;     // the first "-"
    std::size_t contentStart = 0;  // after the line's CR LF (or the end of the body)
    bool close = false;
};

std::optional<Delimiter> DelimiterAt(std::string_view body, std::string_view dashBoundary,
                                     std::size_t lineStart) {
    std::size_t at = lineStart + dashBoundary.size();
    if (body.substr(lineStart, dashBoundary.size()) != dashBoundary) return std::nullopt;
    Delimiter delimiter;
    delimiter.lineStart = lineStart;
    delimiter.partEnd = lineStart >= kCrLf.size() ? lineStart - kCrLf.size() : lineStart;
    delimiter.close = body.substr(at, 2) == "--";
    if (delimiter.close) at += 2;
    while (at < body.size() && (body[at] == ' ' || body[at] == '\t')) ++at;
    if (at == body.size()) {
        delimiter.contentStart = at;
    } else if (body.substr(at, kCrLf.size()) == kCrLf) {
        delimiter.contentStart = at + kCrLf.size();
    } else {
        return std::nullopt;
    }
    return delimiter;
}

// The first delimiter line that starts at or after from (the body's start or right after a
// CR LF). needle is CR LF followed by "--boundary".
std::optional<Delimiter> FindDelimiter(std::string_view body, std::string_view needle,
                                       std::size_t from) {
    const std::string_view dashBoundary = needle.substr(kCrLf.size());
    if (from == 0) {
        if (auto delimiter = DelimiterAt(body, dashBoundary, 0)) return delimiter;
    }
    std::size_t search = from >= kCrLf.size() ? from - kCrLf.size() : 0;
    for (std::size_t found = body.find(needle, search); found != std::string_view::npos;
         found = body.find(needle, search)) {
        const std::size_t lineStart = found + kCrLf.size();
        if (lineStart >= from) {
            if (auto delimiter = DelimiterAt(body, dashBoundary, lineStart)) return delimiter;
        }
        search = found + 1;
    }
    return std::nullopt;
}

bool IsMessage(const mime::MediaType& media) {
    return media.type == "message" && (media.subtype == "rfc822" || media.subtype == "news");
}

// Parts without a Content-Type are text/plain, in a digest message/rfc822.
std::string_view ChildDefault(const mime::MediaType& multipart) {
    return multipart.subtype == "digest" ? kDigestDefault : kTextDefault;
}

std::string_view CharsetOf(const mime::MediaType& media) {
    const auto charset = mime::ParameterValue(media.field, "charset");
    return charset && !charset->empty() ? *charset : kCharsetDefault;
}

// The file name from Content-Disposition, else the name parameter of Content-Type.
std::string NameOf(std::string_view header, const mime::MediaType& media) {
    if (const auto disposition = mime::FieldValue(header, "Content-Disposition")) {
        const auto name = mime::ParameterText(mime::ParseStructuredField(*disposition), "filename");
        if (name && !name->empty()) return *name;
    }
    return mime::ParameterText(media.field, "name").value_or(std::string());
}

// Writes the formatted parts into one text, within the limits.
class PartWalker {
  public:
    explicit PartWalker(std::size_t budget) : m_budget(budget) {}

    // Writes the parts of a multipart body; false (nothing written) when it has no delimiter.
    bool WalkMultipart(std::string_view body, std::string_view boundary,
                       std::string_view childDefault, int depth);
    // The text; the rest of the body from where a limit stopped the walk as fetched.
    std::optional<PartsText> Finish(std::string_view body);

  private:
    void WriteEntity(const Entity& entity, std::string_view defaultType, const char* restStart,
                     bool separate, int depth);
    void WriteMultipart(const mime::MediaType& media, std::string_view body, const char* restStart,
                        int depth);
    void WriteMessage(std::string_view body, const char* restStart, int depth);
    void WriteAsFetched(std::string_view body, const char* restStart);
    // Holds the header lines of an entity back until its content is written with them.
    void WriteHeader(std::string_view header, const char* restStart, bool separate);
    // Appends the header lines held back and the piece when they fit the budget; else the
    // walk stops and the rest of the body shows as fetched, from the delimiter of the first
    // part held back (or restStart).
    void Emit(std::string_view piece, const char* restStart);

    std::size_t m_budget;
    std::size_t m_parts = 0;
    const char* m_rest = nullptr;  // where the walk stopped, in the body
    PartsText m_out;
    PartsText m_held;                  // header lines not yet written
    const char* m_heldRest = nullptr;  // the delimiter of the first part held back
};

bool PartWalker::WalkMultipart(std::string_view body, std::string_view boundary,
                               std::string_view childDefault, int depth) {
    std::string needle(kCrLf);
    needle.append("--").append(boundary);
    std::optional<Delimiter> current = FindDelimiter(body, needle, 0);
    if (!current || current->close) return false;
    for (bool first = true; !m_rest; first = false) {
        const std::optional<Delimiter> next = FindDelimiter(body, needle, current->contentStart);
        const std::size_t end = next ? std::max(next->partEnd, current->contentStart) : body.size();
        const char* restStart = body.data() + current->lineStart;
        if (++m_parts > kMaxParts) {
            m_rest = restStart;
            break;
        }
        const std::string_view content =
            body.substr(current->contentStart, end - current->contentStart);
        WriteEntity(SplitEntity(content), childDefault, restStart, !first, depth);
        if (!next || next->close) break;
        current = next;
    }
    return true;
}

std::optional<PartsText> PartWalker::Finish(std::string_view body) {
    if (m_out.text.empty()) return std::nullopt;
    if (m_rest) {
        m_out.text.append(m_rest, static_cast<std::size_t>(body.data() + body.size() - m_rest));
    }
    return std::move(m_out);
}

void PartWalker::WriteEntity(const Entity& entity, std::string_view defaultType,
                             const char* restStart, bool separate, int depth) {
    const mime::MediaType media = mime::MediaTypeOf(entity.header, defaultType);
    const std::optional<char> encoding = mime::TransferEncodingOf(entity.header);
    WriteHeader(entity.header, restStart, separate);
    if (media.type == "multipart") {
        WriteMultipart(media, entity.body, restStart, depth);
        return;
    }
    // A message may only come in 7bit, 8bit or binary.
    if (IsMessage(media) && (encoding == '7' || encoding == '8')) {
        WriteMessage(entity.body, restStart, depth);
        return;
    }
    // RFC 2045: a part in an unknown transfer encoding counts as application/octet-stream.
    std::string content =
        media.type == "text" && encoding
            ? DecodeText(entity.body, CharsetOf(media), *encoding, false)
            : AttachmentLine(media.FullName(), NameOf(entity.header, media),
                             encoding ? DecodedSize(entity.body, *encoding) : entity.body.size());
    content.append(kCrLf);
    Emit(content, restStart);
}

void PartWalker::WriteMultipart(const mime::MediaType& media, std::string_view body,
                                const char* restStart, int depth) {
    const auto boundary = mime::ParameterValue(media.field, "boundary");
    if (depth < kMaxPartDepth && boundary && !boundary->empty() &&
        WalkMultipart(body, *boundary, ChildDefault(media), depth + 1))
        return;
    WriteAsFetched(body, restStart);
}

void PartWalker::WriteMessage(std::string_view body, const char* restStart, int depth) {
    if (depth >= kMaxPartDepth) {
        WriteAsFetched(body, restStart);
        return;
    }
    WriteEntity(SplitEntity(body), kTextDefault, restStart, false, depth + 1);
}

void PartWalker::WriteAsFetched(std::string_view body, const char* restStart) {
    std::string content(body);
    content.append(kCrLf);
    Emit(content, restStart);
}

void PartWalker::WriteHeader(std::string_view header, const char* restStart, bool separate) {
    if (m_held.text.empty()) m_heldRest = restStart;
    std::string& held = m_held.text;
    if (separate) held.append(kCrLf);
    const std::size_t linesStart = held.size();
    held.append(DecodeHeader(header));
    if (held.size() > linesStart) {
        if (!held.ends_with(kCrLf)) held.append(kCrLf);
        m_held.headerRanges.push_back({linesStart, held.size() - kCrLf.size()});
    }
    held.append(kCrLf);
}

void PartWalker::Emit(std::string_view piece, const char* restStart) {
    if (m_rest) return;
    const std::size_t base = m_out.text.size();
    if (base + m_held.text.size() + piece.size() > m_budget) {
        m_rest = m_held.text.empty() ? restStart : m_heldRest;
        return;
    }
    for (const TextRange& range : m_held.headerRanges) {
        if (!range.empty()) m_out.headerRanges.push_back({base + range.begin, base + range.end});
    }
    m_out.text.append(m_held.text).append(piece);
    m_held = {};
}

std::size_t Base64Size(std::string_view body) {
    std::size_t count = 0;
    for (const char c : body) {
        if (c >= decode::kBase64First && c <= decode::kBase64Last &&
            Base64Values[static_cast<std::size_t>(c - decode::kBase64First)] !=
                decode::kNoBase64Value)
            ++count;
    }
    constexpr std::size_t kTailBytes[] = {0, 0, 1, 2};
    return count / 4 * 3 + kTailBytes[count % 4];
}

// Each escape gives one byte, a soft line break none; a cut-off escape ends the text.
std::size_t QuotedPrintableSize(std::string_view body) {
    std::size_t size = 0;
    std::size_t at = 0;
    for (std::size_t escape = body.find('='); escape != std::string_view::npos;
         escape = body.find('=', at)) {
        size += escape - at;
        if (body.size() - escape < 3) return size;
        if (body.substr(escape + 1, kCrLf.size()) != kCrLf) ++size;
        at = escape + 3;
    }
    return size + body.size() - at;
}

}  // namespace

std::optional<PartsText> FormatMultipartBody(std::string_view header, std::string_view body,
                                             std::size_t budget) {
    const mime::MediaType media = mime::MediaTypeOf(header, kTextDefault);
    if (media.type != "multipart") return std::nullopt;
    const auto boundary = mime::ParameterValue(media.field, "boundary");
    if (!boundary || boundary->empty()) return std::nullopt;
    PartWalker walker(budget);
    if (!walker.WalkMultipart(body, *boundary, ChildDefault(media), 1)) return std::nullopt;
    return walker.Finish(body);
}

std::size_t DecodedSize(std::string_view body, char encoding) {
    switch (encoding) {
        case 'B':
            return Base64Size(body);
        case 'Q':
            return QuotedPrintableSize(body);
        default:
            return body.size();
    }
}

std::string AttachmentLine(std::string_view type, std::string_view name, std::size_t bytes) {
    std::string line = "[Anhang: ";
    line.append(type);
    if (!name.empty()) line.append(", ").append(name);
    line.append(", ").append(std::to_string(bytes)).append(bytes == 1 ? " Byte]" : " Bytes]");
    return line;
}

}  // namespace viewercore
