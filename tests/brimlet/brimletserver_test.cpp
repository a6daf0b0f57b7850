/*
 * Tests the Brimlet server over small spools and score files written into a temporary folder. The
 * fixture registers the class, creates the object by its program name and wraps it in a
 * NewsServer, through which nearly all calls go. The first tests cover walking, dates, handles and
 * scoring. The ReadAheadTest group compares walks helped by threads with plain reads, and the
 * BrimletConfig tests build their own configurations to check settings, path encodings and score
 * dialects. Files must be in place before the server is made, or a call that looks at the disk
 * again must follow.
 */
#include "brimlet/brimletserver.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "brimlet/spool.h"
#include "news/scorelines.h"
#include "news/xrefrewrite.h"
#include "server/newsserver.h"
#include "tests/server/messageof.h"
#include "tests/support/tempdir.h"

namespace brimlet {
namespace {

using server::Argument;
using server::Variant;
using testutil::MessageOf;
using testutil::TempDir;

// The groups the server lists, in its order.
std::vector<std::string> GroupsOf(server::NewsServer& news) {
    std::vector<std::string> groups;
    // The count is asked for once, ahead of the names, because counting looks at the spool again.
    for (std::int32_t i = 0, count = news.NewsGrpCount(); i < count; ++i)
        groups.push_back(news.NewsGrpName(i));
    return groups;
}

// Gives each test a server over two groups: the folder spool/de/test is the group de.test, and the
// file name is the article number. de.test holds 1, 4 and 5, leaving a gap at 2 and 3.
class BrimletServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir.Write("spool/de/test/1", "Subject: eins\nLines: 1\n\nText\n");
        m_dir.Write("spool/de/test/4", "Subject: vier\r\n\r\nText\r\n");
        m_dir.Write("spool/de/test/5", "Subject: Spam\n\nText\n");
        m_dir.Write("spool/at/test/2", "Subject: at\n\n");
        m_dir.Write("brimlet.score", "+10 Subject: \"spam\"\n[at.*]\n-1 Lines >= 0\n");
        RegisterBrimletClass(Config{Local("spool"), Local("brimlet.score")});
        std::unique_ptr<server::AutomationObject> object = server::CreateOleObject("Brimlet.App");
        // Taken before the move, since the unique_ptr is empty afterwards. The pointer is valid
        // only as long as m_server lives.
        m_object = object.get();
        m_server = std::make_unique<server::NewsServer>(std::move(object));
    }
    // The registration is not tied to the fixture object, so it has to be taken back before
    // another test registers its own configuration.
    void TearDown() override { server::UnregisterClass(kProgId); }

    std::string Local(std::string_view name) const { return (m_dir.path() / name).string(); }

    // Declared before m_server and thus destroyed after it, so the folder object outlives the
    // server that reads from it.
    TempDir m_dir;
    server::AutomationObject* m_object = nullptr;  // the object m_server calls
    std::unique_ptr<server::NewsServer> m_server;
};

