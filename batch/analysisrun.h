#pragma once
// The command-line run with the analysis options (--all-groups, --rules, --compare, --watch,
// --report): every article of the group or groups is fetched once, scored by the server (and,
// for --compare, by a second server with the old score file), and what the server reports is
// tallied per score line; --watch keeps the articles and scores them again after each change
// of the score files.

#include <ostream>

#include "batch/batchrun.h"

namespace batch {

// --watch keeps the articles in memory up to analysis::kMaxKeptBytes; a run with more keeps
// none and does not watch (exit status 1 after the first output).

// Returns kExitOk, kExitFailed (a group could not be opened, the server failed, the report
// could not be written) or kExitDifferences (--compare found changed articles).
int RunAnalysis(server::NewsServer& server, const BatchOptions& options,
                const BatchSettings& settings, const ServerSetup& setup, std::ostream& out,
                std::ostream& err);

}  // namespace batch
