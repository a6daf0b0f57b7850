#pragma once
// The command-line test run ("--batch"): its options and how they are taken from the program's
// arguments. The options that every mode shares (--ini, --spool, --scorefile, --help) stay
// with the program's own parser.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace batch {

enum class OutputFormat { Tsv, Csv, Json };

// What a command-line run does. Options left unset take the value of the INI file, as the
// main window would at start-up.
struct BatchOptions {
    std::optional<std::string> group;  // local 8-bit text; none: list the groups
    std::optional<std::int32_t> testDays;
    std::optional<std::int32_t> sortCode;
    std::optional<bool> hideUnscored;
    std::optional<bool> rawList;
    std::optional<bool> numericScoreSort;
    OutputFormat format = OutputFormat::Tsv;
    bool progress = false;    // progress text on the error stream (taken: when it is a terminal)
    std::string iniFileName;  // full path, set by the caller from --ini or the default
    std::string progId{};     // the server class, set by the caller; empty: the INI file's

    // The score-file analysis. File names stay as given (the file system's bytes).
    bool allGroups = false;                  // every group of the server in turn
    bool rules = false;                      // figures per score line instead of the rows
    bool watch = false;                      // re-score when the score file changes
    std::optional<std::string> compareFile;  // the old score file to compare with
    std::optional<std::string> reportFile;   // the HTML page to write

    // Whether any of the analysis options is given.
    bool Analysis() const { return allGroups || rules || watch || compareFile || reportFile; }
};

// A bad batch argument; the message (local 8-bit text) names it.
class BatchUsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// True when the arguments ask for a command-line run ("--batch" or "--batch=GROUP").
bool IsBatchCommand(const std::vector<std::string>& args);

// Takes "--batch [GROUP]" (the group is the argument right after it unless that starts with
// "-", or the value of "--batch=GROUP") and the batch options out of args and returns them;
// the other arguments stay for the program's parser. nullopt, args untouched, without
// "--batch"; a batch option without "--batch" is an error, and so are the analysis options
// without a group or "--all-groups", and both together. Arguments are UTF-8; the group comes
// back as local 8-bit text. Throws BatchUsageError.
std::optional<BatchOptions> TakeBatchArguments(std::vector<std::string>& args);

// The help lines of the batch options: local 8-bit text with LF line ends.
std::string BatchUsageText();
// The short usage text shown after a bad batch command line, same form.
std::string BatchUsageSynopsis(std::string_view programName);

// Whether the process's standard error is a terminal.
bool StandardErrorIsTerminal();

}  // namespace batch
