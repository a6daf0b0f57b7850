// "brimlet.nntp" against the fake NNTP peer in the same thread: the ten methods, asking
// ahead, login, and a peer that misbehaves in every way the link must survive or report.

#include "brimlet/nntpserver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>

#include "brimlet/crlf.h"
#include "brimlet/spool.h"
#include "server/interrupt.h"
#include "server/newsserver.h"
#include "tests/brimlet/fakenntppeer.h"
#include "tests/brimlet/nntpfixture.h"
#include "tests/server/messageof.h"
#include "tests/support/tempdir.h"

namespace brimlet {
namespace {

using namespace std::chrono_literals;
using server::AutomationError;
using testutil::MessageOf;

TEST_F(NntpServerTest, ListsTheGroupsSortedAndOpensThem) {
    peer.AddGroup("alt.test");
    auto server = Connect();
    ASSERT_EQ(server->NewsGrpCount(), 3);
    EXPECT_EQ(server->NewsGrpName(0), "alt.test");
    EXPECT_EQ(server->NewsGrpName(1), "de.leer");
    EXPECT_EQ(server->NewsGrpName(2), "de.test");
    std::string group = "de.test";
    std::int32_t handle = server->NewsGrpOpen(group);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(server->NewsArtCount(handle), 5);
    EXPECT_EQ(server->NewsArtNoMax(handle), 5);
    EXPECT_EQ(server->NewsArtNoMin(handle), 1);
    server->NewsGrpClose(handle);
    std::string missing = "de.gibtsnicht";
    EXPECT_LT(server->NewsGrpOpen(missing), 0);
    std::string empty = "de.leer";
    handle = server->NewsGrpOpen(empty);
    // An empty group is shown by a highest number below the lowest, so a loop from the highest
    // down to the lowest ends without asking for an article. Opening such a group is no error,
    // unlike opening an unknown name, which gives a negative handle.
    EXPECT_LT(server->NewsArtNoMax(handle), server->NewsArtNoMin(handle));
    EXPECT_EQ(peer.commands.front(), "CAPABILITIES");
}

// A hook sees each command before the peer does. Returning true means the hook has dealt with it,
// by a reply or by silence; returning false leaves the answer to the peer. Many tests below depend
// on this.
TEST_F(NntpServerTest, AnEmptyGroupHasNoNumberToWalk) {
    // RFC 3977 section 6.1.1: an empty group may report any low and high, and a count of 0.
    peer.hook = [](testutil::FakeNntpConnection& connection, const std::string& command) {
        if (command != "GROUP de.test") return false;
        // 4294967296 is 2^32 and 4294967295 is one less, so neither fits a 32-bit number and the
        // low lies above the high. With a count of 0 they must not lead to the refusal that
        // NumbersBeyond32Bits expects for a group that holds articles.
        connection.Send("211 0 4294967296 4294967295 de.test\r\n");
        return true;
    };
    auto server = Connect();
    std::string group = "de.test";
    std::int32_t handle = server->NewsGrpOpen(group);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(server->NewsArtCount(handle), 0);
    EXPECT_LT(server->NewsArtNoMax(handle), server->NewsArtNoMin(handle));
}

// The pattern is appended to LIST ACTIVE as it was configured, exclusion included, so the choice
// of groups is left to the server.
TEST_F(NntpServerTest, GroupPatternGoesWithList) {
    NntpConfig config = Config();
    config.groups = "de.*,!de.leer";
    auto server = Connect(config);
    server->NewsGrpCount();
    EXPECT_EQ(CountCommands("LIST ACTIVE de.*,!de.leer"), 1u);
}

// The stored text has lines that change on the wire: ".eins" travels as "..eins", and the lone dot
// as "..", since it would otherwise end the data block. The expected text is the same conversion
// the spool server uses, so callers can't tell the two classes apart by the article.
TEST_F(NntpServerTest, DeliversArticlesAsTheSpoolServerDoes) {
    const std::string stored =
        "Subject: Punkte\n\n.eins\n..zwei\n.\nnach dem Punkt\n\xE4\xF6\xFC\x80\nx\ry\n";
    peer.AddArticle("de.punkt", 7, stored);
    auto server = Connect();
    std::string group = "de.punkt";
    std::int32_t handle = server->NewsGrpOpen(group);
    std::int32_t number = 7;
    EXPECT_EQ(server->NewsArtText(handle, number), ToCrLf(stored));
}

// Run walks from the highest number to the lowest, so texts[0] is article 4 and texts[3] is
// article 1. The numbers 2 and 3 lie within the group's range but don't exist; they must give an
// empty text and not an error, or a walk would break off at the first gap.
TEST_F(NntpServerTest, AMissingArticleIsAnEmptyText) {
    peer.AddArticle("de.luecke", 1, Article(1));
    peer.AddArticle("de.luecke", 4, Article(4));
    auto server = Connect();
    const std::vector<std::string> texts = Run(*server, "de.luecke");
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], ToCrLf(Article(4)));
    EXPECT_EQ(texts[1], "");
    EXPECT_EQ(texts[2], "");
    EXPECT_EQ(texts[3], ToCrLf(Article(1)));
}

