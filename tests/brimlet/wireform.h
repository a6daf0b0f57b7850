#pragma once
// How a news server sends a stored article: each line (up to its LF) with CR LF after it,
// a leading dot doubled, and "." as the last line.

#include <string>

namespace testutil {

std::string WireForm(const std::string& article);

}  // namespace testutil
