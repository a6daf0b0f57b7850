#include "tests/brimlet/wireform.h"

namespace testutil {

std::string WireForm(const std::string& article) {
    std::string wire;
    std::size_t start = 0;
    while (start < article.size()) {
        std::size_t end = article.find('\n', start);
        if (end == std::string::npos) end = article.size();
        // A CR before the LF stays, as INN's nnrpd sends a stored line.
        const std::string line = article.substr(start, end - start);
        if (!line.empty() && line[0] == '.') wire += '.';
        wire += line + "\r\n";
        start = end + 1;
    }
    return wire + ".\r\n";
}

}  // namespace testutil
