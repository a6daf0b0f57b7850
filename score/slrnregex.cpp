/*
 * Translates a slrn expression into a pattern for another regular-expression engine, and into
 * plain text where a substring search would do. Step reads the code points in order and appends
 * pieces: a set of characters, a fixed bit of pattern or a word edge still to be settled. Run
 * settles the edges once all pieces are there, because an edge may narrow the set beside it, and
 * only then joins the pieces' text. Letter case is worked into the sets, so the pattern must be
 * used case-sensitively. The first error ends the reading, while warnings are gathered on the way.
 */
#include "score/slrnregex.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "decode/localtext.h"
#include "score/scorefile.h"

namespace score {
namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

// A set of code points as sorted, disjoint, non-adjacent ranges.
using Ranges = std::vector<std::pair<char32_t, char32_t>>;

// Complement and FindLiteral rely on this form. Ranges with lo above hi are dropped, and the + 1
// joins neighbours as well as overlaps: a-c and d-f become a-f.
Ranges Normalized(Ranges ranges) {
    std::sort(ranges.begin(), ranges.end());
    Ranges out;
    for (auto [lo, hi] : ranges) {
        if (lo > hi) continue;
        if (!out.empty() && lo <= out.back().second + 1) {
            out.back().second = std::max(out.back().second, hi);
        } else {
            out.emplace_back(lo, hi);
        }
    }
    return out;
}

// Needs a normalized set. next is the first code point not yet dealt with; testing lo > next also
// keeps lo - 1 from wrapping when a range starts at 0. An empty set gives the full range, and the
// full range an empty set.
Ranges Complement(const Ranges& set) {
    Ranges out;
    char32_t next = 0;
    for (auto [lo, hi] : set) {
        if (lo > next) out.emplace_back(next, lo - 1);
        next = hi + 1;
    }
    if (next <= kMaxCodePoint) out.emplace_back(next, kMaxCodePoint);
    return out;
}

Ranges Intersection(const Ranges& a, const Ranges& b) {
    Ranges out;
    for (auto [alo, ahi] : a)
        for (auto [blo, bhi] : b)
            if (std::max(alo, blo) <= std::min(ahi, bhi))
                out.emplace_back(std::max(alo, blo), std::min(ahi, bhi));
    return Normalized(std::move(out));
}

// The set with the other letter case of its ASCII letters added.
Ranges CaseClosed(const Ranges& set) {
    // The range X-c (0x58 to 0x63) holds X-Z and a-c, so x-z and A-C are added; the result is A-C,
    // X-c and x-z. Letters outside ASCII get no partner.
    Ranges out = set;
    for (auto [lo, hi] : set) {
        struct Letters {
            char32_t from, to;
            int shift;
        };
        for (auto [from, to, shift] : {Letters{'a', 'z', -32}, Letters{'A', 'Z', 32}}) {
            char32_t l = std::max(lo, from), h = std::min(hi, to);
            if (l <= h)
                out.emplace_back(static_cast<char32_t>(static_cast<int>(l) + shift),
                                 static_cast<char32_t>(static_cast<int>(h) + shift));
        }
    }
    return Normalized(std::move(out));
}

const Ranges& WordChars() {
    static const Ranges word = {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
    return word;
}

std::string CodePoint(char32_t c) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\x{%X}", static_cast<unsigned>(c));
    return buffer;
}

// Only characters without a special meaning of their own in a pattern pass; the rest are written
// in hex, so neither plain text nor a bracket class needs escaping rules. The dot of "\." comes
// out as \x{2E}.
bool IsPlain(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string Char(char32_t c) {
    return IsPlain(c) ? std::string(1, static_cast<char>(c)) : CodePoint(c);
}

// Each form matches one character, so a quantifier appended behind it covers the whole. An empty
// set becomes the negation of everything, which is valid and never matches; the full set needs
// (?s:.) so that newlines count too. The letter s read without regard to case gives [Ss].
std::string ClassText(const Ranges& set) {
    if (set.empty()) return "[^\\x{0}-\\x{10FFFF}]";
    if (set.size() == 1 && set[0].first == 0 && set[0].second == kMaxCodePoint) return "(?s:.)";
    if (set.size() == 1 && set[0].first == set[0].second) return Char(set[0].first);
    std::string text = "[";
    for (auto [lo, hi] : set) {
        text += Char(lo);
        if (hi != lo) {
            text += '-';
            text += Char(hi);
        }
    }
    return text + "]";
}

// Code points of valid UTF-8.
std::u32string CodePoints(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        int extra = byte < 0x80 ? 0 : byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
        // The lead byte keeps its payload bits and each following byte adds six: C3 A4 gives 3,
        // then 3 * 64 + 0x24, which is 0xE4.
        char32_t c = extra == 0   ? byte
                     : extra == 1 ? byte & 0x1F
                     : extra == 2 ? byte & 0x0F
                                  : byte & 0x07;
        ++i;
        for (int k = 0; k < extra && i < text.size(); ++k, ++i)
            c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        out += c;
    }
    return out;
}

class Translator {
  public:
    explicit Translator(std::string_view expression) : m_in(CodePoints(expression)) {}

