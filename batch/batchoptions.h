#pragma once
// What the command-line test run ("--batch") is asked to do. The program's table of options
// (program/options.cpp) fills it from the command line.

#include <cstdint>
#include <optional>
#include <string>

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

// Whether the process's standard error is a terminal.
bool StandardErrorIsTerminal();

}  // namespace batch
