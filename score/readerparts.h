#pragma once
// What the readers of both score-file dialects share: how a line is shown and the reasons of
// the limits.

#include <string>
#include <string_view>

#include "score/scorefile.h"

namespace score {

// Control characters of Windows-1252 text (TAB is none).
bool IsControl(unsigned char c);
// The line for the list: trimmed, control characters as '?', a long line cut short.
std::string Shown(std::string_view line);
// Why a file could not be read ("nicht gefunden", ...).
std::string StatusText(const FileContent& content);
// The error reasons of the limits on all files of one score file together.
std::string TooMuchText();
std::string TooManyLines();

}  // namespace score
