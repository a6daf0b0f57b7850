#pragma once
// The charts of the --report page, drawn as inline SVG so that the page loads nothing.

#include <string>

#include "analysis/analysis.h"

namespace analysis {

// The distribution of the scores as bars over the histogram's bins, with a note on how to read
// it; a bar far above the rest is drawn broken. A sentence instead when nothing was tested.
void AppendHistogram(std::string& out, const ScoreHistogram& histogram);

// A bar of the share, 0 to 1.
std::string ShareBar(double share);

}  // namespace analysis
