// A realistic slrn score file (tests/brimlet/slrn/scores, 36 entries) over the bundled sample
// spool. The scores were worked out by hand from the articles and slrn's rules; the comment of
// each row names the entries that hit.

#include <gtest/gtest.h>

#include "news/scorelines.h"
#include "server/newsserver.h"
#include "tests/brimlet/samplescores.h"

namespace brimlet {
namespace {

const SampleScore kExpected[] = {
    {"de.alt.test", 1, 0},
    {"de.alt.test", 2, 2 - 1},                      // Umlaute ohne Kodierung, Tests
    {"de.alt.test", 3, 5},                          // Crossposts
    {"de.alt.test", 4, 5 + 3 - 1},                  // Crossposts, frisch, Tests
    {"de.alt.test", 5, 3 - 1},                      // frisch, Tests
    {"de.alt.test", 6, -1 + 6},                     // Tests, CR LF
    {"de.alt.test", 7, -1 + 13},                    // Tests, nur Kopf
    {"de.alt.test", 8, 11 - 1},                     // gefaltet und kodiert, Tests
    {"de.alt.test", 9, 10 + 50},                    // Startnachricht, Startthread
    {"de.alt.test", 10, -20 - 1},                   // uralt, Tests
    {"de.comp.os.unix.linux", 1, 20 + 1 + 2},       // Kernel, Gruppe, example.net
    {"de.comp.os.unix.linux", 2, 20 - 30 + 1},      // Kernel, Antworten, Gruppe
    {"de.comp.os.unix.linux", 3, 4 + 1},            // B-kodiert, Gruppe
    {"de.comp.os.unix.linux", 4, -9999},            // Spam (Stopp)
    {"de.comp.os.unix.linux", 6, 12 - 30 + 1 + 2},  // Faltung, Antworten, Gruppe, .net
    {"de.comp.os.unix.linux", 7, 5 + 1 + 5},        // Crossposts, Gruppe, Raspberry
    {"de.comp.os.unix.linux", 8, 1},                // Gruppe
    {"de.comp.os.unix.linux", 9, -20 - 5 + 1 + 2},  // uralt, ohne Datum, Gruppe, .net
    {"de.comp.os.unix.linux", 10, -20 + 1 + 2},     // uralt, Gruppe, .net
    {"de.comp.os.unix.linux", 12, -20 + 25 + 1},    // uralt, Bootloader, Gruppe
    {"de.comp.os.unix.linux", 13, 1 + 2 + 4},       // Gruppe, .net, Anhang
    {"de.comp.os.unix.linux", 14, 6 + 1},           // Euro, Gruppe
    {"de.comp.os.unix.linux", 15, 3 + 15 + 1},      // frisch, Qt oder KDE, Gruppe
    {"de.comp.os.unix.linux", 16, 3 + 9 + 1 + 2},   // frisch, Zitat, Gruppe, .net
    {"de.rec.fahrrad", 1, 0},                       // "Biete" ohne "Re: " trifft nicht
    {"de.rec.fahrrad", 2, 10 - 10},                 // Startnachricht, Bieten
    {"de.rec.fahrrad", 3, 8},                       // kyrillisch
    {"de.rec.fahrrad", 4, 7 + 30 + 3},              // ISO-8859-2, Touren, kurz
    {"de.rec.fahrrad", 5, 30 - 40},                 // Touren, lange Artikel
    {"de.rec.fahrrad", 6, 500},                     // uralt, dann FAQ (Stopp)
    {"de.rec.fahrrad", 8, 0},
    {"de.rec.fahrrad", 9, 30},  // Touren
    {"de.rec.fahrrad", 10, 0},
    {"de.rec.fahrrad", 11, 3 + 30 + 2},  // frisch, Touren, Jürgen
    {"de.rec.fahrrad", 12, 5 + 3 + 3},   // Crossposts, frisch, kurz
};

TEST(SlrnSample, ScoresAsWorkedOutByHand) {
    server::NewsServer news = SampleServer("slrn", "auto");
    ExpectSampleScores(news, kExpected);
}

TEST(SlrnSample, ListingShowsTheTrapsAndErrors) {
    server::NewsServer news = SampleServer("slrn", "auto");
    news.NewsGrpCount();
    std::string list = news.NewsScoreListFor("de.alt.test");
    std::vector<std::string> marked;
    scorelines::ForEachLine(list, [&](std::string_view line) {
        std::optional<scorelines::ListedLine> listed = scorelines::ParseListed(line);
        if (listed && listed->mark != scorelines::Mark::None)
            marked.push_back(std::to_string(listed->number) + " " + std::string(listed->reason));
    });
    EXPECT_EQ(marked, (std::vector<std::string>{
                          "120 Lines: z\xE4hlt nur die Lines-Kopfzeile; ein Artikel ohne sie "
                          "hat 0 Zeilen",
                          "126 der Abschnitt passt auf keine Gruppe des Servers",
                          "131 der Eintrag wirkt nicht: eine seiner Zeilen ist fehlerhaft",
                          "132 R\xFC"
                          "ckverweise werden nicht unterst\xFCtzt",
                      }));
    std::string rec = news.NewsScoreListFor("de.rec.fahrrad");
    EXPECT_NE(rec.find("88: \xAB"
                       "Warnung: ein Quantor nach '\\)' wird von slrn \xFC"
                       "bergangen: die Gruppe muss genau einmal vorkommen\xBB "
                       "Subject: ^\\(re: \\)*biete"),
              std::string::npos)
        << rec;
    std::string linux = news.NewsScoreListFor("de.comp.os.unix.linux");
    EXPECT_NE(linux.find("78: \xAB"
                         "Warnung: abgelaufen seit 2026-12-15\xBB Score: 100 % abgelaufen"),
              std::string::npos)
        << linux;
    EXPECT_EQ(list.substr(0, list.find("\r\n")),
              "Format der Score-Datei: slrn (erkannt an der ersten Regel 'Score:')");
}

}  // namespace
}  // namespace brimlet