TEST_F(BrimletServerTest, WalksTheExistingArticlesWithTheirDates) {
    // The header names the date twice, the second time in capitals, and the later one counts. Each
    // fold loses its line break and one blank: "Mon," plus "  7 Dec" plus a tab and "2026" becomes
    // "Mon, 7 Dec2026". The Date line after the empty line is body text and is ignored.
    m_dir.Write("spool/de/datum/2",
                "Date: erste\nSubject: x\nDATE: Mon,\n  7 Dec\n\t2026\n\nDate: Text\n");
    m_dir.Write("spool/de/datum/7", "Subject: ohne Datum\n\nDate: im Text\n");
    // With no empty line the whole file is header, so the last line counts as a Date although it
    // has no line end.
    m_dir.Write("spool/de/datum/9", "Date: ohne Leerzeile\r\nDate: letzte Zeile ohne Ende");
    m_dir.Write("spool/de/datum/10", "Date:   Tue, 8 Dec 2026 \n\n");
    EXPECT_TRUE(m_server->Offers("NewsArtNoAtMost"));
    // The group was written after the server was made in SetUp; the count makes it known before it
    // is opened.
    m_server->NewsGrpCount();  // the spool is looked at again
    std::string group = "de.datum";
    std::int32_t handle = m_server->NewsGrpOpen(group);
    struct Step {
        std::int32_t atMost;
        std::int32_t found;
        const char* date;
    };
    // With a cut-off: the last Date line of the header, folds joined as the test run joins them.
    const Step steps[] = {
        {2147483647, 10, "Tue, 8 Dec 2026"},
        {9, 9, "letzte Zeile ohne Ende"},
        {8, 7, ""},
        {6, 2, "Mon, 7 Dec2026"},
        {1, 0, ""},
    };
    for (const Step& step : steps) {
        std::int32_t number = step.atMost;
        // Starts with a leftover value, so a call that leaves the output untouched is noticed.
        std::string date = "alt";
        EXPECT_EQ(m_server->NewsArtNoAtMost(handle, number, "    45000.0000000000", date),
                  step.found)
            << step.atMost;
        EXPECT_EQ(date, step.date) << step.atMost;
    }
    // The article read for the Date is the one NewsArtText gives.
    std::int32_t number = 9;
    std::string date;
    m_server->NewsArtNoAtMost(handle, number, "    45000.0000000000", date);
    // NewsArtText adds the line end that the file lacks.
    EXPECT_EQ(m_server->NewsArtText(handle, number),
              "Date: ohne Leerzeile\r\nDate: letzte Zeile ohne Ende\r\n");
    // Without a cut-off nothing is read for the Date.
    number = 10;
    // date still holds the value of the call before, so this also shows that the output is
    // cleared.
    EXPECT_EQ(m_server->NewsArtNoAtMost(handle, number, "", date), 10);
    EXPECT_EQ(date, "");
}

TEST_F(BrimletServerTest, AnArticleThatCannotBeReadHasNoKnownDate) {
    // Over the size bound (a sparse file: no disk is used).
    m_dir.Write("spool/de/test/3", "Date: 1 Jan 2000 00:00 +0000\n\n");
    // Growing the file keeps the Date line at its start. The date must still be reported as
    // unknown, because an article over the limit is not read at all.
    std::filesystem::resize_file(m_dir.path() / "spool/de/test/3", kMaxArticleSize + 1);
    std::string group = "de.test";
    std::int32_t handle = m_server->NewsGrpOpen(group);
    std::int32_t number = 3;
    std::string date;
    // The number is returned all the same, so a walk does not lose an article whose date cannot be
    // told.
    EXPECT_EQ(m_server->NewsArtNoAtMost(handle, number, "    45000.0000000000", date), 3);
    EXPECT_EQ(date, server::kUnknownDate);
    try {
        m_server->NewsArtText(handle, number);
        ADD_FAILURE() << "read";
    } catch (const server::AutomationError& error) {
        // The kind is checked, not just the text: it lets a caller tell an article that cannot be
        // delivered from other errors.
        EXPECT_EQ(error.kind(), server::AutomationError::Kind::Undeliverable);
    }
}

TEST_F(BrimletServerTest, ListsGroupsSortedByName) {
    ASSERT_EQ(m_server->NewsGrpCount(), 2);
    EXPECT_EQ(m_server->NewsGrpName(0), "at.test");
    EXPECT_EQ(m_server->NewsGrpName(1), "de.test");
    // The message literal is split after \xDF because the "e" that follows is itself a hex digit
    // and would be read as part of the escape.
    EXPECT_EQ(MessageOf([&] { m_server->NewsGrpName(2); }),
              "Gruppe Nummer 2 au\xDF"
              "erhalb von 0 bis 1 (NewsGrpName)");
    m_dir.Write("spool/de/neu/1", "x\n");
    EXPECT_EQ(m_server->NewsGrpCount(), 3);  // counting looks again
}

