#pragma once
// Line ends as the server delivers them: every line ends in CR LF.

#include <string>
#include <string_view>

namespace brimlet {

// The text with every line end (LF, CR LF or a lone CR) as CR LF, and a last line without
// one given CR LF. An empty line stays where it is; none is added.
std::string ToCrLf(std::string_view text);
// The same into out (its buffer reused: what it held is replaced).
void ToCrLfInto(std::string_view text, std::string& out);

}  // namespace brimlet
