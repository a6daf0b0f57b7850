/*
 * Matches a text against a wildmat pattern without recursion or allocation. Wildmat walks both
 * strings and deals with "*" itself; the other elements go to MatchOne, which hands "[" to
 * MatchClass. Both helpers report how far the pattern was used up, so the walk can go on from
 * there.
 */
#include "score/wildmat.h"

#include <cstddef>

namespace score {
namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Matches c against the class starting after "[" at pattern[p]; sets end to the position
// after "]". A class without "]" is taken as a literal "[".
bool MatchClass(std::string_view pattern, std::size_t p, char c, std::size_t& end,
                bool& wellFormed) {
    std::size_t i = p;
    bool negate = false;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
        negate = true;
        ++i;
    }
    bool matched = false;
    bool first = true;
    // A "]" in first place is a member of the class, not its end, so "[]a]" matches "]" or "a".
    while (i < pattern.size() && (first || pattern[i] != ']')) {
        first = false;
        char low = pattern[i];
        if (low == '\\' && i + 1 < pattern.size()) low = pattern[++i];
        ++i;
        char high = low;
        // A "-" right before the closing "]" is an ordinary member, as in "[a-]".
        if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
            high = pattern[i + 1];
            if (high == '\\' && i + 2 < pattern.size()) ++i, high = pattern[i + 1];
            i += 2;
        }
        char lc = Lower(c);
        // The second test folds both bounds, so "[A-F]" also takes "c".
        if ((c >= low && c <= high) || (lc >= Lower(low) && lc <= Lower(high))) matched = true;
    }
    wellFormed = i < pattern.size();
    // Meaningful only when wellFormed is set.
    end = i + 1;
    return matched != negate;
}

// Matches one pattern element (not "*") at pattern[p] against c; advances p.
bool MatchOne(std::string_view pattern, std::size_t& p, char c) {
    char pc = pattern[p];
    if (pc == '?') {
        ++p;
        return true;
    }
    if (pc == '[') {
        std::size_t end;
        bool wellFormed;
        bool matched = MatchClass(pattern, p + 1, c, end, wellFormed);
        if (wellFormed) {
            p = end;
            return matched;
        }
        ++p;
        return c == '[';
    }
    if (pc == '\\' && p + 1 < pattern.size()) pc = pattern[++p];
    ++p;
    return Lower(pc) == Lower(c);
}

}  // namespace

bool Wildmat(std::string_view text, std::string_view pattern) {
    // Greedy matching with one back-tracking point, the last "*": quadratic at worst.
    std::size_t t = 0, p = 0;
    std::size_t starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = ++p;
            starT = t;
            continue;
        }
        // MatchOne moves its position even on a mismatch, so it works on a copy.
        std::size_t next = p;
        if (p < pattern.size() && MatchOne(pattern, next, text[t])) {
            p = next;
            ++t;
            continue;
        }
        // On a mismatch, or with the pattern used up, the last "*" takes one more character. For
        // "*ab" on "aab" the first try fails at the second "a"; the retry from position 1 matches.
        if (starP == std::string_view::npos) return false;
        p = starP;
        t = ++starT;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace score
