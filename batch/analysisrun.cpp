/*
 * Runs the score analysis from the first fetch to the exit status. Session::Run opens what the
 * options need, then RunGroup tests each group; the Collector passes every scored article back to
 * Session::Scored, which tallies it, compares it with the old score file and keeps it for
 * watching. The results gather in m_version, from which tables, summary and report are made. When
 * watching, Rescore builds a fresh version from the kept articles after each change and puts it in
 * place of the last. Line ids in changes and kept outcomes refer to m_table, which therefore stays
 * the same for the whole session.
 */
#include "batch/analysisrun.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <set>
#include <string_view>

#include "analysis/analysis.h"
#include "analysis/report.h"
#include "analysis/rescore.h"
#include "app/core/resultorder.h"
#include "app/core/startup.h"
#include "batch/analysisoutput.h"
#include "batch/batchoutput.h"
#include "batch/filewatch.h"
#include "batch/progress.h"
#include "decode/codepage.h"
#include "news/scorelines.h"
#include "server/newsserver.h"

namespace batch {
namespace {

using analysis::KeptArticle;
using analysis::Version;

// File system bytes (a command-line argument) as local text for messages: in UTF-8 mode
// the bytes themselves.
std::string LocalName(const std::string& fileName) {
    if (codepage::Utf8Mode()) return fileName;
    // Messages are taken as local text by ToShownUtf8, so outside UTF-8 mode the name is first
    // converted to the code page.
    return codepage::FromQString(
        QString::fromUtf8(fileName.data(), static_cast<qsizetype>(fileName.size())));
}

std::string ClockTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[16];
    // strftime returns 0 when the text does not fit, and the buffer's content is then undefined;
    // the empty string stands in.
    return std::strftime(buffer, sizeof buffer, "%H:%M:%S", &local) ? buffer : "";
}

// "0,42 s".
std::string Seconds(double seconds) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f s", seconds);
    std::string text = buffer;
    // Only a point is replaced: if the C locale already makes snprintf write a comma, the text
    // stays as it is.
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

// Declared ahead because Collector refers to Session while Session::RunGroup creates a Collector;
// Collector::Scored is defined after Session for the same reason.
class Session;

// Passes the progress on and hands every scored article to the session.
class Collector : public appcore::TestRunObserver {
  public:
    // Holds references only and is made anew for each group, so that Scored can add the group
    // index the test run does not pass.
    Collector(Session& session, std::size_t group, TerminalProgress& progress)
        : m_session(session), m_group(group), m_progress(progress) {}
    void Progress(const std::string& text) override { m_progress.Progress(text); }
    void Scored(std::int32_t articleNumber, const std::string& article,
                const tHeader& header) override;

  private:
    Session& m_session;
    std::size_t m_group;
    TerminalProgress& m_progress;
};

// The state of one analysis run. m_groups, m_opened and m_version.tested share one index, the
// group's place in m_groups, which changes and kept articles carry as well.
class Session {
  public:
    Session(server::NewsServer& server, const BatchOptions& options, const BatchSettings& settings,
            const ServerSetup& setup, std::ostream& out, std::ostream& err)
        : m_server(server),
          m_options(options),
          m_settings(settings),
          m_setup(setup),
          m_out(out),
          m_err(err),
          m_kept(options.watch),
          m_started(std::time(nullptr)),
          m_clock(std::chrono::steady_clock::now()) {}

    int Run();
    void Scored(std::size_t group, std::int32_t number, const std::string& article,
                const tHeader& header);

  private:
    // With --watch alone the first output is therefore the rows; the tables of changes follow with
    // each new version.
    bool PrintsRows() const { return !m_options.rules && !m_options.compareFile; }
    void Message(const std::string& local) { m_err << ToShownUtf8(local) << '\n' << std::flush; }
    // An error of the server with the old score file, saying so.
    std::string OldFileMeant(std::string_view error) const {
        // Reads compareFile without a check, so it may be called only when --compare was given.
        return "--compare, altes Scorefile " + LocalName(*m_options.compareFile) + ": " +
               std::string(error);
    }
    // The warnings on unreadable lines of a listing that were not given yet (groups share lines).
    void WarnAbout(std::string_view listing);
    std::vector<std::string> GroupNames();
    enum class GroupEnd {
        Read,       // every article
        Partly,     // the articles up to an error
        Failed,     // none: an error came first
        NotOpened,  // the server could not open it
    };
    GroupEnd RunGroup(std::size_t group, std::optional<RowsWriter>& rows);
    void PrintTables(bool changes);
    void Summarize();
    bool Report(const std::string& against);
    int Watch(FileWatch& watch);
    // Scores the kept articles again; false, with the version kept, when the input ended on
    // the way.
    bool Rescore(FileWatch& watch);

