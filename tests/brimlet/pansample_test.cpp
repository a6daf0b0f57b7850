// A realistic score file written for Pan (tests/brimlet/pan/scores) over the bundled sample
// spool, read as Pan reads it. The scores were worked out by hand from the articles and Pan's
// rules (docs/scorefile-pan.md); the comment of each row names the entries that hit.

#include <gtest/gtest.h>

#include <algorithm>

#include "news/scorelines.h"
#include "server/newsserver.h"
#include "tests/brimlet/samplescores.h"

namespace brimlet {
namespace {

const SampleScore kExpected[] = {
    {"de.alt.test", 1, -1},                   // Tests
    {"de.alt.test", 2, -1},                   // Tests
    {"de.alt.test", 3, 5 + 1},                // Crossposts, Sabine
    {"de.alt.test", 4, 5 + 3 - 1},            // Crossposts, frisch, Tests
    {"de.alt.test", 5, 3 - 1},                // frisch, Tests
    {"de.alt.test", 6, -1},                   // Tests
    {"de.alt.test", 7, -1},                   // Tests (Has-Body: 1 nie)
    {"de.alt.test", 8, 12 - 1},               // überlange.betreff, Tests
    {"de.alt.test", 9, 1000},                 // Startthread vor dem Stopp mit 50
    {"de.alt.test", 10, -20 - 1},             // uralt, Tests
    {"de.comp.os.unix.linux", 1, 20 + 2},     // Kernel, .net
    {"de.comp.os.unix.linux", 2, 20 - 30},    // Kernel, Antworten
    {"de.comp.os.unix.linux", 3, 0},          //
    {"de.comp.os.unix.linux", 4, -9999},      // Spam (Stopp)
    {"de.comp.os.unix.linux", 6, -30 + 2},    // Antworten, .net
    {"de.comp.os.unix.linux", 7, 5},          // Crossposts
    {"de.comp.os.unix.linux", 8, 0},          // Antwort im Raspberry-Thread
    {"de.comp.os.unix.linux", 9, -20 + 2},    // uralt (ohne Datum), .net; Date nie
    {"de.comp.os.unix.linux", 10, -20 + 2},   // uralt (unlesbar), .net
    {"de.comp.os.unix.linux", 12, -20 + 25},  // uralt, Bootloader
    {"de.comp.os.unix.linux", 13, 4 + 2},     // Anhang, .net
    {"de.comp.os.unix.linux", 14, 6},         // Euro
    {"de.comp.os.unix.linux", 15, 3 + 15},    // frisch, Qt oder KDE
    {"de.comp.os.unix.linux", 16, 3 + 2},     // frisch, .net
    {"de.rec.fahrrad", 1, 0},                 //
    {"de.rec.fahrrad", 2, 10 + 3},            // Thread beobachten, kurz
    {"de.rec.fahrrad", 3, 3},                 // kurz; "Иван" trifft nicht
    {"de.rec.fahrrad", 4, 30 + 7 + 3},        // Touren, Łódź, kurz
    {"de.rec.fahrrad", 5, 30 - 40},           // Touren, lang (40 Textzeilen)
    {"de.rec.fahrrad", 6, 500},               // uralt, dann FAQ (Stopp)
    {"de.rec.fahrrad", 8, 0},                 //
    {"de.rec.fahrrad", 9, 30},                // Touren
    {"de.rec.fahrrad", 10, 3},                // frisch
    {"de.rec.fahrrad", 11, 3 + 30 + 2},       // frisch, Touren, Jürgen
    {"de.rec.fahrrad", 12, 5 + 3 + 3},        // Crossposts, frisch, kurz
};

TEST(PanSample, ScoresAsWorkedOutByHand) {
    server::NewsServer news = SampleServer("pan", "pan");
    ExpectSampleScores(news, kExpected);
}

TEST(PanSample, ListingShowsTheTrapsOfPansReading) {
    server::NewsServer news = SampleServer("pan", "pan");
    news.NewsGrpCount();
    std::vector<std::string> marked;
    std::string listings;
    for (std::string group : {"de.alt.test", "de.comp.os.unix.linux", "de.rec.fahrrad"}) {
        const std::string list = news.NewsScoreListFor(group);
        EXPECT_EQ(list.substr(0, list.find("\r\n")), "Format der Score-Datei: Pan (eingestellt)");
        scorelines::ForEachLine(list, [&](std::string_view line) {
            std::optional<scorelines::ListedLine> listed = scorelines::ParseListed(line);
            if (listed && listed->mark != scorelines::Mark::None &&
                std::find(marked.begin(), marked.end(), line) == marked.end())
                marked.push_back(std::string(line));
        });
    }
    // In the order of the listings: de.alt.test, then the lines the other groups add.
    const char* expected[] = {
        "34: \xAB"
        "Warnung: ohne Sonderzeichen setzt Pan nur ASCII-Buchstaben gleich",
        "117: \xAB"
        "Warnung: neue Artikel haben in Pan noch keinen Text",
        "123: \xAB"
        "Warnung: in Pan: ODER, nicht UND",
        "125: \xAB"
        "Warnung: Pan sieht 'Organization' erst im geladenen Artikel",
        "48: \xAB"
        "Warnung: in Pan: ODER, nicht UND (alle Tests: Score:::)\xBB Score: 15",
        "68: \xAB"
        "Warnung: Pan sieht 'Date' erst im geladenen Artikel",
        "78: \xAB"
        "Warnung: abgelaufen seit 2026-12-15\xBB Score: 100",
        "97: \xAB"
        "Warnung: ohne Sonderzeichen setzt Pan nur ASCII-Buchstaben gleich",
        "100: \xAB"
        "Warnung: ohne Sonderzeichen setzt Pan nur ASCII-Buchstaben gleich",
    };
    ASSERT_EQ(marked.size(), std::size(expected)) << ::testing::PrintToString(marked);
    for (std::size_t i = 0; i < marked.size(); ++i)
        EXPECT_TRUE(marked[i].starts_with(expected[i])) << marked[i];
}

}  // namespace
}  // namespace brimlet