// With 600 articles walked downwards, texts[i] belongs to number 600 - i: index 0 holds article
// 600 and index 599 holds article 1. A reply matched to the wrong request would shift the texts
// and fail the comparison.
TEST_F(NntpServerTest, ARunAsksAheadAndGetsEveryTextOnce) {
    for (std::int32_t n = 1; n <= 600; ++n) peer.AddArticle("de.viel", n, Article(n));
    auto server = Connect();
    const std::vector<std::string> texts = Run(*server, "de.viel");
    ASSERT_EQ(texts.size(), 600u);
    for (std::size_t i = 0; i < texts.size(); ++i)
        ASSERT_EQ(texts[i], ToCrLf(Article(static_cast<std::int32_t>(600 - i))));
    // Exactly one request per article: asking ahead must neither repeat a number nor go on below
    // the lowest one.
    EXPECT_EQ(CountCommands("ARTICLE "), 600u);
    // More than 100 requests stood unanswered at the peer at some moment, which proves that the
    // client doesn't wait for one reply before it sends the next request. At the end nothing may
    // be left in flight.
    EXPECT_GT(peer.mostWaiting, 100u);
    EXPECT_EQ(nntp->InFlight(), 0u);
}

// A depth of 1 turns asking ahead off: the peer never sees a second request while one is waiting,
// and the run still delivers all 50 texts.
TEST_F(NntpServerTest, PipelineOneAsksOneAtATime) {
    for (std::int32_t n = 1; n <= 50; ++n) peer.AddArticle("de.viel", n, Article(n));
    NntpConfig config = Config();
    config.pipelineDepth = 1;
    auto server = Connect(config);
    EXPECT_EQ(Run(*server, "de.viel").size(), 50u);
    EXPECT_EQ(peer.mostWaiting, 1u);
}

// The steps from 300 to 295 look like a run and start the asking ahead. Then 290 and 250 skip
// numbers that may already be requested, 280 and 299 go back up, and 12 to 10 form a short new
// run. Each call must return its own article, whatever replies to dropped numbers are still
// arriving.
TEST_F(NntpServerTest, NumbersPassedOverDropTheirTextsAndJumpsWork) {
    for (std::int32_t n = 1; n <= 300; ++n) peer.AddArticle("de.viel", n, Article(n));
    auto server = Connect();
    std::string group = "de.viel";
    std::int32_t handle = server->NewsGrpOpen(group);
    for (std::int32_t n : {300, 299, 298, 297, 296, 295, 290, 250, 280, 12, 11, 10, 299, 1}) {
        std::int32_t number = n;
        ASSERT_EQ(server->NewsArtText(handle, number), ToCrLf(Article(n))) << n;
    }
    server->NewsGrpClose(handle);
    // The next command reads the replies still on their way off the wire first.
    EXPECT_EQ(server->NewsGrpCount(), 3);
}

// The first article read after opening gives no sign of a run, so nothing is asked ahead. A caller
// that wants one article out of 300 would otherwise pay for texts it never fetches.
TEST_F(NntpServerTest, ASingleArticleCostsOneRequest) {
    for (std::int32_t n = 1; n <= 300; ++n) peer.AddArticle("de.viel", n, Article(n));
    auto server = Connect();
    std::string group = "de.viel";
    std::int32_t handle = server->NewsGrpOpen(group);
    std::int32_t number = 150;
    EXPECT_EQ(server->NewsArtText(handle, number), ToCrLf(Article(150)));
    EXPECT_EQ(CountCommands("ARTICLE "), 1u);
}

// ARTICLE with a number refers to the group selected on the connection, and there is one such
// group at a time. Number 1 is Article(11) in de.zwei and Article(1) in de.test, so the last check
// would get the wrong text if the client didn't select de.test again when the handle changes.
TEST_F(NntpServerTest, TwoGroupsInTurn) {
    peer.AddArticle("de.zwei", 1, Article(11));
    auto server = Connect();
    std::string a = "de.test";
    std::string b = "de.zwei";
    std::int32_t ha = server->NewsGrpOpen(a);
    std::int32_t hb = server->NewsGrpOpen(b);
    std::int32_t five = 5;
    std::int32_t one = 1;
    EXPECT_EQ(server->NewsArtText(ha, five), ToCrLf(Article(5)));
    EXPECT_EQ(server->NewsArtText(hb, one), ToCrLf(Article(11)));
    EXPECT_EQ(server->NewsArtText(ha, one), ToCrLf(Article(1)));
}

TEST_F(NntpServerTest, RepliesInPiecesOfOneByte) {
    const std::string stored = "Subject: x\n\n.\n..\nbody\n";
    // The literal is split after \xFC because a hex escape takes in all hex digits that follow:
    // the "c" of "ck" would become part of the number.
    peer.AddArticle(
        "de.st\xFC"
        "ck",
        3, stored);
    // The peer now sends its replies byte by byte, so CR and LF, the dots of the stuffed lines and
    // the closing dot arrive apart from each other. Nothing in the client may depend on a whole
    // line coming in one read.
    peer.piece = 1;
    auto server = Connect();
    EXPECT_EQ(server->NewsGrpCount(), 3);
    // Sorted by name, the new group stands between de.leer and de.test, hence index 1. Its 8-bit
    // byte must come through the list unchanged, as the same bytes are used to open the group.
    EXPECT_EQ(server->NewsGrpName(1),
              "de.st\xFC"
              "ck");
    EXPECT_EQ(Run(*server,
                  "de.st\xFC"
                  "ck")
                  .back(),
              ToCrLf(stored));
    EXPECT_EQ(Run(*server, "de.test").front(), ToCrLf(Article(5)));
}

// One wrong answer of the peer and what the resulting message has to say about it.
struct FailureCase {
    const char* name;
    // Compared as a whole and not as a prefix, so "ARTICLE 5" leaves the articles asked ahead to
    // the peer's normal answers.
    const char* command;  // the command the peer answers wrongly
    const char* reply;
    // Picks the call sequence in the test and is the name that must close the message.
    const char* method;
    std::vector<const char*> parts;  // what the message names
};

