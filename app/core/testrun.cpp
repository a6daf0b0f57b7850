#include "app/core/testrun.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "decode/uDecode.h"
#include "news/articledate.h"
#include "news/asciitext.h"
#include "news/wholenumber.h"
#include "news/xrefrewrite.h"
#include "server/interrupt.h"
#include "server/newsserver.h"

namespace appcore {
namespace {

using asciitext::StartsWithUpper;
using asciitext::Trim;

constexpr std::string_view kCrLf = "\r\n";

// The value of a header line whose name and colon take the first nameLength characters:
// what follows, trimmed, so that a blank or TAB after the colon is passed over only when it is
// there ("From:abc" is "abc").
std::string_view ValueAfter(std::string_view line, std::size_t nameLength) {
    return Trim(line.substr(nameLength));
}

// The lines of block as SplitHeaderLinesInto gives them before decoding: every CR LF TAB
// removed, then every CR LF blank, then the text split at CR LF up to an empty line.
void UnfoldAndSplit(std::string_view block, std::vector<std::string>& list, std::string& scratch1,
                    std::string& scratch2) {
    asciitext::RemoveAll(block, "\r\n\t", scratch1);
    asciitext::RemoveAll(scratch1, "\r\n ", scratch2);
    std::string_view rest = scratch2;
    std::size_t count = 0;
    for (std::size_t end = rest.find(kCrLf); end != std::string_view::npos && end > 0;
         end = rest.find(kCrLf)) {
        if (count < list.size()) {
            list[count].assign(rest.substr(0, end));
        } else {
            list.emplace_back(rest.substr(0, end));
        }
        ++count;
        rest.remove_prefix(end + 2);
    }
    list.resize(count);
}

// UnfoldAndSplit in one pass over block; false (list undefined) for a block where the two
// removals could join new pairs: one with a CR that no LF follows, or a CR LF before a CR.
// Elsewhere the CR LF TAB and CR LF blank of block are exactly those the removals find.
bool UnfoldAndSplitAtOnce(std::string_view block, std::vector<std::string>& list) {
    std::size_t count = 0;
    bool lineOpen = false;  // list[count] holds the start of the current line
    std::size_t segment = 0;
    auto append = [&](std::size_t end) {
        const std::string_view part = block.substr(segment, end - segment);
        if (lineOpen) {
            list[count].append(part);
        } else if (count < list.size()) {
            list[count].assign(part);
        } else {
            list.emplace_back(part);
        }
        lineOpen = true;
    };
    for (std::size_t cr = block.find('\r'); cr != std::string_view::npos;
         cr = block.find('\r', cr)) {
        if (cr + 1 >= block.size() || block[cr + 1] != '\n') return false;
        const char next = cr + 2 < block.size() ? block[cr + 2] : '\n';
        if (next == '\r') return false;
        if (next == '\t' || next == ' ') {  // a fold: the line goes on
            append(cr);
            segment = cr + 3;
            cr += 3;
            continue;
        }
        if (cr == segment && (!lineOpen || list[count].empty())) break;  // the empty line
        append(cr);
        ++count;
        lineOpen = false;
        segment = cr + 2;
        cr += 2;
    }
    list.resize(count);
    return true;
}

void SplitHeaderLinesInto(std::string_view block, std::vector<std::string>& list, bool rawList,
                          std::string& scratch1, std::string& scratch2) {
    if (!UnfoldAndSplitAtOnce(block, list)) UnfoldAndSplit(block, list, scratch1, scratch2);
    if (rawList) return;
    for (std::string& line : list) {
        // DecodeHeader would give most lines back unchanged.
        if (HeaderNeedsDecoding(line)) line = DecodeHeader(line);
    }
}

std::int32_t SizeOf(std::string_view text) {
    return static_cast<std::int32_t>(
        std::min<std::size_t>(text.size(), std::numeric_limits<std::int32_t>::max()));
}

std::int32_t CountColons(std::string_view text) {
    return static_cast<std::int32_t>(std::count(text.begin(), text.end(), ':'));
}

void ReadLines(std::string_view value, tHeader& header) {
    if (const std::optional<std::int32_t> number = news::ParseWholeNumber(value)) {
        header.Lines = *number;
        header.LinesAsFound.reset();
    } else {
        header.Lines = 0;
        header.LinesAsFound.emplace(value);
    }
}

void TakeField(std::string_view line, tHeader& header) {
    if (StartsWithUpper(line, "FROM:")) {
        header.From.assign(ValueAfter(line, 5));
    } else if (StartsWithUpper(line, "XREF:")) {
        header.XRef.assign(ValueAfter(line, 5));
    } else if (StartsWithUpper(line, "DATE:")) {
        header.Date.assign(ValueAfter(line, 5));
    } else if (StartsWithUpper(line, "LINES:")) {
        ReadLines(ValueAfter(line, 6), header);
    } else if (StartsWithUpper(line, "SUBJECT:")) {
        header.Subject.assign(ValueAfter(line, 8));
    } else if (StartsWithUpper(line, "MESSAGE-ID:")) {
        header.MessageId.assign(ValueAfter(line, 11));
    } else if (StartsWithUpper(line, "REFERENCES:")) {
        header.References.assign(ValueAfter(line, 11));
    }
}

// "remaining / articleNumber / rows" into text (its buffer reused: it is made for every
// article).
const std::string& ProgressText(std::int32_t remaining, std::int64_t articleNumber,
                                std::size_t rows, std::string& text) {
    text.clear();
    char digits[24];
    auto append = [&](auto number) {
        text.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
    };
    append(remaining);
    text += " / ";
    append(articleNumber);
    text += " / ";
    append(rows);
    return text;
}

}  // namespace

}  // namespace appcore

