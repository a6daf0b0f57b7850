#pragma once
// Reading the command line by the table of options, and the texts made from that table: the
// help, the short usage after a wrong call, the version.

#include <string>
#include <string_view>
#include <vector>

#include "program/options.h"

namespace program {

// The arguments after the program name.
std::vector<std::string> ArgumentsOf(int argc, char** argv);

// Reads "--opt VALUE" and "--opt=VALUE" forms (UTF-8); a later option wins over an earlier
// one. Throws CommandLineError for an unknown option, a missing or refused value, a stray
// argument, an option of the command-line run without the option that starts it, and what
// CheckTogether refuses.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// Whether the arguments ask for the command-line run, wrong as they may be otherwise.
bool AsksForBatch(const std::vector<std::string>& args);

// The help text: local 8-bit text with LF line ends, for ForTerminal.
std::string UsageText(std::string_view programName);
// What follows the message of a wrong call, same form: the short usage of the command-line run
// when the arguments ask for it, else the help's first section.
std::string ShortUsage(std::string_view programName, const std::vector<std::string>& args);
// "brimlet-scoretest " and the program version.
std::string VersionText();

// Local 8-bit text converted to UTF-8 for the terminal.
std::string ForTerminal(std::string_view local);

}  // namespace program
