#pragma once
// The formatted view of an article: header with its encoded words decoded, body decoded by
// the charset and transfer encoding that the top-level header declares (MIME, RFC 2045).

#include <string>
#include <string_view>
#include <vector>

#include "viewer/core/articletext.h"

// Returns the article as the formatted view shows it; never empty (at least CR LF). An
// article without an empty line is taken as header only.
std::string FormatArticle(std::string_view article);

// Returns the value of a field (name with its colon, any case) of an upper-cased header:
// unfolded, trimmed, empty when missing. A field on the header's first line is not found,
// because the search looks for CR LF followed by the name.
std::string GetHeaderField(std::string_view fieldName, std::string_view upperHeader);

namespace viewercore {

// The formatted view and where the header lines of MIME parts stand in it.
struct FormattedArticle {
    std::string text;
    std::vector<TextRange> partHeaders;
};

// FormatArticle's text; in the UTF-8 mode of the local code page a multipart body shows part
// by part (viewer/core/mimewalk.h), its parts' header lines listed for the Header colour. In
// the Windows-1252 mode the text is FormatArticle's and no part header is listed.
FormattedArticle FormatArticleParts(std::string_view article);

// The charset name of an upper-cased Content-Type value: the text after "CHARSET=" up to a
// blank, tab or ";" (the first character and the value's last character are never taken as
// delimiters), without any quotes; empty when the parameter is missing.
std::string CharsetOfContentType(std::string_view contentType);

}  // namespace viewercore