    SlrnRegex Run() {
        while (m_pos < m_in.size() && m_result.error.empty()) Step();
        if (m_result.error.empty() && m_depth > 0)
            m_result.error =
                "'\\(' ohne schlie\xDF"
                "endes '\\)'";
        if (!m_result.error.empty()) return std::move(m_result);
        bool never = m_never;
        std::string pattern;
        for (std::size_t i = 0; i < m_pieces.size(); ++i) {
            Piece& piece = m_pieces[i];
            if (piece.kind == Piece::Edge) never |= !ResolveEdge(i);
        }
        for (const Piece& piece : m_pieces) pattern += piece.Text();
        // The pattern is replaced by one that matches nothing, so the caller still gets something
        // it can compile, and the literal form is left unset.
        if (never) {
            Warn("der Ausdruck kann nie treffen");
            pattern = "[^\\x{0}-\\x{10FFFF}]";
        }
        m_result.pattern = std::move(pattern);
        if (!never) FindLiteral();
        return std::move(m_result);
    }

  private:
    struct Piece {
        enum Kind { Set, Fixed, Open, Close, Edge };
        Kind kind = Fixed;
        Ranges set;        // Set
        std::string text;  // Fixed, Open, Close
        std::string quantifier;
        bool wordStart = false;  // Edge: "\<" (else "\>")
        int wrap = 0;            // quantified again: (?: ... ) around it
        std::size_t open = 0;    // Close: index of its Open

        bool Single() const { return kind == Set && quantifier.empty(); }
        std::string Text() const {
            std::string body = kind == Set ? ClassText(set) : text;
            return body + quantifier;
        }
    };

    void Warn(const std::string& warning) {
        if (m_result.warning.find(warning) != std::string::npos) return;
        if (!m_result.warning.empty()) m_result.warning += "; ";
        m_result.warning += warning;
    }

    // Letter case is applied when the set is added, so \c and \C act on what follows them and
    // leave earlier pieces as they are: in a\cB the a matches both cases, the B only itself.
    void AddSet(Ranges set) {
        Piece piece;
        piece.kind = Piece::Set;
        piece.set =
            m_caseBlind ? CaseClosed(Normalized(std::move(set))) : Normalized(std::move(set));
        m_pieces.push_back(std::move(piece));
    }
    void AddChar(char32_t c) { AddSet({{c, c}}); }
    void AddFixed(Piece::Kind kind, std::string text) {
        Piece piece;
        piece.kind = kind;
        piece.text = std::move(text);
        m_pieces.push_back(std::move(piece));
    }

