// RFC 2047 encoded words in header text.
//
// Each pass decodes the first encoded word of the working text: it joins adjacent words
// (whitespace between "?=" and "=?" goes), merges the run of words directly after it that
// repeat its opening "=?charset?X?", decodes the word and puts the decoded text in its place.
// A pass that finds no complete word ends the work and leaves the text as the last full pass
// made it.
//
// Only words that directly follow the word are merged: a later word of the same opening
// belongs to whatever word stands before it, and merging it there would decode its text in a
// foreign charset.
//
// Joining looks at the whole text. To keep long lines fast, the positions of all junctions
// ("?=", whitespace, "=?") are kept between passes, so a pass that changes nothing far away
// costs only the word it decodes; text before the word holds no "=?" and is not searched again.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "decode/decodeparts.h"
#include "decode/uDecode.h"

namespace {

constexpr std::size_t npos = std::string::npos;

constexpr bool IsWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

constexpr char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return UpperAscii(x) == UpperAscii(y);
           });
}

// Position of the "=?" that follows the "?=" at t after a run of whitespace (maybe empty),
// npos when something else follows.
std::size_t OpeningAfter(std::string_view w, std::size_t t) {
    std::size_t u = t + 2;
    while (u < w.size() && IsWhitespace(w[u])) ++u;
    return (u + 1 < w.size() && w[u] == '=' && w[u + 1] == '?') ? u : npos;
}

// First "?Q?" or "?B?" (either letter case) at or after from.
std::size_t FindMarker(std::string_view w, std::size_t from) {
    for (std::size_t i = w.find('?', from); i != npos && i + 2 < w.size(); i = w.find('?', i + 1)) {
        const char letter = UpperAscii(w[i + 1]);
        if ((letter == 'Q' || letter == 'B') && w[i + 2] == '?') return i;
    }
    return npos;
}

// Step 4, with step 5 finding the end: while the closing "?=" of the word (the first at or
// after textStart) is directly followed by opening, letter case ignored, that "?=" and the
// opening go, and the next word's text continues the word's text. Stops at the first closing
// that is not followed by opening. When anything merged, the merged text is left in merged and
// seams holds where the deletions were, ascending; a deletion can join a final "?" of the text
// with a leading "=" of the next word's, which is then the closing. Returns the closing of the
// merged word, npos when it has none.
std::size_t MergeFollowingWords(std::string_view w, std::size_t textStart, std::string_view opening,
                                std::string& merged, std::vector<std::size_t>& seams) {
    const auto openingAt = [&](std::size_t at) {
        return at + opening.size() <= w.size() &&
               EqualIgnoringCase(w.substr(at, opening.size()), opening);
    };
    // The text now is merged followed by w from src.
    std::size_t src = 0;
    std::size_t e = w.find("?=", textStart);
    while (e != npos) {
        if (e >= merged.size()) {
            const std::size_t at = src + (e - merged.size());
            if (!openingAt(at + 2)) break;
            if (seams.empty()) merged.reserve(w.size());
            merged.append(w, src, at - src);
            src = at + 2 + opening.size();
        } else {
            // The "?=" of the last merged character and the "=" at src.
            if (!openingAt(src + 1)) break;
            merged.pop_back();
            src += 1 + opening.size();
        }
        // An earlier seam inside the deleted stretch moves to its start; equal seams cut once.
        const std::size_t seam = merged.size();
        while (!seams.empty() && seams.back() >= seam) seams.pop_back();
        seams.push_back(seam);
        if (seam > textStart && merged.back() == '?' && src < w.size() && w[src] == '=') {
            e = seam - 1;
        } else {
            const std::size_t next = w.find("?=", src);
            e = next == npos ? npos : seam + (next - src);
        }
    }
    if (!seams.empty()) merged.append(w, src);
    return e;
}

class HeaderDecoder {
  public:
    explicit HeaderDecoder(std::string text) : m_w(std::move(text)) {}

    std::string Run() {
        while (Pass()) {
        }
        return std::move(m_w);
    }

  private:
    // "?=", whitespace, "=?" and at least one character after it: the whitespace goes in
    // step 2 once the "?=" lies at or after the word. Kept between passes as distances from
    // the end of the text: edits before it leave these, and the text after it, unchanged.
    struct Junction {
        std::size_t tFromEnd;  // the "?="
        std::size_t uFromEnd;  // the "=?"
    };

    bool Pass();
    void KnowJunctionsFrom(std::size_t from);
    void Rebuild(std::size_t from);
    void PushJunctions(std::size_t from, std::size_t to);
    std::size_t JoinWords(std::size_t p, std::size_t marker, std::string& joined) const;

    std::string m_w;
    std::size_t m_scan = 0;  // no "=?" begins before this
    // Every junction at or after the known start, in descending order of position.
    std::vector<Junction> m_kept;
    std::size_t m_knownFromEnd = 0;
};

