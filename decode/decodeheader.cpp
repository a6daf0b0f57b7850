// RFC 2047 encoded words in header text.
//
// Each pass decodes the first encoded word of the working text: it joins adjacent words
// (whitespace between "?=" and "=?" goes), merges the words that repeat the first word's
// opening "=?charset?X?", decodes the word and puts the decoded text in its place. A pass
// that finds no complete word ends the work and leaves the text as the last full pass made it.
//
// Every pass looks at the whole text. To keep long lines fast, the positions of all junctions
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

// Hash of text upper-cased (ASCII letters only), FNV-1a.
std::uint64_t HashIgnoringCase(std::string_view s) {
    std::uint64_t hash = 14695981039346656037u;
    for (const char c : s)
        hash = (hash ^ static_cast<unsigned char>(UpperAscii(c))) * 1099511628211u;
    return hash;
}

// The opening "=?charset?X?" of the word whose "=?" is at u: its length and hash. A word
// whose marker lies far away is left unmeasured and compared letter by letter.
struct Opening {
    std::size_t length;  // 0: not measured
    std::uint64_t hash;
};

constexpr std::size_t kMeasuredOpening = 256;

Opening OpeningAt(std::string_view w, std::size_t u) {
    const std::size_t marker =
        FindMarker(w.substr(0, std::min(w.size(), u + kMeasuredOpening)), u + 2);
    if (marker == npos) return {0, 0};
    return {marker + 3 - u, HashIgnoringCase(w.substr(u, marker + 3 - u))};
}

// "?=" at t, followed by whitespace and "=?" at u.
struct Junction {
    std::size_t t;
    std::size_t u;
};

class HeaderDecoder {
  public:
    explicit HeaderDecoder(std::string text) : m_w(std::move(text)) {}

    std::string Run() {
        while (Pass()) {
        }
        return std::move(m_w);
    }

  private:
    // Junction kept between passes, as distances from the end of the text: edits before it
    // leave these, and the text after it, unchanged.
    struct Kept {
        std::size_t tFromEnd;
        std::size_t uFromEnd;
        bool joinable;  // whitespace to delete in step 2 once the junction lies at or after p
        Opening opening;
    };

    bool Pass();
    void KnowJunctionsFrom(std::size_t from);
    void Rebuild(std::size_t from);
    void PushJunctions(std::size_t from, std::size_t to);
    void PopJunction();
    bool JoinWords(std::size_t p, std::string& joined, std::size_t& m);
    void FindMergesAmongJunctions(std::string_view w2, std::string_view opening);
    void FindMergesAmongKept(std::string_view opening);

    std::string m_w;
    std::size_t m_scan = 0;  // no "=?" begins before this
    // Every junction at or after the known start, in descending order of position.
    std::vector<Kept> m_kept;
    std::size_t m_knownFromEnd = 0;
    std::size_t m_joinable = 0;  // kept junctions with whitespace to delete
    std::vector<Junction> m_junctions;
    std::vector<std::size_t> m_merges;  // positions of "?=" plus opening to delete
};

// Appends the junctions that begin in [from, to) to m_kept, keeping the descending order;
// all kept ones begin at or after to.
void HeaderDecoder::PushJunctions(std::size_t from, std::size_t to) {
    const std::size_t first = m_kept.size();
    const std::size_t size = m_w.size();
    for (std::size_t t = m_w.find("?=", from); t != npos && t < to; t = m_w.find("?=", t + 2)) {
        const std::size_t u = OpeningAfter(m_w, t);
        if (u == npos) continue;
        const bool joinable = u > t + 2 && u + 2 < size;
        m_kept.push_back({size - t, size - u, joinable, OpeningAt(m_w, u)});
        m_joinable += joinable ? 1 : 0;
    }
    std::reverse(m_kept.begin() + static_cast<std::ptrdiff_t>(first), m_kept.end());
}

void HeaderDecoder::PopJunction() {
    m_joinable -= m_kept.back().joinable ? 1 : 0;
    m_kept.pop_back();
}

// Makes m_kept hold exactly the junctions at or after from.
void HeaderDecoder::KnowJunctionsFrom(std::size_t from) {
    const std::size_t size = m_w.size();
    const std::size_t known = size - m_knownFromEnd;
    const std::size_t keepFrom = std::max(known, from);
    while (!m_kept.empty() && m_kept.back().tFromEnd > size - keepFrom) PopJunction();
    if (from < known) PushJunctions(from, known);
    m_knownFromEnd = size - from;
}

void HeaderDecoder::Rebuild(std::size_t from) {
    m_kept.clear();
    m_joinable = 0;
    PushJunctions(from, m_w.size());
    m_knownFromEnd = m_w.size() - from;
}

