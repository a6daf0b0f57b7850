/*
 * Turns a command line into an exit status. Settings come first, each option over its stored INI
 * value, then the server is created from them, and the run goes to the analysis, to one group's
 * sorted rows or to the group list. Results go to out, messages to err as UTF-8. An exception ends
 * in RunBatch as kExitFailed, except that RunGroup holds back one raised after articles were
 * scored, so that the rows gathered until then are still printed. The last flush decides whether
 * the status stands.
 */
#include "batch/batchrun.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "app/core/profilefile.h"
#include "app/core/serversettings.h"
#include "app/core/settings.h"
#include "app/core/testrun.h"
#include "batch/analysisrun.h"
#include "batch/batchoutput.h"
#include "batch/progress.h"
#include "news/articledate.h"
#include "news/scorelines.h"
#include "server/newsserver.h"

namespace batch {
namespace {

constexpr char kSection[] = "Einstellungen";

// A stored code outside -10 to 10 becomes 0: 11 gives 0, -10 stays. Just the stored value is
// checked; a code from the options passes through ResolveSettings as given.
std::int32_t StoredSortCode(const appcore::SettingsStore& store) {
    const std::int32_t code = store.ReadInt(kSection, "Sortierung", -1);
    return code < -10 || code > 10 ? 0 : code;
}

int ListGroups(server::NewsServer& server, OutputFormat format, std::ostream& out,
               std::ostream& err) {
    std::vector<GroupEntry> groups;
    const std::int32_t count = server.NewsGrpCount();
    if (count == 0) err << "Keine Gruppen im Brimlet gefunden\n";
    for (std::int32_t i = 0; i < count; ++i) {
        GroupEntry entry{server.NewsGrpName(i), std::nullopt};
        // The server gets a copy, so the name listed and reported stays the one NewsGrpName gave.
        std::string group = entry.name;
        std::int32_t handle = server.NewsGrpOpen(group);
        // Handle 0 counts as open. A group that fails stays in the list without a count, and the
        // exit status remains kExitOk.
        if (handle < 0) {
            err << "Fehler beim Zugriff: " << ToShownUtf8(entry.name) << '\n';
        } else {
            entry.articles = server.NewsArtCount(handle);
            server.NewsGrpClose(handle);
        }
        groups.push_back(std::move(entry));
    }
    WriteGroups(out, format, groups);
    return kExitOk;
}

// A row without rowData marks a group that could not be opened. WriteRows needs rowData in every
// row, so RunGroup asks this before it sorts and writes. No rows at all gives false: a run that
// finds nothing still succeeds.
bool OpenFailed(const std::vector<appcore::ResultRow>& rows) {
    return std::any_of(rows.begin(), rows.end(),
                       [](const appcore::ResultRow& row) { return !row.rowData; });
}

int RunGroup(server::NewsServer& server, const BatchOptions& options, const BatchSettings& settings,
             std::ostream& out, std::ostream& err) {
    appcore::TestRunOptions run = RunOptionsFor(*options.group, settings);
    const std::string listing = server.NewsScoreListFor(run.group);
    for (const std::string& warning : ScoreLineWarnings(listing))
        err << ToShownUtf8(warning) << '\n';
    // Taken from the listing already fetched for the warnings, and set before RunTest gets the
    // options.
    run.panReading = scorelines::IsPanListing(listing);

    std::vector<appcore::ResultRow> rows;
    TerminalProgress progress(err, options.progress);
    std::optional<std::string> failure;
    try {
        RunTest(server, run, progress, rows);
    } catch (const std::exception& error) {
        // Before the first article there is nothing to show: the error alone, as any.
        if (progress.ArticlesScored() == 0) throw;
        // The text is copied because the exception ends with the handler. The rows added before
        // the throw are kept and go through the same sorting and writing as a full run.
        failure = error.what();
    }
    progress.Clear();
    if (OpenFailed(rows)) {
        err << "Fehler beim Zugriff: " << ToShownUtf8(run.group) << '\n';
        return kExitFailed;
    }
    appcore::SortRows(rows, settings.sortCode, settings.numericScoreSort);
    WriteRows(out, options.format, run.group, rows);

    if (progress.Notes().panUnkept > 0)
        err << ToShownUtf8("Warnung: " + appcore::PanUnkeptText(progress.Notes().panUnkept))
            << '\n';
    const bool skipped = WriteRunNotes(progress.Notes(), err);
    // Comes after the other notes so that the error is the last thing on err, and returns before
    // skipped is looked at, so kExitPartial wins.
    if (failure) {
        err << ToShownUtf8(PartialRunMessage(run.group, progress.ArticlesScored(), *failure))
            << '\n';
        return kExitPartial;
    }
    return skipped ? kExitSkipped : kExitOk;
}

}  // namespace

bool WriteRunNotes(const appcore::TestRunNotes& notes, std::ostream& err, std::string_view group) {
    const std::string prefix = group.empty() ? "" : ToShownUtf8(group) + ": ";
    if (notes.rowCapBefore) {
        err << prefix << "Warnung: nach " << appcore::kMaxRows << " Zeilen beendet; Artikel "
            << *notes.rowCapBefore << " und kleinere Nummern wurden nicht gelesen\n";
    }
    for (const std::string& line : appcore::ArticleNoteLines(notes))
        err << prefix << ToShownUtf8(line) << '\n';
    // Only skipped articles count here. The row cap, or an article listed with an unreadable
    // value, is written to err but leaves the result false.
    return std::any_of(notes.articles.begin(), notes.articles.end(),
                       [](const appcore::ArticleNote& note) { return note.skipped; });
}

std::string PartialRunMessage(std::string_view group, std::int64_t articles,
                              std::string_view error) {
    std::string message;
    if (articles == 0) {
        message = "Fehler in " + std::string(group) + ", die Gruppe fehlt in der Ausgabe: ";
    } else {
        // Local 8-bit text, so callers convert it before printing. The hex escape ends at the r,
        // which is no hex digit; a letter from a to f there would be read as part of it. One
        // article gives "nach 1 Artikel", two give "nach 2 Artikeln".
        message = "Teilergebnis f\xFCr " + std::string(group) + ", nach " +
                  std::to_string(articles) + (articles == 1 ? " Artikel" : " Artikeln") +
                  " abgebrochen: ";
    }
    return message.append(error);
}

std::vector<std::string> ScoreLineWarnings(std::string_view listing) {
    std::vector<std::string> warnings;
    std::size_t unread = 0;
    scorelines::ForEachLine(listing, [&](std::string_view line) {
        const std::optional<scorelines::ListedLine> listed = scorelines::ParseListed(line);
        if (!listed || listed->mark != scorelines::Mark::Error) return;
        // Counts before it tests, so unread ends as the full number of error lines: with 25 of
        // them, 20 are named and the last warning says 5. With exactly 20 there is no such line.
        if (++unread > kMaxScoreLineWarnings) return;
        warnings.push_back("Warnung: Scorefile-Zeile " +
                           scorelines::Place(listed->file, listed->number) +
                           " wird nicht verwendet: " + std::string(listed->reason));
    });
    if (unread > kMaxScoreLineWarnings)
        warnings.push_back("Warnung: " + std::to_string(unread - kMaxScoreLineWarnings) +
                           " weitere Scorefile-Zeilen werden nicht verwendet");
    return warnings;
}

BatchSettings ResolveSettings(const BatchOptions& options) {
    const appcore::SettingsStore store(options.iniFileName, [](const std::string&) {});
    BatchSettings settings;
    settings.progId =
        !options.progId.empty() ? options.progId : appcore::ConfiguredProgId(options.iniFileName);
    // An option that was given wins even when it is 0 or false, so a given false overrides a
    // stored true. For progId above, empty means not given.
    settings.testDays = options.testDays.value_or(store.ReadInt(kSection, "Zeitraum", 0));
    settings.sortCode = options.sortCode.value_or(StoredSortCode(store));
    settings.hideUnscored =
        options.hideUnscored.value_or(store.ReadBool(kSection, "Verstecke0Score", false));
    settings.rawList = options.rawList.value_or(store.ReadBool(kSection, "RawListe", false));
    settings.numericScoreSort =
        options.numericScoreSort.value_or(store.ReadBool(kSection, "ScoreNummerisch", false));
    return settings;
}

// Reads the clock and the time zone at each call, so options are to be built anew for each run.
// The caller still has to set panReading, which depends on the score listing.
appcore::TestRunOptions RunOptionsFor(const std::string& group, const BatchSettings& settings) {
    appcore::TestRunOptions run;
    run.group = group;
    run.testDays = settings.testDays;
    run.timeZoneBias = news::TimeZoneBias();
    run.localNow = news::LocalNow();
    run.rawList = settings.rawList;
    run.hideUnscored = settings.hideUnscored;
    return run;
}

int RunBatch(const BatchOptions& options, std::ostream& out, std::ostream& err) {
    return RunBatch(options, ServerSetup{}, out, err);
}

int RunBatch(const BatchOptions& options, const ServerSetup& setup, std::ostream& out,
             std::ostream& err) {
    int status = kExitOk;
    // Its values then read as their defaults; the run goes on.
    if (std::optional<std::string> problem = appcore::ProfileFile(options.iniFileName).Problem())
        err << ToShownUtf8(*problem) << '\n';
    try {
        const BatchSettings settings = ResolveSettings(options);
        std::unique_ptr<server::NewsServer> server = server::NewsServer::Create(settings.progId);
        // The analysis options are asked first: a group given along with them is RunAnalysis's to
        // handle.
        if (options.Analysis())
            status = RunAnalysis(*server, options, settings, setup, out, err);
        else if (options.group)
            status = RunGroup(*server, options, settings, out, err);
        else
            status = ListGroups(*server, options.format, out, err);
    } catch (const std::exception& error) {
        err << ToShownUtf8(error.what()) << '\n';
        return kExitFailed;
    }
    // Output that was lost overrides any status: even kExitPartial becomes kExitFailed.
    return FlushOutput(out, err) ? status : kExitFailed;
}

}  // namespace batch
