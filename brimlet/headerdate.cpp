#include "brimlet/headerdate.h"

#include "news/asciitext.h"

namespace brimlet {

bool HasHeaderEnd(std::string_view crlfText) {
    return crlfText.starts_with("\r\n") || crlfText.find("\r\n\r\n") != std::string_view::npos;
}

std::string HeaderDate(std::string_view article) {
    // The header block ends with the CR LF of its last line.
    const std::size_t blank = article.find("\r\n\r\n");
    const std::string_view block =
        blank == std::string_view::npos ? article : article.substr(0, blank + 2);
    // The two passes of the test run, in its order.
    std::string once;
    std::string unfolded;
    asciitext::RemoveAll(block, "\r\n\t", once);
    asciitext::RemoveAll(once, "\r\n ", unfolded);
    std::string date;
    std::string_view rest = unfolded;
    for (std::size_t end = rest.find("\r\n"); end != std::string_view::npos && end > 0;
         end = rest.find("\r\n")) {
        const std::string_view line = rest.substr(0, end);
        if (asciitext::StartsWithUpper(line, "DATE:")) date.assign(asciitext::Trim(line.substr(5)));
        rest.remove_prefix(end + 2);
    }
    return date;
}

}  // namespace brimlet