void tHeader::Clear() {
    Subject.clear();
    From.clear();
    Date.clear();
    MessageId.clear();
    References.clear();
    Bytes = 0;
    Lines = 0;
    XRef.clear();
    XPost = 0;
    Score = 0;
    ScoreLines.clear();
    LinesAsFound.reset();
}

namespace appcore {

std::string RowDataFor(std::string_view group, std::int32_t articleNumber,
                       std::string_view scoreLines, std::int32_t score) {
    std::string rowData;
    rowData.reserve(group.size() + scoreLines.size() + 40);
    rowData += scoreLines.empty() ? '0' : '1';
    rowData += group;
    rowData += ':';
    rowData += std::to_string(articleNumber);
    rowData += "\r\n\r\n";
    rowData += scoreLines;
    rowData += "Score: ";
    rowData += std::to_string(score);
    rowData += "\r\n\r\n";
    return rowData;
}

std::string_view ScoreLinesOf(std::string_view rowData) {
    // The lines lie between the first empty line and the last "Score: ", which the score (a
    // number) cannot hold; the lines themselves may.
    const std::size_t begin = rowData.find("\r\n\r\n");
    const std::size_t end = rowData.rfind("Score: ");
    if (begin == std::string_view::npos || end == std::string_view::npos || end < begin + 4)
        return {};
    return rowData.substr(begin + 4, end - begin - 4);
}

ResultRow RowFor(const tHeader& header, std::string rowData) {
    ResultRow row;
    FillRow(header, std::move(rowData), row);
    return row;
}

void FillRow(const tHeader& header, std::string rowData, ResultRow& row) {
    row.cells[0].assign(header.Subject);
    row.cells[1].assign(header.From);
    row.cells[2].assign(header.Date);
    row.cells[3].assign(header.MessageId);
    row.cells[4].assign(header.References);
    row.cells[5] = std::to_string(header.Bytes);
    row.cells[6] = header.LinesAsFound ? *header.LinesAsFound : std::to_string(header.Lines);
    row.cells[7].assign(header.XRef);
    row.cells[8] = std::to_string(header.XPost);
    row.cells[9] = std::to_string(header.Score);
    row.hasSubItems = true;
    row.rowData = std::move(rowData);
}

ResultRow ErrorRow() {
    ResultRow row;
    row.cells[0] = "Fehler!";
    row.hasSubItems = false;
    return row;
}

ArticleParser::ArticleParser(ParseContext context) : m_context(std::move(context)) {}

bool ArticleParser::Parse(std::string_view text, tHeader& header) {
    bool keep = true;
    header.Clear();
    m_article.assign(text);
    news::RewriteCrossReferences(m_article);
    header.Bytes = SizeOf(m_article);

    const std::string_view article = m_article;
    const std::size_t blank = article.find("\r\n\r\n");
    const std::string_view block =
        blank == std::string_view::npos ? article : article.substr(0, blank + 2);
    SplitHeaderLinesInto(block, m_lines, m_context.rawList, m_scratch1, m_scratch2);
    for (const std::string& line : m_lines) TakeField(line, header);
    header.XPost = CountColons(header.XRef);

    if (DateBeforePeriod(header.Date)) keep = false;
    if (keep && m_context.score) {
        // The server gets its own copy of the group; what it writes there is dropped.
        m_group = m_context.group;
        header.Score = m_context.score(m_group, m_article, header.ScoreLines);
    }
    return keep;
}

bool ArticleParser::DateBeforePeriod(std::string_view value) const {
    if (m_context.threshold == 0) return false;
    const double now = m_context.localNow != 0 ? m_context.localNow : news::LocalNow();
    return news::ArticleDateValue(value, now).value_or(now) < m_context.threshold;
}

bool ArticleParser::BeforePeriod(std::string_view dateValue) {
    if (m_context.threshold == 0) return false;
    // The header line as SplitHeaderLines gives it, read as TakeField reads it.
    m_scratch1.assign("Date: ");
    m_scratch1.append(dateValue);
    if (!m_context.rawList && m_scratch1.find("=?") != std::string::npos)
        m_scratch1 = DecodeHeader(m_scratch1);
    const std::string_view line = m_scratch1;
    return DateBeforePeriod(StartsWithUpper(line, "DATE:") ? ValueAfter(line, 5) : "");
}

std::string LinesNote(std::string_view value) {
    std::string note = "'";
    note.append(value);
    note.append("' ist kein g\xFCltiger ganzzahliger Wert (Lines-Zeile)");
    return note;
}

void TestRunNotes::Add(ArticleNote note) {
    if (articles.size() < kMaxArticleNotes)
        articles.push_back(std::move(note));
    else
        ++moreArticles;
}

std::vector<std::string> ArticleNoteLines(const TestRunNotes& notes, std::size_t maxLines) {
    std::vector<std::string> lines(notes.server.begin(), notes.server.end());
    const std::size_t shown = std::min(notes.articles.size(), maxLines);
    lines.reserve(lines.size() + shown + 1);
    for (std::size_t i = 0; i < shown; ++i) {
        const ArticleNote& note = notes.articles[i];
        std::string line = "Artikel " + std::to_string(note.articleNumber);
        line += note.skipped ? " \xFC"
                               "bersprungen: "
                             : ": ";
        line += note.reason;
        lines.push_back(std::move(line));
    }
    if (const std::size_t rest = notes.articles.size() - shown + notes.moreArticles; rest > 0)
        lines.push_back("... und " + std::to_string(rest) + " weitere Artikel");
    return lines;
}

std::string PanUnkeptText(std::size_t articles) {
    if (articles == 0) return {};
    return std::to_string(articles) +
           " Artikel ohne Subject, From, Date oder Message-ID: Pan zeigt sie nicht (hier "
           "gelistet und bewertet)";
}

void TestRunObserver::Progress(const std::string& /*text*/) {}

void TestRunObserver::ProcessMessages() {}

void TestRunObserver::Scored(std::int32_t /*articleNumber*/, const std::string& /*article*/,
                             const tHeader& /*header*/) {}

namespace {

void CloseQuietly(server::NewsServer& server, std::int32_t handle) {
    try {
        server.NewsGrpClose(handle);
    } catch (...) {
        // The error that ended the run is the one to report.
    }
}

// Pan drops an article without Subject, From, Date or Message-ID.
bool PanKeeps(const tHeader& header) {
    for (const std::string* value :
         {&header.Subject, &header.From, &header.Date, &header.MessageId})
        if (asciitext::Trim(*value).empty()) return false;
    return true;
}

// A call made again once when the server has mended what made it fail (kind Retry); the
// server's message is noted once.
template <typename Call>
auto Retried(TestRunNotes& notes, Call call) -> decltype(call()) {
    try {
        return call();
    } catch (const server::AutomationError& error) {
        if (error.kind() != server::AutomationError::Kind::Retry) throw;
        // "NewsArtText: what changed": the method's name is no news to the user.
        std::string_view note = error.what();
        if (const std::size_t colon = note.find(": "); colon != std::string_view::npos)
            note.remove_prefix(colon + 2);
        if (std::find(notes.server.begin(), notes.server.end(), note) == notes.server.end())
            notes.server.emplace_back(note);
    }
    return call();
}

// The article's text; nullopt for one the server cannot deliver, which is noted.
// Handle and number go by reference; copies keep what the server might write there out of
// the run.
std::optional<std::string> ArticleText(server::NewsServer& server, std::int32_t handle,
                                       std::int32_t number, TestRunNotes& notes) {
    try {
        return Retried(notes, [&] {
            std::int32_t scratchHandle = handle;
            std::int32_t scratchNumber = number;
            return server.NewsArtText(scratchHandle, scratchNumber);
        });
    } catch (const server::AutomationError& error) {
        if (error.kind() != server::AutomationError::Kind::Undeliverable) throw;
        notes.Add({number, true, error.what()});
        return std::nullopt;
    }
}

// The next article of a walk from the top: the highest existing number not above number, with
// its Date; nullopt when none is left.
struct Found {
    std::int32_t number = 0;
    std::string date;
};
std::optional<Found> ArticleAtMost(server::NewsServer& server, std::int32_t handle,
                                   std::int64_t number, const std::string& cutoff,
                                   TestRunNotes& notes) {
    Found found;
    found.number = Retried(notes, [&] {
        std::int32_t scratchHandle = handle;
        auto scratchNumber = static_cast<std::int32_t>(number);
        return server.NewsArtNoAtMost(scratchHandle, scratchNumber, cutoff, found.date);
    });
    if (found.number <= 0 || found.number > number) return std::nullopt;
    return found;
}

// What a run does with each article it meets, whichever way it walks.
class ArticleLister {
  public:
    ArticleLister(server::NewsServer& server, const TestRunOptions& options,
                  TestRunObserver& observer, std::int32_t handle, std::int32_t remaining,
                  double threshold, std::vector<ResultRow>& rows)
        : m_server(server),
          m_options(options),
          m_observer(observer),
          m_handle(handle),
          m_remaining(remaining),
          m_rows(rows),
          m_parser(ParseContext{
              threshold, options.localNow, options.rawList, options.group,
              [&server](std::string& group, std::string& article, std::string& matches) {
                  return server.NewsScoreTest(group, article, matches);
              }}) {
        // Room for the rows the group can give at most: a growing list would move them all
        // again and again.
        rows.reserve(
            std::min<std::size_t>(static_cast<std::size_t>(std::max(remaining, 0)), kMaxRows));
    }

