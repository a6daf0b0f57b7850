#pragma once
// The text of a test in Pan's score files as Pan's text matcher reads it: plain text (no
// character of regular expressions, "^" only first and "$" only last) is a substring, prefix,
// suffix or whole-value test; anything else a PCRE expression. For ":" (letter case ignored)
// Pan lower-cases the whole pattern first, by Unicode; a plain text then meets a value whose
// ASCII letters alone are lowered, an expression is compiled ignoring letter case.

#include <string>
#include <string_view>

#include "score/scorefile.h"

namespace score {

struct PanPattern {
    bool plain = false;
    TextTerm::Anchor anchor = TextTerm::Anchor::Anywhere;  // plain only
    std::string text;     // plain: the text to find; else the expression; lowered for ":"
    std::string warning;  // German: the traps found, "; " between them
};

// value: UTF-8, trimmed, not empty.
PanPattern ReadPanPattern(std::string_view value, bool caseSensitive);

// UTF-8 text with every letter in lower case (Unicode's simple mapping).
std::string LowerUtf8(std::string_view text);

}  // namespace score
