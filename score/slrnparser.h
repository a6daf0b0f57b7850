#pragma once
// The score files of slrn (and slrnpull), read into the engine's rule model. The
// format and the traps it holds are described in docs/scorefile-slrn.md:
//
//   [de.comp.*, ~de.comp.misc]          sections (a "~" after "[" negates the whole list)
//   Score: -100                          an entry: every test must pass ("Score::" any test)
//   Expires: 12/31/2026                  only right after Score:
//   ~From: spammer@example\.com          tests: S-Lang expressions, "~" negates
//   {::                                  groups of tests, nested, "{:" all, "{::" any
//     Subject: kaufe
//   }
//   Score: =9999 % a stop-entry           sets the score and ends the evaluation

#include <filesystem>
#include <string_view>

#include "score/scorefile.h"

namespace score {

// Reads the main file (already read) and what it includes. chosen: the dialect was set rather
// than recognised (shown in the note at the top of the listing).
ScoreFile ParseSlrnContent(const std::filesystem::path& path, const FileContent& content,
                           const FileReader& reader, bool chosen);

// Whether a group name matches a section pattern of slrn: the whole name, letter case
// ignored, "*" any text, every other character itself.
bool SlrnGroupMatch(std::string_view group, std::string_view pattern);

// yyyymmdd of an expiry date "MM/DD/YYYY" or "DD-MM-YYYY"; 0 when it is neither or no
// calendar date.
int SlrnDate(std::string_view text);
// The day before a date yyyymmdd: the last day an entry that expires on date scores.
int DayBefore(int date);

// The field names the slrn reader gives its special keywords (never a header's name).
inline constexpr std::string_view kNewsgroupField = "\x01NEWSGROUP";

}  // namespace score
