#include "program/optionparser.h"

#include <algorithm>
#include <optional>

#include "app/core/startup.h"
#include "decode/codepage.h"

namespace program {
namespace {

// Where a help line's text begins, and the widest a line of the short usage gets.
constexpr std::size_t kHelpColumn = 24;
constexpr std::size_t kUsageWidth = 92;

// The name of an argument and the value written after "=" in it.
struct SplitArgument {
    std::string_view name;
    std::optional<std::string_view> inlineValue;
};

SplitArgument Split(std::string_view arg) {
    const std::size_t eq = arg.find('=');
    if (!arg.starts_with("--") || eq == std::string_view::npos) return {arg, std::nullopt};
    return {arg.substr(0, eq), arg.substr(eq + 1)};
}

const Option* Find(std::string_view name) {
    const std::span<const Option> options = Options();
    const auto found = std::find_if(options.begin(), options.end(), [name](const Option& o) {
        return o.name == name || (!o.alias.empty() && o.alias == name);
    });
    return found == options.end() ? nullptr : &*found;
}

const Option& Starter() {
    return *std::find_if(Options().begin(), Options().end(),
                         [](const Option& o) { return o.scope == Scope::Batch; });
}

// An option found on the command line with its value (UTF-8).
struct Given {
    const Option* option;
    std::optional<std::string_view> value;
};

// Takes args[i] and its value, if any; i moves to the last argument taken.
Given Take(const std::vector<std::string>& args, std::size_t& i) {
    const std::string& arg = args[i];
    const auto [name, inlineValue] = Split(arg);
    const Option* option = Find(name);
    if (!option) {
        if (arg.starts_with('-')) throw CommandLineError("Unbekannte Option " + Quoted(arg));
        throw CommandLineError("Unerwartetes Argument " + Quoted(arg));
    }
    Given given{option, inlineValue};
    switch (option->value) {
        case Value::None:
            if (inlineValue)
                throw CommandLineError("Option " + Quoted(option->name) + " erwartet keinen Wert");
            break;
        case Value::Required:
            if (inlineValue) break;
            if (i + 1 >= args.size())
                throw CommandLineError("Option " + Quoted(option->name) + " erwartet " +
                                       std::string(option->valueName));
            given.value = args[++i];
            break;
        case Value::Optional:
            if (!inlineValue && i + 1 < args.size() && !args[i + 1].starts_with('-'))
                given.value = args[++i];
            break;
    }
    return given;
}

std::string Bracketed(std::string_view text) {
    std::string bracketed(1, '[');
    bracketed += text;
    bracketed += ']';
    return bracketed;
}

// "--days N", "--batch [GRUPPE]"; the values to choose from instead of the value's name where
// there are some ("--format tsv|csv|json").
std::string Call(const Option& option, bool words) {
    std::string call(option.name);
    std::string value(option.valueName);
    if (words && option.complete == Complete::Words) {
        value = option.words;
        std::replace(value.begin(), value.end(), ' ', '|');
    }
    if (option.value == Value::Optional) value = Bracketed(value);
    if (!value.empty()) call += " " + value;
    return call;
}

// The help lines of one option: its call, then its text from kHelpColumn on (on a line of its
// own where the call is too wide).
void AppendHelp(std::string& text, const Option& option) {
    std::string line = "  " + Call(option, false);
    if (line.size() + 2 > kHelpColumn) {
        text += line + "\n";
        line.clear();
    }
    std::string_view help = option.help;
    for (;;) {
        const std::size_t end = help.find('\n');
        line.resize(kHelpColumn, ' ');
        line += help.substr(0, end);
        text += line + "\n";
        if (end == std::string_view::npos) return;
        help.remove_prefix(end + 1);
        line.clear();
    }
}

std::string Intro(std::string_view programName) {
    return "Aufruf: " + std::string(programName) + " [OPTIONEN]\n" + std::string(HelpIntro());
}

void AppendSection(std::string& text, int section) {
    const HelpSection& part = HelpSections()[static_cast<std::size_t>(section)];
    text += '\n';
    text += part.heading;
    text += '\n';
    for (const Option& option : Options()) {
        if (option.section == section) AppendHelp(text, option);
    }
    text += part.after;
}

// The synopsis of the command-line run: the option that starts it, its options, then those of
// the server.
std::string BatchSynopsis(std::string_view programName) {
    std::vector<std::string> calls{Call(Starter(), true)};
    for (const Scope scope : {Scope::Run, Scope::Server}) {
        for (const Option& option : Options()) {
            if (option.scope == scope) calls.push_back(Bracketed(Call(option, true)));
        }
    }
    const std::string indent(8, ' ');  // and the blank before each call
    std::string text;
    std::string line = "Aufruf: " + std::string(programName);
    for (const std::string& call : calls) {
        if (line.size() + 1 + call.size() > kUsageWidth) {
            text += line + "\n";
            line = indent;
        }
        line += " " + call;
    }
    return text + line + "\n";
}

}  // namespace

std::vector<std::string> ArgumentsOf(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    std::vector<Given> givens;
    for (std::size_t i = 0; i < args.size(); ++i) givens.push_back(Take(args, i));
    CommandLine result;
    result.BatchMode = std::any_of(givens.begin(), givens.end(), [](const Given& given) {
        return given.option->scope == Scope::Batch;
    });
    // An option of the run without the run is named before any value is judged.
    for (const Given& given : givens) {
        if (given.option->scope == Scope::Run && !result.BatchMode)
            throw CommandLineError("Option " + Quoted(given.option->name) +
                                   " gilt nur zusammen mit " + Quoted(Starter().name));
    }
    std::vector<const Option*> options;
    for (const Given& given : givens) {
        if (given.option->value == Value::None || given.value)
            given.option->set(result, given.option->name, given.value.value_or(""));
        options.push_back(given.option);
    }
    CheckTogether(result, options);
    return result;
}

bool AsksForBatch(const std::vector<std::string>& args) {
    return std::any_of(args.begin(), args.end(),
                       [](const std::string& arg) { return Split(arg).name == Starter().name; });
}

std::string UsageText(std::string_view programName) {
    std::string text = Intro(programName);
    for (std::size_t section = 0; section < HelpSections().size(); ++section)
        AppendSection(text, static_cast<int>(section));
    return text + "\n" + std::string(HelpEnd());
}

std::string ShortUsage(std::string_view programName, const std::vector<std::string>& args) {
    std::string text;
    if (AsksForBatch(args)) {
        text = BatchSynopsis(programName);
    } else {
        text = Intro(programName);
        AppendSection(text, 0);
        text += '\n';
    }
    return text + "Alle Optionen: " + std::string(programName) + " --help\n";
}

std::string VersionText() {
    return "brimlet-scoretest " + appcore::ProgramVersion() + "\n";
}

std::string ForTerminal(std::string_view local) {
    return codepage::ToQString(local).toUtf8().toStdString();
}

}  // namespace program
