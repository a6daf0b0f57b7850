#pragma once
// The program's options: one table that the parser, the help text, the short usage after a
// wrong call and the bash completion all read. A new option is one row of it.

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "batch/batchoptions.h"
#include "decode/codepage.h"

namespace program {

// What the command line asks for.
struct CommandLine {
    bool Help = false;
    bool Version = false;
    std::optional<std::string> IniFile;
    std::optional<std::string> SpoolDir;
    std::optional<std::string> ScoreFile;
    std::optional<std::string> ScoreFormat;
    std::optional<std::string> Nntp;  // HOST[:PORT]
    bool Nntps = false;
    std::optional<codepage::CodePage> CodePage;  // --codepage
    bool BatchMode = false;     // --batch: the command-line run instead of the windows
    batch::BatchOptions Batch;  // its options, in batch mode
};

// A wrong call; the message (local text) names the argument.
class CommandLineError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// An argument (UTF-8) for a message: in single quotes, as local text.
std::string Quoted(std::string_view argument);

// What follows an option's name.
enum class Value {
    None,      // nothing: a flag ("--raw=1" is an error)
    Required,  // "=VALUE" or the next argument, whatever it is
    Optional,  // "=VALUE", or the next argument unless it begins with "-"
};

// What an option is for.
enum class Scope {
    Answer,  // answered at once, nothing runs (--help, --version)
    Server,  // the settings and the news server, in every mode
    Batch,   // starts the command-line run
    Run,     // an option of the command-line run: only together with the one that starts it
};

// What the bash completion offers for the value.
enum class Complete { Nothing, File, HtmlFile, Folder, Words, Groups };

struct Option {
    std::string_view name{};       // "--days"
    std::string_view valueName{};  // "N" in the help; empty for a flag
    Value value = Value::None;
    int section = 0;  // its place in HelpSections()
    Scope scope = Scope::Server;
    std::string_view help{};  // its lines, separated by "\n"
    Complete complete = Complete::Nothing;
    std::string_view words{};  // the values of Complete::Words, separated by blanks
    std::string_view alias{};  // another name, not shown ("-h")
    // Takes the option's value (UTF-8, empty for a flag) into the command line; throws
    // CommandLineError naming the option for a value it refuses.
    void (*set)(CommandLine& commandLine, std::string_view name, std::string_view value) = nullptr;
};

// A part of the help text: its heading, its options, and what follows them.
struct HelpSection {
    std::string_view heading;
    std::string_view after;  // local text, each line ended by "\n"; may be empty
};

// Every option in the order of the help text.
std::span<const Option> Options();
std::span<const HelpSection> HelpSections();
// The help text's first lines after the call, and its last part (exit statuses): local text,
// each line ended by "\n".
std::string_view HelpIntro();
std::string_view HelpEnd();

// Checks what the options say together once all are read; given: the options in the order of
// the arguments. Throws CommandLineError.
void CheckTogether(const CommandLine& commandLine, std::span<const Option* const> given);

}  // namespace program
