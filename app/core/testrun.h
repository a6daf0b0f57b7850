#pragma once
// The test run over one group: every article from the highest number down is read, filtered
// by the test period, scored by the news server and listed as a result row.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/resultorder.h"
#include "news/xrefrewrite.h"

namespace server {
class NewsServer;
}

// The list values of one article.
struct tHeader {
    std::string Subject;
    std::string From;
    std::string Date;
    std::string MessageId;
    std::string References;
    std::int32_t Bytes = 0;
    std::int32_t Lines = 0;
    std::string XRef;
    std::int32_t XPost = 0;
    std::int32_t Score = 0;
    std::string ScoreLines;
    // The value of a Lines header that is no whole number (Lines is then 0); the row shows it.
    std::optional<std::string> LinesAsFound;

    // Empties the strings (keeping their buffers) and zeroes the numbers.
    void Clear();
};

// Unfolds the header block (CR LF TAB, then CR LF blank removed) and cuts it into lines at
// CR LF, up to the first empty line; a last piece without CR LF is not taken. Unless rawList,
// every line is passed through DecodeHeader. The list is emptied first (its capacity kept).
void SplitHeaderLines(std::string_view block, std::vector<std::string>& list, bool rawList);

namespace appcore {

// Most rows one run lists; the run stops after the article that reaches it.
inline constexpr std::size_t kMaxRows = 32000;

// Hit flag "1"/"0", group, ":", article number, CR LF CR LF, score lines, "Score: ", score,
// CR LF CR LF.
std::string RowDataFor(std::string_view group, std::int32_t articleNumber,
                       std::string_view scoreLines, std::int32_t score);

// The score lines of a RowData as the server wrote them (each ending CR LF); empty when none
// matched or the text is not of that shape.
std::string_view ScoreLinesOf(std::string_view rowData);

// The row of an article: caption Subject, the nine cells, and its RowData.
ResultRow RowFor(const tHeader& header, std::string rowData);
// The same into row (its strings' buffers reused).
void FillRow(const tHeader& header, std::string rowData, ResultRow& row);
// The single row of a group that could not be opened: caption "Fehler!", nothing else.
ResultRow ErrorRow();

// Scores an article: group, article and matches by reference, as the server's NewsScoreTest.
using ScoreFunction =
    std::function<std::int32_t(std::string& group, std::string& article, std::string& matches)>;

struct ParseContext {
    double threshold = 0;  // UTC date value; 0 = no period filter
    double localNow = 0;   // for unreadable dates and two-digit years; 0 = news::LocalNow()
    bool rawList = false;
    std::string group;
    ScoreFunction score;
};

// The note on an article whose Lines value is no whole number: "'n/a' ist kein ...".
std::string LinesNote(std::string_view value);

// Reads the articles of one run; its buffers (the rewritten article, the header-line list)
// are reused from article to article.
class ArticleParser {
  public:
    explicit ArticleParser(ParseContext context);

    // Fills header from the article text (after the X-Old-Xref rewrite), applies the period
    // filter and, when the article is kept, scores it. Returns keep. A Lines value that is no
    // whole number goes to header.LinesAsFound. Throws whatever the score call throws.
    bool Parse(std::string_view text, tHeader& header);
    // Whether the period filter drops an article with this Date value (as a header line holds
    // it after the colon), read as Parse reads it: decoded unless rawList.
    bool BeforePeriod(std::string_view dateValue);

    const ParseContext& Context() const { return m_context; }
    // The article as the server scored it (after the rewrite) of the last Parse.
    const std::string& Article() const { return m_article; }
    // The header lines of the last Parse.
    const std::vector<std::string>& HeaderLines() const { return m_lines; }

  private:
    bool DateBeforePeriod(std::string_view value) const;