    // Every number from the highest down, as the server's ten methods allow.
    void WalkNumbers();
    // From one existing article to the next, fetching only those the period keeps.
    void WalkExisting();

  private:
    // The loop's checks before an article: false when the walk ends.
    bool GoesOn(std::int64_t articleNumber);
    void Progress(std::int64_t articleNumber) {
        m_observer.Progress(ProgressText(m_remaining, articleNumber, m_rows.size(), m_progress));
        m_observer.ProcessMessages();
    }
    // Fetches, parses and lists one article.
    void Take(std::int32_t number);
    std::int32_t Lowest() {
        std::int32_t scratchHandle = m_handle;
        return m_server.NewsArtNoMin(scratchHandle);
    }

    server::NewsServer& m_server;
    const TestRunOptions& m_options;
    TestRunObserver& m_observer;
    const std::int32_t m_handle;
    std::int32_t m_remaining;
    std::vector<ResultRow>& m_rows;
    ArticleParser m_parser;
    tHeader m_header;
    std::string m_progress;
};

bool ArticleLister::GoesOn(std::int64_t articleNumber) {
    if (articleNumber < Lowest()) return false;
    if (m_observer.StopRequested()) {
        if (m_rows.size() >= kMaxRows) m_observer.Notes().rowCapBefore = articleNumber;
        return false;
    }
    return true;
}

void ArticleLister::Take(std::int32_t number) {
    TestRunNotes& notes = m_observer.Notes();
    const std::optional<std::string> text = ArticleText(m_server, m_handle, number, notes);
    if (text && !text->empty()) {
        --m_remaining;
        Progress(number);
        const bool keep = m_parser.Parse(*text, m_header);
        if (keep && m_header.LinesAsFound)
            notes.Add({number, false, LinesNote(*m_header.LinesAsFound)});
        if (keep) m_observer.Scored(number, m_parser.Article(), m_header);
        if (keep && m_options.panReading && !PanKeeps(m_header)) ++notes.panUnkept;
        if (keep && (!m_options.hideUnscored || !m_header.ScoreLines.empty())) {
            // Made in its place in the list, not moved there.
            std::string rowData =
                RowDataFor(m_options.group, number, m_header.ScoreLines, m_header.Score);
            try {
                FillRow(m_header, std::move(rowData), m_rows.emplace_back());
            } catch (...) {
                m_rows.pop_back();
                throw;
            }
        }
    }
    if (m_rows.size() >= kMaxRows) m_observer.RequestStop();
}

void ArticleLister::WalkNumbers() {
    std::int32_t scratchHandle = m_handle;
    // 64 bits, so that counting down past the lowest 32-bit number cannot overflow.
    for (std::int64_t articleNumber = m_server.NewsArtNoMax(scratchHandle); GoesOn(articleNumber);
         --articleNumber) {
        if (articleNumber % 100 == 0) Progress(articleNumber);
        Take(static_cast<std::int32_t>(articleNumber));
    }
}

void ArticleLister::WalkExisting() {
    std::string cutoff;
    if (m_parser.Context().threshold != 0) news::DateKeyInto(m_parser.Context().threshold, cutoff);
    std::int32_t scratchHandle = m_handle;
    // The number a walk over every number would look at next.
    std::int64_t articleNumber = m_server.NewsArtNoMax(scratchHandle);
    while (GoesOn(articleNumber)) {
        const std::optional<Found> found =
            ArticleAtMost(m_server, m_handle, articleNumber, cutoff, m_observer.Notes());
        if (!found) break;
        // Where a walk over every number would show its progress: at the hundreds passed.
        if (articleNumber / 100 != (found->number - 1) / 100) Progress(found->number);
        if (found->date == server::kUnknownDate || !m_parser.BeforePeriod(found->date))
            Take(found->number);
        articleNumber = found->number - 1;
    }
}

}  // namespace

}  // namespace appcore

