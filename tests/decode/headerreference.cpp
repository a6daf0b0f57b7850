#include "tests/decode/headerreference.h"

#include <algorithm>
#include <vector>

#include "decode/decodeparts.h"

namespace {

bool IsWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

std::string UpperCopy(std::string_view s) {
    std::string result(s);
    std::transform(result.begin(), result.end(), result.begin(), Upper);
    return result;
}

// Step 2 on W, from p.
void JoinWords(std::string& w, std::size_t p) {
    for (std::size_t i = w.find("?=", p); i != std::string::npos; i = w.find("?=", i + 2)) {
        std::size_t j = i + 2;
        while (j < w.size() && IsWhitespace(w[j])) ++j;
        if (j > i + 2 && j + 2 < w.size() && w[j] == '=' && w[j + 1] == '?') {
            w.erase(i + 2, j - i - 2);
        }
    }
}

// Step 4: deletes every occurrence of pattern (letter case ignored) in the whole text, left
// to right without overlap, as a replace-all does. Returns where each deletion was.
std::vector<std::size_t> DeleteAll(std::string& w, const std::string& pattern) {
    const std::string upperPattern = UpperCopy(pattern);
    std::string out;
    std::vector<std::size_t> seams;
    std::size_t k = 0;
    while (k < w.size()) {
        if (k + pattern.size() <= w.size() &&
            UpperCopy(std::string_view(w).substr(k, pattern.size())) == upperPattern) {
            seams.push_back(out.size());
            k += pattern.size();
        } else {
            out.push_back(w[k++]);
        }
    }
    w = out;
    return seams;
}

}  // namespace

std::string ReferenceDecodeHeader(std::string_view text) {
    std::string w(text);
    std::string r(text);
    for (;;) {
        const std::size_t p = w.find("=?");
        if (p == std::string::npos) return r;
        JoinWords(w, p);
        const std::string upper = UpperCopy(w);
        const std::size_t m = std::min(upper.find("?Q?", p + 2), upper.find("?B?", p + 2));
        if (m == std::string::npos) return r;
        const std::vector<std::size_t> seams = DeleteAll(w, "?=" + w.substr(p, m + 3 - p));
        const std::size_t e = w.find("?=", m + 3);
        if (e == std::string::npos) return r;
        std::vector<std::size_t> cuts;
        for (const std::size_t seam : seams) {
            if (seam > m + 3 && seam < e) cuts.push_back(seam - (m + 3));
        }
        const std::string decoded =
            DecodeTextParts(std::string_view(w).substr(m + 3, e - m - 3), cuts,
                            UpperCopy(w.substr(p + 2, m - p - 2)), w[m + 1], true);
        w.replace(p, e + 2 - p, decoded);
        r = w;
    }
}
