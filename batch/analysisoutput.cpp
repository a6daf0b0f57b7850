/*
 * Builds the analysis tables as text in a string and leaves writing it to the caller.
 * AnalysisTables picks the tables and joins them. Each table function then branches on the format:
 * JSON goes through AppendJsonArray with one object per item, TSV and CSV through AppendRecord
 * with a header record first. Changes hold ids into the LineTable and indexes into the group
 * names, so both must be the ones the changes were made with. Texts come in the local encoding;
 * AppendRecord and AppendJsonText turn them into UTF-8 and escape them.
 */
#include "batch/analysisoutput.h"

#include <charconv>

#include "batch/batchoutput.h"

namespace batch {
namespace {

constexpr std::string_view kCut = "(Trefferliste gek\xFCrzt: ";

// What a cut report means for the lines shown with the change.
std::string CutNote(const analysis::Change& change) {
    return std::string(kCut) + "alt " + std::to_string(change.oldMore) + ", neu " +
           std::to_string(change.newMore) +
           " weitere Zeilen; die Liste der ge\xE4nderten Zeilen ist unvollst\xE4ndig)";
}

// Looks each id up in table and writes the listed texts as a JSON array of strings; no ids give
// "[]".
void AppendJsonLines(std::string& out, const analysis::LineTable& table,
                     const std::vector<analysis::LineTable::Id>& ids) {
    out += '[';
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) out += ',';
        AppendJsonText(out, table[ids[i]].listed);
    }
    out += ']';
}

void AppendRuleJson(std::string& out, const analysis::RuleFigures& rule) {
    out += "{\"File\":";
    AppendJsonText(out, rule.file);
    out += ",\"Line\":" + std::to_string(rule.number);
    // The state name goes in without escaping, so StateName must keep to names without quotes,
    // backslashes or control characters.
    out += ",\"State\":\"" + std::string(analysis::StateName(rule.State())) + '"';
    out += ",\"Tested\":" + std::to_string(rule.tested);
    out += ",\"Hits\":" + std::to_string(rule.hits);
    out += ",\"Share\":" + ShareText(rule.Share());
    // Unknown points are null here and not the "?" of PointsText, which would not be valid JSON as
    // a bare value.
    out += ",\"Points\":" + (rule.pointsKnown ? std::to_string(rule.points) : "null");
    out += ",\"LowerBound\":";
    out += rule.LowerBound() ? "true" : "false";
    out += ",\"Rule\":";
    AppendJsonText(out, rule.text);
    out += ",\"Reason\":";
    AppendJsonText(out, rule.reason);
    out += '}';
}

void AppendChangeJson(std::string& out, const analysis::LineTable& table,
                      const std::vector<std::string>& groups, const analysis::Change& change) {
    out += "{\"Group\":";
    // The index is not checked: change.group must be below groups.size().
    AppendJsonText(out, groups[change.group]);
    out += ",\"ArticleNumber\":" + std::to_string(change.number);
    out += ",\"Subject\":";
    AppendJsonText(out, change.subject);
    out += ",\"OldScore\":" + std::to_string(change.oldScore);
    out += ",\"NewScore\":" + std::to_string(change.newScore);
    out += ",\"Stopped\":";
    AppendJsonLines(out, table, change.stopped);
    out += ",\"Started\":";
    AppendJsonLines(out, table, change.started);
    out += ",\"OldMore\":" + std::to_string(change.oldMore);
    out += ",\"NewMore\":" + std::to_string(change.newMore);
    out += '}';
}

// Puts one item on each line, with a comma after all but the last: two items give "[", "a,", "b",
// "]" on four lines, none gives "[]". No line break follows the closing bracket, so that the array
// can also stand as a member of an object; AnalysisTables ends the output.
template <typename Item, typename AppendItem>
void AppendJsonArray(std::string& out, const std::vector<Item>& items, AppendItem append) {
    out += items.empty() ? "[" : "[\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
        append(out, items[i]);
        out += i + 1 < items.size() ? ",\n" : "\n";
    }
    out += ']';
}

}  // namespace

std::string PointsText(const analysis::RuleFigures& rule) {
    return rule.pointsKnown ? std::to_string(rule.points) : "?";
}

