#include "batch/batchrun.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "app/core/profilefile.h"
#include "app/core/settings.h"
#include "app/core/testrun.h"
#include "batch/batchoutput.h"
#include "news/articledate.h"
#include "news/scorelines.h"
#include "server/newsserver.h"

namespace batch {
namespace {

constexpr char kSection[] = "Einstellungen";

// The progress text on a terminal, rewritten in place at most ten times a second.
class TerminalProgress : public TestRunObserver {
  public:
    TerminalProgress(std::ostream& err, bool enabled) : m_err(err), m_enabled(enabled) {}
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;
    ~TerminalProgress() override { Clear(); }

    void Progress(const std::string& text) override {
        if (!m_enabled) return;
        const auto now = std::chrono::steady_clock::now();
        if (m_shown != 0 && now - m_last < std::chrono::milliseconds(100)) return;
        m_last = now;
        std::string line = "\r" + text;
        if (text.size() < m_shown) line.append(m_shown - text.size(), ' ');
        m_err << line << std::flush;
        m_shown = std::max(m_shown, text.size());
    }

    void Clear() {
        if (m_shown == 0) return;
        m_err << '\r' << std::string(m_shown, ' ') << '\r' << std::flush;
        m_shown = 0;
    }

  private:
    std::ostream& m_err;
    bool m_enabled;
    std::size_t m_shown = 0;
    std::chrono::steady_clock::time_point m_last;
};

std::int32_t StoredSortCode(const SettingsStore& store) {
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
        std::string group = entry.name;
        std::int32_t handle = server.NewsGrpOpen(group);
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

bool OpenFailed(const std::vector<ResultRow>& rows) {
    return std::any_of(rows.begin(), rows.end(), [](const ResultRow& row) { return !row.rowData; });
}

int RunGroup(server::NewsServer& server, const BatchOptions& options, const BatchSettings& settings,
             std::ostream& out, std::ostream& err) {
    TestRunOptions run;
    run.group = *options.group;
    run.testDays = settings.testDays;
    run.timeZoneBias = TimeZoneBias();
    run.localNow = LocalNow();
    run.rawList = settings.rawList;
    run.hideUnscored = settings.hideUnscored;

    for (const std::string& warning : ScoreLineWarnings(server.NewsScoreListFor(run.group)))
        err << ToShownUtf8(warning) << '\n';

    std::vector<ResultRow> rows;
    TerminalProgress progress(err, options.progress);
    RunTest(server, run, progress, rows);
    progress.Clear();
    if (OpenFailed(rows)) {
        err << "Fehler beim Zugriff: " << ToShownUtf8(run.group) << '\n';
        return kExitFailed;
    }
    SortRows(rows, settings.sortCode, settings.numericScoreSort);
    WriteRows(out, options.format, run.group, rows);

    const TestRunNotes& notes = progress.Notes();
    if (notes.rowCapBefore) {
        err << "Warnung: nach " << kMaxRows << " Zeilen beendet; Artikel " << *notes.rowCapBefore
            << " und kleinere Nummern wurden nicht gelesen\n";
    }
    for (const std::string& line : ArticleNoteLines(notes)) err << ToShownUtf8(line) << '\n';
    const bool skipped = std::any_of(notes.articles.begin(), notes.articles.end(),
                                     [](const ArticleNote& note) { return note.skipped; });
    return skipped ? kExitSkipped : kExitOk;
}

}  // namespace

std::vector<std::string> ScoreLineWarnings(std::string_view listing) {
    std::vector<std::string> warnings;
    std::size_t unread = 0;
    scorelines::ForEachLine(listing, [&](std::string_view line) {
        const std::optional<scorelines::ListedLine> listed = scorelines::ParseListed(line);
        if (!listed || listed->mark != scorelines::Mark::Error) return;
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
    const SettingsStore store(options.iniFileName, [](const std::string&) {});
    BatchSettings settings;
    settings.progId = store.ReadString(kSection, "Brimletname", "brimlet.app");
    settings.testDays = options.testDays.value_or(store.ReadInt(kSection, "Zeitraum", 0));
    settings.sortCode = options.sortCode.value_or(StoredSortCode(store));
    settings.hideUnscored =
        options.hideUnscored.value_or(store.ReadBool(kSection, "Verstecke0Score", false));
    settings.rawList = options.rawList.value_or(store.ReadBool(kSection, "RawListe", false));
    settings.numericScoreSort =
        options.numericScoreSort.value_or(store.ReadBool(kSection, "ScoreNummerisch", false));
    return settings;
}

int RunBatch(const BatchOptions& options, std::ostream& out, std::ostream& err) {
    int status = kExitOk;
    // Its values then read as their defaults; the run goes on.
    if (std::optional<std::string> problem = ProfileFile(options.iniFileName).Problem())
        err << ToShownUtf8(*problem) << '\n';
    try {
        const BatchSettings settings = ResolveSettings(options);
        std::unique_ptr<server::NewsServer> server = server::NewsServer::Create(settings.progId);
        status = options.group ? RunGroup(*server, options, settings, out, err)
                               : ListGroups(*server, options.format, out, err);
    } catch (const std::exception& error) {
        err << ToShownUtf8(error.what()) << '\n';
        return kExitFailed;
    }
    return FlushOutput(out, err) ? status : kExitFailed;
}

}  // namespace batch
