#include "news/xrefrewrite.h"

#include <string_view>

#include "news/asciitext.h"

namespace news {
namespace {

constexpr std::string_view kCrLf = "\r\n";

// Position of the first line of the header that starts with the name (letter case ignored),
// or npos. A line starts at 0 or after CR LF; only lines whose CR LF lies before headerEnd,
// the position of the empty line's CR LF in the text with a CR LF put in front, count.
std::size_t FindHeaderLine(std::string_view article, std::string_view upperName,
                           std::size_t headerEnd) {
    std::size_t start = 0;
    while (start < headerEnd) {
        if (asciitext::StartsWithUpper(article.substr(start), upperName)) return start;
        const std::size_t next = article.find(kCrLf, start);
        if (next == std::string_view::npos) break;
        start = next + 2;
    }
    return std::string_view::npos;
}

}  // namespace

void RewriteCrossReferences(std::string& article) {
    // Positions below are those of the text with a CR LF put in front, shifted by two: the
    // line starting at article position i is preceded by the CR LF at position i.
    std::size_t headerEnd = std::string::npos;
    if (article.starts_with(kCrLf)) {
        headerEnd = 0;
    } else if (const std::size_t blank = article.find("\r\n\r\n"); blank != std::string::npos) {
        headerEnd = blank + 2;
    }
    if (headerEnd == std::string::npos) return;
    if (FindHeaderLine(article, "X-OLD-XREF:", headerEnd) == std::string::npos) return;
    if (const std::size_t xref = FindHeaderLine(article, "XREF:", headerEnd);
        xref != std::string::npos) {
        article.insert(xref, "X-New-");
        headerEnd += 6;
    }
    const std::size_t old = FindHeaderLine(article, "X-OLD-XREF:", headerEnd);
    article.erase(old, 6);
}

}  // namespace news