// Three kinds of failure: a refusal by code, a reply that can't be parsed, and a well-formed reply
// that doesn't fit the question. The last kind is the least obvious: OutOfOrder answers ARTICLE 5
// with article 4, and another case names a different group. In NumbersBeyond32Bits the low
// 4294967290 is above 2147483647, the largest number a handle's articles can have. Control bytes
// are shown as question marks, so ESC, "[2J" and BEL become "?[2J?".
const FailureCase kFailures[] = {
    {"GroupRefused",
     "GROUP de.test",
     "502 access denied\r\n",
     "NewsGrpOpen",
     {"GROUP de.test", "502 access denied"}},
    {"ArticleFault",
     "ARTICLE 5",
     "503 program fault\r\n",
     "NewsArtText",
     {"ARTICLE 5", "503 program fault"}},
    {"GarbageStatus",
     "ARTICLE 5",
     "hello world\r\n",
     "NewsArtText",
     {"ARTICLE 5", "keine Statuszeile", "hello world"}},
    {"ControlBytesShownSafely",
     "ARTICLE 5",
     "\x1b[2J\x07\r\n",
     "NewsArtText",
     {"keine Statuszeile", "?[2J?"}},
    {"OutOfOrder",
     "ARTICLE 5",
     "220 4 <4@x>\r\nSubject: x\r\n\r\nbody\r\n.\r\n",
     "NewsArtText",
     {"ARTICLE 5", "anderen Artikel", "220 4"}},
    {"ListRefused", "LIST ACTIVE", "503 no list\r\n", "NewsGrpCount", {"LIST ACTIVE", "503"}},
    {"GroupReplyWithoutNumbers",
     "GROUP de.test",
     "211 many\r\n",
     "NewsGrpOpen",
     {"GROUP de.test", "211 many"}},
    {"GroupReplyForAnotherGroup",
     "GROUP de.test",
     "211 5 1 5 de.other\r\n",
     "NewsGrpOpen",
     {"andere Gruppe"}},
    {"NumbersBeyond32Bits",
     "GROUP de.test",
     "211 5 4294967290 4294967295 de.test\r\n",
     "NewsGrpOpen",
     {"2147483647"}},
};

// WithParamInterface adds just the parameter. TestWithParam would bring in testing::Test a second
// time, next to the one NntpServerTest already has.
class NntpFailureTest : public NntpServerTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(NntpFailureTest, NamesMethodServerCommandAndReason) {
    const FailureCase& c = GetParam();
    peer.hook = [&](testutil::FakeNntpConnection& connection, const std::string& command) {
        if (command != c.command) return false;
        connection.Send(c.reply);
        return true;
    };
    auto server = Connect();
    // The same sequence serves the GROUP and the ARTICLE cases: a faulty GROUP reply ends it in
    // NewsGrpOpen, a faulty ARTICLE reply in NewsArtText. ListRefused needs its own branch, as
    // opening a group isn't what sends the refused command there.
    const std::string message = MessageOf([&] {
        if (std::string(c.method) == "NewsGrpCount") {
            server->NewsGrpCount();
            return;
        }
        std::string group = "de.test";
        std::int32_t handle = server->NewsGrpOpen(group);
        std::int32_t number = 5;
        server->NewsArtText(handle, number);
    });
    // What happened leads, the method follows.
    EXPECT_TRUE(message.ends_with(" (" + std::string(c.method) + ")")) << message;
    // The method's name must not also lead the message, as in "NewsGrpOpen: ...".
    EXPECT_EQ(message.find(std::string(c.method) + ": "), std::string::npos) << message;
    EXPECT_NE(message.find(peer.Address()), std::string::npos) << message;
    for (const char* part : c.parts) EXPECT_NE(message.find(part), std::string::npos) << message;
    // The connection is usable again afterwards.
    peer.hook = nullptr;
    // The hook has to be gone first, or ListRefused would meet its 503 again. A failed reply may
    // leave neither unread bytes nor requests behind that the answer to this command could be
    // confused with.
    EXPECT_EQ(server->NewsGrpCount(), 2);
}

