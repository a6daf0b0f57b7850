#pragma once
// The Date of an article as the test run reads it from the header: the folded lines joined, the
// last Date line taken, its value after the colon without the blanks and control characters
// around it.

#include <string>
#include <string_view>

namespace brimlet {

// The value of the last Date line of the header of an article with CR LF line ends (the text up
// to the first empty line; without one, the whole text, whose last line counts only when it
// ends in CR LF); empty when there is none. Folded lines are joined as the test run joins them:
// CR LF TAB and CR LF blank removed.
std::string HeaderDate(std::string_view article);

// Whether the text holds the end of an article's header (an empty line), or is the whole
// article: how much of a file the Date needs.
bool HasHeaderEnd(std::string_view crlfText);

}  // namespace brimlet
