/*
 * Builds the German HTML report of a run as one string and writes it to a file. ReportHtml lays
 * down the head, then the summary, the score distribution, the rule table and, if there was a
 * comparison, the changed articles; the Append functions add their parts to the same string. Until
 * the end that string is local single-byte text, hence escapes such as \xFC in the literals, and a
 * last step converts the whole page to UTF-8. Text from the data passes through Html on its way
 * in, while fixed captions and entities do not.
 */
#include "analysis/report.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "analysis/reportchart.h"
#include "analysis/reporttext.h"
#include "app/core/filewrite.h"
#include "decode/codepage.h"

namespace analysis {
namespace {

std::string Time(std::time_t time, const char* format) {
    std::tm local{};
    localtime_r(&time, &local);
    char buffer[64];
    // strftime returns 0 when the text does not fit into the 64 characters, and the buffer's
    // content is then unspecified, so the result is an empty string.
    return std::strftime(buffer, sizeof buffer, format, &local) ? buffer : "";
}

std::string DateTime(std::time_t time) {
    return Time(time, "%d.%m.%Y %H:%M:%S");
}

// The German words of the states of a rule: in the table's badge and on the summary's tiles.
struct StateWords {
    RuleState state;
    const char* badge;
    const char* tile;
};

// The tiles appear in this order, and AppendStateTiles uses the position here as the index of its
// counter. The entries are the states for which IsRule is true.
constexpr std::array kStateWords{
    StateWords{RuleState::Active, "aktiv", "aktiv (mit Treffern)"},
    StateWords{RuleState::Dead, "tot", "tot (kein Treffer)"},
    StateWords{RuleState::Expired, "abgelaufen", "abgelaufen"},
    StateWords{RuleState::Error, "Fehler", "Fehler"},
};

const StateWords& WordsOf(RuleState state) {
    // The state must be one for which IsRule holds, since the table has no entry for the others;
    // both callers check that first.
    return *std::find_if(kStateWords.begin(), kStateWords.end(),
                         [state](const StateWords& words) { return words.state == state; });
}

// The state classes (dead, expired, error and so on) are the names StateName returns, which the
// code writes into class attributes; a name changed on one side alone loses its colours. Active
// tiles and rows have no style of their own and keep the plain look.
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
tr.ignored td{color:#888}
tr.ignored code{text-decoration:line-through}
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

void AppendTile(std::string& out, std::string_view kind, std::int64_t value, const char* caption) {
    // The caption goes in unescaped, so it has to be fixed text and not something from the data.
    // An empty kind gives a plain tile.
    out += "<div class=\"tile " + std::string(kind) + "\"><b>" + CountText(value) + "</b>" +
           caption + "</div>";
}

// The count of score lines and of each state of them.
void AppendStateTiles(std::string& out, const std::vector<const RuleFigures*>& rules) {
    std::int64_t lines = 0;
    std::array<std::int64_t, kStateWords.size()> counts{};
    for (const RuleFigures* rule : rules) {
        // Section, other and ignored lines are left out, so the first tile equals the sum of the
        // state tiles after it.
        if (!IsRule(rule->State())) continue;
        ++lines;
        // WordsOf returns a reference into kStateWords itself, so the distance from the array's
        // start is the index, 2 for an expired rule. Returning a copy would break this.
        ++counts[static_cast<std::size_t>(&WordsOf(rule->State()) - kStateWords.data())];
    }
    AppendTile(out, "", lines, "Scorezeilen");
    for (std::size_t i = 0; i < kStateWords.size(); ++i)
        AppendTile(out, StateName(kStateWords[i].state), counts[i], kStateWords[i].tile);
}

std::int64_t TestedArticles(const ReportData& data) {
    std::int64_t tested = 0;
    for (const ReportGroup& group : data.groups) tested += group.tested;
    return tested;
}

void AppendSummary(std::string& out, const ReportData& data) {
    // The literal is cut after \xDC because a hex escape takes in the hex digits that follow, and
    // the b and e of the word would be among them.
    out +=
        "<h2>\xDC"
        "berblick</h2>\n<dl class=\"facts\">\n";
    // A run over all groups gets the list form even with a single group; ReportHtml chooses its
    // title by the same test.
    if (data.groups.size() == 1 && !data.allGroups) {
        out += "<dt>Gruppe</dt><dd>" + Html(data.groups[0].name) + "</dd>\n";
    } else {
        // With 43 groups, 40 are named and "und 3 weitere" follows.
        constexpr std::size_t kShown = 40;
        out += "<dt>Gruppen</dt><dd>" + CountText(static_cast<std::int64_t>(data.groups.size())) +
               ": ";
        for (std::size_t i = 0; i < data.groups.size() && i < kShown; ++i) {
            if (i > 0) out += ", ";
            out += Html(data.groups[i].name) + " (" + CountText(data.groups[i].tested) + ")";
        }
        if (data.groups.size() > kShown)
            out += " und " + CountText(static_cast<std::int64_t>(data.groups.size() - kShown)) +
                   " weitere";
        out += "</dd>\n";
    }
    out += "<dt>Getestete Artikel</dt><dd>" + CountText(TestedArticles(data)) + "</dd>\n";
    out += "<dt>Testzeitraum</dt><dd>";
    if (data.testDays == 0) {
        out += "alle Artikel";
    } else {
        // A day counts as 86400 seconds, so 7 days go back 604800 seconds, and the clock time
        // shown shifts by an hour if summer time begins or ends in between. The cast comes first
        // so that the product is computed in time_t.
        out += "die letzten " + CountText(data.testDays) + (data.testDays == 1 ? " Tag" : " Tage") +
               " (seit " +
               DateTime(data.started - static_cast<std::time_t>(data.testDays) * 86400) + ")";
    }
    out += "</dd>\n<dt>Scorefile</dt><dd><code>" + Html(data.scoreFile) + "</code>";
    if (data.scoreFileTime) out += ", Stand " + DateTime(*data.scoreFileTime);
    if (!data.scoreFormat.empty()) out += ", Format " + Html(data.scoreFormat);
    out += "</dd>\n";
    if (data.changes) out += "<dt>Verglichen mit</dt><dd>" + Html(data.changesAgainst) + "</dd>\n";
    out += "<dt>Lauf</dt><dd>" + DateTime(data.started) + "</dd>\n</dl>\n";
    if (!data.failures.empty()) {
        out +=
            "<p class=\"reason\"><b>Teilergebnis:</b> Der Server ist ausgefallen; es "
            "z\xE4hlen nur die Artikel, die gelesen wurden.";
        for (const std::string& failure : data.failures) out += "<br>" + Html(failure);
        out += "</p>\n";
    }

    out += "<div class=\"tiles\">";
    AppendStateTiles(out, data.rules);
    // Gives the full number of changes, even where the table further down stops at
    // kMaxReportChanges.
    if (data.changes)
        AppendTile(out, "", static_cast<std::int64_t>(data.changes->size()),
                   "ge\xE4nderte Artikel");
    out += "</div>\n";
}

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
    // Explains the sign that atLeast puts before the figures below, so it is needed only if a
    // report was cut short.
    if (data.cutArticles > 0)
        out += "<p class=\"note\"><b>&#8805;</b>: Der Server hat bei " +
               CountText(data.cutArticles) +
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
        // The text of a line that is no rule spans the five columns after the place, as there are
        // no figures to show. The continue also keeps WordsOf from getting a state it has no words
        // for.
        if (!IsRule(state)) {
            out += "<td colspan=\"5\"><code>" + Html(rule->text) + "</code>";
            if (!rule->reason.empty())
                out += "<div class=\"reason\">" + Html(rule->reason) + "</div>";
            out += "</td></tr>\n";
            continue;
        }
        out += "<td><code>" + Html(rule->text) + "</code>";
        if (!rule->reason.empty()) out += "<div class=\"reason\">" + Html(rule->reason) + "</div>";
        // Holds entities, so it must not pass through Html. With 5 cut reports of which 3 still
        // listed the line, the other 2 may hide a hit and the sign appears; with 5 of 5 it does
        // not.
        const std::string atLeast = rule->LowerBound() ? "&#8805;&#8239;" : "";
        out += std::string("</td><td><span class=\"state ") + std::string(StateName(state)) +
               "\">" + WordsOf(state).badge + "</span></td>";
        out += "<td class=\"num\">" + atLeast + CountText(rule->hits) + "</td>";
        out += "<td class=\"share\">" + ShareBar(rule->Share()) + atLeast +
               PercentText(rule->Share()) + "</td>";
        // Unknown points win over the sign: once the contribution of one hit could not be read,
        // the sum is not shown, not even as a lower bound.
        out += "<td class=\"num\">" +
               (rule->pointsKnown ? atLeast + SignedText(rule->points) : std::string("unbekannt")) +
               "</td></tr>\n";
    }
    out += "</tbody>\n</table>\n";
}

void AppendLineList(std::string& out, const LineTable& table,
                    const std::vector<LineTable::Id>& ids) {
    // Keeps an empty list element out of the cell when nothing stopped or started.
    if (ids.empty()) return;
    out += "<ul class=\"lines\">";
    for (const LineTable::Id id : ids)
        out += "<li><code>" + Html(table[id].listed) + "</code></li>";
    out += "</ul>";
}

void AppendChanges(std::string& out, const ReportData& data) {
    // Needs data.changes to be set, which ReportHtml checks. For the rows, data.table must be the
    // table that issued the ids in the changes, and change.group a valid index into data.groups.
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
    if (changes.size() > kMaxReportChanges)
        out += "<p class=\"note\">Die Tabelle zeigt die ersten " +
               CountText(static_cast<std::int64_t>(kMaxReportChanges)) + " von " +
               CountText(static_cast<std::int64_t>(changes.size())) +
               "; die Ausgabe des Programms nennt alle.</p>\n";
    out +=
        "<table class=\"changes\">\n<thead><tr><th>Gruppe</th><th class=\"num\">Nr.</th>"
        "<th>Betreff</th><th class=\"num\">alt</th><th class=\"num\">neu</th>"
        "<th>trifft nicht mehr</th><th>trifft neu</th></tr></thead>\n<tbody>\n";
    for (std::size_t i = 0; i < changes.size() && i < kMaxReportChanges; ++i) {
        const Change& change = changes[i];
        out += "<tr><td>" + Html(data.groups[change.group].name) + "</td><td class=\"num\">" +
               std::to_string(change.number) + "</td><td>" + Html(change.subject) +
               "</td><td class=\"num\">" + SignedText(change.oldScore) + "</td><td class=\"num\">" +
               SignedText(change.newScore) + "</td><td class=\"stopped\">";
        AppendLineList(out, *data.table, change.stopped);
        out += "</td><td class=\"started\">";
        AppendLineList(out, *data.table, change.started);
        // The two lists compare only lines the reports named. With a cut report, a line shown as
        // stopped or started may just be among those left out, so the cell gives the number left
        // out on each side.
        if (change.oldMore > 0 || change.newMore > 0)
            out += "<div class=\"note\">Trefferliste gek\xFCrzt (alt " + CountText(change.oldMore) +
                   ", neu " + CountText(change.newMore) + " weitere Zeilen)</div>";
        out += "</td></tr>\n";
    }
    out += "</tbody>\n</table>\n";
}

}  // namespace

