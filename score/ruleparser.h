#pragma once
// Reads the rule lines of a score file: score, condition, expiry date and label.

#include <stdexcept>
#include <string>
#include <string_view>

#include "score/scorefile.h"

namespace score {

// A rule line that cannot be read; the message is the reason in German.
class RuleError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads a rule (the trimmed line); its text terms and header names go into file. Throws
// RuleError; file then holds no term of the line.
Rule ParseRule(std::string_view text, ScoreFile& file);

// The options every expression of a score file is compiled with: Latin-1 (the text is
// Windows-1252) or UTF-8 (slrn), letter case as the rule says, bounded memory, no logging.
RE2::Options RegexOptions(bool caseSensitive, bool utf8 = false);

// A case-blind expression of the project's dialect with the capitals and small letters that
// Windows-1252 adds (Š š, Œ œ, Ž ž, Ÿ ÿ) standing for each other, as the substring tests do.
std::string WithWindowsCapitals(std::string_view pattern);

// Day number yyyymmdd of a date written YYYY-MM-DD; 0 when it is not a calendar date.
int ParseIsoDate(std::string_view text);

}  // namespace score
