#include "tests/decode/headerreference.h"

#include <algorithm>
#include <vector>

#include "decode/decodeparts.h"

namespace decode {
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

// Step 4: while the word's closing "?=" (the first at or after textStart, as step 5 finds it)
// is followed by opening, letter case ignored, that "?=" and the opening are deleted. Returns
// where each deletion was; an earlier one inside a later deleted stretch moves to its start.
std::vector<std::size_t> MergeFollowingWords(std::string& w, std::size_t textStart,
                                             const std::string& opening) {
    const std::string upperOpening = UpperCopy(opening);
    std::vector<std::size_t> seams;
    for (std::size_t e = w.find("?=", textStart);
         e != std::string::npos &&
         UpperCopy(std::string_view(w).substr(e + 2, opening.size())) == upperOpening;
         e = w.find("?=", textStart)) {
        w.erase(e, 2 + opening.size());
        for (std::size_t& seam : seams) seam = std::min(seam, e);
        seams.push_back(e);
    }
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
        const std::vector<std::size_t> seams =
            MergeFollowingWords(w, m + 3, w.substr(p, m + 3 - p));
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

}  // namespace decode
