#pragma once
// The command-line test run: the same run as "&Start" in the main window, without any window,
// its rows printed in the stored or given sort order.

#include <cstdint>
#include <ostream>
#include <string>

#include "batch/batchoptions.h"

namespace batch {

// Exit status of a run.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the group cannot be opened, or the server fails
inline constexpr int kExitUsage = 2;   // a bad command line (the caller's to report)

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

// Lists the groups with their article counts (no group given) or runs the test over the group
// and writes its rows, sorted, to out. Messages go to err, as UTF-8. Needs no application
// object; the news server's class must be registered. Returns kExitOk or kExitFailed.
int RunBatch(const BatchOptions& options, std::ostream& out, std::ostream& err);

}  // namespace batch