TEST_F(BrimletServerTest, WalksAGroupLikeTheTestRun) {
    std::string group = "de.test";
    std::int32_t handle = m_server->NewsGrpOpen(group);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(m_server->NewsArtCount(handle), 3);
    EXPECT_EQ(m_server->NewsArtNoMin(handle), 1);
    std::vector<std::string> texts;
    // Runs from 5 down to 1 and so also asks for the missing numbers 3 and 2, which give an empty
    // text instead of an error.
    for (std::int32_t n = m_server->NewsArtNoMax(handle); n >= m_server->NewsArtNoMin(handle);
         --n) {
        std::int32_t number = n;
        texts.push_back(m_server->NewsArtText(handle, number));
        // The number is passed as a variable the call could write to; it must come back unchanged.
        EXPECT_EQ(number, n);
    }
    // Lines that end in LF come out with CR LF, while article 4, stored with CR LF, is not
    // doubled.
    EXPECT_EQ(texts, (std::vector<std::string>{"Subject: Spam\r\n\r\nText\r\n",
                                               "Subject: vier\r\n\r\nText\r\n", "", "",
                                               "Subject: eins\r\nLines: 1\r\n\r\nText\r\n"}));
    std::string article = texts.front(), matches = "alt";
    // The rule says "spam" and the article "Spam": the comparison ignores letter case.
    EXPECT_EQ(m_server->NewsScoreTest(group, article, matches), 10);
    EXPECT_EQ(matches, "1: +10 Subject: \"spam\"\r\n");
    article = texts[1];
    EXPECT_EQ(m_server->NewsScoreTest(group, article, matches), 0);
    // An article that hits nothing must wipe the report left by the one before.
    EXPECT_EQ(matches, "");
    m_server->NewsGrpClose(handle);
    // A handle is gone once closed, and closing it again is an error instead of being ignored.
    EXPECT_EQ(MessageOf([&] { m_server->NewsGrpClose(handle); }),
              "NewsGrpClose: unbekanntes Handle " + std::to_string(handle));
}

// A walk down through a group (the articles below are read ahead on a second thread) gives
// what reading each article on its own gives, an error exactly at the call for its article,
// and any other call order gives what it gives without reading ahead.
class ReadAheadTest : public BrimletServerTest {
  protected:
    void SetUp() override {
        for (int n = 1; n <= 90; ++n) {
            // Leaves out 3, 10, 17 and so on up to 87, which makes 13 gaps and 77 articles. Each
            // text has its own length, n times 100 characters, so a mixed-up answer cannot pass as
            // the right one.
            if (n % 7 == 3) continue;  // gaps
            m_dir.Write(
                "spool/big/group/" + std::to_string(n),
                "Subject: " + std::to_string(n) + "\n\n" + std::string(n * 100, 'x') + "\n");
        }
        // Called last, so that the server made there already finds big.group in the spool.
        BrimletServerTest::SetUp();
    }

    // The article read through a handle of its own, so nothing is read ahead.
    std::string Single(std::int32_t number) {
        std::string group = "big.group";
        std::int32_t handle = m_server->NewsGrpOpen(group);
        std::string text = m_server->NewsArtText(handle, number);
        Close(handle);
        return text;
    }

    std::int32_t Open() {
        std::string group = "big.group";
        return m_server->NewsGrpOpen(group);
    }
    std::string Text(std::int32_t handle, std::int32_t number) {
        return m_server->NewsArtText(handle, number);
    }
    void Close(std::int32_t handle) { m_server->NewsGrpClose(handle); }
};

TEST_F(ReadAheadTest, WalkingDownGivesWhatSingleReadsGive) {
    std::vector<std::string> single;
    // Holds 90 entries, gaps included, in the same falling order as the walk, so both vectors can
    // be compared as a whole.
    for (std::int32_t n = 90; n >= 1; --n) single.push_back(Single(n));
    // Repeated because the timing of the threads differs from run to run.
    for (int round = 0; round < 3; ++round) {
        std::int32_t handle = Open();
        std::vector<std::string> walked;
        for (std::int32_t n = m_server->NewsArtNoMax(handle); n >= m_server->NewsArtNoMin(handle);
             --n) {
            walked.push_back(Text(handle, n));
        }
        EXPECT_EQ(walked, single);
        Close(handle);
    }
}

TEST_F(ReadAheadTest, AnErrorComesAtTheCallForItsArticle) {
    // Larger than the limit (a sparse file): reading it fails.
    const std::filesystem::path large = m_dir.path() / "spool/big/group/40";
    std::filesystem::resize_file(large, kMaxArticleSize + 1);
    const std::int32_t handle = Open();
    // Article 40 may already have failed on the second thread during these calls. The failure must
    // be kept back until 40 itself is asked for.
    for (std::int32_t n = 90; n > 40; --n) {
        EXPECT_EQ(Text(handle, n), Single(n)) << n;
    }
    EXPECT_EQ(MessageOf([&] { Text(handle, 40); }),
              "Artikel big.group/40 ist zu gro\xDF (67108865 Bytes) (NewsArtText)");
    // One unreadable article does not end the walk: the next number is answered as usual.
    EXPECT_EQ(Text(handle, 39), Single(39));
    Close(handle);
}