void SplitHeaderLines(std::string_view block, std::vector<std::string>& list, bool rawList) {
    std::string scratch1;
    std::string scratch2;
    appcore::SplitHeaderLinesInto(block, list, rawList, scratch1, scratch2);
}

bool ParseArticle(std::string_view text, tHeader& header, const appcore::ParseContext& context) {
    appcore::ArticleParser parser(context);
    return parser.Parse(text, header);
}

void RunTest(server::NewsServer& server, const appcore::TestRunOptions& options,
             appcore::TestRunObserver& observer, std::vector<appcore::ResultRow>& rows) {
    observer.Notes() = {};
    std::string group = options.group;
    const std::int32_t handle = server.NewsGrpOpen(group);
    try {
        rows.clear();
        std::int32_t scratchHandle = handle;
        const std::int32_t remaining = server.NewsArtCount(scratchHandle);
        const double threshold =
            options.testDays != 0 ? options.localNow - options.testDays + options.timeZoneBias : 0;
        if (handle < 0) {
            rows.push_back(appcore::ErrorRow());
            return;
        }
        // A call that waits on a network peer keeps the window working and gives up on
        // "A&bbruch"; the run then ends as after a stop between two articles.
        server::InterruptScope interrupt([&observer] { return observer.StopRequested(); });
        try {
            appcore::ArticleLister lister(server, options, observer, handle, remaining, threshold,
                                          rows);
            if (server.Offers("NewsArtNoAtMost"))
                lister.WalkExisting();
            else
                lister.WalkNumbers();
        } catch (const server::CallStopped&) {
            if (!observer.StopRequested()) throw;
        }
    } catch (...) {
        if (handle >= 0) appcore::CloseQuietly(server, handle);
        throw;
    }
    std::int32_t scratchHandle = handle;
    server.NewsGrpClose(scratchHandle);
}
