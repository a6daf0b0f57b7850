/*
 * Turns a raw article into the text of the formatted view. The header is decoded in either code
 * page mode, and the body then takes one of several paths: part by part for a multipart body in
 * UTF-8 mode, decoded as a whole when charset and transfer encoding are known, or unchanged. The
 * fields that decide this come from an upper-cased copy of the decoded header, which is why names
 * and values are compared in capitals.
 */
#include "viewer/core/formatarticle.h"

#include <algorithm>

#include "decode/codepage.h"
#include "decode/uDecode.h"
#include "news/asciitext.h"
#include "viewer/core/mimewalk.h"

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kEmptyLine = "\r\n\r\n";
constexpr std::string_view kCharsetParam = "CHARSET=";

// Joins continuation lines (CR LF followed by a space or tab) and stops at the first line
// break that starts a new field.
std::string Unfold(std::string_view raw) {
    std::string value;
    for (;;) {
        const std::size_t br = raw.find(kCrLf);
        if (br == std::string_view::npos) {
            value.append(raw);
            return value;
        }
        value.append(raw.substr(0, br));
        const std::size_t next = br + kCrLf.size();
        // The blank that marks a continuation stays in the value: "TEXT/PLAIN;\r\n CHARSET=X"
        // becomes "TEXT/PLAIN; CHARSET=X".
        if (next >= raw.size() || (raw[next] != ' ' && raw[next] != '\t')) return value;
        raw.remove_prefix(next);
    }
}

// Transfer decoding for the encodings the formatted view knows; '\0' for any other.
char EncodingFor(std::string_view transferEncoding) {
    if (transferEncoding == "BASE64") return 'B';
    if (transferEncoding == "QUOTED-PRINTABLE") return 'Q';
    if (transferEncoding == "8BIT") return '8';
    if (transferEncoding == "7BIT") return '7';
    // A missing field arrives here as an empty value, so its body is shown unchanged too.
    return '\0';
}

std::string UpperCaseAscii(std::string_view text) {
    std::string upper;
    asciitext::UpperInto(text, upper);
    return upper;
}

}  // namespace

namespace viewercore {

// "TEXT/PLAIN; CHARSET=\"UTF-8\"; FORMAT=FLOWED" gives "UTF-8": the scan stops at the semicolon
// and the quotes are dropped afterwards.
std::string CharsetOfContentType(std::string_view contentType) {
    const std::size_t paramPos = contentType.find(kCharsetParam);
    if (paramPos == std::string_view::npos) return {};
    const std::size_t start = paramPos + kCharsetParam.size();
    std::string_view name = contentType.substr(std::min(start, contentType.size()));
    // The delimiter test skips the name's first character and the value's last one.
    for (std::size_t i = 1; i + 1 < name.size(); ++i) {
        const char c = name[i];
        if (c == ' ' || c == '\t' || c == ';') {
            name = name.substr(0, i);
            break;
        }
    }
    std::string result;
    result.reserve(name.size());
    for (char c : name) {
        if (c != '"' && c != '\'') result.push_back(c);
    }
    return result;
}

}  // namespace viewercore

std::string GetHeaderField(std::string_view fieldName, std::string_view upperHeader) {
    if (fieldName.empty()) return {};
    // The leading CR LF ties the match to the start of a line, so the name inside another field's
    // value is not taken for the field.
    std::string needle(kCrLf);
    needle.append(UpperCaseAscii(fieldName));
    const std::size_t found = upperHeader.find(needle);
    if (found == std::string_view::npos) return {};
    const std::string value = Unfold(upperHeader.substr(found + needle.size()));
    return std::string(asciitext::Trim(value));
}

std::string FormatArticle(std::string_view article) {
    return viewercore::FormatArticleParts(article).text;
}

namespace viewercore {

FormattedArticle FormatArticleParts(std::string_view article) {
    const std::size_t separator = article.find(kEmptyLine);
    std::string_view header = article;
    std::string_view body;
    if (separator != std::string_view::npos) {
        // The header keeps the CR LF of its last line; that of the empty line is left out here and
        // appended again after decoding. Without an empty line the body stays empty.
        header = article.substr(0, separator + kCrLf.size());
        body = article.substr(separator + kEmptyLine.size());
    }

    FormattedArticle formatted;
    std::string& result = formatted.text;
    result = DecodeHeader(header);
    const std::string upperHeader = UpperCaseAscii(result);
    result.append(kCrLf);

    if (codepage::LocalCodePage() == codepage::CodePage::Utf8) {
        // The walk's text may grow to the article's own size.
        if (std::optional<PartsText> parts = FormatMultipartBody(header, body, article.size())) {
            for (const TextRange& range : parts->headerRanges) {
                // The walk counts from the start of its own text, so the ranges are moved by the
                // result's size before that text is appended.
                formatted.partHeaders.push_back(
                    {result.size() + range.begin, result.size() + range.end});
            }
            result.append(parts->text);
            return formatted;
        }
    }

    const std::string contentType = GetHeaderField("Content-Type:", upperHeader);
    // Without a charset the body stays as it is, even if a transfer encoding is declared.
    if (contentType.find(kCharsetParam) == std::string::npos) {
        result.append(body);
        return formatted;
    }
    const std::string charset = CharsetOfContentType(contentType);
    const char encoding = EncodingFor(GetHeaderField("Content-Transfer-Encoding:", upperHeader));
    if (encoding == '\0') {
        result.append(body);
    } else {
        result.append(DecodeText(body, charset, encoding, false));
    }
    return formatted;
}

}  // namespace viewercore