// The function at the end makes the case's name part of the test's name. GoogleTest accepts
// letters, digits and underscores there, and each name once per suite.
INSTANTIATE_TEST_SUITE_P(Peers, NntpFailureTest, testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Connect() succeeds here although the peer refuses: the connection is made by the first call that
// needs the server, so the greeting's error appears in NewsGrpCount.
TEST_F(NntpServerTest, AGreetingThatRefusesIsAnError) {
    peer.greeting = "400 too busy, come back later";
    auto server = Connect();
    const std::string message = MessageOf([&] { server->NewsGrpCount(); });
    EXPECT_NE(message.find("400 too busy, come back later"), std::string::npos) << message;
    EXPECT_NE(message.find(peer.Address()), std::string::npos) << message;
}

TEST_F(NntpServerTest, NoServerOnThePortIsAnError) {
    NntpConfig config = Config();
    {
        // This second peer lives just long enough to lend its address. After the block nobody
        // listens on that port, so the address is well formed and the connection attempt itself is
        // what fails.
        testutil::FakeNntpPeer gone;
        config.address = gone.Address();
    }
    auto server = Connect(config);
    const std::string message = MessageOf([&] { server->NewsGrpCount(); });
    EXPECT_NE(message.find("Keine Verbindung"), std::string::npos) << message;
    EXPECT_NE(message.find(config.address), std::string::npos) << message;
}

// The server doesn't announce a login, so the client learns of it from a 480 to an ordinary
// command, logs in and sends that command again. The quotes in the netrc file hold the blank in
// the password together and are not sent. The entry is found by the host alone, without the port.
TEST_F(NntpServerTest, LogsInWhenTheServerAsksWith480) {
    peer.requiredUser = "anna";
    peer.requiredPassword = "geheim wort";
    WriteNetrc("machine 127.0.0.1 login anna password \"geheim wort\"\n");
    auto server = Connect();
    EXPECT_EQ(Run(*server, "de.test").size(), 5u);
    EXPECT_EQ(CountCommands("AUTHINFO USER anna"), 1u);
    EXPECT_EQ(CountCommands("AUTHINFO PASS geheim wort"), 1u);
}

// With AUTHINFO USER among the capabilities the login comes directly after CAPABILITIES, which is
// why it stands at index 1. LIST ACTIVE appears once, since no refused first attempt has to be
// repeated.
TEST_F(NntpServerTest, LogsInAtOnceWhenTheServerOffersIt) {
    peer.requiredUser = "anna";
    peer.requiredPassword = "geheim";
    peer.capabilities.push_back("AUTHINFO USER");
    WriteNetrc("machine 127.0.0.1 login anna password geheim\n");
    auto server = Connect();
    EXPECT_EQ(server->NewsGrpCount(), 2);
    ASSERT_GE(peer.commands.size(), 3u);
    EXPECT_EQ(peer.commands[1], "AUTHINFO USER anna");
    EXPECT_EQ(std::count(peer.commands.begin(), peer.commands.end(), "LIST ACTIVE"), 1);
}

// The message may name the user and the server's code, but no part of the password. The search is
// for a piece of it, so a shortened password would be found too.
TEST_F(NntpServerTest, ARefusedLoginNeverShowsThePassword) {
    peer.requiredUser = "anna";
    peer.requiredPassword = "richtig";
    WriteNetrc("machine 127.0.0.1 login anna password falsch-s3cr3t\n");
    auto server = Connect();
    const std::string message = MessageOf([&] { server->NewsGrpCount(); });
    EXPECT_NE(message.find("481 rejected"), std::string::npos) << message;
    EXPECT_NE(message.find("anna"), std::string::npos) << message;
    EXPECT_EQ(message.find("s3cr3t"), std::string::npos) << message;
}

// A server that echoes the password back, in the reply to AUTHINFO PASS or later.
struct EchoCase {
    const char* name;
    const char* command;  // the command whose reply holds the password
    // With nullptr the test builds the reply itself, so that the password lies across the point
    // where the text is cut.
    const char* reply;    // "PW" stands for the password
    const char* shown;    // what the message shows instead
};

// In each case the code survives and the rest of the server's text is replaced as a whole.
// NoStatusLine has no code to keep, so the replacement stands alone between the quotes. LaterReply
// shows that the password must still be known after the login is over.
const EchoCase kEchoes[] = {
    {"RefusedLogin", "AUTHINFO PASS", "481 wrong password: PW\r\n",
     "abgelehnt: 481 (Text des Servers enth\xE4lt das Passwort)"},
    {"NoStatusLine", "AUTHINFO PASS", "PW?\r\n",
     "keine Statuszeile: \"(Text des Servers enth\xE4lt das Passwort)\""},
    {"LaterReply", "GROUP", "502 no access for anna/PW\r\n",
     "502 (Text des Servers enth\xE4lt das Passwort)"},
    {"CutPastTheLimit", "GROUP", nullptr, "502 (Text des Servers enth\xE4lt das Passwort)"},
};

class NntpEchoTest : public NntpServerTest, public testing::WithParamInterface<EchoCase> {};

TEST_P(NntpEchoTest, TheServersTextIsDroppedAfterItsCode) {
    const EchoCase& c = GetParam();
    // For CutPastTheLimit, "502 " and 194 dots make 198 bytes, so the 200 bytes shown would end in
    // "s3". Looking for the whole password in the shortened text would miss it; the search has to
    // come before the cut.
    const std::string password = "s3cr3t-pw";
    peer.requiredUser = "anna";
    peer.requiredPassword = password;
    peer.capabilities.push_back("AUTHINFO USER");  // logged in at once
    WriteNetrc("machine 127.0.0.1 login anna password " + password + "\n");
    // Past the 200 bytes a message shows of a server's text, only the start of the password.
    const std::string reply =
        c.reply ? std::string(c.reply) : "502 " + std::string(194, '.') + password + "\r\n";
    peer.hook = [&](testutil::FakeNntpConnection& connection, const std::string& command) {
        // A prefix is enough here because the commands carry arguments, such as the user's
        // password or the group's name.
        if (command.rfind(c.command, 0) != 0) return false;
        std::string text = reply;
        // The built reply has no "PW" in capitals, as the password itself ends in "pw", so it is
        // sent unchanged.
        if (const std::size_t at = text.find("PW"); at != std::string::npos)
            text.replace(at, 2, password);
        connection.Send(text);
        return true;
    };
    auto server = Connect();
    const std::string message = MessageOf([&] {
        std::string group = "de.test";
        server->NewsGrpOpen(group);
    });
    EXPECT_NE(message.find(c.shown), std::string::npos) << message;
    EXPECT_EQ(message.find("s3cr"), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Peers, NntpEchoTest, testing::ValuesIn(kEchoes),
                         [](const auto& info) { return std::string(info.param.name); });

// No netrc file is written here. The error has to tell the user that a login is wanted and where
// the client looks for it.
TEST_F(NntpServerTest, A480WithoutNetrcEntrySaysSo) {
    peer.requiredUser = "anna";
    auto server = Connect();
    const std::string message = MessageOf([&] { server->NewsGrpCount(); });
    EXPECT_NE(message.find("verlangt eine Anmeldung"), std::string::npos) << message;
    EXPECT_NE(message.find(".netrc"), std::string::npos) << message;
}

// Mode 0644 lets group and others read the file. The login in it is correct, but it must be
// refused before anything goes to the server: no AUTHINFO at all, and an error that names the
// remedy instead of the contents.
TEST_F(NntpServerTest, ANetrcOthersMayReadIsRefused) {
    peer.requiredUser = "anna";
    peer.requiredPassword = "geheim";
    WriteNetrc("machine 127.0.0.1 login anna password geheim\n", 0644);
    auto server = Connect();
    const std::string message = MessageOf([&] { server->NewsGrpCount(); });
    EXPECT_NE(message.find("chmod 600"), std::string::npos) << message;
    EXPECT_EQ(message.find("geheim"), std::string::npos) << message;
    EXPECT_EQ(CountCommands("AUTHINFO"), 0u);
}

// Any one of the three conditions is enough by itself; with none of them the login is refused.
TEST(LoginPolicyTest, PlainTextOnlyToLoopbackOrWhenAllowed) {
    EXPECT_TRUE(LoginAllowed(true, false, false));
    EXPECT_TRUE(LoginAllowed(false, true, false));
    EXPECT_TRUE(LoginAllowed(false, false, true));
    EXPECT_FALSE(LoginAllowed(false, false, false));
}

TEST_F(NntpServerTest, ReconnectsOnceWhenTheConnectionDropsMidArticle) {
    peer.hook = [&](testutil::FakeNntpConnection& connection, const std::string& command) {
        // Only the first connection is broken, so the retry on the second gets the peer's normal
        // answer. The reply stops in the middle of a body line, and the half text must be thrown
        // away: the article delivered is the whole one from the second connection.
        if (connection.Index() != 0 || command.rfind("ARTICLE", 0) != 0) return false;
        connection.Send("220 5 <5@x>\r\nSubject: halb\r\n\r\nText");
        connection.Close();
        return true;
    };
    auto server = Connect();
    const std::vector<std::string> texts = Run(*server, "de.test");
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts.front(), ToCrLf(Article(5)));
    EXPECT_EQ(peer.connections, 2);
    // The group is selected again on the new connection before the article.
    EXPECT_EQ(CountCommands("GROUP de.test"), 2u);
}

// Without a check of the connection's index the hook also cuts off the retry. There must be no
// third attempt without end; the message says that reconnecting was already tried.
TEST_F(NntpServerTest, ASecondDropIsAnErrorNamingServerAndCommand) {
    peer.hook = [&](testutil::FakeNntpConnection& connection, const std::string& command) {
        if (command.rfind("ARTICLE", 0) != 0) return false;
        connection.Send("220 5 <5@x>\r\nSubject: halb\r\n");
        connection.Close();
        return true;
    };
    auto server = Connect();
    const std::string message = MessageOf([&] { Run(*server, "de.test"); });
    EXPECT_NE(message.find("NNTP-Server " + peer.Address() + " bei \"ARTICLE 5\""),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("erneutem Verbinden"), std::string::npos) << message;
}

TEST_F(NntpServerTest, AReplyThatNeverEndsTimesOut) {
    peer.hook = [&](testutil::FakeNntpConnection& connection, const std::string& command) {
        if (command.rfind("ARTICLE", 0) != 0) return false;
        // The block starts properly but its closing dot never comes, so the client is waiting
        // inside a reply and not for the first byte of one.
        if (command == "ARTICLE 5") connection.Send("220 5 <5@x>\r\nSubject: endlos\r\n");
        return true;  // the articles asked ahead are never answered
    };
    NntpConfig config = Config();
    config.timeout = 300ms;
    auto server = Connect(config);
    QElapsedTimer timer;
    timer.start();
    const std::string message = MessageOf([&] { Run(*server, "de.test"); });
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_NE(message.find("keine Antwort innerhalb von 300 ms"), std::string::npos) << message;
    EXPECT_NE(message.find("ARTICLE 5"), std::string::npos) << message;
}

TEST_F(NntpServerTest, AHundredMegabyteLineIsRefusedWithBoundedMemory) {
    std::size_t sent = 0;
    QTcpSocket* target = nullptr;
    // The feeder below sends this chunk again and again. It has no line end, so everything after
    // "Subject: " belongs to one header line.
    const std::string chunk(256 * 1024, 'x');
    peer.hook = [&](testutil::FakeNntpConnection& connection, const std::string& command) {
        if (command.rfind("ARTICLE", 0) != 0) return false;
        if (command == "ARTICLE 5") {
            connection.Send("220 5 <5@x>\r\nSubject: ");
            target = connection.Socket();
        }
        return true;
    };
    // Streams one line of up to 100 MB while the client reads, at most 4 MB ahead of it.
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        // There is nothing to do until the hook has handed over the socket, and nothing more once
        // the client has given up and closed the connection.
        if (!target || target->state() != QAbstractSocket::ConnectedState) return;
        // write() only queues the bytes, so without the limit on bytesToWrite() all 100 MB would
        // be queued at once and sent would say nothing about how much the client took.
        while (target->bytesToWrite() < 4 * 1024 * 1024 && sent < 100u * 1024 * 1024) {
            target->write(chunk.data(), static_cast<qint64>(chunk.size()));
            sent += chunk.size();
        }
    });
    // An interval of 0 fires on each pass through the event loop. Client and peer share this
    // thread, so the feeder runs while the client waits for data.
    feeder.start(0);
    auto server = Connect();
    const std::string message = MessageOf([&] { Run(*server, "de.test"); });
    feeder.stop();
    EXPECT_NE(message.find("l\xE4nger als"), std::string::npos) << message;
    EXPECT_NE(message.find("ARTICLE 5"), std::string::npos) << message;
    // What the client took before it gave up: the bound and the buffers, not the line.
    EXPECT_LT(sent, 40u * 1024 * 1024);
}

