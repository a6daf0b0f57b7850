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
// Every pass is linear in what it touches, not in the length of the line: no "=?" can begin
// before the decoded word's start minus one, so the text before that is finished and kept
// apart; the rest lies at the end of a buffer, and a decoded word is written into the room the
// word leaves (and the room before it where a word decodes to more bytes than it has, as in
// UTF-8 mode), so the text after it never moves. Joining deletes the whitespace of every
// junction behind the word once; after a pass only the decoded text can hold new junctions,
// so only that stretch is searched again.

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decode/codepage.h"
#include "decode/decodeparts.h"
#include "decode/localtext.h"
#include "decode/uDecode.h"

namespace decode {
namespace {

constexpr std::size_t npos = std::string::npos;

constexpr bool IsWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

constexpr char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// First "?Q?" or "?B?" (either letter case) at or after from.
std::size_t FindMarker(std::string_view w, std::size_t from) {
    for (std::size_t i = w.find('?', from); i != npos && i + 2 < w.size(); i = w.find('?', i + 1)) {
        const char letter = UpperAscii(w[i + 1]);
        if ((letter == 'Q' || letter == 'B') && w[i + 2] == '?') return i;
    }
    return npos;
}

class HeaderDecoder {
  public:
    explicit HeaderDecoder(std::string_view text) : m_rest(text), m_known(text.size()) {
        m_done.reserve(text.size());
    }

    std::string Run() {
        while (Pass()) {
        }
        m_done.append(m_rest, m_start);
        return std::move(m_done);
    }

  private:
    bool Pass();
    std::size_t JunctionEnd(std::size_t afterCloser) const;
    std::size_t Next(std::size_t i, std::size_t p) const;
    std::size_t DropJunctions(std::size_t from);
    void PutBack(std::size_t p, std::size_t after, const std::string& decoded);

