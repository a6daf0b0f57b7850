/*
 * Builds a German HTML page from a ReportData and puts it on disk. WriteReportFile asks ReportHtml
 * for the page, and ReportHtml lets the Append functions add their sections in page order to one
 * growing string: summary, histogram, rule table, changed articles. That string is Windows-1252
 * text until ReportHtml turns it into UTF-8 in one step at the end, so the helpers must not add
 * UTF-8 themselves. Names and texts taken from the data go through Html, while Percent and
 * ShareBar return finished markup that must not be escaped again.
 */
#include "batch/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <unistd.h>

#include "batch/batchoutput.h"
#include "decode/codepage.h"

namespace batch {
namespace {

// Local text as HTML text (also fit for attribute values in double or single quotes): the
// markup characters as entities, control characters as their visible pictures (U+2400...),
// the bytes Windows-1252 leaves undefined as U+FFFD. The page is built in local text and
// turned into UTF-8 as a whole.
void AppendHtml(std::string& out, std::string_view local) {
    for (const char c : local) {
        // Plain char may be signed; without the cast, bytes from 0x80 up would be negative and
        // land in the control character branch below.
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
            // The continue statements in this switch go on with the next byte of the loop, so a
            // character replaced here is not added a second time further down.
            case '&':
                out += "&amp;";
                continue;
            case '<':
                out += "&lt;";
                continue;
            case '>':
                out += "&gt;";
                continue;
            case '"':
                out += "&quot;";
                continue;
            case '\'':
                out += "&#39;";
                continue;
            case '\t':
                out += ' ';
                continue;
            default:
                break;
        }
        if (b < 0x20) {
            // U+2400 plus the byte is its picture: a line feed, 0x0A, becomes character 9226,
            // which is U+240A.
            out += "&#" + std::to_string(0x2400 + b) + ';';
        } else if (b == 0x7F) {
            out += "&#9249;";
        } else if (b >= 0x80 && codepage::ToUnicode(b) < 0xA0) {
            // The bytes the code page leaves undefined are those mapped below U+00A0, into the C1
            // control range; the euro sign at 0x80 maps far above it and is kept.
            out += "&#65533;";
        } else {
            out += c;
        }
    }
}

std::string Html(std::string_view local) {
    std::string out;
    AppendHtml(out, local);
    return out;
}

// A whole number in German: "32.000", "-9.999".
std::string Count(std::int64_t value) {
    const bool negative = value < 0;
    std::string digits = std::to_string(negative ? -value : value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A dot goes in wherever the digits left are a multiple of three: 1234567 gets one before
        // index 1 (6 left) and one before index 4 (3 left), giving 1.234.567. The sign is kept out
        // of the digits so that it does not shift the grouping.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

// A score as score files write it: "+50", "-9999", "0".
std::string Signed(std::int64_t value) {
    return value > 0 ? "+" + std::to_string(value) : std::to_string(value);
}

std::string Percent(double share) {
    // Such a small share would be printed as 0,0 and look like a line without hits. A share of
    // exactly 0 passes on and does show 0,0.
    if (share > 0 && share < 0.0005) return "&lt; 0,1&#8239;%";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", share * 100.0);
    std::string text = buffer;
    // German decimal comma: a share of 0.1234 gives 12.3 and then 12,3. If the C locale already
    // writes a comma, nothing is replaced.
    std::replace(text.begin(), text.end(), '.', ',');
    // Character 8239 is a narrow no-break space, which keeps the number and its percent sign on
    // one line. The result is markup and goes into the page as it is.
    return text + "&#8239;%";
}

std::string Time(std::time_t time, const char* format) {
    std::tm local{};
    localtime_r(&time, &local);
    char buffer[64];
    // strftime returns 0 when the text does not fit the buffer, whose content is then unspecified,
    // so an empty string is returned instead.
    return std::strftime(buffer, sizeof buffer, format, &local) ? buffer : "";
}

std::string DateTime(std::time_t time) {
    return Time(time, "%d.%m.%Y %H:%M:%S");
}

// The German word for the badge in the rule table. It is written to the page unescaped, so the
// texts have to stay free of markup characters.
const char* StateText(RuleState state) {
    switch (state) {
        case RuleState::Active:
            return "aktiv";
        case RuleState::Dead:
            return "tot";
        case RuleState::Expired:
            return "abgelaufen";
        case RuleState::Error:
            return "Fehler";
        case RuleState::Section:
            return "Abschnitt";
        case RuleState::Other:
            return "Teil eines Eintrags";
    }
    return "";
}

// Put into the style element unescaped. AppendRules takes the classes of its rows and badges from
// StateName, so the tr and .state selectors must match the names that function returns; the tile
// classes come from the literals in AppendSummary.
constexpr char kStyle[] = R"(
body{font-family:"DejaVu Sans",Arial,Helvetica,sans-serif;color:#222;margin:0 auto;max-width:1180px;padding:12px 24px 40px;line-height:1.4}
h1{font-size:26px;margin:16px 0 2px}
h2{font-size:20px;margin:34px 0 8px;border-bottom:2px solid #dde3ea;padding-bottom:4px}
p{margin:6px 0}
svg{max-width:100%;height:auto}
.lead{color:#555;margin:0 0 14px}
.note{color:#555;font-size:13px}
dl.facts{display:grid;grid-template-columns:max-content 1fr;gap:3px 18px;margin:8px 0}
dl.facts dt{color:#555}
dl.facts dd{margin:0}
.tiles{display:flex;flex-wrap:wrap;gap:10px;margin:14px 0 4px}
.tile{border:1px solid #d5dbe2;border-radius:6px;padding:6px 14px;min-width:96px;background:#fafbfc}
.tile b{display:block;font-size:22px}
.tile.dead{background:#fff5cf;border-color:#e8d483}
.tile.expired{background:#ffe6cc;border-color:#eab27a}
.tile.error{background:#fde1e1;border-color:#e49b9b}
table{border-collapse:collapse;width:100%;font-size:13.5px}
th,td{border-bottom:1px solid #e3e6ea;padding:4px 8px;text-align:left;vertical-align:top}
th{background:#eef1f5;font-weight:bold}
td.num,th.num{text-align:right;white-space:nowrap;font-variant-numeric:tabular-nums}
td.place{white-space:nowrap;color:#555}
code{font-family:"DejaVu Sans Mono",monospace;font-size:12.5px;white-space:pre-wrap;overflow-wrap:anywhere}
tr.dead td{background:#fff8dc}
tr.expired td{background:#ffedd9}
tr.error td{background:#fde7e7}
tr.section td{background:#e9eef5;font-weight:bold}
tr.other td{color:#666}
.state{display:inline-block;border-radius:9px;padding:0 8px;font-size:12px;white-space:nowrap}
.state.active{background:#d3eed9}
.state.dead{background:#f3dc86}
.state.expired{background:#f5bf86}
.state.error{background:#ef9c9c}
.reason{color:#9b2525;font-size:12px;margin-top:2px}
.share{white-space:nowrap}
.share svg{vertical-align:middle;margin-right:6px}
table.changes td.stopped,table.changes td.started{width:27%}
.stopped code{color:#9b2525}
.started code{color:#1d6b33}
ul.lines{margin:0;padding-left:16px}
footer{margin-top:36px;color:#777;font-size:12px}
svg text{font-family:"DejaVu Sans",Arial,sans-serif}
)";

// A round step for about four grid lines up to top.
std::int64_t GridStep(std::int64_t top) {
    // First the largest power of ten that is not above a quarter of top (plus 1), then the first
    // of its multiples by 1, 2, 5 or 10 whose fourfold reaches top. For 1300 the power is 100; 400
    // and 800 fall short, 2000 does not, so the step is 500. The step is at least 1, which the
    // grid loop in AppendHistogram needs to come to an end.
    std::int64_t step = 1;
    while (step * 10 <= top / 4 + 1) step *= 10;
    for (const std::int64_t factor : {1, 2, 5, 10}) {
        if (step * factor * 4 >= top) return step * factor;
    }
    return step * 10;
}

std::string BinLabel(int bin) {
    const auto [low, high] = ScoreHistogram::RangeOf(bin);
    if (low == high) return std::to_string(low);
    // The outermost ranges run to the limits of a 32-bit score; they are labelled as open ("ab",
    // "bis") instead of showing that limit.
    if (bin > 0 && high >= INT32_MAX) return "ab " + std::to_string(low);
    if (bin < 0 && low <= INT32_MIN) return "bis " + std::to_string(high);
    return std::to_string(low) + " bis " + std::to_string(high);
}

// Draws the score distribution as inline SVG with one bar for each bin in the histogram's span,
// empty bins included so that the axis has no gaps. SVG paints in document order, so the order of
// the pieces here decides what covers what.
void AppendHistogram(std::string& out, const ScoreHistogram& histogram) {
    // Without articles there is no highest count to scale by, and y below would divide by an
    // axisTop of 0.
    if (histogram.Total() == 0) {
        out += "<p>Keine Artikel getestet.</p>\n";
        return;
    }
    const auto [lowBin, highBin] = histogram.Span();
    std::vector<std::int64_t> counts;
    for (int bin = lowBin; bin <= highBin; ++bin) counts.push_back(histogram.Count(bin));
    std::vector<std::int64_t> sorted = counts;
    // Sorting through reverse iterators puts the largest count first.
    std::sort(sorted.rbegin(), sorted.rend());
    const std::int64_t top = sorted[0];
    const std::int64_t second = sorted.size() > 1 ? sorted[1] : 0;
    // One bar far above the rest (usually the articles without a hit) is drawn broken, so that
    // the others stay readable.
    const bool broken = second > 0 && top > 5 * second;
    // When broken, the axis ends about a third above the second highest bar. With 20000 and 900
    // the test is 20000 > 4500, and the axis ends at 900 + 300 + 1 = 1201, so the 900 bar still
    // fills three quarters of the plot. Otherwise the axis ends at the highest count and no bar
    // exceeds it.
    const std::int64_t axisTop = broken ? second + second / 3 + 1 : top;
    const std::int64_t step = GridStep(axisTop);

    // Bars as wide as the page allows, between 30 and 56 pixels a bin.
    const int bins = static_cast<int>(counts.size());
    constexpr int kLeft = 64, kTop = 26, kPlot = 220, kBottom = 100, kPage = 1060;
    // 25 bins give 1060 / 25 = 42 pixels each, split into a gap of 8 and a bar of 34. With 10 bins
    // the slot stops at 56, with 50 it stays at 30 and the drawing becomes wider than kPage.
    const int slot = std::clamp(kPage / bins, 30, 56);
    const int gap = slot / 5;
    const int bar = slot - gap;
    const int width = kLeft + bins * (bar + gap) + 16;
    const int height = kTop + kPlot + kBottom;
    // Pixel row of a count; SVG rows grow downwards, so 0 lies at 246 and axisTop at 26. With an
    // axisTop of 1201, a count of 600 is 110 pixels high and gives row 136. The min keeps a broken
    // bar inside the plot.
    auto y = [&](std::int64_t value) {
        return kTop + kPlot -
               static_cast<int>(std::lround(static_cast<double>(std::min(value, axisTop)) * kPlot /
                                            static_cast<double>(axisTop)));
    };
    // The viewBox repeats the size so that the drawing shrinks as a whole when the style sheet
    // limits it to the page width.
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
           "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) +
           " " + std::to_string(height) + "\" role=\"img\" aria-label=\"Verteilung der Scores\">\n";
    // The grid comes before the bars so that they cover its lines.
    for (std::int64_t value = 0; value <= axisTop; value += step) {
        const int gy = y(value);
        out += "<line x1=\"" + std::to_string(kLeft - 4) + "\" x2=\"" + std::to_string(width - 8) +
               "\" y1=\"" + std::to_string(gy) + "\" y2=\"" + std::to_string(gy) +
               "\" stroke=\"#e1e5ea\"/>\n<text x=\"" + std::to_string(kLeft - 8) + "\" y=\"" +
               std::to_string(gy + 4) + "\" font-size=\"11\" text-anchor=\"end\" fill=\"#666\">" +
               Count(value) + "</text>\n";
    }
    out += "<text x=\"14\" y=\"" + std::to_string(kTop + kPlot / 2) +
           "\" font-size=\"12\" fill=\"#555\" text-anchor=\"middle\" transform=\"rotate(-90 14 " +
           std::to_string(kTop + kPlot / 2) + ")\">Artikel</text>\n";
    for (int i = 0; i < bins; ++i) {
        const int bin = lowBin + i;
        // The bar starts half a gap into its slot, so x - gap / 2 below is the left edge of the
        // slot.
        const int x = kLeft + i * (bar + gap) + gap / 2;
        const std::int64_t count = counts[static_cast<std::size_t>(i)];
        const char* colour = bin == 0 ? "#4a4f57" : bin < 0 ? "#c8553d" : "#2f8a55";
        // A pale band over the full plot height marks the zero bin, drawn before its bar and even
        // when the bin is empty.
        if (bin == 0) {
            out += "<rect x=\"" + std::to_string(x - gap / 2) + "\" y=\"" + std::to_string(kTop) +
                   "\" width=\"" + std::to_string(bar + gap) + "\" height=\"" +
                   std::to_string(kPlot) + "\" fill=\"#f1f2f4\"/>\n";
        }
        int barTop = y(count);
        // A bin with articles gets a bar of at least 2 pixels: 1 article on an axis of 32000 would
        // round to a height of 0 and vanish.
        if (count > 0 && barTop > kTop + kPlot - 2) barTop = kTop + kPlot - 2;
        if (count > 0) {
            out += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(barTop) +
                   "\" width=\"" + std::to_string(bar) + "\" height=\"" +
                   std::to_string(kTop + kPlot - barTop) + "\" fill=\"" + colour + "\"><title>" +
                   BinLabel(bin) + ": " + Count(count) + " Artikel</title></rect>\n";
        }
        // Only the top bar of a broken drawing gets here. A white slanted strip, 8 pixels high and
        // 2 pixels wider than the bar on both sides, is painted over it and seems to cut it in
        // two.
        if (count > axisTop) {  // the break mark
            const int by = kTop + kPlot / 5;
            out += "<path d=\"M" + std::to_string(x - 2) + " " + std::to_string(by + 6) + " l" +
                   std::to_string(bar + 4) + " -10 v8 l-" + std::to_string(bar + 4) +
                   " 10 z\" fill=\"#fff\"/>\n";
        }
        // The figure stands 5 pixels above the bar. For a bar that reaches the plot's top that is
        // row 21, inside the margin kTop leaves.
        if (count > 0) {
            out += "<text x=\"" + std::to_string(x + bar / 2) + "\" y=\"" +
                   std::to_string(barTop - 5) +
                   "\" font-size=\"11.5\" text-anchor=\"middle\" fill=\"#333\">" + Count(count) +
                   "</text>\n";
        }
        // The label ends at this point and is turned around it, so the text runs down to the left
        // below its bar; kBottom leaves the room for it.
        const int lx = x + bar / 2 + 4;
        const int ly = kTop + kPlot + 14;
        out += "<text x=\"" + std::to_string(lx) + "\" y=\"" + std::to_string(ly) +
               "\" font-size=\"11.5\" text-anchor=\"end\" transform=\"rotate(-40 " +
               std::to_string(lx) + " " + std::to_string(ly) + ")\"" +
               (bin == 0 ? " font-weight=\"bold\"" : "") + ">" + BinLabel(bin) + "</text>\n";
    }
    // The base line comes after the bars, so that it stays visible across their feet.
    out += "<line x1=\"" + std::to_string(kLeft - 4) + "\" x2=\"" + std::to_string(width - 8) +
           "\" y1=\"" + std::to_string(kTop + kPlot) + "\" y2=\"" + std::to_string(kTop + kPlot) +
           "\" stroke=\"#888\"/>\n</svg>\n";
    // The literal is split after \xDF because a hex escape takes in all hex digits that follow:
    // the e of the next syllable would become part of the number. The other split literals with
    // escapes before such letters need it too.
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

// A bar of the share, 0 to 1.
std::string ShareBar(double share) {
    constexpr int kWidth = 110;
    // A share above 0 fills at least one pixel, so that a rarely hit line differs from a dead one:
    // 0.001 of 110 rounds to 0 and is raised to 1, while 0.25 gives 28.
    const int filled = share > 0 ? std::max(1, static_cast<int>(std::lround(share * kWidth))) : 0;
    return "<svg width=\"" + std::to_string(kWidth) +
           "\" height=\"11\" aria-hidden=\"true\"><rect width=\"" + std::to_string(kWidth) +
           "\" height=\"11\" fill=\"#e6e9ee\"/><rect width=\"" + std::to_string(filled) +
           "\" height=\"11\" fill=\"#3f7fbf\"/></svg>";
}

// Tallies for the tiles of the summary; lines is the sum of the four states.
struct StateCounts {
    std::int64_t lines = 0, active = 0, dead = 0, expired = 0, error = 0;
};

StateCounts CountStates(const std::vector<const RuleFigures*>& rules) {
    StateCounts counts;
    for (const RuleFigures* rule : rules) {
        switch (rule->State()) {
            case RuleState::Section:
            case RuleState::Other:
                // This continue belongs to the loop, so sections and parts of entries also skip
                // the count of lines below.
                continue;
            case RuleState::Active:
                ++counts.active;
                break;
            case RuleState::Dead:
                ++counts.dead;
                break;
            case RuleState::Expired:
                ++counts.expired;
                break;
            case RuleState::Error:
                ++counts.error;
                break;
        }
        ++counts.lines;
    }
    return counts;
}

// kind is an extra CSS class, empty for a neutral tile. kind and caption are written unescaped, so
// they must be fixed local text without markup characters.
void AppendTile(std::string& out, const char* kind, std::int64_t value, const char* caption) {
    out += std::string("<div class=\"tile ") + kind + "\"><b>" + Count(value) + "</b>" + caption +
           "</div>";
}

std::int64_t TestedArticles(const ReportData& data) {
    std::int64_t tested = 0;
    for (const ReportGroup& group : data.groups) tested += group.tested;
    return tested;
}

void AppendSummary(std::string& out, const ReportData& data) {
    out +=
        "<h2>\xDC"
        "berblick</h2>\n<dl class=\"facts\">\n";
    // A run over all groups gets the list form even if it found just one group.
    if (data.groups.size() == 1 && !data.allGroups) {
        out += "<dt>Gruppe</dt><dd>" + Html(data.groups[0].name) + "</dd>\n";
    } else {
        constexpr std::size_t kShown = 40;
        out += "<dt>Gruppen</dt><dd>" + Count(static_cast<std::int64_t>(data.groups.size())) + ": ";
        for (std::size_t i = 0; i < data.groups.size() && i < kShown; ++i) {
            if (i > 0) out += ", ";
            out += Html(data.groups[i].name) + " (" + Count(data.groups[i].tested) + ")";
        }
        // The names stop at 40 to keep the summary short; 43 groups end with "und 3 weitere",
        // while the total in front still counts them all.
        if (data.groups.size() > kShown)
            out += " und " + Count(static_cast<std::int64_t>(data.groups.size() - kShown)) +
                   " weitere";
        out += "</dd>\n";
    }
    out += "<dt>Getestete Artikel</dt><dd>" + Count(TestedArticles(data)) + "</dd>\n";
    out += "<dt>Testzeitraum</dt><dd>";
    // 0 days stands for no time limit.
    if (data.testDays == 0) {
        out += "alle Artikel";
    } else {
        out += "die letzten " + Count(data.testDays) + (data.testDays == 1 ? " Tag" : " Tage") +
               " (seit " +
               DateTime(data.started - static_cast<std::time_t>(data.testDays) * 86400) + ")";
    }
    out += "</dd>\n<dt>Scorefile</dt><dd><code>" + Html(data.scoreFile) + "</code>";
    if (data.scoreFileTime) out += ", Stand " + DateTime(*data.scoreFileTime);
    out += "</dd>\n";
    if (data.changes) out += "<dt>Verglichen mit</dt><dd>" + Html(data.changesAgainst) + "</dd>\n";
    out += "<dt>Lauf</dt><dd>" + DateTime(data.started) + "</dd>\n</dl>\n";

    const StateCounts counts = CountStates(data.rules);
    out += "<div class=\"tiles\">";
    AppendTile(out, "", counts.lines, "Scorezeilen");
    AppendTile(out, "active", counts.active, "aktiv (mit Treffern)");
    AppendTile(out, "dead", counts.dead, "tot (kein Treffer)");
    AppendTile(out, "expired", counts.expired, "abgelaufen");
    AppendTile(out, "error", counts.error, "Fehler");
    // Only a run that was compared with something has changes; an empty list still gets its tile,
    // with 0.
    if (data.changes)
        AppendTile(out, "", static_cast<std::int64_t>(data.changes->size()),
                   "ge\xE4nderte Artikel");
    out += "</div>\n";
}

// Writes the rule table in the order of data.rules. Real rules fill six cells; sections and other
// parts of an entry have no figures and fill two.
void AppendRules(std::string& out, const ReportData& data) {
    out +=
        "<h2>Scorezeilen</h2>\n<p class=\"note\">Alle Zeilen, die der Server f\xFCr die "
        "Gruppe";
    out += data.groups.size() == 1 ? "" : "n";
    out +=
        " nennt, in der Reihenfolge der Datei. <b>Treffer</b>: Artikel, die die Zeile "
        "getroffen hat. <b>Anteil</b>: Treffer von den getesteten Artikeln der Gruppen, f\xFCr "
        "die die Zeile gilt. <b>Punkte</b>: was die Zeile zu den Scores beigetragen hat "
        "(+N und -N z\xE4hlen N je Treffer, eine Zeile =N den Rest bis zum Score); "
        "\x84"
        "unbekannt\x93, wo sich der Wert nicht aus dem Text der Zeile lesen "
        "l\xE4sst. Gelb: tot (kein Treffer), orange: abgelaufen, rot: Fehler. Zeilen ohne "
        "Zahlen sind Abschnitte oder Teile eines Eintrags (etwa die Tests eines slrn-Eintrags, "
        "dessen Treffer an seiner Score-Zeile stehen).</p>\n";
    // The note explains the sign that LowerBound puts before the figures of the rows it applies
    // to.
    if (data.cutArticles > 0)
        out += "<p class=\"note\"><b>&#8805;</b>: Der Server hat bei " + Count(data.cutArticles) +
               " Artikeln die Liste der getroffenen Zeilen gek\xFCrzt; Treffer, Anteil und Punkte "
               "dieser Zeilen sind Mindestwerte.</p>\n";
    if (data.rules.empty()) {
        out += "<p>Der Server nennt keine Scorezeilen.</p>\n";
        return;
    }
    out +=
        "<table class=\"rules\">\n<thead><tr><th>Stelle</th><th>Zeile</th><th>Zustand</th>"
        "<th class=\"num\">Treffer</th><th>Anteil</th><th class=\"num\">Punkte</th></tr>"
        "</thead>\n<tbody>\n";
    for (const RuleFigures* rule : data.rules) {
        const RuleState state = rule->State();
        const std::string place = Html(scorelines::Place(rule->file, rule->number));
        out += std::string("<tr class=\"") + std::string(StateName(state)) +
               "\"><td class=\"place\">" + place + "</td>";
        if (!IsRule(state)) {
            // One cell spans the five columns after the place, so this number has to follow the
            // table head.
            out += "<td colspan=\"5\"><code>" + Html(rule->text) + "</code>";
            if (!rule->reason.empty())
                out += "<div class=\"reason\">" + Html(rule->reason) + "</div>";
            out += "</td></tr>\n";
            continue;
        }
        out += "<td><code>" + Html(rule->text) + "</code>";
        if (!rule->reason.empty()) out += "<div class=\"reason\">" + Html(rule->reason) + "</div>";
        // Put before hits, share and points alike, as all three are minimum values once hits may
        // be missing from the server's lists.
        const std::string atLeast = rule->LowerBound() ? "&#8805;&#8239;" : "";
        out += std::string("</td><td><span class=\"state ") + std::string(StateName(state)) +
               "\">" + StateText(state) + "</span></td>";
        out += "<td class=\"num\">" + atLeast + Count(rule->hits) + "</td>";
        out += "<td class=\"share\">" + ShareBar(rule->Share()) + atLeast + Percent(rule->Share()) +
               "</td>";
        // Unknown points get neither a number nor the minimum sign, since 0 would read as a line
        // that contributes nothing.
        out += "<td class=\"num\">" +
               (rule->pointsKnown ? atLeast + Signed(rule->points) : std::string("unbekannt")) +
               "</td></tr>\n";
    }
    out += "</tbody>\n</table>\n";
}

void AppendLineList(std::string& out, const LineTable& table,
                    const std::vector<LineTable::Id>& ids) {
    // No list element at all for no lines, which leaves the table cell empty.
    if (ids.empty()) return;
    out += "<ul class=\"lines\">";
    for (const LineTable::Id id : ids)
        out += "<li><code>" + Html(table[id].listed) + "</code></li>";
    out += "</ul>";
}

// Needs data.changes to be set, which ReportHtml checks before the call, and data.table as soon as
// there are rows, since the changes name their lines by id in that table.
void AppendChanges(std::string& out, const ReportData& data) {
    const std::vector<Change>& changes = *data.changes;
    out +=
        "<h2>Ge\xE4nderte Artikel</h2>\n<p class=\"note\">Artikel, deren Score oder "
        "getroffene Zeilen sich gegen\xFC"
        "ber " +
        Html(data.changesAgainst) +
        " ge\xE4ndert haben. Zeilen gelten als gleich, wenn Datei und Text gleich sind, auch "
        "wenn sich ihre Nummer verschoben hat.</p>\n";
    if (changes.empty()) {
        out += "<p>Keine Unterschiede.</p>\n";
        return;
    }
    // The page is capped at kMaxReportChanges rows, and the reader is told the full number so that
    // the table is not taken for complete.
    if (changes.size() > kMaxReportChanges)
        out += "<p class=\"note\">Die Tabelle zeigt die ersten " +
               Count(static_cast<std::int64_t>(kMaxReportChanges)) + " von " +
               Count(static_cast<std::int64_t>(changes.size())) +
               "; die Ausgabe des Programms nennt alle.</p>\n";
    out +=
        "<table class=\"changes\">\n<thead><tr><th>Gruppe</th><th class=\"num\">Nr.</th>"
        "<th>Betreff</th><th class=\"num\">alt</th><th class=\"num\">neu</th>"
        "<th>trifft nicht mehr</th><th>trifft neu</th></tr></thead>\n<tbody>\n";
    for (std::size_t i = 0; i < changes.size() && i < kMaxReportChanges; ++i) {
        const Change& change = changes[i];
        // change.group is an index into data.groups. The article number is printed without the
        // thousands dots of Count, as it is an identifier and not an amount.
        out += "<tr><td>" + Html(data.groups[change.group].name) + "</td><td class=\"num\">" +
               std::to_string(change.number) + "</td><td>" + Html(change.subject) +
               "</td><td class=\"num\">" + Signed(change.oldScore) + "</td><td class=\"num\">" +
               Signed(change.newScore) + "</td><td class=\"stopped\">";
        AppendLineList(out, *data.table, change.stopped);
        out += "</td><td class=\"started\">";
        AppendLineList(out, *data.table, change.started);
        // With a shortened hit list on either side, the two line columns may not tell the whole
        // difference, so the row states how many lines were left out.
        if (change.oldMore > 0 || change.newMore > 0)
            out += "<div class=\"note\">Trefferliste gek\xFCrzt (alt " + Count(change.oldMore) +
                   ", neu " + Count(change.newMore) + " weitere Zeilen)</div>";
        out += "</td></tr>\n";
    }
    out += "</tbody>\n</table>\n";
}

}  // namespace

std::string ReportHtml(const ReportData& data) {
    std::string out;
    std::string title = "Scorefile-Auswertung: ";
    // The title is already escaped here, as it goes unchanged into both the title element and the
    // heading. The condition is the one AppendSummary uses, so both name the group in the same
    // case.
    if (data.groups.size() == 1 && !data.allGroups)
        title += Html(data.groups[0].name);
    else
        title += Count(static_cast<std::int64_t>(data.groups.size())) + " Gruppen";
    // The policy forbids the page to load or run anything; 'unsafe-inline' for styles is the
    // exception needed by the style element and nothing else. The charset names the encoding after
    // ToUtf8, not that of the string built here.
    out +=
        "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
        title + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<h1>" + title +
        "</h1>\n<p class=\"lead\">Welche Zeilen des Scorefiles wie oft treffen, welche nie "
        "treffen, abgelaufen oder fehlerhaft sind, und wie sich die Scores der Artikel "
        "verteilen.</p>\n";
    AppendSummary(out, data);
    out += "<h2>Verteilung der Scores</h2>\n";
    if (data.histogram) AppendHistogram(out, *data.histogram);
    AppendRules(out, data);
    if (data.changes) AppendChanges(out, data);
    out += "<footer>Erstellt von brimlet-scoretest " + Html(data.version) +
           ". Die Seite l\xE4"
           "dt nichts nach und enth\xE4lt keine Skripte.</footer>\n"
           "</body>\n</html>\n";
    // Converted once and as a whole: a part that was UTF-8 already would be encoded twice and show
    // wrong characters.
    return ToUtf8(out);
}

// Returns nothing on success and otherwise a message for the user. The page is written to a
// temporary file and then renamed, so a failed write leaves an existing report as it was.
std::optional<std::string> WriteReportFile(const std::string& fileName, const ReportData& data) {
    const std::filesystem::path path(fileName);
    std::filesystem::path temporary = path;
    // The suffix is added to the full path, so the temporary file lies in the target's folder and
    // the rename stays within one file system. The process id keeps two runs apart: report.html
    // becomes report.html.tmp4711 for process 4711.
    temporary += ".tmp" + std::to_string(getpid());
    const std::string page = ReportHtml(data);
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(page.data(), static_cast<std::streamsize>(page.size()));
        // Closed before the test because buffered data may only be written now, and a full disk
        // would show up here. A failed open also ends in the test below, as the stream then stays
        // in its failed state.
        file.close();
        if (!file) {
            std::error_code ignored;
            // The overload with an error code does not throw, so a failed removal cannot hide the
            // message about the report itself.
            std::filesystem::remove(temporary, ignored);
            return "Bericht kann nicht geschrieben werden: " + fileName;
        }
    }
    std::error_code error;
    // On POSIX the rename replaces an existing report in one step: a browser that opens the file
    // gets the old page or the complete new one.
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return "Bericht kann nicht geschrieben werden: " + fileName + " (" + error.message() + ")";
    }
    return std::nullopt;
}

}  // namespace batch