    // The constructor stores references to all its arguments; they must outlive the session.
    server::NewsServer& m_server;
    const BatchOptions& m_options;
    const BatchSettings& m_settings;
    const ServerSetup& m_setup;
    std::ostream& m_out;
    std::ostream& m_err;
    // Null unless --compare is given; Scored takes it as the sign to compare. Run releases it
    // before watching starts.
    std::unique_ptr<server::NewsServer> m_old;
    std::vector<std::string> m_groups;
    std::vector<bool> m_opened;
    analysis::LineTable m_table;
    Version m_version;
    analysis::KeptArticles m_kept;
    bool m_skipped = false;  // articles the server could not deliver
    // The groups an error ended early, in the order met.
    struct Failure {
        std::size_t group;
        std::string message;  // PartialRunMessage
    };
    std::vector<Failure> m_failures;
    // Lasts for the whole session, so a warning is not repeated by a later group or after a new
    // version.
    std::set<std::string> m_warned;
    std::string m_format;         // of the score file, as the last listing named it
    std::size_t m_panUnkept = 0;  // articles Pan would not keep
    // Wall-clock time for the report, while m_clock is steady and serves to measure the duration,
    // unmoved by changes of the system clock.
    std::time_t m_started;
    std::chrono::steady_clock::time_point m_clock;  // the start of the first run
};

void Collector::Scored(std::int32_t articleNumber, const std::string& article,
                       const tHeader& header) {
    m_session.Scored(m_group, articleNumber, article, header);
}

std::vector<std::string> Session::GroupNames() {
    if (!m_options.allGroups) {
        // Told its groups by the count, the server lists the sections of the score file that
        // match none of them, and their error lines, with the group's lines too.
        m_server.NewsGrpCount();
        // Without --all-groups a group must be set; the option is read unchecked.
        return {*m_options.group};
    }
    std::vector<std::string> names;
    const std::int32_t count = m_server.NewsGrpCount();
    // No group is not an error here: Run goes on and writes an empty result.
    if (count == 0) Message("Keine Gruppen im Brimlet gefunden");
    for (std::int32_t i = 0; i < count; ++i) names.push_back(m_server.NewsGrpName(i));
    return names;
}

void Session::Scored(std::size_t group, std::int32_t number, const std::string& article,
                     const tHeader& header) {
    // The old score first: when it fails, the article counts nowhere.
    std::string text;
    std::optional<analysis::Outcome> before;
    // Both reports are read through the same m_table, so that Compare can set their line ids side
    // by side.
    if (m_old) {
        text = article;
        std::string name = m_groups[group];
        std::string matches;
        std::int32_t oldScore = 0;
        try {
            oldScore = m_old->NewsScoreTest(name, text, matches);
        } catch (const std::exception& error) {
            // Thrown again with the old file's name, since the plain message would not tell which
            // of the two servers failed.
            throw std::runtime_error(OldFileMeant(error.what()));
        }
        before = analysis::ReadReport(m_table, oldScore, matches);
    }
    analysis::Outcome outcome = analysis::ReadReport(m_table, header.Score, header.ScoreLines);
    m_version.tally.AddArticle(m_table, outcome);
    m_version.histogram.Add(header.Score);
    // RunGroup reads this count after an error to tell a partial group from a failed one. It rises
    // only once the old score has been obtained, so it agrees with the tally.
    ++m_version.tested[group];
    if (before) {
        // No value from Compare means nothing to record; otherwise group, number and subject are
        // filled in here, as Compare is not given them.
        if (std::optional<analysis::Change> change = analysis::Compare(m_table, *before, outcome)) {
            change->group = group;
            change->number = number;
            change->subject = header.Subject;
            m_version.changes.push_back(std::move(*change));
        }
    }
    // Once the limit is passed, further copies would be wasted: Run then refuses to watch.
    if (!m_options.watch || m_kept.TooLarge()) return;
    // With an old server the copy was already made above.
    if (!m_old) text = article;
    // The outcome is moved away last, after the tally and the comparison have used it.
    m_kept.Keep({group, number, header.Subject, std::move(text), std::move(outcome)});
}

// Tests one group and adds it to the version. BeginGroup opens the group in the tally with the
// server's listing before articles arrive; each return then closes it, by EndGroup when its
// figures count and by AbandonGroup when nothing was read or the group was not opened. An error in
// a run over a single group with nothing read is passed on to the caller instead.
Session::GroupEnd Session::RunGroup(std::size_t group, std::optional<RowsWriter>& rows) {
    const std::string& name = m_groups[group];
    const std::string listing = m_server.NewsScoreListFor(name);
    WarnAbout(listing);
    m_version.tally.BeginGroup(listing);
    std::vector<appcore::ResultRow> rowList;
    TerminalProgress progress(m_err, m_options.progress);
    Collector collector(*this, group, progress);
    std::optional<std::string> failure;
    try {
        appcore::TestRunOptions run = RunOptionsFor(name, m_settings);
        // How articles are read depends on the format the server's listing shows, not on the
        // settings.
        run.panReading = scorelines::IsPanListing(listing);
        RunTest(m_server, run, collector, rowList);
    } catch (const std::exception& error) {
        // One group with nothing read has nothing to show: the error alone, as any.
        if (m_version.tested[group] == 0 && !m_options.allGroups) throw;
        // Only remembered here, so that the progress text is cleared and the notes are written
        // before the error is reported.
        failure = error.what();
    }
    // Progress and messages share the error stream; clearing first keeps a message from landing
    // behind leftover progress text.
    progress.Clear();
    m_panUnkept += collector.Notes().panUnkept;
    if (WriteRunNotes(collector.Notes(), m_err, m_options.allGroups ? name : std::string_view()))
        m_skipped = true;
    // After an error the articles already scored still count: with 120 read before it, the group
    // goes on below with those 120 and ends as Partly. With none read it ends as Failed.
    if (failure) {
        m_failures.push_back({group, PartialRunMessage(name, m_version.tested[group], *failure)});
        Message(m_failures.back().message);
        if (m_version.tested[group] == 0) {
            m_version.tally.AbandonGroup();
            return GroupEnd::Failed;
        }
    }
    // A row without rowData marks a group that could not be opened. An empty list passes, so a
    // group without articles counts as opened.
    const bool opened = std::none_of(rowList.begin(), rowList.end(),
                                     [](const appcore::ResultRow& row) { return !row.rowData; });
    if (!opened) {
        m_version.tally.AbandonGroup();
        Message("Fehler beim Zugriff: " + name);
        return GroupEnd::NotOpened;
    }
    m_version.tally.EndGroup();
    if (PrintsRows()) {
        appcore::SortRows(rowList, m_settings.sortCode, m_settings.numericScoreSort);
        // Created with the first group that has rows to show. The writer puts out its header or
        // brackets even without rows, so creating it earlier would write output for a single group
        // that could not be opened.
        if (!rows) rows.emplace(m_out, m_options.format, m_options.allGroups);
        rows->Add(name, rowList);
    }
    return failure ? GroupEnd::Partly : GroupEnd::Read;
}

// Called for each group and again while rescoring. The format follows the latest listing; a
// warning is printed only when its insertion into m_warned succeeds.
void Session::WarnAbout(std::string_view listing) {
    m_format = scorelines::FormatOf(listing);
    for (std::string& warning : ScoreLineWarnings(listing)) {
        if (m_warned.insert(warning).second) Message(warning);
    }
}

void Session::PrintTables(bool changes) {
    // Pointers into the tally, so they must be used before m_version is replaced.
    const std::vector<const analysis::RuleFigures*> rules = m_version.tally.Rules();
    m_out << AnalysisTables(m_options.format, m_options.rules ? &rules : nullptr, m_table, m_groups,
                            changes ? &m_version.changes : nullptr)
          << std::flush;
}

// Writes the closing figures to the error stream, apart from the tables. It reads m_version, so
// after a rescore it speaks of the new version; the failures remain those of the first run.
void Session::Summarize() {
    if (m_options.rules) Message(std::string(scorelines::kFormatNote) + m_format);
    if (m_options.rules || m_options.reportFile) {
        std::int64_t lines = 0, dead = 0, expired = 0, errors = 0;
        for (const analysis::RuleFigures* rule : m_version.tally.Rules()) {
            const analysis::RuleState state = rule->State();
            // The tally also holds entries that are no score lines; they would raise the total.
            if (!analysis::IsRule(state)) continue;
            ++lines;
            // The comparison adds 1 or 0. A line has one state, so it raises at most one of the
            // three counts.
            dead += state == analysis::RuleState::Dead;
            expired += state == analysis::RuleState::Expired;
            errors += state == analysis::RuleState::Error;
        }
        Message("Scorezeilen: " + std::to_string(lines) + ", davon tot " + std::to_string(dead) +
                ", abgelaufen " + std::to_string(expired) + ", fehlerhaft " +
                std::to_string(errors));
    }
    if (m_version.tally.CutArticles() > 0)
        Message("Hinweis: Der Server hat die Trefferliste von " +
                std::to_string(m_version.tally.CutArticles()) +
                " Artikeln gek\xFCrzt; Treffer und Punkte der Zeilen mit LowerBound 1 sind "
                "Mindestwerte");
    // Only tables of rules or changes rest on sums over the articles; rows speak for themselves,
    // and their errors were reported as they occurred.
    if (!m_failures.empty() && (m_options.rules || m_options.compareFile)) {
        std::int64_t tested = 0;
        for (const std::int64_t count : m_version.tested) tested += count;
        std::string groups;
        // Joins the names with commas: failures in groups a and b give "a, b".
        for (const Failure& failure : m_failures)
            groups += (groups.empty() ? "" : ", ") + m_groups[failure.group];
        Message("Teilergebnis: die Zahlen z\xE4hlen nur die " + std::to_string(tested) +
                " gelesenen Artikel; wegen eines Fehlers fehlen Artikel von " + groups);
    }
    if (m_version.tally.UnlistedHits() > 0)
        Message("Hinweis: " + std::to_string(m_version.tally.UnlistedHits()) +
                " Treffer auf Zeilen, die der Server f\xFCr die Gruppe nicht nennt (Scorefile "
                "w\xE4hrend des Laufs ge\xE4ndert?)");
}

// Writes the HTML page and returns false only when that fails; without --report there is nothing
// to do and the result is true. An empty against leaves out the section on changes, otherwise it
// names what the changes are measured against.
bool Session::Report(const std::string& against) {
    if (!m_options.reportFile) return true;
    analysis::ReportData data;
    for (std::size_t i = 0; i < m_groups.size(); ++i) {
        // Groups that failed or were not opened are left out, so the places in the page can differ
        // from the indexes in m_groups.
        if (m_opened[i]) data.groups.push_back({m_groups[i], m_version.tested[i]});
    }
    data.allGroups = m_options.allGroups;
    data.testDays = m_settings.testDays;
    data.started = m_started;
    data.scoreFile = m_setup.scoreFile;
    data.scoreFormat = m_format;
    if (m_setup.scoreFiles) {
        const std::vector<std::filesystem::path> files = m_setup.scoreFiles();
        struct stat info {};
        // The time comes from the first file alone; if it cannot be read, the field stays as
        // ReportData sets it.
        if (!files.empty() && ::stat(files.front().c_str(), &info) == 0)
            data.scoreFileTime = info.st_mtime;
    }
    // The report data points at members and at the local copy of the changes; all of it has to
    // stay in place until WriteReportFile returns.
    data.histogram = &m_version.histogram;
    data.rules = m_version.tally.Rules();
    data.cutArticles = m_version.tally.CutArticles();
    data.table = &m_table;
    // The page names its groups by their place among those opened.
    std::vector<analysis::Change> changes;
    if (!against.empty()) {
        std::vector<std::size_t> place(m_groups.size());
        // With three groups of which the second was not opened, group 0 gets place 0 and group 2
        // gets place 1.
        for (std::size_t i = 0, shown = 0; i < m_groups.size(); ++i)
            if (m_opened[i]) place[i] = shown++;
        // Renumbered in a copy, because the tables and the next report still need the indexes into
        // m_groups.
        changes = m_version.changes;
        for (analysis::Change& change : changes) change.group = place[change.group];
        data.changes = &changes;
        data.changesAgainst = against;
    }
    for (const Failure& failure : m_failures) data.failures.push_back(failure.message);
    data.version = appcore::ProgramVersion();
    if (const std::optional<std::string> error =
            analysis::WriteReportFile(*m_options.reportFile, data)) {
        Message(*error);
        return false;
    }
    return true;
}

bool Session::Rescore(FileWatch& watch) {
    analysis::RescoreCalls calls;
    calls.listed = [this](std::string_view listing) { WarnAbout(listing); };
    calls.stop = [&watch] { return watch.InputEnded(); };
    // Built beside the current version, which is replaced only after a complete pass. If the input
    // ends or an exception comes, m_version stays as it was.
    Version next;
    if (!analysis::Rescore(m_server, m_groups, m_opened, m_table, m_kept.Articles(), calls, next))
        return false;
    m_version = std::move(next);
    return true;
}

// Waits for changes of the score files and gives tables, summary and report for each, until Wait
// returns another event or the input ends during a rescore. The articles are not fetched again, so
// new ones on the server do not appear.
int Session::Watch(FileWatch& watch) {
    watch.CatchSignals();
    std::string files;
    for (const std::filesystem::path& file : watch.Files())
        files += (files.empty() ? "" : ", ") + LocalName(file.string());
    // Counted from the construction of the session, so it includes fetching the articles and
    // writing the first output.
    const std::chrono::duration<double> first = std::chrono::steady_clock::now() - m_clock;
    Message("Erster Lauf in " + Seconds(first.count()) + "; warte auf \xC4nderungen an " + files +
            (watch.Polling() ? " (teils durch Nachsehen alle 0,5 s)" : "") +
            "; Ende mit Strg+C oder am Ende der Eingabe");
    while (watch.Wait() == FileWatch::Event::Changed) {
        const auto start = std::chrono::steady_clock::now();
        try {
            if (!Rescore(watch)) break;
        } catch (const std::exception& error) {
            Message(std::string("Neu bewerten fehlgeschlagen: ") + error.what());
            // An unsuccessful rescore does not end the watching; the next change is compared with
            // the last version that was scored completely.
            continue;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        // Changes are printed even without --compare: here they are those against the previous
        // version.
        PrintTables(true);
        Message("Neu bewertet um " + ClockTime() + " in " + Seconds(took.count()) + ": " +
                std::to_string(m_version.changes.size()) + " von " +
                std::to_string(m_kept.Articles().size()) + " Artikeln ge\xE4ndert");
        Summarize();
        // The result is ignored on purpose of the loop: a report that cannot be written has given
        // its message, and watching goes on.
        Report("der vorigen Fassung des Scorefiles");
        // A new version may draw on other files than the last, so the list is asked for again.
        if (m_setup.scoreFiles) watch.SetFiles(m_setup.scoreFiles());
    }
    Message("Beobachtung beendet");
    // The status rests on the output stream alone, which stays failed once a write to it has
    // failed.
    return m_out ? kExitOk : kExitFailed;
}

// Carries out the run in a fixed order: checks of the options, watcher, old server, groups,
// output, summary, report, then watching if asked for. Errors in opening the old score file leave
// as exceptions; most other failures become an exit status.
int Session::Run() {
    if (m_options.compareFile && !m_setup.withScoreFile) {
        Message("--compare: dieser Server kann kein zweites Scorefile laden");
        return kExitFailed;
    }
    if (m_options.watch && !m_setup.scoreFiles) {
        Message("--watch: keine Dateien zu beobachten");
        return kExitFailed;
    }
    // --watch needs an event loop; the run itself needs no application object.
    std::unique_ptr<QCoreApplication> application;
    // Declared after the application object, so that it is destroyed before it.
    std::unique_ptr<FileWatch> watch;
    if (m_options.watch) {
        // QCoreApplication keeps references to argc and argv for its lifetime, hence static
        // storage. An application object that already exists is used instead of a second one.
        static int argc = 1;
        static char name[] = "brimlet-scoretest";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            application = std::make_unique<QCoreApplication>(argc, argv);
        // The version scored first is the one on disk now.
        watch = std::make_unique<FileWatch>(m_setup.scoreFiles());
    }
    if (m_options.compareFile) {
        try {
            // Has to be in place before the first group is run, as Scored looks at m_old for each
            // article.
            m_old = m_setup.withScoreFile(m_settings.progId, *m_options.compareFile);
        } catch (const std::exception& error) {
            throw std::runtime_error(OldFileMeant(error.what()));
        }
    }

    m_groups = GroupNames();
    // Sized before the loop, since RunGroup and Scored index these vectors by group without a
    // check.
    m_opened.assign(m_groups.size(), false);
    m_version.tested.assign(m_groups.size(), 0);
    bool failed = false;
    std::optional<RowsWriter> rows;
    for (std::size_t group = 0; group < m_groups.size(); ++group) {
        const GroupEnd end = RunGroup(group, rows);
        m_opened[group] = end == GroupEnd::Read || end == GroupEnd::Partly;
        // Failed does not count here: its error is in m_failures and leads to kExitPartial further
        // down.
        failed = failed || end == GroupEnd::NotOpened;
        // With a single group nothing is left to show, so this ends before any table or report;
        // with --all-groups the others still run.
        if (failed && !m_options.allGroups) return kExitFailed;
    }
    if (PrintsRows()) {
        // No group had rows to show; the writer still gives the header, or "[]" in JSON.
        if (!rows) rows.emplace(m_out, m_options.format, m_options.allGroups);
        rows->Finish();
    } else {
        // Reached with --rules, --compare or both, so at least one table is printed.
        PrintTables(m_options.compareFile.has_value());
    }
    m_out.flush();
    Summarize();
    if (m_panUnkept > 0) Message("Warnung: " + appcore::PanUnkeptText(m_panUnkept));
    const std::string against =
        m_options.compareFile ? "dem Scorefile " + LocalName(*m_options.compareFile) : "";
    if (m_options.compareFile)
        Message("Vergleich mit " + LocalName(*m_options.compareFile) + ": " +
                std::to_string(m_version.changes.size()) + " Artikel ge\xE4ndert");
    if (!Report(against)) failed = true;
    if (failed) return kExitFailed;
    if (watch) {
        if (m_kept.TooLarge()) {
            // The literal is split because a hex escape takes in every hex digit that follows, and
            // the "e" of "er" is one.
            Message(
                "--watch: die Artikel sind zusammen gr\xF6\xDF"
                "er als " +
                std::to_string(analysis::kMaxKeptBytes >> 20) +
                " MB und bleiben darum nicht im Speicher; bitte weniger Tage (--days) "
                "oder weniger Gruppen");
            return kExitFailed;
        }
        // Only the first run compares with the old score file; later versions are compared with
        // the one before, so the second server can go.
        m_old.reset();
        const int status = Watch(*watch);
        return status == kExitOk && !m_failures.empty() ? kExitPartial : status;
    }
    // The order sets which status wins: with a failed group and three changed articles the result
    // is kExitPartial, not kExitDifferences, and skipped articles show only when neither applies.
    if (!m_failures.empty()) return kExitPartial;
    if (m_options.compareFile && !m_version.changes.empty()) return kExitDifferences;
    return m_skipped ? kExitSkipped : kExitOk;
}

}  // namespace

// The session lives for this call only. Exceptions from Run are not caught here, so the caller has
// to handle them.
int RunAnalysis(server::NewsServer& server, const BatchOptions& options,
                const BatchSettings& settings, const ServerSetup& setup, std::ostream& out,
                std::ostream& err) {
    Session session(server, options, settings, setup, out, err);
    return session.Run();
}

}  // namespace batch