TEST_F(ReadAheadTest, OtherOrdersAndAnEarlyCloseWork) {
    const std::int32_t handle = Open();
    // Mixes short runs downwards with jumps, a repeat of 90, a step upwards from 1 to 2 and the
    // gaps 59 and 87, so that work done ahead is often for the wrong article.
    const std::int32_t order[] = {90, 89, 88, 60, 59, 58, 90, 1, 2, 87, 86, 85};
    for (const std::int32_t n : order) EXPECT_EQ(Text(handle, n), Single(n)) << n;
    const std::int32_t other = Open();  // two walks at once
    for (std::int32_t n = 84; n > 70; --n) {
        EXPECT_EQ(Text(handle, n), Single(n)) << n;
        // The second handle runs five numbers above the first, so both walk the same group at
        // different places and must not take each other's articles.
        EXPECT_EQ(Text(other, n + 5), Single(n + 5)) << n;
    }
    Close(handle);  // while articles wait
    Close(other);
}

// A walk as the test run makes it (the text scored after the cross-reference rewrite), with
// the score file changed halfway and read again once another group is opened: the threads
// working ahead change no answer, and answer where their work holds.
TEST_F(ReadAheadTest, ScoresWorkedOutAheadGiveTheSameAnswersAcrossAReload) {
    for (int n = 1; n <= 60; ++n) {
        std::string header =
            "Subject: " + std::to_string(n) + "\nXref: neu de.a:" + std::to_string(n) + "\n";
        // Every fourth article carries an old cross-reference as well. Only these hit the rule for
        // "alt" once the rewrite has been applied.
        if (n % 4 == 0) header += "X-Old-Xref: alt de.b:" + std::to_string(n) + "\n";
        m_dir.Write("spool/xref/group/" + std::to_string(n), header + "\nText\n");
    }
    m_dir.Write("brimlet.score", "+1 Xref: \"alt\"\n+2 Subject: \"3\"\n");
    // Walks the group once with the given number of threads and returns scores and reports as one
    // text, so that two walks can be compared by a single string.
    auto walk = [this](std::size_t threads, std::uint64_t& answeredAhead) {
        // The walk before left the changed file behind, so each walk puts the first rules back.
        m_dir.Write("brimlet.score", "+1 Xref: \"alt\"\n+2 Subject: \"3\"\n");
        auto object = std::make_unique<BrimletServer>(
            Config{Local("spool"), Local("brimlet.score")}, score::ScoreEngine::Clock{}, threads);
        // Kept because the object moves into the NewsServer; AnsweredAhead therefore has to be
        // read before the lambda returns and destroys it.
        const BrimletServer& brimlet = *object;
        server::NewsServer news(std::move(object));
        std::string group = "xref.group";
        std::int32_t handle = news.NewsGrpOpen(group);
        std::string transcript;
        for (std::int32_t n = news.NewsArtNoMax(handle); n >= news.NewsArtNoMin(handle); --n) {
            std::int32_t number = n;
            std::string article = news.NewsArtText(handle, number);
            // Must come between reading and scoring: a score worked out ahead fits only if it was
            // made for the rewritten text.
            news::RewriteCrossReferences(article);
            std::string matches;
            transcript += std::to_string(n) + ": " +
                          std::to_string(news.NewsScoreTest(group, article, matches)) + " " +
                          matches;
            // Article 30 has been scored by now, so the new rules count from 29 on. Scores already
            // worked out for lower numbers under the old rules must be thrown away.
            if (n == 30) {
                m_dir.Write("brimlet.score", "+100 Xref: \"alt\"\n+200 Subject: \"3\"\n");
                std::string other = "de.test";
                std::int32_t second = news.NewsGrpOpen(other);
                news.NewsGrpClose(second);  // the next score looks at the file
            }
        }
        news.NewsGrpClose(handle);
        answeredAhead = brimlet.AnsweredAhead();
        return transcript;
    };
    std::uint64_t answeredAhead = 0;
    // Without threads nothing is worked out ahead, which makes this walk the yardstick for the
    // others.
    const std::string single = walk(0, answeredAhead);
    EXPECT_EQ(answeredAhead, 0u);
    // 32 is divisible by 4 and contains a 3, so it gets 1 + 2 = 3. After the change 28 gets 100
    // for "alt" alone, and 23 gets 200 for its 3.
    EXPECT_NE(single.find("32: 3 "), std::string::npos);    // before the reload
    EXPECT_NE(single.find("28: 100 "), std::string::npos);  // after it
    EXPECT_NE(single.find("23: 200 "), std::string::npos);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(walk(2, answeredAhead), single);
        // A lower bound and not an exact count, since thread timing decides how much is ready in
        // time.
        EXPECT_GT(answeredAhead, 40u);
    }
}

