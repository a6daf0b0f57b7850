#pragma once
// Newsgroup patterns in the wildmat form of news servers: "*" any text, "?" one character,
// "[...]" a class of characters with ranges ("[a-f]"), negated by a leading "!" or "^", and
// "\" taking the next character literally. Letter case (A-Z) is ignored.

#include <string_view>

namespace score {

// Whether the whole text matches the pattern.
bool Wildmat(std::string_view text, std::string_view pattern);

}  // namespace score
