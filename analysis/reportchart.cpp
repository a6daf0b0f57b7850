/*
 * Builds the charts as SVG text: a histogram appended to the caller's string, and a small share
 * bar returned as a string. For the histogram, the counts of the spanned bins are copied first;
 * the two largest settle the axis, and the number of bins settles the bar width, all before any
 * markup is written. SVG paints in document order, so the order of the append steps is also the
 * stacking order: grid, grey band, bar, break mark, base line. Nothing is kept between calls.
 */
#include "analysis/reportchart.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "analysis/reporttext.h"

namespace analysis {
namespace {

// A round step for about four grid lines up to top.
std::int64_t GridStep(std::int64_t top) {
    // The largest power of ten not above top / 4 + 1, and at least 1 so that the caller's grid
    // loop moves on. The factors then pick the first step that covers top in four. For top 134 the
    // bound is 34 and step 10; factors 1 and 2 reach only 40 and 80, 5 reaches 200, so the result
    // is 50.
    std::int64_t step = 1;
    while (step * 10 <= top / 4 + 1) step *= 10;
    for (const std::int64_t factor : {1, 2, 5, 10}) {
        if (step * factor * 4 >= top) return step * factor;
    }
    return step * 10;
}

// The single-value case comes first; the ends of the 32-bit range are then worded as open ("ab",
// "bis") instead of showing the limit itself.
std::string BinLabel(int bin) {
    const auto [low, high] = ScoreHistogram::RangeOf(bin);
    if (low == high) return std::to_string(low);
    if (bin > 0 && high >= INT32_MAX) return "ab " + std::to_string(low);
    if (bin < 0 && low <= INT32_MIN) return "bis " + std::to_string(high);
    return std::to_string(low) + " bis " + std::to_string(high);
}

}  // namespace

void AppendHistogram(std::string& out, const ScoreHistogram& histogram) {
    // Also guards what follows: with no article counted, axisTop could be 0 and y() would divide
    // by it.
    if (histogram.Total() == 0) {
        out += "<p>Keine Artikel getestet.</p>\n";
        return;
    }
    const auto [lowBin, highBin] = histogram.Span();
    std::vector<std::int64_t> counts;
    for (int bin = lowBin; bin <= highBin; ++bin) counts.push_back(histogram.Count(bin));
    // Only the copy is sorted; counts stays in bin order, because the drawing loop finds the bin
    // of a bar by its index.
    std::vector<std::int64_t> sorted = counts;
    std::sort(sorted.rbegin(), sorted.rend());
    const std::int64_t top = sorted[0];
    const std::int64_t second = sorted.size() > 1 ? sorted[1] : 0;
    // One bar far above the rest (usually the articles without a hit) is drawn broken, so that
    // the others stay readable.
    const bool broken = second > 0 && top > 5 * second;
    // A third of headroom over the second bar. With counts of 1000 and 100, 1000 > 500 breaks the
    // bar and the axis ends at 100 + 33 + 1 = 134. The second bar is always below axisTop, so only
    // the highest one can be cut off.
    const std::int64_t axisTop = broken ? second + second / 3 + 1 : top;
    const std::int64_t step = GridStep(axisTop);

    // Bars as wide as the page allows, between 30 and 56 pixels a bin.
    const int bins = static_cast<int>(counts.size());
    constexpr int kLeft = 64, kTop = 26, kPlot = 220, kBottom = 100, kPage = 1060;
    // 25 bins give 1060 / 25 = 42 pixels a bin, split into a gap of 8 and a bar of 34. From 36
    // bins on the lower limit of 30 holds and the picture grows wider instead.
    const int slot = std::clamp(kPage / bins, 30, 56);
    const int gap = slot / 5;
    const int bar = slot - gap;
    const int width = kLeft + bins * (bar + gap) + 16;
    const int height = kTop + kPlot + kBottom;
    // SVG's y runs downwards, so 0 maps to the base line at 246 and axisTop to 26. Larger values
    // are capped at axisTop, which keeps a broken bar inside the plot.
    auto y = [&](std::int64_t value) {
        return kTop + kPlot -
               static_cast<int>(std::lround(static_cast<double>(std::min(value, axisTop)) * kPlot /
                                            static_cast<double>(axisTop)));
    };
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
           "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) +
           " " + std::to_string(height) + "\" role=\"img\" aria-label=\"Verteilung der Scores\">\n";
    for (std::int64_t value = 0; value <= axisTop; value += step) {
        const int gy = y(value);
        out += "<line x1=\"" + std::to_string(kLeft - 4) + "\" x2=\"" + std::to_string(width - 8) +
               "\" y1=\"" + std::to_string(gy) + "\" y2=\"" + std::to_string(gy) +
               "\" stroke=\"#e1e5ea\"/>\n<text x=\"" + std::to_string(kLeft - 8) + "\" y=\"" +
               std::to_string(gy + 4) + "\" font-size=\"11\" text-anchor=\"end\" fill=\"#666\">" +
               CountText(value) + "</text>\n";
    }
    out += "<text x=\"14\" y=\"" + std::to_string(kTop + kPlot / 2) +
           "\" font-size=\"12\" fill=\"#555\" text-anchor=\"middle\" transform=\"rotate(-90 14 " +
           std::to_string(kTop + kPlot / 2) + ")\">Artikel</text>\n";
    for (int i = 0; i < bins; ++i) {
        const int bin = lowBin + i;
        const int x = kLeft + i * (bar + gap) + gap / 2;
        const std::int64_t count = counts[static_cast<std::size_t>(i)];
        const char* colour = bin == 0 ? "#4a4f57" : bin < 0 ? "#c8553d" : "#2f8a55";
        // The band behind score 0 is written before its bar, or it would cover it. It spans the
        // full slot, gap included, and appears even when the bin is empty.
        if (bin == 0) {
            out += "<rect x=\"" + std::to_string(x - gap / 2) + "\" y=\"" + std::to_string(kTop) +
                   "\" width=\"" + std::to_string(bar + gap) + "\" height=\"" +
                   std::to_string(kPlot) + "\" fill=\"#f1f2f4\"/>\n";
        }
        int barTop = y(count);
        // A bin with few articles beside a high one would round to no height at all; 2 pixels keep
        // it visible.
        if (count > 0 && barTop > kTop + kPlot - 2) barTop = kTop + kPlot - 2;
        if (count > 0) {
            out += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(barTop) +
                   "\" width=\"" + std::to_string(bar) + "\" height=\"" +
                   std::to_string(kTop + kPlot - barTop) + "\" fill=\"" + colour + "\"><title>" +
                   BinLabel(bin) + ": " + CountText(count) + " Artikel</title></rect>\n";
        }
        // True only for the broken bar, since otherwise axisTop is the highest count. The mark is
        // a slanted white stripe, 8 pixels thick and 2 pixels wider than the bar on both sides,
        // painted over it so that the bar looks cut.
        if (count > axisTop) {  // the break mark
            const int by = kTop + kPlot / 5;
            out += "<path d=\"M" + std::to_string(x - 2) + " " + std::to_string(by + 6) + " l" +
                   std::to_string(bar + 4) + " -10 v8 l-" + std::to_string(bar + 4) +
                   " 10 z\" fill=\"#fff\"/>\n";
        }
        if (count > 0) {
            out += "<text x=\"" + std::to_string(x + bar / 2) + "\" y=\"" +
                   std::to_string(barTop - 5) +
                   "\" font-size=\"11.5\" text-anchor=\"middle\" fill=\"#333\">" +
                   CountText(count) + "</text>\n";
        }
        // The label ends at this point and is turned around it, so it runs down to the left into
        // the space kBottom reserves. Empty bins get a label too, which keeps the scale complete.
        const int lx = x + bar / 2 + 4;
        const int ly = kTop + kPlot + 14;
        out += "<text x=\"" + std::to_string(lx) + "\" y=\"" + std::to_string(ly) +
               "\" font-size=\"11.5\" text-anchor=\"end\" transform=\"rotate(-40 " +
               std::to_string(lx) + " " + std::to_string(ly) + ")\"" +
               (bin == 0 ? " font-weight=\"bold\"" : "") + ">" + BinLabel(bin) + "</text>\n";
    }
    out += "<line x1=\"" + std::to_string(kLeft - 4) + "\" x2=\"" + std::to_string(width - 8) +
           "\" y1=\"" + std::to_string(kTop + kPlot) + "\" y2=\"" + std::to_string(kTop + kPlot) +
           "\" stroke=\"#888\"/>\n</svg>\n";
    // The literals are split after \xDF and \xFC where the next letter is a hex digit (e, b);
    // joined, the compiler would read it as part of the escape.
    out +=
        "<p class=\"note\">Jeder Balken z\xE4hlt die Artikel, deren Score im Bereich darunter "
        "liegt. Die Bereiche werden nach au\xDF"
        "en breiter (1, 2 bis 4, 5 bis 9, 10 bis 19, "
        "20 bis 49 ...), damit Kill-Scores wie -9999 und kleine Scores beide "
        "lesbar bleiben. Grau: Score 0, rot: negativ, gr\xFCn: positiv.";
    if (broken)
        out +=
            " Der weit h\xF6here Balken ist unterbrochen gezeichnet; seine Zahl steht "
            "dar\xFC"
            "ber.";
    out += "</p>\n";
}

// A share above 0 gets at least one pixel, so that it differs from none: 0.5 gives 55 pixels,
// 0.004 rounds to 0 and is raised to 1.
std::string ShareBar(double share) {
    constexpr int kWidth = 110;
    const int filled = share > 0 ? std::max(1, static_cast<int>(std::lround(share * kWidth))) : 0;
    return "<svg width=\"" + std::to_string(kWidth) +
           "\" height=\"11\" aria-hidden=\"true\"><rect width=\"" + std::to_string(kWidth) +
           "\" height=\"11\" fill=\"#e6e9ee\"/><rect width=\"" + std::to_string(filled) +
           "\" height=\"11\" fill=\"#3f7fbf\"/></svg>";
}

}  // namespace analysis