// The loop adds lines of 1001 bytes until the text has passed kMaxArticleSize, so the size of the
// whole article is what breaks the limit and not a single long line. Number 6 follows the
// fixture's five articles.
TEST_F(NntpServerTest, AnArticleOverTheSizeLimitIsUndeliverableAndTheRunGoesOn) {
    // As the spool server has it: that article is passed over, the next one comes.
    std::string huge = "Subject: riesig\n\n";
    const std::string line(1000, 'x');
    while (huge.size() <= kMaxArticleSize) huge += line + "\n";
    peer.AddArticle("de.test", 6, huge);
    auto server = Connect();
    std::string group = "de.test";
    std::int32_t handle = server->NewsGrpOpen(group);
    std::int32_t number = 6;
    try {
        server->NewsArtText(handle, number);
        FAIL() << "the article came";
    } catch (const AutomationError& error) {
        // The kind is what a caller goes by: Undeliverable concerns this one article, so the walk
        // can go on with the next number.
        EXPECT_EQ(error.kind(), AutomationError::Kind::Undeliverable);
        EXPECT_NE(std::string(error.what()).find("ARTICLE 6"), std::string::npos) << error.what();
    }
    // The same handle must still work, so the rest of the oversized reply may not be taken for the
    // answer to this request.
    number = 5;
    EXPECT_EQ(server->NewsArtText(handle, number), ToCrLf(Article(5)));
}

