// The options of the command-line run read by the program's one table of options, and the
// texts made from that table: the help, the short usage after a wrong call, the bash completion.

#include <gtest/gtest.h>

#include <set>

#include "program/completion.h"
#include "program/optionparser.h"

namespace {

using batch::BatchOptions;
using batch::OutputFormat;
using program::CommandLine;
using program::CommandLineError;
using program::ParseCommandLine;
using Args = std::vector<std::string>;

// Filled by position. For the optional fields {} stands for "not given", which is not the same as
// an empty string or 0.
struct ParseCase {
    const char* name;
    Args args;
    std::optional<std::string> ini;  // the program's own option read with them
    std::optional<std::string> group = std::nullopt;
    std::optional<std::int32_t> days = std::nullopt;
    std::optional<std::int32_t> sort = std::nullopt;
    OutputFormat format = OutputFormat::Tsv;
    bool flags = false;  // all three flags given
};

class BatchOptionsTest : public testing::TestWithParam<ParseCase> {};

// Compares all batch fields in every case, so an option that is not given must leave its field
// without a value.
TEST_P(BatchOptionsTest, AreRead) {
    const ParseCase& c = GetParam();
    const CommandLine commandLine = ParseCommandLine(c.args);
    // The test stops here if batch mode was not recognised, as the batch fields would say nothing
    // then.
    ASSERT_TRUE(commandLine.BatchMode);
    const BatchOptions* options = &commandLine.Batch;
    EXPECT_EQ(commandLine.IniFile, c.ini);
    EXPECT_EQ(options->group, c.group);
    EXPECT_EQ(options->testDays, c.days);
    EXPECT_EQ(options->sortCode, c.sort);
    EXPECT_EQ(options->format, c.format);
    // A flag that was not given is nullopt rather than false. One field of the case covers all
    // three flags, so they are either all given or all absent.
    const std::optional<bool> flag = c.flags ? std::optional<bool>(true) : std::nullopt;
    EXPECT_EQ(options->hideUnscored, flag);
    EXPECT_EQ(options->rawList, flag);
    EXPECT_EQ(options->numericScoreSort, flag);
}

// The group after --batch is optional, so a following argument that is an option is not taken for
// it: in "--batch --ini x.ini" the group stays unset. --ini, which must have a value, would take
// it. Both ends of the ranges appear: 0 and 99999 for --days, -10 and 10 for --sort, where a plus
// sign is accepted. --help does not stop the reading of the other options.
INSTANTIATE_TEST_SUITE_P(
    Table, BatchOptionsTest,
    testing::Values(
        ParseCase{"ListGroups", {"--batch"}, {}, std::nullopt},
        ParseCase{"GroupAfterBatch", {"--batch", "de.test"}, {}, "de.test"},
        ParseCase{"GroupInline", {"--batch=de.test"}, {}, "de.test"},
        ParseCase{
            "OptionAfterBatchIsNoGroup", {"--batch", "--ini", "x.ini"}, "x.ini", std::nullopt},
        ParseCase{"SharedOptionsToo",
                  {"--ini", "s", "--batch", "g", "--scorefile=f", "--help"},
                  "s",
                  "g"},
        ParseCase{"Values",
                  {"--days", "30", "--batch", "g", "--sort=-10", "--format", "json"},
                  {},
                  "g",
                  30,
                  -10,
                  OutputFormat::Json},
        ParseCase{"Limits",
                  {"--batch", "g", "--days=99999", "--sort", "+10", "--format=csv"},
                  {},
                  "g",
                  99999,
                  10,
                  OutputFormat::Csv},
        ParseCase{"Flags",
                  {"--batch", "g", "--hide-unscored", "--raw", "--numeric-score"},
                  {},
                  "g",
                  std::nullopt,
                  std::nullopt,
                  OutputFormat::Tsv,
                  true},
        // A later value wins, as with the program's other options.
        ParseCase{"LaterWins", {"--batch", "g", "--days", "1", "--days", "0"}, {}, "g", 0},
        // Arguments are UTF-8; the group is system text (Windows-1252).
        ParseCase{"GroupToLocal", {"--batch", "de.k\xC3\xB6ln"}, {}, "de.k\xF6ln"}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(BatchOptions, OtherCommandLinesOpenTheWindows) {
    const Args args{"--ini", "x.ini", "--spool", "s"};
    EXPECT_FALSE(ParseCommandLine(args).BatchMode);
    EXPECT_FALSE(program::AsksForBatch(args));
    // AsksForBatch looks at the raw arguments. It finds --batch behind another option and in the
    // form with "=".
    EXPECT_TRUE(program::AsksForBatch({"-h", "--batch=g"}));
}

struct ErrorCase {
    Args args;
    const char* message;  // part of the message
};

// The message is searched for a part only, so a case can check the quoted argument or the allowed
// range without repeating the whole sentence.
class BatchOptionsError : public testing::TestWithParam<ErrorCase> {};

TEST_P(BatchOptionsError, NamesTheBadArgument) {
    try {
        ParseCommandLine(GetParam().args);
        // Reached when the arguments were accepted; the case then fails without a message to
        // compare.
        ADD_FAILURE() << "no error";
    } catch (const CommandLineError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

// --days is strictly decimal, so "3x" and "0x10" are refused, and "-1" is read as its value and
// then found out of range. Format names must be in lower case. A second --batch is an error,
// although for other options the later value wins. The analysis options need a group or
// --all-groups, but not both. The literal is split after \xDF because the "e" that follows would
// count as a hex digit.
INSTANTIATE_TEST_SUITE_P(
    Table, BatchOptionsError,
    testing::Values(ErrorCase{{"--batch", "g", "--days"}, "'--days' erwartet N"},
                    ErrorCase{{"--batch", "g", "--days", "-1"}, "von 0 bis 99999"},
                    ErrorCase{{"--batch", "g", "--days", "100000"}, "100000"},
                    ErrorCase{{"--batch", "g", "--days", "3x"}, "'3x'"},
                    ErrorCase{{"--batch", "g", "--days", "0x10"}, "'0x10'"},
                    ErrorCase{{"--batch", "g", "--days="}, "''"},
                    ErrorCase{{"--batch", "g", "--sort", "11"}, "von -10 bis 10"},
                    ErrorCase{{"--batch", "g", "--sort", "-11"}, "'-11'"},
                    ErrorCase{{"--batch", "g", "--format", "xml"}, "tsv, csv oder json"},
                    ErrorCase{{"--batch", "g", "--format", "TSV"}, "'TSV'"},
                    ErrorCase{{"--batch", "g", "--raw=1"}, "'--raw' erwartet keinen Wert"},
                    ErrorCase{{"--batch", "g", "--batch", "h"}, "mehrfach"},
                    ErrorCase{{"--batch="}, "leerem Gruppennamen"},
                    ErrorCase{{"--days", "3"}, "nur zusammen mit '--batch'"},
                    ErrorCase{{"--hide-unscored"}, "'--hide-unscored'"},
                    ErrorCase{{"--batch", "--rules"}, "'--rules' braucht eine Gruppe"},
                    ErrorCase{{"--batch", "--watch"}, "'--watch' braucht eine Gruppe"},
                    ErrorCase{{"--batch", "--compare", "a"}, "'--compare' braucht eine Gruppe"},
                    ErrorCase{{"--batch", "--report", "a"}, "'--report' braucht eine Gruppe"},
                    ErrorCase{{"--batch", "g", "--all-groups"},
                              "schlie\xDF"
                              "en sich aus"},
                    ErrorCase{{"--batch", "g", "--compare"}, "'--compare' erwartet DATEI"},
                    ErrorCase{{"--batch", "g", "--report="}, "leerem Dateinamen"},
                    ErrorCase{{"--rules"}, "nur zusammen mit '--batch'"},
                    ErrorCase{{"--all-groups"}, "nur zusammen mit '--batch'"},
                    // Before its value is judged.
                    ErrorCase{{"--days", "x"}, "'--days' gilt nur zusammen mit '--batch'"},
                    ErrorCase{{"--batch", "g", "h"}, "Unerwartetes Argument 'h'"},
                    // Arguments are UTF-8; messages are local text (Windows-1252).
                    ErrorCase{{"--batch", "g", "--format", "\xC3\xA4"}, "nicht '\xE4'"}));

TEST(BatchOptions, AnalysisOptions) {
    const Args args = {"--batch",   "--all-groups",        "--rules", "--watch", "--compare",
                       "alt.score", "--report=seite.html", "--ini",   "x"};
    const CommandLine commandLine = ParseCommandLine(args);
    const BatchOptions* options = &commandLine.Batch;
    EXPECT_EQ(commandLine.IniFile, "x");
    // --all-groups follows --batch directly and is not taken as the name of a group.
    EXPECT_FALSE(options->group);
    EXPECT_TRUE(options->allGroups);
    EXPECT_TRUE(options->rules);
    EXPECT_TRUE(options->watch);
    EXPECT_EQ(options->compareFile, "alt.score");
    EXPECT_EQ(options->reportFile, "seite.html");
    // True with the analysis options above and false for a plain run with a group, as the last
    // check of this test shows.
    EXPECT_TRUE(options->Analysis());

    // File names keep their bytes.
    EXPECT_EQ(ParseCommandLine({"--batch", "g", "--report", "Ã¤.html"}).Batch.reportFile,
              "Ã¤.html");
    EXPECT_FALSE(ParseCommandLine({"--batch", "g"}).Batch.Analysis());
}

TEST(UsageText, NamesEveryBatchOptionAndTheTsvRule) {
    const std::string text = program::UsageText("brimlet-scoretest");
    // The value names are searched together with the options, and two of the exit codes with them,
    // so a change to either in the help text has to be repeated here.
    for (const char* option :
         {"--batch [GRUPPE]", "--days N", "--sort CODE", "--format FORMAT", "--hide-unscored",
          "--raw", "--numeric-score", "--all-groups", "--rules", "--compare DATEI", "--watch",
          "--report DATEI", "4 wenn --compare", "5 wenn der Server"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
    EXPECT_NE(text.find("Tabulatoren"), std::string::npos);
}

// Where each option's help line begins in the text, or npos.
std::size_t HelpLineOf(const std::string& text, const program::Option& option) {
    // The line break and two blanks tie the match to the start of a help line, so an option
    // mentioned within another one's text does not count. What follows the name keeps --nntp from
    // matching --nntps: one blank before a value, at least two before the text of a flag.
    return text.find("\n  " + std::string(option.name) +
                     (option.value == program::Value::None ? "  " : " "));
}

TEST(UsageText, ListsEveryOptionOnceInTheTablesOrder) {
    const std::string text = program::UsageText("brimlet-scoretest");
    std::size_t last = 0;
    for (const program::Option& option : program::Options()) {
        const std::size_t at = HelpLineOf(text, option);
        // The test must stop if the line is missing: npos + 1 is 0, and the search for a second
        // line below would start again at the top.
        ASSERT_NE(at, std::string::npos) << option.name;
        // Each line must begin behind that of the option before it, which makes the order of the
        // table the order of the help.
        EXPECT_GT(at, last) << option.name;
        // Searching from one character further on skips the line just found, so a match means that
        // the option is listed twice.
        EXPECT_EQ(HelpLineOf(text.substr(at + 1), option), std::string::npos) << option.name;
        last = at;
    }
    // The server's options together, the answers after them.
    EXPECT_LT(text.find("\n  --nntps"), text.find("\n  --help"));
    EXPECT_LT(text.find("\n  --nntps"), text.find("\n  --version"));
}

TEST(UsageText, KeepsItsColumnsAndSections) {
    const std::string text = program::UsageText("brimlet-scoretest");
    EXPECT_TRUE(text.starts_with("Aufruf: brimlet-scoretest [OPTIONEN]\nTesten des "));
    // Help texts begin after 24 characters. "  --days N" has 10 and is filled up with 14 blanks,
    // and a continued line is indented by 24. "  --score-format FORMAT" has 23, which leaves a
    // single blank before the column, so its text moves to the next line.
    EXPECT_NE(text.find("\n  --days N              Testzeitraum in Tagen, 0 = alles, 0 bis "
                        "99999 (sonst\n                        \"Zeitraum\")\n"),
              std::string::npos);
    // A call too wide for the column has its text on the next line.
    EXPECT_NE(text.find("\n  --score-format FORMAT\n                        auto, brimlet"),
              std::string::npos);
    for (const char* part : {"\n\nOptionen:\n", "\n\nTestlauf ohne Fenster:\n",
                             "\n\nAuswertung des Scorefiles (mit GRUPPE oder --all-groups):\n",
                             "\n\nExit-Status: 0 nach dem Lauf"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    EXPECT_TRUE(text.ends_with("(5 geht 3 und 4 vor).\n"));
}

TEST(ShortUsage, NamesEveryOptionOfTheRunAfterAWrongBatchCall) {
    // The arguments of the failed call decide which usage is shown: with --batch among them it is
    // the one for the run without windows.
    const std::string text = program::ShortUsage("prog", {"--batch", "--days"});
    EXPECT_TRUE(text.starts_with("Aufruf: prog --batch [GRUPPE] [--days N]")) << text;
    for (const program::Option& option : program::Options()) {
        // A flag is followed by its closing bracket and an option with a value by a blank. The
        // "--help" in the last line of the text is followed by a line break, so it does not count
        // as named.
        const bool named =
            text.find(std::string(option.name) +
                      (option.value == program::Value::None ? "]" : " ")) != std::string::npos;
        // Options that only give an answer are left out, and all others must be named. A new
        // option in the table is therefore checked here without a change to the test.
        EXPECT_EQ(named, option.scope != program::Scope::Answer) << option.name;
    }
    EXPECT_NE(text.find("[--format tsv|csv|json]"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\nAlle Optionen: prog --help\n"));
    // Measures each line up to its line break, at most 92 bytes. The text ends with a line break,
    // as checked above, so the last line is measured as well.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
        EXPECT_LE(end - start, 92u) << text.substr(start, end - start);

    // Without --batch the general usage is given. It names the server's options but not those that
    // are valid only in a batch run.
    const std::string first = program::ShortUsage("prog", {"--bogus"});
    EXPECT_TRUE(first.starts_with("Aufruf: prog [OPTIONEN]\n"));
    EXPECT_NE(first.find("--nntps"), std::string::npos);
    EXPECT_EQ(first.find("--days"), std::string::npos);
}

// The completion offers what the table declares: every option, and after each option that
// takes a value what the table says of that value.
TEST(BashCompletion, ComesFromTheTable) {
    const std::string script = program::BashCompletion();
    std::string names;
    for (const program::Option& option : program::Options()) {
        // Builds the list of names in the order of the table with single blanks between them. The
        // script must contain exactly this list, so a missing, additional or moved option is
        // noticed.
        if (!names.empty()) names += ' ';
        names += option.name;
        // Options with a fixed set of values must offer exactly the words stored in the table.
        if (option.complete == program::Complete::Words) {
            EXPECT_NE(script.find("compgen -W '" + std::string(option.words) + "'"),
                      std::string::npos)
                << option.name;
        }
        if (option.value != program::Value::None) {
            // In the case of the word before the cursor: "--ini | --scorefile)".
            const std::string name(option.name);
            // Cuts off everything before the case on the previous word, so that a name in the
            // general list of options cannot satisfy the check. If that case is missing, substr
            // throws and the test fails.
            const std::string cases = script.substr(script.find("case $prev in"));
            // The name is either the last pattern of its branch, followed by a bracket, or one of
            // several, followed by a bar. The blank in front keeps it from matching the end of a
            // longer word.
            EXPECT_TRUE(cases.find(" " + name + ")") != std::string::npos ||
                        cases.find(" " + name + " |") != std::string::npos)
                << name;
        }
    }
    EXPECT_NE(script.find("compgen -W '" + names + "'"), std::string::npos);
    // --nntp in its form with "=" and the flag --nntps are handled by one branch.
    EXPECT_NE(script.find("--nntp=* | --nntps)"), std::string::npos);
    EXPECT_TRUE(script.ends_with("complete -F _brimlet_scoretest brimlet-scoretest\n"));
}

// Guards the rules that the other tests and the generated texts rely on. An entry that breaks one
// is named in the failure.
TEST(Options, EachIsDeclaredOnceWithWhatItNeeds) {
    std::set<std::string_view> names;
    for (const program::Option& option : program::Options()) {
        // insert reports false for a name that is already in the set, which is how a second
        // declaration shows.
        EXPECT_TRUE(names.insert(option.name).second) << option.name;
        EXPECT_TRUE(option.name.starts_with("--")) << option.name;
        EXPECT_NE(option.set, nullptr) << option.name;
        EXPECT_FALSE(option.help.empty()) << option.name;
        // A value name must be present exactly when the option can take a value; the two sides are
        // compared, so either kind of mismatch fails.
        EXPECT_EQ(option.valueName.empty(), option.value == program::Value::None) << option.name;
        // The section is used as an index into HelpSections, so it must be smaller than the number
        // of sections.
        EXPECT_LT(static_cast<std::size_t>(option.section), program::HelpSections().size());
    }
}

}  // namespace

namespace {

TEST(CodePageOption, NamesTheCodePageOrIsRefused) {
    // Each code page can be named in two ways, and upper and lower case both occur.
    const struct {
        const char* value;
        codepage::CodePage page;
    } cases[] = {{"UTF-8", codepage::CodePage::Utf8},
                 {"utf8", codepage::CodePage::Utf8},
                 {"Windows-1252", codepage::CodePage::Windows1252},
                 {"CP1252", codepage::CodePage::Windows1252}};
    for (const auto& c : cases) {
        EXPECT_EQ(ParseCommandLine({"--codepage", c.value}).CodePage, c.page) << c.value;
        // The form with "=" is checked together with --batch, so the option is valid in both kinds
        // of run.
        EXPECT_EQ(ParseCommandLine({std::string("--codepage=") + c.value, "--batch"}).CodePage,
                  c.page)
            << c.value;
    }
    // Without the option no code page is set, which can be told from a choice of Windows-1252.
    EXPECT_FALSE(ParseCommandLine({"--batch"}).CodePage);
    try {
        // Other names are refused even for a related character set, and the message lists the
        // names that are accepted.
        ParseCommandLine({"--codepage", "latin1"});
        FAIL() << "latin1 accepted";
    } catch (const CommandLineError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Option '--codepage' erwartet UTF-8 oder Windows-1252, nicht 'latin1'");
    }
}

// In UTF-8 mode a group name typed on the command line keeps its bytes, UTF-8 or not.
TEST(CodePageOption, GroupNamesKeepTheirBytesInUtf8Mode) {
    // The local code page is shared by the whole process. It is set before parsing because the
    // group name is converted, or not, while the arguments are read.
    codepage::SetLocalCodePage(codepage::CodePage::Utf8);
    const std::optional<std::string> utf8 = ParseCommandLine({"--batch",
                                                              "pl.\xC5\x82\xC3\xB3"
                                                              "d\xC5\xBA"})
                                                .Batch.group;
    // F6 followed by "l" is not valid UTF-8, and the name still passes unchanged.
    const std::optional<std::string> latin1 =
        ParseCommandLine({"--batch", "de.k\xF6ln"}).Batch.group;
    // Put back before the results are compared, so that later tests work with Windows-1252 again.
    // There the same parsing turns C3 B6 into F6, as the case GroupToLocal expects.
    codepage::SetLocalCodePage(codepage::CodePage::Windows1252);
    EXPECT_EQ(utf8,
              "pl.\xC5\x82\xC3\xB3"
              "d\xC5\xBA");
    EXPECT_EQ(latin1, "de.k\xF6ln");
}

}  // namespace