    // A quantifier after the last piece; false when there is nothing to repeat.
    bool Quantify(const std::string& quantifier) {
        if (m_pieces.empty()) return false;
        Piece& last = m_pieces.back();
        // After these there is nothing to repeat, and the caller then takes the sign as a
        // character: in ^*a the star is a literal.
        if (last.kind == Piece::Open || last.kind == Piece::Edge ||
            (last.kind == Piece::Fixed && last.text == "^"))
            return false;
        // Returns true although nothing is changed, so the sign is used up and not added as a
        // character: \(ab\)* is translated like \(ab\).
        if (last.kind == Piece::Close) {
            Warn(
                "ein Quantor nach '\\)' wird von slrn \xFC"
                "bergangen: die Gruppe muss genau einmal vorkommen");
            return true;
        }
        // Without regard to case, a** becomes (?:[Aa]*)*. The wrapping is needed because many
        // engines read a second sign behind a quantifier as a modifier, such as the possessive
        // a*+.
        if (!last.quantifier.empty()) {  // "a**": the repetition repeated, same matches
            std::string inner = last.Text();
            last.kind = Piece::Fixed;
            last.text = std::string("(?:").append(inner).append(")");
            last.quantifier.clear();
        }
        last.quantifier = quantifier;
        return true;
    }

    void Step() {
        char32_t c = m_in[m_pos++];
        switch (c) {
            case '\\':
                Escape();
                return;
            case '[':
                Class();
                return;
            case '.':
                AddSet({{0, kMaxCodePoint}});
                return;
            case '*':
            case '+':
            case '?':
                if (!Quantify(std::string(1, static_cast<char>(c)))) AddChar(c);
                return;
            case '^':
                // An anchor only as the first piece; in a^b or \(^a\) it is a character. \c and \C
                // add no piece, so in \c^a it is still an anchor.
                if (m_pieces.empty()) {
                    AddFixed(Piece::Fixed, "^");
                } else {
                    AddChar(c);
                }
                return;
            case '$':
                if (m_pos == m_in.size()) {
                    AddFixed(Piece::Fixed, "$");
                } else {
                    AddChar(c);
                }
                return;
            case '|':
                Warn("'|' ist in slrn ein gew\xF6hnliches Zeichen, kein 'oder'");
                AddChar(c);
                return;
            default:
                AddChar(c);
        }
    }

    void Escape() {
        if (m_pos >= m_in.size()) {
            AddChar('\\');
            return;
        }
        char32_t c = m_in[m_pos++];
        switch (c) {
            case 'c':
                m_caseBlind = false;
                return;
            case 'C':
                m_caseBlind = true;
                return;
            case '<':
            case '>': {
                Piece piece;
                piece.kind = Piece::Edge;
                piece.wordStart = c == '<';
                m_pieces.push_back(std::move(piece));
                return;
            }
            case '(':
                m_opens.push_back(m_pieces.size());
                ++m_depth;
                AddFixed(Piece::Open, "(?:");
                return;
            case ')':
                if (m_depth == 0) {
                    m_result.error = "'\\)' ohne '\\('";
                    return;
                }
                --m_depth;
                AddFixed(Piece::Close, ")");
                m_pieces.back().open = m_opens.back();
                m_opens.pop_back();
                return;
            case '{':
                Interval();
                return;
            case 'd':
                AddSet({{'0', '9'}});
                return;
            case 's':
                AddSet({{'\t', '\r'}, {' ', ' '}});
                return;
            case 'w':
            case 'b':
                Warn(c == 'w' ? "'\\w' ist in slrn der Buchstabe w, keine Zeichenklasse"
                              : "'\\b' ist in slrn der Buchstabe b, keine Wortgrenze");
                AddChar(c);
                return;
            case '|':
                Warn("'\\|' ist in slrn ein gew\xF6hnliches Zeichen, kein 'oder'");
                AddChar(c);
                return;
            default:
                if (c >= '1' && c <= '9') {
                    m_result.error =
                        "R\xFC"
                        "ckverweise werden nicht unterst\xFCtzt";
                    return;
                }
                AddChar(c);
        }
    }