// A server that lists without a score file reads ahead without rules, and scores ahead once
// the file is back.
TEST_F(ReadAheadTest, WithoutAScoreFileTheWalkReadsAheadAndScoresOnceItIsBack) {
    std::vector<std::string> single;
    for (std::int32_t n = 90; n >= 1; --n) single.push_back(Single(n));
    // Moved away before the server is made, so it starts without rules; the last value of its
    // Config permits that.
    std::filesystem::rename(m_dir.path() / "brimlet.score", m_dir.path() / "weg.score");
    auto object = std::make_unique<BrimletServer>(
        Config{Local("spool"), Local("brimlet.score"), "auto", true}, score::ScoreEngine::Clock{},
        2);
    const BrimletServer& brimlet = *object;
    server::NewsServer news(std::move(object));
    std::string group = "big.group";
    std::int32_t handle = news.NewsGrpOpen(group);
    std::vector<std::string> walked;
    for (std::int32_t n = news.NewsArtNoMax(handle); n >= news.NewsArtNoMin(handle); --n) {
        std::int32_t number = n;
        walked.push_back(news.NewsArtText(handle, number));
        std::string matches;
        if (n == 60)
            std::filesystem::rename(m_dir.path() / "weg.score", m_dir.path() / "brimlet.score");
        // Until the file is back, scoring would fail with an error, so the articles from 90 to 61
        // are only read.
        if (n > 60) continue;
        std::string expected;
        // The fixture's own server, asked for the same text, supplies the expected score and
        // report.
        EXPECT_EQ(news.NewsScoreTest(group, walked.back(), matches),
                  m_server->NewsScoreTest(group, walked.back(), expected));
        EXPECT_EQ(matches, expected);
    }
    news.NewsGrpClose(handle);
    EXPECT_EQ(walked, single);
    EXPECT_GT(brimlet.AnsweredAhead(), 20u);
}

TEST_F(BrimletServerTest, HandlesAreReusedAfterClose) {
    std::string a = "de.test", b = "at.test";
    std::int32_t first = m_server->NewsGrpOpen(a);
    std::int32_t second = m_server->NewsGrpOpen(b);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(m_server->NewsArtCount(second), 1);
    m_server->NewsGrpClose(first);
    // The lowest free handle is given out again, here 0, although the group differs from the one
    // that held it before. at.test is then open twice, as 0 and as 1.
    EXPECT_EQ(m_server->NewsGrpOpen(b), 0);
}

TEST_F(BrimletServerTest, UnknownGroupGivesNegativeHandleThatCountsAsEmpty) {
    // Besides a missing group these are a folder that only contains a group and several forms of
    // path: a group name must not lead elsewhere in the file system.
    for (std::string group : {"de.fehlt", "de", "..", "de/test", "/etc", ""}) {
        std::int32_t handle = m_server->NewsGrpOpen(group);
        EXPECT_LT(handle, 0) << group;
        // The test run asks for the count before it tests the handle.
        EXPECT_EQ(m_server->NewsArtCount(handle), 0);
        // Highest below lowest makes a downward walk end before its first step.
        EXPECT_LT(m_server->NewsArtNoMax(handle), m_server->NewsArtNoMin(handle));
        std::int32_t number = 1;
        // Reading through a negative handle gives no text and no error, unlike NewsGrpClose, which
        // rejects -1.
        EXPECT_EQ(m_server->NewsArtText(handle, number), "");
    }
}

