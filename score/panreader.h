#pragma once
// The score files of Pan, read as Pan 0.154 reads them when it scores new articles (before
// their bodies are loaded): slrn's layout with Pan's meanings, described in
// docs/scorefile-pan.md.
//
//   [de.comp.*, at.*]                   sections: expressions, "*" any text, letter case counts
//   Score: -100                         any test ("Score::" too); "Score:::" every test
//   Expires: 12/31/2026                 anywhere in the entry
//   ~From: spammer@example\.com         PCRE expressions, "~" negates; "Key=" respects case
//   Lines: 100                          more than 100 body lines
//   Score: =9999                        sets the score and ends the evaluation
//
// The first line that cannot be read ends the reading; the lines after it never score.

#include <filesystem>
#include <string>
#include <string_view>

#include "score/scorefile.h"
#include "score/scorereader.h"

namespace score {

// Reads the main file (already read) and what it includes.
ScoreFile ParsePanContent(const std::filesystem::path& path, const FileContent& content,
                          const FileReader& reader);

// What Pan's reading chooses beside its syntax: UTF-8, the first error ends the reading,
// sections merged by name and needed before the first rule, a missing include read as empty.
ReaderRules PanReaderRules();

// Reads a section line "[a, b c]" (trimmed) as Pan does: its patterns, comma or blank
// separated, are expressions that must match the whole group name, "*" any text, "." and "+"
// themselves, letter case counting; "[~...]" applies to a group one of them does not match.
// The expressions go into file. Returns why the line cannot be read; empty when it can.
std::string ReadPanSection(std::string_view line, Section& section, ScoreFile& file);

// The header names Pan sees before the body is loaded, as the score file must write them.
inline constexpr std::string_view kPanHeaders[] = {
    "Subject", "From", "Message-ID", "Message-Id", "References", "Newsgroups", "Xref"};

}  // namespace score