    std::optional<int> Number() {
        std::size_t start = m_pos;
        int value = 0;
        while (m_pos < m_in.size() && m_in[m_pos] >= '0' && m_in[m_pos] <= '9') {
            // Capping at each step keeps value * 10 within int for any number of digits.
            value = std::min(value * 10 + static_cast<int>(m_in[m_pos] - '0'), 100000);
            ++m_pos;
        }
        if (m_pos == start) return std::nullopt;
        return value;
    }

    // "\{m,n\}", "\{m\}", "\{m,\}", "\{,n\}" after "\{"; anything else is a literal "{".
    void Interval() {
        // Reads ahead and comes back to start when the text is no interval. \{2,5\} gives {2,5}
        // and \{,3\} gives {0,3}; for \{,\} no quantifier is built, and the brace is a character.
        std::size_t start = m_pos;
        std::optional<int> low = Number();
        std::optional<int> high;
        std::string quantifier;
        if (m_pos < m_in.size() && m_in[m_pos] == ',') {
            ++m_pos;
            high = Number();
            if (low || high)
                quantifier = std::string("{")
                                 .append(std::to_string(low.value_or(0)))
                                 .append(",")
                                 .append(high ? std::to_string(*high) : std::string())
                                 .append("}");
        } else if (low) {
            quantifier = std::string("{").append(std::to_string(*low)).append("}");
        }
        if (!quantifier.empty() && m_pos + 1 < m_in.size() && m_in[m_pos] == '\\' &&
            m_in[m_pos + 1] == '}') {
            if (std::max(low.value_or(0), high.value_or(0)) > kMaxRepeat) {
                // Named as written: the numbers above are cut short at 100000.
                std::string written = "\\{";
                for (std::size_t i = start; i < m_pos; ++i) written += static_cast<char>(m_in[i]);
                m_result.error =
                    "Wiederholungszahl zu gro\xDF (h\xF6"
                    "chstens " +
                    std::to_string(kMaxRepeat) + "): " + written + "\\}";
                return;
            }
            m_pos += 2;
            // With nothing to repeat the reading falls back as well: m_pos returns to just after
            // "\{", a literal brace is added and the digits are read again as characters.
            if (Quantify(quantifier)) return;
        }
        m_pos = start;
        AddChar('{');
    }

    void Class() {
        bool negated = m_pos < m_in.size() && m_in[m_pos] == '^';
        if (negated) ++m_pos;
        if (m_pos + 1 < m_in.size() && m_in[m_pos] == '[' && m_in[m_pos + 1] == ':') {
            Warn("Klassen wie [[:digit:]] kennt slrn nicht: sie treffen nie");
            // Applies to the whole expression. The class is still read to its end, so that m_pos
            // moves on and a missing ']' is reported.
            m_never = true;
        }
        Ranges set;
        bool first = true;
        // The first character is taken even when it is ']', so []a] holds ']' and a. A backslash
        // has no special meaning in here: [\d] holds the backslash and d.
        while (m_pos < m_in.size() && (first || m_in[m_pos] != ']')) {
            first = false;
            char32_t lo = m_in[m_pos++];
            // A '-' right before ']' is a character: [a-] holds a and '-'.
            if (m_pos + 1 < m_in.size() && m_in[m_pos] == '-' && m_in[m_pos + 1] != ']') {
                char32_t hi = m_in[m_pos + 1];
                m_pos += 2;
                if (hi < lo) {
                    m_result.error = "ung\xFCltiger Bereich in [...]";
                    return;
                }
                set.emplace_back(lo, hi);
            } else {
                set.emplace_back(lo, lo);
            }
        }
        if (m_pos >= m_in.size()) {
            m_result.error =
                "'[' ohne schlie\xDF"
                "ende ']'";
            return;
        }
        ++m_pos;
        Ranges closed = Normalized(std::move(set));
        // The other letter case has to be added before the complement is taken: [^a] then excludes
        // A and a. The other way round, A would be in the complement of a and would bring a back
        // in. That is why the piece is pushed here and not through AddSet.
        if (m_caseBlind) closed = CaseClosed(closed);
        Piece piece;
        piece.kind = Piece::Set;
        piece.set = negated ? Complement(closed) : closed;
        m_pieces.push_back(std::move(piece));
    }