std::string ReportHtml(const ReportData& data) {
    std::string out;
    // The group name is escaped here once, as the finished title goes into both the title element
    // and the heading.
    std::string title = "Scorefile-Auswertung: ";
    if (data.groups.size() == 1 && !data.allGroups)
        title += Html(data.groups[0].name);
    else
        title += CountText(static_cast<std::int64_t>(data.groups.size())) + " Gruppen";
    // The policy blocks loading from anywhere and allows inline styles, which the style element
    // below needs; a script or linked image added to the page would not work. The declared charset
    // has to match the conversion at the end.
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
    // This literal too is split after an escape, since the d that follows \xE4 is a hex digit.
    out += "<footer>Erstellt von brimlet-scoretest " + Html(data.version) +
           ". Die Seite l\xE4"
           "dt nichts nach und enth\xE4lt keine Skripte.</footer>\n"
           "</body>\n</html>\n";
    // Runs once over the whole page, so each piece appended before must be in the local encoding;
    // one already in UTF-8 would be converted twice.
    return codepage::ToQString(out).toUtf8().toStdString();
}

std::optional<std::string> WriteReportFile(const std::string& fileName, const ReportData& data) {
    try {
        // The page is complete before the write starts, so an exception while building it leaves
        // the file untouched. FileWriteError becomes the returned message, other exceptions reach
        // the caller, and nullopt means the file was written.
        appcore::WriteWholeFile(fileName, ReportHtml(data));
    } catch (const appcore::FileWriteError& e) {
        return "Bericht kann nicht geschrieben werden: " + fileName + " (" + e.what() + ")";
    }
    return std::nullopt;
}

}  // namespace analysis
