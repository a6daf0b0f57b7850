// Feeds arbitrary bytes to the part-by-part view of a multipart article (the UTF-8 mode of the
// local code page) and checks what the article window relies on: the walk's text stays within
// its limit, and the ranges of part headers lie ascending inside the text.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "decode/codepage.h"
#include "viewer/core/formatarticle.h"
#include "viewer/core/mimewalk.h"

namespace {

void CheckRanges(const std::vector<viewercore::TextRange>& ranges, std::size_t textSize) {
    std::size_t previousEnd = 0;
    for (const viewercore::TextRange& range : ranges) {
        if (range.empty() || range.begin < previousEnd || range.end > textSize) __builtin_trap();
        previousEnd = range.end;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    codepage::SetLocalCodePage(codepage::CodePage::Utf8);
    const std::string_view article(reinterpret_cast<const char*>(data), size);

    const std::size_t separator = article.find("\r\n\r\n");
    const std::string_view header = article.substr(0, separator);
    const std::string_view body =
        separator == std::string_view::npos ? std::string_view() : article.substr(separator + 4);
    if (const auto parts = viewercore::FormatMultipartBody(header, body, size)) {
        // The walk's own text within the budget, then at most the rest of the body.
        if (parts->text.empty() || parts->text.size() > size + body.size()) __builtin_trap();
        CheckRanges(parts->headerRanges, parts->text.size());
    }

    const viewercore::FormattedArticle formatted = viewercore::FormatArticleParts(article);
    if (formatted.text.size() < 2) __builtin_trap();
    CheckRanges(formatted.partHeaders, formatted.text.size());
    return 0;
}