// Step 2 into joined; m_junctions and the marker position m move to the joined text.
// Returns whether any whitespace went.
bool HeaderDecoder::JoinWords(std::size_t p, std::string& joined, std::size_t& m) {
    const std::size_t size = m_w.size();
    const std::size_t marker = m;
    m_junctions.clear();
    for (auto it = m_kept.rbegin(); it != m_kept.rend(); ++it) {
        m_junctions.push_back({size - it->tFromEnd, size - it->uFromEnd});
    }
    std::size_t removed = 0;
    std::size_t from = 0;
    for (Junction& j : m_junctions) {
        const std::size_t t = j.t;
        const std::size_t u = j.u;
        j.t -= removed;
        if (t >= p && u > t + 2 && u + 2 < size) {
            if (removed == 0) joined.reserve(size);
            joined.append(m_w, from, t + 2 - from);
            from = u;
            removed += u - t - 2;
            if (u <= marker) m -= u - t - 2;
        }
        j.u = u - removed;
    }
    if (removed == 0) return false;
    joined.append(m_w, from);
    return true;
}

// Step 4 after a join: every junction without whitespace is compared with the opening.
void HeaderDecoder::FindMergesAmongJunctions(std::string_view w2, std::string_view opening) {
    std::size_t end = 0;
    for (const Junction& j : m_junctions) {
        if (j.t < end || j.u != j.t + 2 || j.u + opening.size() > w2.size()) continue;
        if (!EqualIgnoringCase(w2.substr(j.u, opening.size()), opening)) continue;
        m_merges.push_back(j.t);
        end = j.t + 2 + opening.size();
    }
}

// Step 4 on an unchanged text: junctions whose measured opening differs are passed over
// without reading the text.
void HeaderDecoder::FindMergesAmongKept(std::string_view opening) {
    const std::string_view w = m_w;
    const std::uint64_t hash = HashIgnoringCase(opening);
    std::size_t end = 0;
    for (auto it = m_kept.rbegin(); it != m_kept.rend(); ++it) {
        if (it->joinable) continue;
        if (it->opening.length != 0 &&
            (it->opening.length != opening.size() || it->opening.hash != hash)) {
            continue;
        }
        const std::size_t t = w.size() - it->tFromEnd;
        const std::size_t u = w.size() - it->uFromEnd;
        if (t < end || u != t + 2 || u + opening.size() > w.size()) continue;
        if (!EqualIgnoringCase(w.substr(u, opening.size()), opening)) continue;
        m_merges.push_back(t);
        end = t + 2 + opening.size();
    }
}

bool HeaderDecoder::Pass() {
    // Step 1: the first "=?"; step 3 is checked here already, as joining cannot add or
    // remove a marker.
    const std::size_t p = m_w.find("=?", m_scan);
    if (p == npos) return false;
    const std::size_t marker = FindMarker(m_w, p + 2);
    if (marker == npos) return false;

    // A word merged into this one starts with "?=" at p - 2 or later.
    const std::size_t low = p >= 2 ? p - 2 : 0;
    KnowJunctionsFrom(low);

    // Step 2: whitespace between "?=" at or after p and a following "=?" goes, unless the
    // "=?" ends the text.
    std::string joined;
    std::size_t m = marker;
    const bool joinPass = m_joinable > 0;
    const bool changed = joinPass && JoinWords(p, joined, m);
    const std::string& w2 = changed ? joined : m_w;

    // Step 4: every "?=" followed by this word's opening goes, found left to right without
    // overlap. Each occurrence sits on a junction without whitespace.
    const std::string_view opening = std::string_view(w2).substr(p, m + 3 - p);
    m_merges.clear();
    if (joinPass) {
        FindMergesAmongJunctions(w2, opening);
    } else {
        FindMergesAmongKept(opening);
    }
    std::string merged;
    std::vector<std::size_t> seams;
    if (!m_merges.empty()) {
        merged.reserve(w2.size());
        std::size_t from = 0;
        for (const std::size_t t : m_merges) {
            merged.append(w2, from, t - from);
            seams.push_back(merged.size());
            from = t + 2 + opening.size();
        }
        merged.append(w2, from);
    }
    std::string& w4 = !seams.empty() ? merged : changed ? joined : m_w;

    // Step 5: the closing "?=" after the marker, with p and m as found before the merge.
    const std::size_t e = w4.find("?=", m + 3);
    if (e == npos) return false;

    // Steps 6 to 8.
    std::string charset = w4.substr(p + 2, m - p - 2);
    std::transform(charset.begin(), charset.end(), charset.begin(), UpperAscii);
    const std::size_t textStart = m + 3;
    std::vector<std::size_t> cuts;
    for (const std::size_t seam : seams) {
        if (seam > textStart && seam < e) cuts.push_back(seam - textStart);
    }
    const std::string decoded = DecodeTextParts(
        std::string_view(w4).substr(textStart, e - textStart), cuts, charset, w4[m + 1], true);
    w4.replace(p, e + 2 - p, decoded);
    if (&w4 != &m_w) m_w = std::move(w4);

    // Nothing before p - 2 holds "=?" now; junctions after the decoded text are unchanged
    // unless steps 2 or 4 edited the text.
    m_scan = low;
    const std::size_t decodedEnd = p + decoded.size();
    if (changed || !seams.empty()) {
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