TEST_F(BrimletServerTest, ScoreListForTheGroup) {
    EXPECT_EQ(m_server->NewsScoreListFor("de.test"), "1: +10 Subject: \"spam\"");
    EXPECT_EQ(m_server->NewsScoreListFor("at.test"),
              "1: +10 Subject: \"spam\"\r\n2: [at.*]\r\n3: -1 Lines >= 0");
}

TEST_F(BrimletServerTest, FailingCallsNameTheMethod) {
    // Calls go straight to the object, because the typed methods of NewsServer would not let a
    // wrong count or type of arguments through.
    server::AutomationObject& object = *m_object;
    struct Case {
        const char* method;
        std::vector<Variant> values;
        std::string message;
    };
    // Arguments are numbered from 1 in the messages. The case with -1 and "1" shows that types are
    // checked even where a negative handle would otherwise give an empty text.
    const Case cases[] = {
        {"NewsGrpKaputt", {}, "Unbekannte Methode: 'NewsGrpKaputt'"},
        {"NewsGrpCount", {1}, "NewsGrpCount: falsche Anzahl von Argumenten (1 statt 0)"},
        {"NewsGrpName", {"0"}, "NewsGrpName: Argument 1 muss eine Ganzzahl sein, nicht Text"},
        {"NewsGrpOpen", {5}, "NewsGrpOpen: Argument 1 muss ein Text sein, nicht Ganzzahl"},
        {"NewsArtCount", {}, "NewsArtCount: falsche Anzahl von Argumenten (0 statt 1)"},
        {"NewsArtCount", {42}, "NewsArtCount: unbekanntes Handle 42"},
        {"NewsArtNoMax", {42}, "NewsArtNoMax: unbekanntes Handle 42"},
        {"NewsArtNoMin", {42}, "NewsArtNoMin: unbekanntes Handle 42"},
        {"NewsArtText", {42, 1}, "NewsArtText: unbekanntes Handle 42"},
        {"NewsArtText", {-1, "1"}, "NewsArtText: Argument 2 muss eine Ganzzahl sein, nicht Text"},
        {"NewsGrpClose", {-1}, "NewsGrpClose: unbekanntes Handle -1"},
        {"NewsScoreTest",
         {"g", 1, ""},
         "NewsScoreTest: Argument 2 muss ein Text sein, nicht "
         "Ganzzahl"},
        {"NewsScoreListFor",
         {Variant()},
         "NewsScoreListFor: Argument 1 muss ein Text sein, "
         "nicht leer"},
    };
    for (const Case& c : cases) {
        std::vector<Argument> args;
        for (const Variant& v : c.values) args.push_back(Argument::ByVal(v));
        EXPECT_EQ(MessageOf([&] { object.Invoke(c.method, args); }), c.message) << c.method;
    }
}

TEST_F(BrimletServerTest, MethodNamesIgnoreLetterCase) {
    std::array<Argument, 0> none{};
    // The answer is 2 for the two groups of the fixture, so the call was really carried out and
    // not merely accepted.
    EXPECT_EQ(m_object->Invoke("newsgrpcount", none), Variant(2));
    EXPECT_EQ(m_object->Invoke("NEWSGRPCOUNT", none), Variant(2));
}

TEST_F(BrimletServerTest, RunAfterEditingTheScoreFileUsesTheNewFile) {
    std::string group = "de.test", article = "Subject: Spam\r\n\r\n", matches;
    std::int32_t handle = m_server->NewsGrpOpen(group);
    EXPECT_EQ(m_server->NewsScoreTest(group, article, matches), 10);
    m_server->NewsGrpClose(handle);
    m_dir.Write("brimlet.score", "+11 Subject: \"spam\"\n");  // same size, same second
    // After this opening the edited file must be in force: the score becomes 11 and the report
    // quotes the new line, so neither comes from rules kept in memory.
    handle = m_server->NewsGrpOpen(group);
    EXPECT_EQ(m_server->NewsScoreTest(group, article, matches), 11);
    EXPECT_EQ(matches, "1: +11 Subject: \"spam\"\r\n");
    m_server->NewsGrpClose(handle);
}

