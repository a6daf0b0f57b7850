#include "brimlet/crlf.h"

#include <algorithm>
#include <cstring>

namespace brimlet {
namespace {

// ToCrLf of a text that holds no CR: one pass, written in place into room for lines of 16
// bytes and more on average, which grows when the lines are shorter. The room out already
// has is used as it is, not filled first.
void LfToCrLf(std::string_view text, std::string& out) {
    if (const std::size_t room = text.size() + text.size() / 16 + 2; out.size() < room)
        out.resize(room);
    char* to = out.data();
    const char* from = text.data();
    const char* const end = from + text.size();
    while (from < end) {
        const auto* found = static_cast<const char*>(std::memchr(from, '\n', end - from));
        const char* stop = found ? found : end;
        const auto length = static_cast<std::size_t>(stop - from);
        const auto written = static_cast<std::size_t>(to - out.data());
        if (out.size() - written < length + 2) {
            out.resize(std::max(out.size() * 2, written + length + 2));
            to = out.data() + written;
        }
        std::memcpy(to, from, length);
        to += length;
        *to++ = '\r';
        *to++ = '\n';
        if (!found) break;
        from = found + 1;
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
}

}  // namespace

std::string ToCrLf(std::string_view text) {
    std::string out;
    ToCrLfInto(text, out);
    return out;
}

void ToCrLfInto(std::string_view text, std::string& out) {
    if (text.empty()) return out.clear();
    if (!std::memchr(text.data(), '\r', text.size())) return LfToCrLf(text, out);
    out.clear();
    out.reserve(text.size() + text.size() / 32 + 2);
    std::size_t start = 0;
    while (start < text.size()) {
        const char* found =
            static_cast<const char*>(std::memchr(text.data() + start, '\n', text.size() - start));
        std::size_t end = found ? static_cast<std::size_t>(found - text.data()) : text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Lone CRs inside the line end lines too.
        for (std::size_t cr; (cr = line.find('\r')) != std::string_view::npos;) {
            out.append(line.substr(0, cr));
            out.append("\r\n");
            line.remove_prefix(cr + 1);
        }
        out.append(line);
        if (found || !line.empty() || (end > start && text[end - 1] == '\r')) out.append("\r\n");
        start = end + 1;
    }
}

}  // namespace brimlet