TEST_F(NntpServerTest, ALineOverTheBoundLosesOnlyItsArticle) {
    // As an article over the size bound: passed over, the others come.
    peer.AddArticle("de.test", 3, "Subject: lang\n\n" + std::string(kMaxNntpLine + 10, 'x') + "\n");
    auto server = Connect();
    std::string group = "de.test";
    std::int32_t handle = server->NewsGrpOpen(group);
    std::vector<std::string> texts;
    std::string skipped;
    // The bad article lies in the middle of the walk, so there are good ones both before and after
    // it. The try stands inside the loop to let the walk go on after the error.
    for (std::int32_t n = 5; n >= 1; --n) {
        std::int32_t number = n;
        try {
            texts.push_back(server->NewsArtText(handle, number));
        } catch (const AutomationError& error) {
            EXPECT_EQ(error.kind(), AutomationError::Kind::Undeliverable) << error.what();
            skipped += std::to_string(n) + ": " + error.what();
        }
    }
    EXPECT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts.back(), ToCrLf(Article(1)));
    // The text starts with "3: ", so the first article passed over is number 3; together with the
    // four texts delivered this means it is the only one.
    EXPECT_EQ(skipped.rfind("3: ", 0), 0u) << skipped;
    EXPECT_TRUE(skipped.ends_with(" (NewsArtText)")) << skipped;
    EXPECT_NE(skipped.find("ARTICLE 3"), std::string::npos) << skipped;
    // 4194304 is 4 * 1024 * 1024, the bound on one line. The article goes 10 bytes beyond it.
    EXPECT_NE(skipped.find("l\xE4nger als 4194304 Bytes"), std::string::npos) << skipped;
}

// What a server that offers no STARTTLS, or refuses it, gets with each TLS setting.
struct StartTlsCase {
    const char* name;
    TlsMode mode;
    bool offered;       // STARTTLS in the capabilities (then refused with 580)
    // When set, the call must fail with this text and no further command may be sent unencrypted.
    const char* fails;  // part of the message; nullptr: a plain connection
};

// Auto goes on without TLS both when it isn't offered and when it is refused. Off doesn't even
// ask. StartTls fails in both situations, because going on would quietly drop what the user
// demanded.
const StartTlsCase kStartTlsCases[] = {
    {"AutoNotOffered", TlsMode::Auto, false, nullptr},
    {"AutoRefused", TlsMode::Auto, true, nullptr},
    {"OffRefusedIsNotAsked", TlsMode::Off, true, nullptr},
    {"RequiredNotOffered", TlsMode::StartTls, false, "bietet kein STARTTLS an; TLS ist verlangt"},
    {"RequiredRefused", TlsMode::StartTls, true, "580 can not initiate TLS"},
};

class NntpStartTlsTest : public NntpServerTest, public testing::WithParamInterface<StartTlsCase> {};

