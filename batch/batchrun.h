#pragma once
// The command-line test run: the same run as "&Start" in the main window, without any window,
// its rows printed in the stored or given sort order.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/testrun.h"
#include "batch/batchoptions.h"

namespace server {
class NewsServer;
}

namespace batch {

// Exit status of a run.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the group cannot be opened, or the server fails
inline constexpr int kExitUsage = 2;   // a bad command line (the caller's to report)
// The run ended, but articles that the server could not deliver (unreadable, too large) are
// missing from its rows; stderr names them.
inline constexpr int kExitSkipped = 3;
inline constexpr int kExitDifferences = 4;  // --compare found changed articles
// The server failed for good after the run had read articles: the output holds those, stderr
// ends with the error. Wins over kExitSkipped and kExitDifferences.
inline constexpr int kExitPartial = 5;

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

// Writes the warnings of a run's notes to err (UTF-8): the row cap that ended it, the articles
// passed over or listed with a value that cannot be read; each line begins with the group
// when one is given. True when articles were passed over.
bool WriteRunNotes(const appcore::TestRunNotes& notes, std::ostream& err,
                   std::string_view group = {});

// The message on a run over the group that an error ended after it had read and scored
// articles: "Teilergebnis f\xFCr GROUP, nach N Artikeln abgebrochen: ERROR"; with none, that the
// group was left out. Local text.
std::string PartialRunMessage(std::string_view group, std::int64_t articles,
                              std::string_view error);

// The options of the test run over a group, as the main window's "&Start" would run it now.
appcore::TestRunOptions RunOptionsFor(const std::string& group, const BatchSettings& settings);

// What only the program's composition root knows about its news server, for the analysis
// options; a member left empty makes the option that needs it fail with a message.
struct ServerSetup {
    // The score file the server scores with, as configured (local text), for the report.
    std::string scoreFile;
    // The score file and every file it includes (also those missing), read anew at each call:
    // --watch watches them, the report gives the first one's time.
    std::function<std::vector<std::filesystem::path>()> scoreFiles;
    // A second server of the class progId that scores with another score file (named as on
    // the command line), for --compare. Throws as NewsServer::Create does.
    std::function<std::unique_ptr<server::NewsServer>(std::string_view progId,
                                                      const std::string& scoreFile)>
        withScoreFile;
};

// Lists the groups with their article counts (no group given) or runs the test over the group
// (or every group) and writes its rows, sorted, or the tables of the analysis options to out.
// Messages go to err, as UTF-8: warnings on an INI file that cannot serve, on score-file lines
// that cannot be read (the cap on the file's lines among them), on the row cap ending the
// run, and the articles skipped or listed with a value that cannot be read. Needs no
// application object (--watch makes its own); the news server's class must be registered.
// An error of the server after articles were read ends the run over a group with the rows
// read so far printed, then the error (kExitPartial). Returns kExitOk, kExitFailed,
// kExitSkipped, kExitDifferences or kExitPartial.
int RunBatch(const BatchOptions& options, const ServerSetup& setup, std::ostream& out,
             std::ostream& err);
// The same without a setup.
int RunBatch(const BatchOptions& options, std::ostream& out, std::ostream& err);

}  // namespace batch
