#pragma once
// The regular expressions of slrn's score files (S-Lang's, not POSIX or Perl) translated to
// RE2, so that they keep running in linear time. What differs from Perl: "|" and "\|" are
// plain bars, "\w" and "\b" the letters, "\(...\)" groups (a quantifier after a group is
// ignored), "\<" "\>" word edges with "_" a word character, "\c"/"\C" switch letter case on and
// off (ASCII letters only are folded), "^" and "$" count only at the start and the end.

#include <string>
#include <string_view>

namespace score {

struct SlrnRegex {
    std::string pattern;  // RE2, UTF-8, to be compiled case-sensitively
    std::string error;    // German; not empty when the expression cannot be used
    std::string warning;  // German; the traps found, "; " between them
    // An expression that is plain text (no operator, letter case one way throughout) is
    // looked for as text: in the value with ASCII letters lowered when caseBlind, else as is.
    bool literal = false;
    bool caseBlind = false;
    std::string text;  // UTF-8, lowered when caseBlind
};

// expression: UTF-8 text.
SlrnRegex TranslateSlrnRegex(std::string_view expression);

}  // namespace score
