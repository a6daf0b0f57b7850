// Taking the batch options out of the program's arguments.

#include <gtest/gtest.h>

#include "batch/batchoptions.h"

namespace {

using batch::BatchOptions;
using batch::OutputFormat;
using Args = std::vector<std::string>;

// Checks how batch::TakeBatchArguments splits an argument vector: it takes the batch options out
// in place, returns them as a BatchOptions, and leaves the other arguments in their order for the
// program's parser. One table holds command lines that are accepted, a second one holds command
// lines that must throw batch::BatchUsageError with a telling text. Both test bodies copy the
// arguments of their case first, because the call changes the vector it is given. Single tests
// cover command lines without '--batch', the analysis options and the usage text.
struct ParseCase {
    const char* name;
    Args args;
    Args rest;  // what stays for the program's parser
    // The defaults from here on describe an option that was not given. A case lists its values
    // only up to the last one that differs, and aggregate initialization fills in the rest.
    std::optional<std::string> group = std::nullopt;
    std::optional<std::int32_t> days = std::nullopt;
    std::optional<std::int32_t> sort = std::nullopt;
    OutputFormat format = OutputFormat::Tsv;
    bool flags = false;  // all three flags given
};

class TakeBatchArgumentsTest : public testing::TestWithParam<ParseCase> {};

TEST_P(TakeBatchArgumentsTest, SplitsTheArguments) {
    const ParseCase& c = GetParam();
    Args args = c.args;
    const std::optional<BatchOptions> options = batch::TakeBatchArguments(args);
    // Fatal on purpose: the lines below dereference the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(args, c.rest);
    EXPECT_EQ(options->group, c.group);
    EXPECT_EQ(options->testDays, c.days);
    EXPECT_EQ(options->sortCode, c.sort);
    EXPECT_EQ(options->format, c.format);
    // A flag that is not given stays nullopt and does not become false, so that a setting from
    // elsewhere, such as the INI file, can still decide it.
    const std::optional<bool> flag = c.flags ? std::optional<bool>(true) : std::nullopt;
    EXPECT_EQ(options->hideUnscored, flag);
    EXPECT_EQ(options->rawList, flag);
    EXPECT_EQ(options->numericScoreSort, flag);
}

// Values come inline after '=' or as the next argument: '--sort=-10' gives -10 and '--sort +10'
// gives 10. The group is optional, so the '--ini' behind '--batch' is not taken for one and stays
// together with its value. 99999 days is the largest value accepted; its neighbour 100000 stands
// in the error table.
INSTANTIATE_TEST_SUITE_P(
    Table, TakeBatchArgumentsTest,
    testing::Values(ParseCase{"ListGroups", {"--batch"}, {}, std::nullopt},
                    ParseCase{"GroupAfterBatch", {"--batch", "de.test"}, {}, "de.test"},
                    ParseCase{"GroupInline", {"--batch=de.test"}, {}, "de.test"},
                    ParseCase{"OptionAfterBatchIsNoGroup",
                              {"--batch", "--ini", "x.ini"},
                              {"--ini", "x.ini"},
                              std::nullopt},
                    ParseCase{"SharedOptionsStay",
                              {"--spool", "s", "--batch", "g", "--scorefile=f", "--help"},
                              {"--spool", "s", "--scorefile=f", "--help"},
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
                    ParseCase{
                        "LaterWins", {"--batch", "g", "--days", "1", "--days", "0"}, {}, "g", 0},
                    // A stray argument stays, so that the program's parser refuses it.
                    ParseCase{"StrayStays", {"--batch", "g", "h"}, {"h"}, "g"},
                    // Arguments are UTF-8; the group is system text (Windows-1252).
                    ParseCase{"GroupToLocal", {"--batch", "de.k\xC3\xB6ln"}, {}, "de.k\xF6ln"}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Without '--batch' and without batch options the result is empty and the vector keeps its
// content. A batch option alone, such as '--days 3', is an error instead, as the table further
// down shows.
TEST(TakeBatchArguments, LeavesOtherCommandLinesAlone) {
    Args args{"--ini", "x.ini", "--spool", "s"};
    EXPECT_FALSE(batch::TakeBatchArguments(args).has_value());
    EXPECT_EQ(args, (Args{"--ini", "x.ini", "--spool", "s"}));
    EXPECT_FALSE(batch::IsBatchCommand(args));
    // '--batch' counts at a later place and in its inline form too.
    EXPECT_TRUE(batch::IsBatchCommand({"-h", "--batch=g"}));
}

struct ErrorCase {
    Args args;
    const char* message;  // part of the message
};

class TakeBatchArgumentsError : public testing::TestWithParam<ErrorCase> {};

// Only BatchUsageError is caught. An exception of another type leaves the body, and gtest reports
// it as a failure.
TEST_P(TakeBatchArgumentsError, NamesTheBadArgument) {
    Args args = GetParam().args;
    try {
        batch::TakeBatchArguments(args);
        // Reached only when the call did not throw. Without this line a wrongly accepted command
        // line would pass the test.
        ADD_FAILURE() << "no error";
    } catch (const batch::BatchUsageError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

// Numbers must be decimal text as a whole: '3x' and '0x10' are refused and not cut down to 3 or 0.
// The '-1' after '--days' is read as its value despite the dash, so the message is about the range
// and not about a missing value. The messages are Windows-1252 text, hence the byte DF for the
// sharp s; its literal is split because the 'e' that follows would be read as a further hex digit.
INSTANTIATE_TEST_SUITE_P(
    Table, TakeBatchArgumentsError,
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
                    ErrorCase{{"--all-groups"}, "nur zusammen mit '--batch'"}));

// '--compare' gets its file as the next argument and '--report' gets it inline, so both spellings
// are covered for file names as well.
TEST(TakeBatchArguments, AnalysisOptions) {
    Args args = {"--batch",   "--all-groups",        "--rules", "--watch", "--compare",
                 "alt.score", "--report=seite.html", "--ini",   "x"};
    const std::optional<BatchOptions> options = batch::TakeBatchArguments(args);
    ASSERT_TRUE(options);
    EXPECT_EQ(args, (Args{"--ini", "x"}));
    // '--all-groups' takes the place of a group name. Giving both is refused, so the group is
    // empty whenever this flag is set.
    EXPECT_FALSE(options->group);
    EXPECT_TRUE(options->allGroups);
    EXPECT_TRUE(options->rules);
    EXPECT_TRUE(options->watch);
    EXPECT_EQ(options->compareFile, "alt.score");
    EXPECT_EQ(options->reportFile, "seite.html");
    EXPECT_TRUE(options->Analysis());

    args = {"--batch", "g", "--report", "Ã¤.html"};  // file names keep their bytes
    EXPECT_EQ(batch::TakeBatchArguments(args)->reportFile, "Ã¤.html");
    // Counterpart to the run above: a plain group without analysis options must not count as an
    // analysis.
    args = {"--batch", "g"};
    EXPECT_FALSE(batch::TakeBatchArguments(args)->Analysis());
}

TEST(BatchUsageText, NamesEveryOptionAndTheTsvRule) {
    const std::string text = batch::BatchUsageText();
    // The last entry is no option but a piece of running text about '--compare'. The check is not
    // fatal and prints the entry, so one run names everything that is missing from the text.
    for (const char* option :
         {"--batch [GRUPPE]", "--days N", "--sort CODE", "--format FORMAT", "--hide-unscored",
          "--raw", "--numeric-score", "--all-groups", "--rules", "--compare DATEI", "--watch",
          "--report DATEI", "4 wenn --compare"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
    EXPECT_NE(text.find("Tabulatoren"), std::string::npos);
}

}  // namespace