// Appends the junctions whose "?=" begins in [from, to) to m_kept, keeping the descending
// order; all kept ones begin at or after to.
void HeaderDecoder::PushJunctions(std::size_t from, std::size_t to) {
    const std::size_t first = m_kept.size();
    const std::size_t size = m_w.size();
    for (std::size_t t = m_w.find("?=", from); t != npos && t < to; t = m_w.find("?=", t + 2)) {
        const std::size_t u = OpeningAfter(m_w, t);
        if (u == npos || u == t + 2 || u + 2 >= size) continue;
        m_kept.push_back({size - t, size - u});
    }
    std::reverse(m_kept.begin() + static_cast<std::ptrdiff_t>(first), m_kept.end());
}

// Makes m_kept hold exactly the junctions at or after from.
void HeaderDecoder::KnowJunctionsFrom(std::size_t from) {
    const std::size_t size = m_w.size();
    const std::size_t known = size - m_knownFromEnd;
    const std::size_t keepFrom = std::max(known, from);
    while (!m_kept.empty() && m_kept.back().tFromEnd > size - keepFrom) m_kept.pop_back();
    if (from < known) PushJunctions(from, known);
    m_knownFromEnd = size - from;
}

void HeaderDecoder::Rebuild(std::size_t from) {
    m_kept.clear();
    PushJunctions(from, m_w.size());
    m_knownFromEnd = m_w.size() - from;
}

// Step 2 into joined, the kept junctions all lying at or after the word: returns where the
// marker moves to.
std::size_t HeaderDecoder::JoinWords(std::size_t p, std::size_t marker, std::string& joined) const {
    const std::size_t size = m_w.size();
    std::size_t m = marker;
    std::size_t from = 0;
    joined.reserve(size);
    for (auto it = m_kept.rbegin(); it != m_kept.rend(); ++it) {
        const std::size_t t = size - it->tFromEnd;
        const std::size_t u = size - it->uFromEnd;
        if (t < p) continue;
        joined.append(m_w, from, t + 2 - from);
        from = u;
        if (u <= marker) m -= u - t - 2;
    }
    joined.append(m_w, from);
    return m;
}

bool HeaderDecoder::Pass() {
    // Step 1: the first "=?"; step 3 is checked here already, as joining cannot add or
    // remove a marker.
    const std::size_t p = m_w.find("=?", m_scan);
    if (p == npos) return false;
    const std::size_t marker = FindMarker(m_w, p + 2);
    if (marker == npos) return false;
    KnowJunctionsFrom(p);

    // Step 2: whitespace between "?=" at or after p and a following "=?" goes, unless the
    // "=?" ends the text.
    std::string joined;
    const bool changed = !m_kept.empty();
    const std::size_t m = changed ? JoinWords(p, marker, joined) : marker;
    const std::string& w2 = changed ? joined : m_w;

    // Steps 4 and 5: the words directly after this one with its opening merge into it; the
    // closing "?=" is found after the marker, with p and m as found before the merge.
    const std::size_t textStart = m + 3;
    std::string merged;
    std::vector<std::size_t> seams;
    const std::size_t e = MergeFollowingWords(
        w2, textStart, std::string_view(w2).substr(p, textStart - p), merged, seams);
    if (e == npos) return false;
    std::string& w4 = !seams.empty() ? merged : changed ? joined : m_w;

    // Steps 6 to 8.
    std::string charset = w4.substr(p + 2, m - p - 2);
    std::transform(charset.begin(), charset.end(), charset.begin(), UpperAscii);
    std::vector<std::size_t> cuts;
    for (const std::size_t seam : seams) {
        if (seam > textStart && seam < e) cuts.push_back(seam - textStart);
    }
    const std::string decoded = DecodeTextParts(
        std::string_view(w4).substr(textStart, e - textStart), cuts, charset, w4[m + 1], true);
    w4.replace(p, e + 2 - p, decoded);
    if (&w4 != &m_w) m_w = std::move(w4);

    // A "=?" can begin at p - 1 now, none before. The text after the decoded word is as it
    // stood before the pass, unless step 2 edited it.
    m_scan = p >= 1 ? p - 1 : 0;
    const std::size_t decodedEnd = p + decoded.size();
    if (changed) {
        Rebuild(decodedEnd);
    } else {
        m_knownFromEnd = m_w.size() - decodedEnd;
    }
    return true;
}

}  // namespace

std::string DecodeHeader(std::string_view text) {
    if (text.find("=?") == std::string_view::npos) return std::string(text);
    return HeaderDecoder(std::string(text)).Run();
}

std::size_t PosFrom(std::string_view text, std::string_view search, std::size_t start) {
    if (search.empty()) return 0;
    const std::size_t from = start == 0 ? 0 : start - 1;
    if (from >= text.size()) return 0;
    const std::size_t at = text.find(search, from);
    return at == std::string_view::npos ? 0 : at + 1;
}