    ParseContext m_context;
    std::string m_article;
    std::string m_group;
    std::vector<std::string> m_lines;
    std::string m_scratch1;
    std::string m_scratch2;
};

// The article with its X-Old-Xref header line turned into the Xref line (news/xrefrewrite.h).
using news::RewriteCrossReferences;

struct TestRunOptions {
    std::string group;
    std::int32_t testDays = 0;
    double timeZoneBias = 0;  // days; UTC = local + bias
    double localNow = 0;      // local time at the start of the run
    bool rawList = false;
    bool hideUnscored = false;
    // The server reads its score file as Pan does: articles Pan would not keep are counted.
    bool panReading = false;
};

// An article that the run could not take as it is.
struct ArticleNote {
    std::int32_t articleNumber = 0;
    bool skipped = false;  // the server could not deliver it: no row
    std::string reason;    // German
};

// Most article notes one run keeps; the rest are only counted.
inline constexpr std::size_t kMaxArticleNotes = 1000;

// What a run found besides its rows, for its caller to name at the end.
struct TestRunNotes {
    // What the server changed in how it works during the run (German), each once.
    std::vector<std::string> server;
    std::vector<ArticleNote> articles;  // in the order met, at most kMaxArticleNotes
    std::size_t moreArticles = 0;       // notes beyond those
    // Set when the row cap ended the run with article numbers left: the highest of them.
    std::optional<std::int64_t> rowCapBefore;
    // With TestRunOptions::panReading: the articles scored that lack Subject, From, Date or
    // Message-ID, which Pan does not keep (they are scored and listed all the same).
    std::size_t panUnkept = 0;

    void Add(ArticleNote note);
};

// What to say of articles Pan would not keep (TestRunNotes::panUnkept); empty for none.
std::string PanUnkeptText(std::size_t articles);

// The notes of the server first, then those on articles as German lines, one per note
// ("Artikel 17 \xFCbersprungen: ...", "Artikel 12: ..."), at most maxLines of them, and a last
// one counting the rest.
std::vector<std::string> ArticleNoteLines(const TestRunNotes& notes,
                                          std::size_t maxLines = kMaxArticleNotes);

// What a run tells its caller while it goes, and its stop flag.
class TestRunObserver {
  public:
    virtual ~TestRunObserver() = default;
    // The progress text "Remaining / ArticleNumber / rows".
    virtual void Progress(const std::string& text);
    // Lets pending window messages run (where "A&bbruch" may request the stop).
    virtual void ProcessMessages();
    // Read at the top of every loop turn; set by "A&bbruch" and by the row cap.
    virtual bool StopRequested() const { return m_stopRequested; }
    virtual void RequestStop() { m_stopRequested = true; }
    // The notes of the last run; RunTest empties them first.
    TestRunNotes& Notes() { return m_notes; }
    const TestRunNotes& Notes() const { return m_notes; }
    // Called for every article that passed the period filter, once the server has scored it,
    // whether or not it becomes a row; article is the text as the server scored it.
    virtual void Scored(std::int32_t articleNumber, const std::string& article,
                        const tHeader& header);

  private:
    bool m_stopRequested = false;
    TestRunNotes m_notes;
};

}  // namespace appcore

// One-off form of appcore::ArticleParser::Parse.
bool ParseArticle(std::string_view text, tHeader& header, const appcore::ParseContext& context);

// Opens the group, lists its articles from the highest number down into rows (emptied
// first), and closes it. Where the server offers NewsArtNoAtMost, the run goes from one
// existing article to the next and passes over the articles whose Date (as the server lists
// it) lies before the test period without fetching them; the rows are those of a walk over
// every number (but for an article with several Date lines, or a folded one, where the
// server's listing reads another than the article's last). A group that cannot be opened
// gives the single ErrorRow and no close call. An article the server cannot deliver
// (AutomationError of kind Undeliverable) is passed over, and one with a Lines value that is
// no whole number is listed with the value as found; both go to observer.Notes(), as does the
// row cap ending the run. A call the server has mended (kind Retry) is made again once, and
// its message noted once. On any other error the handle is closed, the rows and notes so far
// stay, and the error is rethrown. The rows come out in article order; sorting is the
// caller's.
void RunTest(server::NewsServer& server, const appcore::TestRunOptions& options,
             appcore::TestRunObserver& observer, std::vector<appcore::ResultRow>& rows);
