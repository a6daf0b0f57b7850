#pragma once
// The command-line test run: the same run as "&Start" in the main window, without any window,
// its rows printed in the stored or given sort order.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batchoptions.h"

namespace batch {

// Exit status of a run.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the group cannot be opened, or the server fails
inline constexpr int kExitUsage = 2;   // a bad command line (the caller's to report)
// The run ended, but articles that the server could not deliver (unreadable, too large) are
// missing from its rows; stderr names them.
inline constexpr int kExitSkipped = 3;

// Most unreadable score-file lines named one by one; the rest are counted.
inline constexpr std::size_t kMaxScoreLineWarnings = 20;

// The settings of a run: each option, or the INI file's value read as the main window reads it.
struct BatchSettings {
    std::string progId;
    std::int32_t testDays = 0;
    std::int32_t sortCode = -1;
    bool hideUnscored = false;
    bool rawList = false;
    bool numericScoreSort = false;
};
// Reads the INI file (never writes or creates it).
BatchSettings ResolveSettings(const BatchOptions& options);

// The warnings on the lines of a score-file listing (NewsScoreListFor) marked as errors: one
// per line up to kMaxScoreLineWarnings, then one counting the rest; German, local 8-bit text.
std::vector<std::string> ScoreLineWarnings(std::string_view listing);

// Lists the groups with their article counts (no group given) or runs the test over the group
// and writes its rows, sorted, to out. Messages go to err, as UTF-8: warnings on an INI file
// that cannot serve, on score-file lines that cannot be read (the cap on the file's lines
// among them), on the row cap ending the run, and the articles skipped or listed with a value
// that cannot be read. Needs no application object; the news server's class must be
// registered. Returns kExitOk, kExitFailed or kExitSkipped.
int RunBatch(const BatchOptions& options, std::ostream& out, std::ostream& err);

}  // namespace batch