    // The working text is m_done followed by m_rest from m_start. No "=?" begins in m_done.
    std::string m_done;
    std::string m_rest;
    std::size_t m_start = 0;
    // No junction begins in m_rest at or after this.
    std::size_t m_known;
    // Scratch of a pass: the word as joining and merging make it, and where merges cut it.
    std::string m_word;
    std::vector<std::size_t> m_seams;
    std::vector<std::pair<std::size_t, std::size_t>> m_gaps;
};

// After a "?=" ending at afterCloser: the position of the "=?" that follows a run of whitespace
// with at least one character after it (a junction, whose whitespace joining deletes), npos
// when something else follows.
std::size_t HeaderDecoder::JunctionEnd(std::size_t afterCloser) const {
    std::size_t u = afterCloser;
    while (u < m_rest.size() && IsWhitespace(m_rest[u])) ++u;
    if (u == afterCloser || u + 2 >= m_rest.size()) return npos;
    return m_rest[u] == '=' && m_rest[u + 1] == '?' ? u : npos;
}

// The position of the character after the one at i in the joined text of a pass whose word
// starts at p: the whitespace of a junction whose "?=" begins at or after p is skipped.
std::size_t HeaderDecoder::Next(std::size_t i, std::size_t p) const {
    const std::size_t next = i + 1;
    if (m_rest[i] == '=' && i > p && m_rest[i - 1] == '?' && next < m_rest.size() &&
        IsWhitespace(m_rest[next])) {
        const std::size_t u = JunctionEnd(next);
        if (u != npos) return u;
    }
    return next;
}

// Deletes the whitespace of every junction whose "?=" begins at or after from, moving the
// text before each gap towards the end; returns where the text from `from` starts now.
std::size_t HeaderDecoder::DropJunctions(std::size_t from) {
    m_gaps.clear();
    if (from < m_known) {
        // A "?=" at m_known - 1 still counts; none at or after m_known is a junction.
        const std::string_view unknown(m_rest.data(), std::min(m_known + 1, m_rest.size()));
        for (std::size_t t = unknown.find("?=", from); t != npos; t = unknown.find("?=", t + 2)) {
            const std::size_t u = JunctionEnd(t + 2);
            if (u != npos) m_gaps.emplace_back(t + 2, u);
        }
    }
    std::size_t end = m_gaps.empty() ? from : m_gaps.back().second;
    for (std::size_t k = m_gaps.size(); k-- > 0;) {
        const std::size_t begin = k == 0 ? from : m_gaps[k - 1].second;
        const std::size_t length = m_gaps[k].first - begin;
        end -= length;
        std::memmove(m_rest.data() + end, m_rest.data() + begin, length);
    }
    m_known = end;
    return end;
}

// Step 8 for a word from p whose following text starts at after: the decoded text goes right
// before it, and the character before the word with it, as a "=?" may begin there now. The
// text before the word goes to m_done first: in UTF-8 mode a decoded word may be longer than
// the word (a byte of a charset gives up to three of UTF-8), and when it is longer than all
// the room in front, the buffer grows in front, at least by its size, so that growing stays
// linear.
void HeaderDecoder::PutBack(std::size_t p, std::size_t after, const std::string& decoded) {
    std::optional<char> before;
    if (p > m_start) {
        m_done.append(m_rest, m_start, p - 1 - m_start);
        before = m_rest[p - 1];
    } else if (!m_done.empty()) {
        before = m_done.back();
        m_done.pop_back();
    }
    const std::size_t needed = decoded.size() + (before ? 1 : 0);
    if (needed > after) {
        const std::size_t grow = std::max(needed - after, m_rest.size());
        m_rest.insert(0, grow, '\0');
        after += grow;
        m_known += grow;
    }
    std::size_t start = after - decoded.size();
    std::memcpy(m_rest.data() + start, decoded.data(), decoded.size());
    if (before) m_rest[--start] = *before;
    m_start = start;
}

bool HeaderDecoder::Pass() {
    const std::size_t size = m_rest.size();
    // Step 1, and step 3 ahead of step 2: joining cannot make or break a marker, and keeps
    // the first one after p + 2 the first.
    const std::size_t opening = PosFrom(m_rest, "=?", m_start + 1);
    if (opening == 0) return false;
    const std::size_t p = opening - 1;
    const std::size_t marker = FindMarker(m_rest, p + 2);
    if (marker == npos) return false;

    // Steps 2 to 5 on a copy of the word, read through the joined text: the opening, then the
    // text up to each closing "?="; a closing followed by the opening is deleted with it.
    std::string& word = m_word;
    word.clear();
    std::size_t i = p;
    while (i < marker + 3) {
        word.push_back(m_rest[i]);
        i = Next(i, p);
    }
    const std::size_t textStart = word.size();
    m_seams.clear();
    for (;;) {
        // Up to the closing: the first "?=" of the word at or after textStart.
        for (;;) {
            if (i >= size) return false;
            if (m_rest[i] == '=' && m_rest[i - 1] == '?') {
                // A "?=" of the text (it may hide a junction), or a "?" of the word meeting
                // the "=" after a deleted opening.
                const bool closing = word.size() > textStart && word.back() == '?';
                word.push_back('=');
                i = Next(i, p);
                if (closing) break;
                continue;
            }
            const std::size_t closer = m_rest.find("?=", i);
            if (closer == npos) return false;
            word.append(m_rest, i, closer + 2 - i);
            i = Next(closer + 1, p);
            break;
        }
        const std::size_t e = word.size() - 2;
        // Step 4: the next word opens the same way (letter case ignored).
        std::size_t j = i;
        std::size_t k = 0;
        while (k < textStart && j < size && UpperAscii(m_rest[j]) == UpperAscii(word[k])) {
            j = Next(j, p);
            ++k;
        }
        if (k < textStart) break;
        word.resize(e);
        // An earlier seam inside the deleted stretch moves to its start; equal seams cut once.
        while (!m_seams.empty() && m_seams.back() >= e) m_seams.pop_back();
        m_seams.push_back(e);
        i = j;
    }

    // Steps 6 to 8.
    const std::size_t e = word.size() - 2;
    std::string charset = word.substr(2, textStart - 5);
    std::transform(charset.begin(), charset.end(), charset.begin(), UpperAscii);
    std::vector<std::size_t> cuts;
    for (const std::size_t seam : m_seams) {
        if (seam > textStart && seam < e) cuts.push_back(seam - textStart);
    }
    const std::string decoded =
        DecodeTextParts(std::string_view(word).substr(textStart, e - textStart), cuts, charset,
                        word[textStart - 2], true);
    PutBack(p, DropJunctions(i), decoded);
    return true;
}

}  // namespace
}  // namespace decode

std::string DecodeHeader(std::string_view text) {
    std::string result =
        PosFrom(text, "=?", 1) == 0 ? std::string(text) : decode::HeaderDecoder(text).Run();
    // The decoded words are valid UTF-8, so reading the whole result as raw text changes only
    // the text around them.
    if (codepage::Utf8Mode() && !codepage::IsValidUtf8(result))
        result = codepage::MixedToUtf8(result);
    return result;
}

bool HeaderNeedsDecoding(std::string_view text) {
    if (text.find("=?") != std::string_view::npos) return true;
    return codepage::Utf8Mode() && !codepage::IsValidUtf8(text);
}

std::size_t PosFrom(std::string_view text, std::string_view search, std::size_t start) {
    if (search.empty()) return 0;
    const std::size_t from = start == 0 ? 0 : start - 1;
    if (from >= text.size()) return 0;
    const std::size_t at = text.find(search, from);
    return at == std::string_view::npos ? 0 : at + 1;
}
