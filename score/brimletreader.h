#pragma once
// The reader of the project's own score-file syntax (score/scorefile.h, docs/scorefile.md):
// one rule per line, sections of wildmat patterns, include lines with a label or quotes.

#include <filesystem>

#include "score/scorefile.h"

namespace score {

// Reads the main file (already read) and what it includes.
ScoreFile ParseBrimletContent(const std::filesystem::path& path, const FileContent& content,
                              const FileReader& reader);

}  // namespace score