std::string ShareText(double share) {
    char buffer[32];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, share, std::chars_format::fixed, 4);
    // to_chars fails only when the text does not fit the 32 bytes. A share of 1/8 takes six of
    // them, "0.1250"; to_chars ignores the locale, so the point stays a point and the result can
    // serve as a JSON number.
    return error == std::errc() ? std::string(buffer, end) : "0";
}

void AppendRulesTable(std::string& out, OutputFormat format,
                      const std::vector<const analysis::RuleFigures*>& rules) {
    if (format == OutputFormat::Json) {
        AppendJsonArray(out, rules, [](std::string& o, const analysis::RuleFigures* rule) {
            AppendRuleJson(o, *rule);
        });
        return;
    }
    // The captions and the cells of the records below are matched by position alone; a new column
    // has to go into both lists at the same place, and into AppendRuleJson.
    AppendRecord(out, format,
                 {"File", "Line", "State", "Tested", "Hits", "Share", "Points", "LowerBound",
                  "Rule", "Reason"});
    for (const analysis::RuleFigures* rule : rules) {
        const std::string number = std::to_string(rule->number);
        const std::string tested = std::to_string(rule->tested);
        const std::string hits = std::to_string(rule->hits);
        const std::string share = ShareText(rule->Share());
        const std::string points = PointsText(*rule);
        AppendRecord(out, format,
                     {rule->file, number, analysis::StateName(rule->State()), tested, hits, share,
                      points, rule->LowerBound() ? "1" : "0", rule->text, rule->reason});
    }
}

void AppendChangesTable(std::string& out, OutputFormat format, const analysis::LineTable& table,
                        const std::vector<std::string>& groups,
                        const std::vector<analysis::Change>& changes) {
    if (format == OutputFormat::Json) {
        AppendJsonArray(out, changes, [&](std::string& o, const analysis::Change& change) {
            AppendChangeJson(o, table, groups, change);
        });
        return;
    }
    AppendRecord(out, format,
                 {"Group", "ArticleNumber", "Subject", "OldScore", "NewScore", "Change", "Line"});
    for (const analysis::Change& change : changes) {
        // Converted once per change, since the records made below hold only views of these
        // strings.
        const std::string number = std::to_string(change.number);
        const std::string oldScore = std::to_string(change.oldScore);
        const std::string newScore = std::to_string(change.newScore);
        auto record = [&](std::string_view mark, std::string_view line) {
            AppendRecord(
                out, format,
                {groups[change.group], number, change.subject, oldScore, newScore, mark, line});
        };
        // A change with two stopped lines, one started line and oldMore 3 gives four records: "-",
        // "-", "+" and "?". Group, number, subject and scores repeat in each.
        for (const analysis::LineTable::Id id : change.stopped) record("-", table[id].listed);
        for (const analysis::LineTable::Id id : change.started) record("+", table[id].listed);
        // The note is a temporary that lives until record returns, long enough for the view of it.
        if (change.oldMore > 0 || change.newMore > 0) record("?", CutNote(change));
        // Without this record a change of the score alone would be missing from the table; now
        // each change gives at least one record.
        if (change.stopped.empty() && change.started.empty() && change.oldMore == 0 &&
            change.newMore == 0)
            record("", "");
    }
}

std::string AnalysisTables(OutputFormat format,
                           const std::vector<const analysis::RuleFigures*>* rules,
                           const analysis::LineTable& table, const std::vector<std::string>& groups,
                           const std::vector<analysis::Change>* changes) {
    std::string out;
    // A null pointer means the table was not asked for. An empty vector still gives its header
    // record, or "[]" in JSON.
    const bool both = rules && changes;
    if (both && format == OutputFormat::Json) out += "{\"Rules\":";
    if (rules) AppendRulesTable(out, format, *rules);
    // Each TSV or CSV table ends with its own line break, so one more makes the empty line; CSV
    // uses CR LF here as its records do.
    if (both)
        out += format == OutputFormat::Json  ? ",\n\"Changes\":"
               : format == OutputFormat::Csv ? "\r\n"
                                             : "\n";
    if (changes) AppendChangesTable(out, format, table, groups, *changes);
    if (both && format == OutputFormat::Json) out += '}';
    // The JSON arrays and the enclosing object end without a line break, unlike the records of the
    // other formats.
    if (format == OutputFormat::Json) out += '\n';
    return out;
}

}  // namespace batch