    // Fills the literal form when every piece is one character, or one ASCII letter in both
    // cases, and the letters agree on letter case.
    void FindLiteral() {
        // kaufe gives five sets of two, such as K and k: blind is set and the text is kaufe.
        // Digits and signs set neither flag and suit both. Mixed cases, as in a\cB, stay an
        // expression, because one search cannot treat its letters in two ways.
        bool blind = false, exact = false;
        std::string text;
        for (const Piece& piece : m_pieces) {
            if (!piece.Single()) return;
            const Ranges& set = piece.set;
            if (set.size() == 1 && set[0].first == set[0].second) {
                char32_t c = set[0].first;
                if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) exact = true;
                codepage::AppendUtf8(c, text);
            } else if (set.size() == 2 && set[0].first == set[0].second &&
                       set[1].first == set[1].second && set[0].first >= 'A' &&
                       set[0].first <= 'Z' && set[1].first == set[0].first + 32) {
                blind = true;
                codepage::AppendUtf8(set[1].first, text);
            } else {
                return;
            }
        }
        if (blind && exact) return;
        m_result.literal = true;
        m_result.caseBlind = blind;
        if (blind)
            for (char& c : text)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        m_result.text = std::move(text);
    }

    // Makes the word edge at index exact where a neighbour is one plain character: "\<" is a
    // non-word character (or the start) before and a word character after, "\>" the reverse.
    // False when the expression can never match.
    bool ResolveEdge(std::size_t index) {
        bool start = m_pieces[index].wordStart;
        const Ranges& word = WordChars();
        Ranges notWord = Complement(word);
        bool atStart = index == 0 || (index == 1 && m_pieces[0].text == "^");
        bool atEnd = index + 1 == m_pieces.size() ||
                     (index + 2 == m_pieces.size() && m_pieces.back().text == "$");
        Piece& edge = m_pieces[index];
        edge.kind = Piece::Fixed;
        // \b says only that the two sides differ. Once one side is narrowed to word or non-word
        // characters, the other is fixed by it, so a single neighbour is enough.
        edge.text = "\\b";
        if (index > 0 && m_pieces[index - 1].Single()) {
            Ranges& before = m_pieces[index - 1].set;
            before = Intersection(before, start ? notWord : word);
            return !before.empty();
        }
        // Reached when no piece of a single character stands before: \<kauf keeps K and k, both
        // word characters, and \b then demands the start or a non-word character in front.
        if (index + 1 < m_pieces.size() && m_pieces[index + 1].Single()) {
            Ranges& after = m_pieces[index + 1].set;
            after = Intersection(after, start ? word : notWord);
            return !after.empty();
        }
        // At the ends a character outside may be taken: the search only asks whether it hits.
        if (start && atStart && index == 0) edge.text = "(?:^|[^0-9A-Za-z_])\\b";
        // a+\> gets here, since a quantified piece is not Single. A bare \b could also be the
        // start of a word; taking the end or a non-word character behind it rules that out.
        if (!start && atEnd && index + 1 == m_pieces.size()) edge.text = "\\b(?:$|[^0-9A-Za-z_])";
        return true;
    }

    std::u32string m_in;
    std::size_t m_pos = 0;
    // Letter case is disregarded until a \c is read.
    bool m_caseBlind = true;
    bool m_never = false;
    int m_depth = 0;
    std::vector<std::size_t> m_opens;
    std::vector<Piece> m_pieces;
    SlrnRegex m_result;
};

}  // namespace

SlrnRegex TranslateSlrnRegex(std::string_view expression) {
    return Translator(expression).Run();
}

}  // namespace score