TEST_F(BrimletServerTest, ScoreFileThatCannotBeReadStillListsTheGroups) {
    std::filesystem::rename(m_dir.path() / "brimlet.score", m_dir.path() / "weg.score");
    const std::string reason = "Score-Datei nicht gefunden: " + Local("brimlet.score");
    // The same reason can be had without making a server, so a caller can ask beforehand.
    EXPECT_EQ(ScoreFileProblem(Config{Local("spool"), Local("brimlet.score")}), reason);
    // Without the permission, making the server fails as before.
    RegisterBrimletClass(Config{Local("spool"), Local("brimlet.score")});
    EXPECT_EQ(MessageOf([] { server::CreateOleObject(kProgId); }), reason);

    // Registering again under the same name replaces the configuration; only the permission at the
    // end differs.
    RegisterBrimletClass(Config{Local("spool"), Local("brimlet.score"), "auto", true});
    server::NewsServer news(server::CreateOleObject(kProgId));
    ASSERT_EQ(news.NewsGrpCount(), 2);
    std::string group = "de.test", matches;
    // The reason takes the place of the rules as a single line with the error mark, so a caller
    // that only lists still gets to see it.
    EXPECT_EQ(news.NewsScoreListFor(group),
              scorelines::Listed("", 1, "", scorelines::Mark::Error, reason));
    std::int32_t handle = news.NewsGrpOpen(group);
    EXPECT_EQ(news.NewsArtCount(handle), 3);
    std::int32_t number = 1;
    std::string article = news.NewsArtText(handle, number);
    // Scoring fails instead of returning 0, which would look like an article that hits no rule.
    EXPECT_EQ(MessageOf([&] { news.NewsScoreTest(group, article, matches); }), reason);
    news.NewsGrpClose(handle);
    // The file back in place scores without a restart.
    std::filesystem::rename(m_dir.path() / "weg.score", m_dir.path() / "brimlet.score");
    // Asked of the same server object, so the recovery does not depend on making a new one.
    EXPECT_EQ(news.NewsScoreListFor(group), "1: +10 Subject: \"spam\"");
    EXPECT_FALSE(ScoreFileProblem(Config{Local("spool"), Local("brimlet.score")}));
}

TEST_F(BrimletServerTest, ScoreFileThatVanishesFailsTheCall) {
    // The server already exists here, so the loss shows up in the next call that needs the file,
    // and the message names that call.
    std::filesystem::remove(m_dir.path() / "brimlet.score");
    EXPECT_EQ(MessageOf([&] { m_server->NewsScoreListFor("de.test"); }),
              "Score-Datei nicht gefunden: " + Local("brimlet.score") + " (NewsScoreListFor)");
}

TEST(BrimletConfig, MissingSettingsAndFilesAreNamed) {
    TempDir dir;
    dir.Write("spool/a/b/1", "x\n");
    dir.Write("s.score", "");
    std::string spool = (dir.path() / "spool").string(), score = (dir.path() / "s.score").string();
    struct Case {
        Config config;
        std::string message;
    };
    // Each case breaks one setting and keeps the other usable. A score file name of one blank
    // counts as not set, and a folder given as score file is refused because it is no regular
    // file.
    const Case cases[] = {
        {{"", score},
         "Kein Spool-Verzeichnis eingestellt: bitte in der INI-Datei im Abschnitt [Brimlet] den "
         "Schl\xFCssel Spool setzen oder die Option --spool angeben"},
        {{spool, " "},
         "Keine Score-Datei eingestellt: bitte in der INI-Datei im Abschnitt [Brimlet] den "
         "Schl\xFCssel Scorefile setzen oder die Option --scorefile angeben"},
        {{"/gibt/es/nicht", score}, "Spool-Verzeichnis nicht gefunden: /gibt/es/nicht"},
        {{spool, "/gibt/es/nicht.score"}, "Score-Datei nicht gefunden: /gibt/es/nicht.score"},
        {{spool, spool}, "Score-Datei nicht lesbar (keine gew\xF6hnliche Datei): " + spool},
    };
    for (const Case& c : cases) {
        // Registering accepts any of these settings; the error comes only when the object is
        // created.
        RegisterBrimletClass(c.config);
        EXPECT_EQ(MessageOf([] { server::CreateOleObject(kProgId); }), c.message);
    }
    // There is no fixture here to do this, so the test removes the last registration itself.
    server::UnregisterClass(kProgId);
}

