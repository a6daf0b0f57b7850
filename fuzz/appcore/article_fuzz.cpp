// Fuzzes ParseArticle against the step-by-step version. First byte: bit 0 raw list, bit 1 a
// test period; the rest is the article.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/core/testrun.h"
#include "fuzz/appcore/reference.h"
#include "news/articledate.h"

// Turns the input into one article, runs it through ArticleParser and ReferenceParseArticle, and
// aborts on a difference in the rewritten text, the header lines or the fields. The score callback
// records the article it is handed, so the run can also check that a kept article is scored in its
// rewritten form. A rejected article must come back with no score and no score lines.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 16384) return 0;
    const bool rawList = (data[0] & 1) != 0;
    const bool period = (data[0] & 2) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    appcore::ParseContext context;
    context.rawList = rawList;
    context.group = "de.test";
    context.localNow = 38138.5;
    context.threshold = period ? 38000.0 : 0;
    std::string scored;
    context.score = [&scored](std::string& group, std::string& article, std::string& matches) {
        if (group != "de.test") std::abort();
        scored = article;
        matches = "1: +1 x\r\n";
        return 1;
    };
    appcore::ArticleParser parser(context);
    tHeader header;
    const bool keep = parser.Parse(text, header);
    const ReferenceHeader expected = ReferenceParseArticle(text, rawList);
    if (parser.Article() != expected.article) std::abort();
    if (parser.HeaderLines() != expected.lines) std::abort();
    if (header.LinesAsFound != expected.linesAsFound) std::abort();
    if (header.Subject != expected.Subject || header.From != expected.From ||
        header.Date != expected.Date || header.MessageId != expected.MessageId ||
        header.References != expected.References || header.XRef != expected.XRef ||
        header.Bytes != expected.Bytes || header.Lines != expected.Lines ||
        header.XPost != expected.XPost) {
        std::abort();
    }
    // Without a period every article is to be kept. A date that cannot be read takes the value of
    // localNow, 38138.5, which lies above the threshold of 38000, so with a period such an article
    // is kept too.
    const bool expectedKeep = !period || ParseArticleDate(expected.Date, 38138.5).value >= 38000.0;
    if (keep != expectedKeep) std::abort();
    if (keep && scored != expected.article) std::abort();
    if (keep && (header.Score != 1 || header.ScoreLines != "1: +1 x\r\n")) std::abort();
    if (!keep && (!header.ScoreLines.empty() || header.Score != 0)) std::abort();
    return 0;
}
