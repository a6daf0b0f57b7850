#pragma once
// The texts of the --report page: local text made safe for HTML, and numbers written as a
// German reader expects them.

#include <cstdint>
#include <string>
#include <string_view>

namespace analysis {

// Local text as HTML text (also fit for attribute values in double or single quotes): the
// markup characters as entities, control characters as their visible pictures (U+2400...),
// C1 characters (in Windows-1252 mode the bytes it leaves undefined) as U+FFFD. The page is built
// in local text and turned into UTF-8 as a whole.
std::string Html(std::string_view local);

// A whole number in German: "32.000", "-9.999".
std::string CountText(std::int64_t value);
// A score as score files write it: "+50", "-9999", "0".
std::string SignedText(std::int64_t value);
// A share of 0 to 1 as HTML: "12,5&#8239;%", "&lt; 0,1&#8239;%" for a share above 0 that
// rounds to 0.
std::string PercentText(double share);

}  // namespace analysis
