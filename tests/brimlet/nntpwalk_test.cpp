// "brimlet.nntp" walking a group as the test run does (NewsArtNoAtMost, then NewsArtText for
// what its period keeps), listing many groups, and the peers that make it change how it works:
// one that drops pipelined commands, one that answers too slowly, compression and its bombs.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QTimer>
#include <map>

#include "brimlet/crlf.h"
#include "brimlet/spool.h"
#include "news/articledate.h"
#include "tests/brimlet/nntpfixture.h"
#include "tests/server/messageof.h"

namespace brimlet {
namespace {

using server::AutomationError;
using testutil::MessageOf;

std::string Dated(std::int32_t number, const std::string& date) {
    return "Subject: Artikel " + std::to_string(number) + "\nDate: " + date + "\nMessage-ID: <" +
           std::to_string(number) + "@example.org>\n\nText\n";
}

// What a walk found: the numbers and Dates it was given, and the texts it fetched.
struct Walked {
    std::vector<std::int32_t> numbers;
    std::vector<std::string> dates;
    std::map<std::int32_t, std::string> texts;
    std::string note;  // of a mended call
};

// The test run's walk: from the top, every existing article, its text fetched where keep says
// so (and where the server cannot tell the Date); a mended call is made again.
Walked Walk(server::NewsServer& server, const std::string& name, const std::string& cutoff,
            const std::function<bool(const std::string&)>& keep) {
    Walked walked;
    auto again = [&](auto call) {
        try {
            return call();
        } catch (const AutomationError& error) {
            if (error.kind() != AutomationError::Kind::Retry) throw;
            walked.note = error.what();
        }
        return call();
    };
    std::string group = name;
    std::int32_t handle = server.NewsGrpOpen(group);
    for (std::int64_t next = server.NewsArtNoMax(handle); next >= server.NewsArtNoMin(handle);) {
        std::string date;
        const std::int32_t found = again([&] {
            auto number = static_cast<std::int32_t>(next);
            return server.NewsArtNoAtMost(handle, number, cutoff, date);
        });
        if (found <= 0) break;
        walked.numbers.push_back(found);
        walked.dates.push_back(date);
        if (date == server::kUnknownDate || keep(date)) {
            walked.texts[found] = again([&] {
                std::int32_t number = found;
                return server.NewsArtText(handle, number);
            });
        }
        next = found - 1;
    }
    server.NewsGrpClose(handle);
    return walked;
}

// How the server lists its articles, as its capabilities tell.
struct ListingCase {
    const char* name;
    std::vector<std::string> capabilities;  // besides VERSION 2, READER, LIST ACTIVE
    bool listGroup;
    const char* listedWith;   // the command the walk reads the listing with
    bool everyNumber;         // nothing lists the articles: every number, its Date unknown
    bool hdrRefused = false;  // HDR offered, but answered "500 unknown command"
};

const ListingCase kListings[] = {
    {"Over", {"OVER"}, true, "OVER ", false},
    // The Date is a field of the overview wherever OVER is offered: only the Dates are asked for.
    {"HdrBeforeOver", {"OVER", "HDR"}, true, "HDR Date ", false},
    {"HdrRefusedThenOver", {"OVER", "HDR"}, true, "OVER ", false, true},
    {"HdrWithoutOver", {"HDR"}, true, "HDR Date ", false},
    {"ListGroupAndHead", {}, true, "LISTGROUP ", false},
    {"Nothing", {}, false, "ARTICLE ", true},
};

class NntpWalkTest : public NntpServerTest, public testing::WithParamInterface<ListingCase> {
  protected:
    // 300 numbers, every seventh missing; every third article from this year, the others old.
    void FillYears() {
        for (std::int32_t n = 1; n <= 300; ++n) {
            if (n % 7 == 0) continue;
            const bool recent = n % 3 == 0;
            peer.AddArticle("de.jahre", n,
                            Dated(n, recent ? "Mon, 7 Dec 2026 12:00:00 +0000"
                                            : "Thu, 1 Jan 2015 00:00:00 +0000"));
            if (recent) ++m_recent;
            ++m_existing;
        }
    }
    std::size_t m_recent = 0;
    std::size_t m_existing = 0;
};

TEST_P(NntpWalkTest, FetchesOnlyTheArticlesThePeriodKeeps) {
    const ListingCase& c = GetParam();
    peer.capabilities = {"VERSION 2", "READER", "LIST ACTIVE"};
    for (const std::string& capability : c.capabilities) peer.capabilities.push_back(capability);
    peer.answerListGroup = c.listGroup;
    if (c.hdrRefused) {
        peer.hook = [](testutil::FakeNntpConnection& connection, const std::string& command) {
            if (command.rfind("HDR ", 0) != 0) return false;
            connection.Send("500 unknown command\r\n");
            return true;
        };
    }
    FillYears();
    auto server = Connect();
    std::string cutoff;
    news::DateKeyInto(*news::EncodeDate(2026, 1, 1), cutoff);
    const Walked walked = Walk(*server, "de.jahre", cutoff, [](const std::string& date) {
        return date.find("2026") != std::string::npos;
    });
    ASSERT_EQ(walked.numbers.size(), c.everyNumber ? 300u : m_existing);
    EXPECT_EQ(walked.numbers.front(), 300);
    for (std::size_t i = 1; i < walked.numbers.size(); ++i)
        ASSERT_LT(walked.numbers[i], walked.numbers[i - 1]);
    std::size_t recent = 0;
    for (const auto& [number, text] : walked.texts) {
        if (text.empty()) continue;  // a number without an article
        ++recent;
        EXPECT_EQ(text, ToCrLf(Dated(number, number % 3 == 0 ? "Mon, 7 Dec 2026 12:00:00 +0000"
                                                             : "Thu, 1 Jan 2015 00:00:00 +0000")));
    }
    EXPECT_EQ(recent, c.everyNumber ? m_existing : m_recent);
    // Only what the walk fetched was asked for, asked ahead of it.
    EXPECT_EQ(CountCommands("ARTICLE "), c.everyNumber ? 300u : m_recent);
    EXPECT_GE(CountCommands(c.listedWith), 1u);
    // HDR Date needs no format of the overview: nothing before the walk but GROUP.
    if (std::string_view(c.listedWith) == "HDR Date ") {
        EXPECT_EQ(CountCommands("LIST OVERVIEW.FMT"), 0u);
    }
    EXPECT_GT(peer.mostWaiting, 2u);
    if (!c.everyNumber) {
        EXPECT_EQ(walked.dates[0], "Mon, 7 Dec 2026 12:00:00 +0000");
    }
}

INSTANTIATE_TEST_SUITE_P(Listings, NntpWalkTest, testing::ValuesIn(kListings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(NntpWalkTest, AWalkThatKeepsMoreThanItsCutoffStillGetsEveryText) {
    // The caller's own date test keeps the old articles too: each of those is asked for behind
    // the requests on the way, whose texts it passes over and asks for again.
    const ListingCase& c = GetParam();
    peer.capabilities = {"VERSION 2", "READER", "LIST ACTIVE"};
    for (const std::string& capability : c.capabilities) peer.capabilities.push_back(capability);
    peer.answerListGroup = c.listGroup;
    FillYears();
    auto server = Connect();
    std::string cutoff;
    news::DateKeyInto(*news::EncodeDate(2026, 1, 1), cutoff);
    const Walked walked =
        Walk(*server, "de.jahre", cutoff, [](const std::string&) { return true; });
    std::size_t texts = 0;
    for (const auto& [number, text] : walked.texts) {
        if (text.empty()) continue;
        ++texts;
        EXPECT_EQ(text, ToCrLf(Dated(number, number % 3 == 0 ? "Mon, 7 Dec 2026 12:00:00 +0000"
                                                             : "Thu, 1 Jan 2015 00:00:00 +0000")));
    }
    EXPECT_EQ(texts, m_existing);
    EXPECT_EQ(nntp->InFlight(), 0u);
}

TEST_F(NntpServerTest, AWalkWithoutACutoffFetchesEveryArticleAskedAhead) {
    for (std::int32_t n = 1; n <= 400; ++n) peer.AddArticle("de.viel", n, Article(n));
    auto server = Connect();
    const Walked walked = Walk(*server, "de.viel", "", [](const std::string&) { return true; });
    ASSERT_EQ(walked.texts.size(), 400u);
    EXPECT_EQ(walked.texts.at(1), ToCrLf(Article(1)));
    EXPECT_EQ(CountCommands("ARTICLE "), 400u);
    EXPECT_GT(peer.mostWaiting, 100u);
    EXPECT_EQ(nntp->InFlight(), 0u);
}

TEST_F(NntpServerTest, ASparseGroupCostsAFewRangesNotItsNumbers) {
    // RFC 3977 allows numbers up to 2^31 - 1 and any gaps: four articles over all of them.
    for (std::int32_t n : {1, 1000, 2147483000, 2147483647})
        peer.AddArticle("de.duenn", n, Article(n));
    auto server = Connect();
    const Walked walked = Walk(*server, "de.duenn", "", [](const std::string&) { return true; });
    EXPECT_EQ(walked.numbers, (std::vector<std::int32_t>{2147483647, 2147483000, 1000, 1}));
    EXPECT_EQ(walked.texts.at(1000), ToCrLf(Article(1000)));
    EXPECT_EQ(CountCommands("ARTICLE "), 4u);
    EXPECT_LE(CountCommands("OVER "), 6u);
}

TEST_P(NntpWalkTest, TheHighestNumberThereIsWithACutoff) {
    // The article at 2^31 - 1: asking ahead below it and filing its HEAD count past it.
    const ListingCase& c = GetParam();
    if (c.everyNumber) GTEST_SKIP() << "every number is asked for";
    peer.capabilities = {"VERSION 2", "READER", "LIST ACTIVE"};
    for (const std::string& capability : c.capabilities) peer.capabilities.push_back(capability);
    peer.answerListGroup = c.listGroup;
    for (std::int32_t n : {1, 1000, 2147483647}) peer.AddArticle("de.oben", n, Article(n));
    auto server = Connect();
    std::string cutoff;
    news::DateKeyInto(*news::EncodeDate(2026, 1, 1), cutoff);
    const Walked walked = Walk(*server, "de.oben", cutoff, [](const std::string&) { return true; });
    EXPECT_EQ(walked.numbers, (std::vector<std::int32_t>{2147483647, 1000, 1}));
    EXPECT_EQ(walked.texts.at(2147483647), ToCrLf(Article(2147483647)));
    EXPECT_EQ(CountCommands("ARTICLE "), 3u);
}

TEST_F(NntpServerTest, GroupsOpenedInTurnAreAskedAhead) {
    for (int i = 0; i < 300; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "de.gruppe.%03d", i);
        for (int n = 1; n <= i % 4; ++n) peer.AddArticle(name, n, Article(n));
        if (i % 4 == 0) peer.AddGroup(name);
    }
    auto server = Connect();
    const std::int32_t count = server->NewsGrpCount();
    ASSERT_EQ(count, 302);  // and de.test, de.leer
    for (std::int32_t i = 0; i < count; ++i) {
        std::string name = server->NewsGrpName(i);
        std::int32_t handle = server->NewsGrpOpen(name);
        ASSERT_GE(handle, 0) << name;
        const int expected = name == "de.test"   ? 5
                             : name == "de.leer" ? 0
                                                 : std::stoi(name.substr(10)) % 4;
        EXPECT_EQ(server->NewsArtCount(handle), expected) << name;
        server->NewsGrpClose(handle);
    }
    EXPECT_EQ(CountCommands("GROUP "), 302u);
    EXPECT_GT(peer.mostWaiting, 100u);
    // A group opened out of turn costs its own request and nothing more.
    std::string name = "de.gruppe.150";
    std::int32_t handle = server->NewsGrpOpen(name);
    EXPECT_EQ(server->NewsArtCount(handle), 2);
    EXPECT_EQ(CountCommands("GROUP "), 303u);
}

// A server that offers LIST COUNTS (RFC 6048): the numbers of every group in one reply.
struct CountsCase {
    const char* name;
    const char* reply;           // to LIST COUNTS; nullptr: the peer's own
    std::size_t groupCommands;   // GROUP sent for the list opened in turn
    std::size_t activeCommands;  // LIST ACTIVE sent for two listings
    std::size_t countsCommands;  // LIST COUNTS sent for two listings
};

constexpr CountsCase kCounts[] = {
    // The first group costs a GROUP, so that a group picked after the listing is counted afresh.
    {"OneReplyForAll", nullptr, 1, 0, 2},
    {"Refused", "503 LIST COUNTS not supported\r\n", 6, 2, 1},
    {"Unknown", "500 what?\r\n", 6, 2, 1},
    // Such lines cost their group a GROUP.
    {"LinesWithoutNumbers",
     "215 counts follow\r\nde.a 3 1 3 y\r\nde.b x 1 2 y\r\nde.c 0 1 0 y\r\nde.d\r\n"
     "de.leer 0 1 0 y\r\nde.test 5 1 5 y\r\n.\r\n",
     3, 0, 2},
};

class NntpCountsTest : public NntpServerTest, public testing::WithParamInterface<CountsCase> {};

TEST_P(NntpCountsTest, GroupsOpenedInTurnTakeTheirNumbersFromTheListing) {
    const CountsCase& c = GetParam();
    peer.capabilities = {"VERSION 2", "READER", "LIST ACTIVE COUNTS", "OVER"};
    for (const auto& [name, count] :
         {std::pair{"de.a", 3}, {"de.b", 2}, {"de.c", 0}, {"de.d", 1}}) {
        for (std::int32_t n = 1; n <= count; ++n) peer.AddArticle(name, n, Article(n));
        if (count == 0) peer.AddGroup(name);
    }
    peer.hook = [&](testutil::FakeNntpConnection& connection, const std::string& command) {
        if (command != "LIST COUNTS" || !c.reply) return false;
        connection.Send(c.reply);
        return true;
    };
    auto server = Connect();
    const std::map<std::string, std::int32_t> expected = {
        {"de.a", 3}, {"de.b", 2}, {"de.c", 0}, {"de.d", 1}, {"de.leer", 0}, {"de.test", 5}};
    for (int listing = 0; listing < 2; ++listing) {
        const std::size_t groupsBefore = CountCommands("GROUP ");
        ASSERT_EQ(server->NewsGrpCount(), 6);
        for (std::int32_t i = 0; i < 6; ++i) {
            std::string name = server->NewsGrpName(i);
            std::int32_t handle = server->NewsGrpOpen(name);
            ASSERT_GE(handle, 0) << name;
            EXPECT_EQ(server->NewsArtCount(handle), expected.at(name)) << name;
            EXPECT_EQ(server->NewsArtNoMax(handle), expected.at(name)) << name;
            server->NewsGrpClose(handle);
        }
        EXPECT_EQ(CountCommands("GROUP ") - groupsBefore, c.groupCommands);
    }
    EXPECT_EQ(CountCommands("LIST ACTIVE"), c.activeCommands);
    EXPECT_EQ(CountCommands("LIST COUNTS"), c.countsCommands);
    // Opened again, or out of turn: asked afresh.
    const std::size_t groupsBefore = CountCommands("GROUP ");
    std::string name = "de.b";
    std::int32_t handle = server->NewsGrpOpen(name);
    EXPECT_EQ(server->NewsArtCount(handle), 2);
    EXPECT_EQ(CountCommands("GROUP "), groupsBefore + 1);
}

INSTANTIATE_TEST_SUITE_P(Servers, NntpCountsTest, testing::ValuesIn(kCounts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NntpServerTest, AReplyThatCrawlsEndsAfterTenTimesTheTimeout) {
    // A byte every 20 ms: each wait is short, the reply never ends.
    QTimer trickle;
    QTcpSocket* target = nullptr;
    QObject::connect(&trickle, &QTimer::timeout, [&] {
        if (target && target->state() == QAbstractSocket::ConnectedState) {
            target->write("x", 1);
            target->flush();
        }
    });
    peer.hook = [&](testutil::FakeNntpConnection& connection, const std::string& command) {
        if (command != "ARTICLE 5") return command.rfind("ARTICLE", 0) == 0;
        connection.Send("220 5 <5@x>\r\nSubject: ");
        target = connection.Socket();
        trickle.start(20);
        return true;
    };
    NntpConfig config = Config();
    config.timeout = 100ms;
    auto server = Connect(config);
    std::string group = "de.test";
    std::int32_t handle = server->NewsGrpOpen(group);
    QElapsedTimer timer;
    timer.start();
    std::int32_t number = 5;
    const std::string message = MessageOf([&] { server->NewsArtText(handle, number); });
    EXPECT_GE(timer.elapsed(), 900);
    EXPECT_NE(message.find(peer.Address() + " bei \"ARTICLE 5\" antwortet zu langsam"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("nach 1 s nicht vollst\xE4ndig"), std::string::npos) << message;
}

// A server that cannot take pipelined commands, in the two ways met.
struct PipelineCase {
    const char* name;
    bool drops;  // else: answers for another article
};

class NntpPipelineTest : public NntpServerTest, public testing::WithParamInterface<PipelineCase> {};

TEST_P(NntpPipelineTest, GoesOnOneRequestAtATimeAndSaysSo) {
    for (std::int32_t n = 6; n <= 40; ++n) peer.AddArticle("de.test", n, Article(n));
    if (GetParam().drops) {
        peer.dropPipelined = true;
    } else {
        // On the first connection, every ARTICLE after the first is answered for the one
        // before it.
        std::int32_t previous = 0;
        peer.hook = [&](testutil::FakeNntpConnection& connection, const std::string& command) {
            if (connection.Index() != 0 || command.rfind("ARTICLE ", 0) != 0) return false;
            const std::int32_t number = std::stoi(command.substr(8));
            const std::int32_t answered = previous;
            previous = number;
            if (answered == 0) return false;
            connection.Send("220 " + std::to_string(answered) + " <x>\r\n" +
                            "Subject: x\r\n\r\n.\r\n");
            return true;
        };
    }
    NntpConfig config = Config();
    config.timeout = 300ms;
    auto server = Connect(config);
    const Walked walked = Walk(*server, "de.test", "", [](const std::string&) { return true; });
    EXPECT_NE(
        walked.note.find("vertr\xE4gt kein Pipelining: einzeln weiter; Einstellung Pipeline=1"),
        std::string::npos)
        << walked.note;
    EXPECT_NE(walked.note.find(peer.Address()), std::string::npos) << walked.note;
    ASSERT_EQ(walked.texts.size(), 40u);
    for (std::int32_t n = 1; n <= 40; ++n) EXPECT_EQ(walked.texts.at(n), ToCrLf(Article(n))) << n;
    EXPECT_TRUE(nntp->OneAtATime());
}

INSTANTIATE_TEST_SUITE_P(Peers, NntpPipelineTest,
                         testing::Values(PipelineCase{"DropsPipelinedCommands", true},
                                         PipelineCase{"AnswersForAnotherArticle", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NntpServerTest, ThePipelineFailingOneAtATimeTooIsAnError) {
    peer.hook = [&](testutil::FakeNntpConnection& connection, const std::string& command) {
        if (command.rfind("ARTICLE ", 0) != 0) return false;
        connection.Send("220 1 <x>\r\nSubject: x\r\n\r\n.\r\n");
        return true;
    };
    NntpConfig config = Config();
    config.pipelineDepth = 1;
    auto server = Connect(config);
    std::string group = "de.test";
    std::int32_t handle = server->NewsGrpOpen(group);
    std::int32_t number = 5;
    try {
        server->NewsArtText(handle, number);
        FAIL() << "no error";
    } catch (const AutomationError& error) {
        EXPECT_EQ(error.kind(), AutomationError::Kind::Failure) << error.what();
        EXPECT_NE(std::string(error.what()).find("anderen Artikel"), std::string::npos);
    }
}

TEST_F(NntpServerTest, CompressionGivesTheSameTexts) {
    peer.capabilities.push_back("COMPRESS DEFLATE");
    const std::string stored = "Subject: Punkte\n\n.eins\n..zwei\n\xE4\xF6\xFC\n";
    peer.AddArticle("de.test", 6, stored);
    for (Compression compression : {Compression::Off, Compression::On, Compression::Auto}) {
        NntpConfig config = Config();
        config.compression = compression;
        auto server = Connect(config);
        const Walked walked = Walk(*server, "de.test", "", [](const std::string&) { return true; });
        ASSERT_EQ(walked.texts.size(), 6u);
        EXPECT_EQ(walked.texts.at(6), ToCrLf(stored));
        EXPECT_EQ(walked.texts.at(1), ToCrLf(Article(1)));
    }
    // Asked for once: "auto" leaves a server on the loopback uncompressed.
    EXPECT_EQ(CountCommands("COMPRESS DEFLATE"), 1u);
}

long PeakKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Replies that inflate far beyond the bounds: refused as an article too large, memory bounded.
struct BombCase {
    const char* name;
    const char* text;  // repeated
    std::size_t times;
    const char* refusal;
    long mostKilobytes;  // the peak may grow by this much
};

const BombCase kBombs[] = {
    {"OneLine", "xxxxxxxxxxxxxxxx", 16 * 1024 * 1024, "l\xE4nger als 4194304 Bytes", 48 * 1024},
    {"ManyLines", "x\r\n", 200 * 1024 * 1024,
     "gr\xF6\xDF"
     "er als 67108864 Bytes",
     200 * 1024},
};

class NntpBombTest : public NntpServerTest, public testing::WithParamInterface<BombCase> {};

TEST_P(NntpBombTest, AnInflateBombIsRefusedWithBoundedMemory) {
    const BombCase& c = GetParam();
    peer.capabilities.push_back("COMPRESS DEFLATE");
    peer.hook = [&](testutil::FakeNntpConnection& connection, const std::string& command) {
        if (command != "ARTICLE 5") return false;
        connection.Send("220 5 <5@x>\r\nSubject: Bombe\r\n\r\n");
        connection.SendDeflatedRepeat(c.text, c.times);
        return true;
    };
    NntpConfig config = Config();
    config.compression = Compression::On;
    auto server = Connect(config);
    std::string group = "de.test";
    std::int32_t handle = server->NewsGrpOpen(group);
    const long before = PeakKilobytes();
    std::int32_t number = 5;
    try {
        server->NewsArtText(handle, number);
        FAIL() << "the bomb came through";
    } catch (const AutomationError& error) {
        EXPECT_EQ(error.kind(), AutomationError::Kind::Undeliverable) << error.what();
        EXPECT_NE(std::string(error.what()).find(c.refusal), std::string::npos) << error.what();
    }
    EXPECT_LT(PeakKilobytes() - before, c.mostKilobytes);
    // The next article comes over a new connection.
    peer.hook = nullptr;
    number = 4;
    EXPECT_EQ(server->NewsArtText(handle, number), ToCrLf(Article(4)));
}

INSTANTIATE_TEST_SUITE_P(Bombs, NntpBombTest, testing::ValuesIn(kBombs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brimlet
