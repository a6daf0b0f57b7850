#pragma once
// The cross-reference rewrite of the test run: the article as the client asks the server to
// score it. Here, so that the embedded server can score ahead the text it will be asked about.

#include <string>

namespace news {

// The article with its X-Old-Xref header line turned into the Xref line and the former Xref
// line renamed X-New-Xref; unchanged when the header has no X-Old-Xref line.
void RewriteCrossReferences(std::string& article);

}  // namespace news
