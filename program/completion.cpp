/*
 * Builds a bash completion script as one string from the table that Options() returns, so the
 * script follows that table. BashCompletion walks the options once and sorts their shell code into
 * two CaseList objects, one for collecting the server's options and one for completing values,
 * where ValueAction picks the code for each value. It then places the rendered branches between
 * fixed pieces of script, whose open loops and case statements the next piece closes, so the order
 * of the pieces matters.
 */
#include "program/completion.h"

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "program/options.h"

namespace program {
namespace {

// Options that share one action, in the table's order: "--ini | --scorefile)" and its lines.
class CaseList {
  public:
    // Looks for a branch with exactly the same action text and joins the pattern to it, so each
    // distinct action appears once, at the place where it was first added.
    void Add(std::string_view pattern, const std::string& action) {
        for (auto& [patterns, known] : m_cases) {
            if (known != action) continue;
            patterns += " | " + std::string(pattern);
            return;
        }
        m_cases.emplace_back(std::string(pattern), action);
    }

    // The case branches, indented for the place they stand.
    std::string Text(std::string_view indent) const {
        std::string text;
        for (const auto& [patterns, action] : m_cases) {
            text += std::string(indent) + patterns + ")\n";
            std::string_view lines = action;
            // Each line is indented four blanks deeper than its pattern. Without a newline, find
            // gives npos, substr then takes the rest, and the empty view ends the loop; an empty
            // action leaves only the ";;".
            while (!lines.empty()) {
                const std::size_t end = lines.find('\n');
                text += std::string(indent) + "    " + std::string(lines.substr(0, end)) + "\n";
                lines = end == std::string_view::npos ? "" : lines.substr(end + 1);
            }
            text += std::string(indent) + "    ;;\n";
        }
        return text;
    }

  private:
    std::vector<std::pair<std::string, std::string>> m_cases;
};

// What the completion does after an option that takes a value of a kind.
constexpr std::array<std::pair<Complete, std::string_view>, 5> kValueActions{{
    {Complete::Nothing, "return  # the user's to type"},
    {Complete::File, "_filedir\nreturn"},
    {Complete::HtmlFile, "_filedir html\nreturn"},
    {Complete::Folder, "_filedir -d\nreturn"},
    {Complete::Groups,
     "if [[ $cur != -* ]]; then\n"
     "    local IFS=$'\\n'\n"
     "    mapfile -t COMPREPLY < <(compgen -W \"$(_brimlet_scoretest_groups \"$program\")\" \\\n"
     "        -- \"$cur\")\n"
     "    return\n"
     "fi"},
}};

// The words stand in single quotes within the script, so the table's words must not contain one. A
// kind without an entry in kValueActions falls back to the first entry, which offers nothing.
std::string ValueAction(const Option& option) {
    if (option.complete == Complete::Words)
        return "mapfile -t COMPREPLY < <(compgen -W '" + std::string(option.words) +
               "' -- \"$cur\")\nreturn";
    for (const auto& [complete, action] : kValueActions) {
        if (complete == option.complete) return std::string(action);
    }
    return std::string(kValueActions[0].second);
}

constexpr std::string_view kHead =
    R"(# bash completion for brimlet-scoretest, written by brimlet-scoretest-completion from the
# program's table of options: its options, the values some of them take, and after --batch the
# groups of the news server that the options on the line configure (the program lists them
# with --batch).

# The groups, one a line, of the server configured by the options on the line so far.
_brimlet_scoretest_groups() {
    local program=$1 i
    local -a config=()
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
)";

// The function called from here sees words and cword because bash locals are visible to called
// functions. Words arrive unexpanded, hence the replacement of a leading tilde.
constexpr std::string_view kGroupsEnd = R"(        esac
    done
    # A news server that does not answer must not hang the shell.
    timeout 2 "$program" --batch "${config[@]}" 2>/dev/null | tail -n +2 | cut -f1
}

_brimlet_scoretest() {
    local cur prev words cword split
    _init_completion -s || return
    local program=${words[0]}
    [[ $program == ~* ]] && program=${program/#\~/$HOME}

    case $prev in
)";

}  // namespace

std::string BashCompletion() {
    CaseList serverOptions;
    CaseList values;
    std::string names;
    for (const Option& option : Options()) {
        if (!names.empty()) names += ' ';
        names += option.name;
        const std::string name(option.name);
        // An option without a value gets no branch, so the word after it is completed from the
        // option names.
        if (option.value != Value::None) values.Add(name, ValueAction(option));
        if (option.scope != Scope::Server) continue;
        // The options that configure the server go along to the listing of its groups.
        if (option.value == Value::Required)
            serverOptions.Add(name, "config+=(\"${words[i]}\" \"${words[i + 1]-}\")\n((i++))");
        // The joined form "--name=value" is a single word and is passed on whole. A required value
        // may also be the next word; that branch copies both and steps over the second, so it is
        // not taken for an option.
        serverOptions.Add(option.value == Value::None ? name : name + "=*",
                          "config+=(\"${words[i]}\")");
    }
    std::string script(kHead);
    script += serverOptions.Text("            ");
    script += kGroupsEnd;
    script += values.Text("        ");
    script +=
        "    esac\n"
        "    $split && return\n"
        "\n"
        "    if [[ $cur == -* ]]; then\n"
        "        mapfile -t COMPREPLY < <(compgen -W '" +
        names +
        "' -- \"$cur\")\n"
        "    fi\n"
        "}\n"
        "complete -F _brimlet_scoretest brimlet-scoretest\n";
    return script;
}

}  // namespace program