TEST(BrimletConfig, PathsAreWindows1252Text) {
    TempDir dir;
    dir.Write("sp\xC3\xB6ol/a/b/1", "x\n");  // "spöol" in the file system's UTF-8
    dir.Write("s.score", "");
    // \xF6 is the single Windows-1252 byte for the letter that the folder on disk spells with the
    // two bytes C3 B6, so the server has to convert the path to find it.
    std::string local = (dir.path() / "sp\xF6ol").string();
    server::NewsServer news(
        std::make_unique<BrimletServer>(Config{local, (dir.path() / "s.score").string()}));
    EXPECT_EQ(GroupsOf(news), (std::vector<std::string>{"a.b"}));
    // The file system's own bytes are understood as well.
    std::string utf8 = (dir.path() / "sp\xC3\xB6ol").string();
    server::NewsServer same(
        std::make_unique<BrimletServer>(Config{utf8, (dir.path() / "s.score").string()}));
    EXPECT_EQ(GroupsOf(same), (std::vector<std::string>{"a.b"}));
}

// A name typed on the command line is used as given: a score file and a spool whose names are
// no UTF-8 (Latin-1 bytes) are found.
TEST(BrimletConfig, NamesThatAreNoUtf8AreUsedAsGiven) {
    // The reverse of the test above: here the names on disk hold the single bytes themselves, so a
    // path converted to UTF-8 would miss them.
    TempDir dir;
    dir.Write("sp\xF6ol/a/b/1", "Subject: x\r\n\r\nx\r\n");
    dir.Write("\xE4rger.score", "+5 Subject: \"x\"\n");
    server::NewsServer news(std::make_unique<BrimletServer>(
        Config{(dir.path() / "sp\xF6ol").string(), (dir.path() / "\xE4rger.score").string()}));
    EXPECT_EQ(GroupsOf(news), (std::vector<std::string>{"a.b"}));
    EXPECT_EQ(news.NewsScoreListFor("a.b"), "1: +5 Subject: \"x\"");
}

}  // namespace
}  // namespace brimlet

namespace brimlet {
namespace {

TEST(BrimletConfig, ScoreFormatChoosesTheDialect) {
    TempDir dir;
    dir.Write("spool/de/test/1", "Subject: hallo\n\n");
    dir.Write("s.score", "[de.*]\nScore: 5\nSubject: hallo\n[comp.*]\nScore: 1\nLines: 0\n");
    std::string spool = (dir.path() / "spool").string(), scores = (dir.path() / "s.score").string();
    // The automatic choice, the name in either letter case and an unset format must all read the
    // file in the same way.
    for (const char* format : {"auto", "slrn", "SLRN", ""}) {
        server::NewsServer news(std::make_unique<BrimletServer>(Config{spool, scores, format}));
        ASSERT_EQ(news.NewsGrpCount(), 1);  // tells the engine the groups of the spool
        std::string list = news.NewsScoreListFor("de.test");
        // The spool has only de.test, so [comp.*] fits none of its groups. The warning is listed
        // although the section does not apply to de.test.
        EXPECT_NE(list.find("4: \xAB"
                            "Warnung: der Abschnitt passt auf keine Gruppe des Servers\xBB "
                            "[comp.*]"),
                  std::string::npos)
            << list;
        std::string group = "de.test", article = "Subject: hallo\r\n\r\n", matches;
        EXPECT_EQ(news.NewsScoreTest(group, article, matches), 5) << format;
    }
    // Read in the server's own dialect, the same file gives this article no points, which shows
    // that the setting really changes how lines are understood.
    server::NewsServer own(std::make_unique<BrimletServer>(Config{spool, scores, "brimlet"}));
    std::string group = "de.test", article = "Subject: hallo\r\n\r\n", matches;
    EXPECT_EQ(own.NewsScoreTest(group, article, matches), 0);
    // An unknown format is refused while the object is being constructed, before any group or
    // score can be asked for.
    EXPECT_EQ(MessageOf([&] {
                  BrimletServer(Config{spool, scores, "inn"});
              }),
              "Unbekanntes Score-Format 'inn': erlaubt sind auto, brimlet, slrn und pan (INI-Datei "
              "[Brimlet] Scoreformat oder Option --score-format)");
}

}  // namespace
}  // namespace brimlet
