#pragma once
// The tables of the score-file analysis on standard output: the figures per score line
// (--rules) and the changed articles (--compare, --watch), as TSV, CSV or JSON in UTF-8.

#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "batch/batchoptions.h"

namespace batch {

// Header line and one record per score line; JSON: an array of objects.
void AppendRulesTable(std::string& out, OutputFormat format,
                      const std::vector<const analysis::RuleFigures*>& rules);

// Header line and one record per changed line of an article ("-" stopped, "+" started, "?"
// for lines a cut report left out, "" when only the score changed); JSON: an array of one
// object per article. groups: the names the changes' group indexes point into.
void AppendChangesTable(std::string& out, OutputFormat format, const analysis::LineTable& table,
                        const std::vector<std::string>& groups,
                        const std::vector<analysis::Change>& changes);

// The tables asked for, in this order: rules, changes. Two tables: TSV and CSV put an empty line
// between them, JSON makes them the members "Rules" and "Changes" of one object.
std::string AnalysisTables(OutputFormat format,
                           const std::vector<const analysis::RuleFigures*>* rules,
                           const analysis::LineTable& table, const std::vector<std::string>& groups,
                           const std::vector<analysis::Change>* changes);

// The points of a line as printed: the number, or "?" when they are not known.
std::string PointsText(const analysis::RuleFigures& rule);
// The share as a decimal fraction with four places ("0.1250").
std::string ShareText(double share);

}  // namespace batch