TEST_P(NntpStartTlsTest, NeverFallsBackFromARequiredTls) {
    const StartTlsCase& c = GetParam();
    if (c.offered) peer.capabilities.push_back("STARTTLS");
    peer.hook = [](testutil::FakeNntpConnection& connection, const std::string& command) {
        if (command != "STARTTLS") return false;
        connection.Send("580 can not initiate TLS\r\n");
        return true;
    };
    NntpConfig config = Config();
    config.tls = c.mode;
    auto server = Connect(config);
    if (!c.fails) {
        EXPECT_EQ(server->NewsGrpCount(), 2);
        // STARTTLS is expected once if it was offered and the mode isn't Off, which here is
        // AutoRefused alone. AutoNotOffered and OffRefusedIsNotAsked expect none.
        EXPECT_EQ(CountCommands("STARTTLS"), c.offered && c.mode != TlsMode::Off ? 1u : 0u);
        return;
    }
    const std::string message = MessageOf([&] { server->NewsGrpCount(); });
    EXPECT_NE(message.find(c.fails), std::string::npos) << message;
    EXPECT_NE(message.find(peer.Address()), std::string::npos) << message;
    // No LIST was sent, so the client stopped before using the plain connection for the actual
    // work.
    EXPECT_EQ(CountCommands("LIST"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Settings, NntpStartTlsTest, testing::ValuesIn(kStartTlsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Beyond the group count checked above, a whole run has to work after the refusal, and the client
// may not ask for STARTTLS again with later commands.
TEST_F(NntpServerTest, StartTlsRefusedGoesOnWithoutTls) {
    peer.capabilities.push_back("STARTTLS");
    peer.hook = [](testutil::FakeNntpConnection& connection, const std::string& command) {
        if (command != "STARTTLS") return false;
        connection.Send("580 can not initiate TLS\r\n");
        return true;
    };
    auto server = Connect();
    EXPECT_EQ(Run(*server, "de.test").size(), 5u);
    EXPECT_EQ(CountCommands("STARTTLS"), 1u);
}

TEST_F(NntpServerTest, SwitchesToReaderModeWhereNeeded) {
    // This replaces the fixture's list: the server offers MODE-READER but not READER, which means
    // that reading commands become available after MODE READER.
    peer.capabilities = {"VERSION 2", "MODE-READER"};
    auto server = Connect();
    EXPECT_EQ(server->NewsGrpCount(), 2);
    EXPECT_EQ(CountCommands("MODE READER"), 1u);
}

TEST_F(NntpServerTest, SwitchesToReaderModeOn401) {
    bool reader = false;
    peer.hook = [&](testutil::FakeNntpConnection& connection, const std::string& command) {
        // The flag is set and the function still returns false, so the peer answers MODE READER
        // itself. Until then each GROUP gets a 401, and the client has to switch modes and send
        // GROUP again for the run to succeed.
        if (command == "MODE READER") reader = true;
        if (reader || command.rfind("GROUP", 0) != 0) return false;
        connection.Send("401 MODE-READER\r\n");
        return true;
    };
    auto server = Connect();
    EXPECT_EQ(Run(*server, "de.test").size(), 5u);
    EXPECT_TRUE(reader);
}

// If CAPABILITIES isn't understood, the client can't know which mode the server is in and sends
// MODE READER as a precaution.
TEST_F(NntpServerTest, AnOldServerWithoutCapabilitiesGetsModeReader) {
    peer.answerCapabilities = false;
    auto server = Connect();
    EXPECT_EQ(Run(*server, "de.test").size(), 5u);
    EXPECT_EQ(CountCommands("MODE READER"), 1u);
}

TEST_F(NntpServerTest, StopsWithinASecondWhenTheCallerWantsTo) {
    peer.hook = [](testutil::FakeNntpConnection&, const std::string& command) {
        return command.rfind("ARTICLE", 0) == 0;  // and never answered
    };
    NntpConfig config = Config();
    // With a timeout of 30 seconds, ending in under one second can only come from the stop
    // request, which is raised after 100 ms by a timer that fires while the call waits.
    config.timeout = 30s;
    auto server = Connect(config);
    std::string group = "de.test";
    std::int32_t handle = server->NewsGrpOpen(group);
    bool stop = false;
    QTimer::singleShot(100, [&] { stop = true; });
    QElapsedTimer timer;
    timer.start();
    {
        // The scope ends before the next call. stop stays true, so inside the scope the next call
        // would be stopped as well.
        server::InterruptScope scope([&] { return stop; });
        std::int32_t number = 5;
        EXPECT_THROW(server->NewsArtText(handle, number), server::CallStopped);
    }
    EXPECT_LT(timer.elapsed(), 1000);
    // The next call works on a new connection.
    peer.hook = nullptr;
    std::int32_t number = 4;
    EXPECT_EQ(server->NewsArtText(handle, number), ToCrLf(Article(4)));
}

TEST_F(NntpServerTest, ACallFromTheEventsOfAWaitingCallIsRefused) {
    peer.hook = [](testutil::FakeNntpConnection& connection, const std::string& command) {
        if (command != "LIST ACTIVE") return false;
        // The answer comes 200 ms late, which keeps the outer call waiting. With the connection as
        // the timer's context, the timer can't fire on a connection that no longer exists.
        QTimer::singleShot(200, &connection, [&connection] { connection.Answer("LIST ACTIVE"); });
        return true;
    };
    auto server = Connect();
    std::string inner;
    // This runs from the event loop of the waiting outer call, well before its answer. The inner
    // call must be refused at once, since its command would get in between the outer request and
    // its reply; the outer call then still ends with the right count.
    QTimer::singleShot(50, [&] { inner = MessageOf([&] { server->NewsGrpCount(); }); });
    server::InterruptScope scope([] { return false; });
    EXPECT_EQ(server->NewsGrpCount(), 2);
    EXPECT_NE(inner.find("bearbeitet noch"), std::string::npos) << inner;
}

TEST_F(NntpServerTest, SaysQuitWhenItGoes) {
    auto server = Connect();
    server->NewsGrpCount();
    // The peer lives in the same thread, so QUIT reaches it only when events are processed
    // afterwards.
    server.reset();
    Pump(100ms);
    ASSERT_FALSE(peer.commands.empty());
    EXPECT_EQ(peer.commands.back(), "QUIT");
}

// Group, article and score file are all that scoring uses, so these calls must work on a server
// object that has never connected.
TEST_F(NntpServerTest, ScoresWithTheScoreFile) {
    auto server = Connect();
    std::string group = "de.test";
    std::string article = ToCrLf(Article(2));
    std::string matches;
    EXPECT_EQ(server->NewsScoreTest(group, article, matches), 5);
    EXPECT_NE(matches.find("Artikel 2"), std::string::npos) << matches;
    EXPECT_NE(server->NewsScoreListFor("de.test").find("anna"), std::string::npos);
    // Scoring needs no connection.
    EXPECT_EQ(peer.connections, 0);
}

// Read as Pan reads it, Xref is rebuilt with the server's name: the configured host.
TEST_F(NntpServerTest, PansXrefNamesTheConfiguredHost) {
    dir.Write("test.score", "[*]\nScore: 5\nXref: ^127\\.0\\.0\\.1 de\\.test:2$\n");
    NntpConfig config = Config();
    config.scoring.scoreFormat = "pan";
    auto server = Connect(config);
    std::string group = "de.test";
    std::string article = ToCrLf("Xref: news.example.org de.test:2\n" + Article(2));
    std::string matches;
    EXPECT_EQ(server->NewsScoreTest(group, article, matches), 5) << matches;
}

struct ConfigCase {
    const char* name;
    const char* address;
    const char* groups;
    const char* message;
};

// The limit is 512, so this has 513 characters, one too many. The table below keeps a pointer into
// this string, which is why it must be defined before the table and live as long.
const std::string kLongPattern(kMaxGroupName + 1, '*');

// The line end in PatternWithLineEnd matters most: sent as it is, it would finish LIST ACTIVE and
// make QUIT a command of its own. A blank would split the pattern into two arguments.
const ConfigCase kConfigCases[] = {
    {"PatternTooLong", "news.example.org", kLongPattern.c_str(),
     "h\xF6"
     "chstens 512"},
    {"NoServer", "", "", "Kein NNTP-Server eingestellt"},
    {"BlankServer", "  ", "", "Kein NNTP-Server eingestellt"},
    {"BadPort", "news.example.org:http", "", "HOST:PORT"},
    {"PortZero", "news.example.org:0", "", "HOST:PORT"},
    {"Blank", "news example.org", "", "HOST:PORT"},
    {"PatternWithBlank", "news.example.org", "de.* alt.*", "Gruppen"},
    {"PatternWithLineEnd", "news.example.org", "de.*\r\nQUIT", "Gruppen"},
};

class NntpConfigTest : public NntpServerTest, public testing::WithParamInterface<ConfigCase> {};

TEST_P(NntpConfigTest, RefusesToStart) {
    const ConfigCase& c = GetParam();
    NntpConfig config = Config();
    config.address = c.address;
    config.groups = c.groups;
    // The constructor itself refuses, so a wrong setting shows up before any connection is tried.
    const std::string message = MessageOf([&] { NntpServer server(config); });
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Settings, NntpConfigTest, testing::ValuesIn(kConfigCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The name is written in other capitals than "brimlet.nntp", so the lookup must ignore case. The
// class is taken out again at the end because the registration is not tied to this test.
TEST_F(NntpServerTest, RegisteredAsBrimletNntp) {
    RegisterNntpClass(Config());
    auto server = server::NewsServer::Create("Brimlet.NNTP");
    EXPECT_EQ(server->NewsGrpCount(), 2);
    server::UnregisterClass(kNntpProgId);
}

struct AddressCase {
    const char* text;
    const char* host;  // nullptr: refused
    // 0 means that the text names no port, which is why a written ":0" is not accepted as one.
    std::uint16_t port;
};

// 65536 is one above the highest port. Brackets are for IPv6 addresses, whose own colons would
// otherwise be mistaken for the one before the port, so a name in brackets is refused. A colon
// without digits after it is refused too and not read as "no port".
const AddressCase kAddresses[] = {
    {"news.example.org", "news.example.org", 0},
    {"news.example.org:119", "news.example.org", 119},
    {"127.0.0.1:11119", "127.0.0.1", 11119},
    {"[::1]", "::1", 0},
    {"[2001:db8::1]:563", "2001:db8::1", 563},
    {"", nullptr, 0},
    {":119", nullptr, 0},
    {"news:", nullptr, 0},
    {"news:65536", nullptr, 0},
    {"news:-1", nullptr, 0},
    {"news:1x", nullptr, 0},
    {"[::1", nullptr, 0},
    {"[::1]x", nullptr, 0},
    {"[news]:119", nullptr, 0},
    {"user@news", nullptr, 0},
    {"news/x", nullptr, 0},
};

class AddressTest : public testing::TestWithParam<AddressCase> {};

TEST_P(AddressTest, Parses) {
    const AddressCase& c = GetParam();
    const std::optional<NntpAddress> address = ParseNntpAddress(c.text);
    if (!c.host) {
        EXPECT_FALSE(address) << c.text;
        return;
    }
    ASSERT_TRUE(address) << c.text;
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
}

INSTANTIATE_TEST_SUITE_P(Texts, AddressTest, testing::ValuesIn(kAddresses));

}  // namespace
}  // namespace brimlet

int main(int argc, char** argv) {
    // Qt's sockets and timers need the application object for their events, so it must exist
    // before the first test runs. This is why the tests have their own main.
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
