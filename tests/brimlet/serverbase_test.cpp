// What both server classes take from their base: one call at a time, and how errors reach the
// caller.

#include "brimlet/serverbase.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "brimlet/undeliverable.h"
#include "tests/server/messageof.h"
#include "tests/support/tempdir.h"

namespace brimlet {
namespace {

using server::Argument;
using server::AutomationError;
using server::Variant;
using testutil::MessageOf;

// The first base carries the text, the second only marks the kind of error: the tests expect
// AutomationError::Kind::Undeliverable for it, where a bare runtime_error becomes Kind::Failure.
class ArticleGone : public std::runtime_error, public Undeliverable {
  public:
    using std::runtime_error::runtime_error;
};

// Marked with TryAgain, which must reach the caller as Kind::Retry.
class Mended : public std::runtime_error, public TryAgain {
  public:
    using std::runtime_error::runtime_error;
};

// A server of one group "g" with articles 1 to 3, whose listing and article reading run
// what the test gives them.
class TestServer final : public ServerBase {
  public:
    // The engine gets its rules from the Config alone; the second argument stays empty.
    explicit TestServer(const Config& scoring)
        : ServerBase("Test-Server"), m_scores(MakeScoreEngine(scoring, {})) {}

    // Both hooks start out harmless and are public, so that a test can swap them between two
    // calls. They run inside Invoke, so whatever they throw passes through the base's error
    // handling.
    std::function<void()> onList = [] {};
    std::function<std::string(std::int32_t)> onArticle = [](std::int32_t) { return "a"; };

  private:
    score::ScoreEngine& Scores() override { return *m_scores; }
    const std::vector<std::string>& ListGroups() override {
        onList();
        return m_groups;
    }
    const std::vector<std::string>* LastListedGroups() override { return &m_groups; }
    bool MayHold(const std::string& group) override { return group == "g"; }
    // Handles are not chosen here: the base hands them out. The count of 3 spans the range 1 to 3,
    // although ArticleAtMost knows no article 2.
    std::unique_ptr<OpenGroup> Open(const std::string& group) override {
        auto opened = std::make_unique<OpenGroup>();
        opened->name = group;
        opened->count = 3;
        opened->low = 1;
        opened->high = 3;
        return opened;
    }
    std::string ArticleText(OpenGroup&, std::int32_t number) override { return onArticle(number); }
    // Articles 1 and 3 exist.
    std::optional<Listed> ArticleAtMost(OpenGroup&, std::int32_t number,
                                        std::optional<double> cutoff) override {
        // Kept so that a test can see what the base made of the hint text it was given.
        lastCutoff = cutoff;
        if (number >= 3) return Listed{3, "Datum 3"};
        if (number >= 1) return Listed{1, "Datum 1"};
        return std::nullopt;
    }

  public:
    // Holds the hint of the latest ArticleAtMost call; it stays as it was when the base answers
    // without asking.
    std::optional<double> lastCutoff;

  private:
    std::unique_ptr<score::ScoreEngine> m_scores;
    std::vector<std::string> m_groups{"g"};
};

class ServerBaseTest : public testing::Test {
  protected:
    // An empty score file is enough, as no test here looks at scores. The file must be on disk
    // before the TestServer constructor reads the Config.
    Config Scoring() { return Config{"", m_dir.Write("s.score", "").string()}; }

    // Goes through Invoke by method name, as an outside caller does, so the busy check and the
    // turning of exceptions into AutomationError are part of what is tested. Arguments that the
    // method writes back are lost here; a test that needs them builds its own Argument list with
    // ByRef.
    Variant Call(std::string_view method, std::vector<Variant> values = {}) {
        std::vector<Argument> args;
        for (Variant& value : values) args.push_back(Argument::ByVal(value));
        return m_server.Invoke(method, args);
    }

    // Must stay declared before m_server: members are built in this order, and the initializer of
    // m_server calls Scoring(), which writes into this folder.
    testutil::TempDir m_dir;
    TestServer m_server{Scoring()};
};

TEST_F(ServerBaseTest, ACallWhileAnotherIsAnsweredIsRefused) {
    std::string inner;
    // The inner call comes from within ListGroups, while NewsGrpCount is still being answered.
    // MessageOf catches the refusal there, so the outer call goes on and still returns 1.
    m_server.onList = [&] { inner = MessageOf([&] { Call("NewsGrpOpen", {"g"}); }); };
    EXPECT_EQ(Call("NewsGrpCount"), Variant(1));
    EXPECT_EQ(inner, "Der Test-Server bearbeitet noch einen Aufruf (NewsGrpOpen)");
    // The next call is answered, also after a call that failed.
    m_server.onList = [] { throw std::runtime_error("kaputt"); };
    EXPECT_EQ(MessageOf([&] { Call("NewsGrpCount"); }), "kaputt (NewsGrpCount)");
    EXPECT_EQ(Call("NewsGrpOpen", {"g"}), Variant(0));
}

TEST_F(ServerBaseTest, AnArticleThatCannotBeDeliveredIsToldApart) {
    const std::int32_t handle = Call("NewsGrpOpen", {"g"}).toInt();
    // Article 2 fails with the marked error and the others with a plain one, so both kinds come
    // from the same method on the same handle.
    m_server.onArticle = [](std::int32_t number) -> std::string {
        if (number == 2) throw ArticleGone("Artikel 2 ist zu gro\xDF");
        throw std::runtime_error("Verbindung verloren");
    };
    struct Case {
        std::int32_t number;
        std::string message;
        AutomationError::Kind kind;
    };
    const Case cases[] = {
        {2, "Artikel 2 ist zu gro\xDF (NewsArtText)", AutomationError::Kind::Undeliverable},
        {3, "Verbindung verloren (NewsArtText)", AutomationError::Kind::Failure},
    };
    for (const Case& c : cases) {
        try {
            Call("NewsArtText", {handle, c.number});
            // Reached only if the call threw nothing.
            ADD_FAILURE() << c.number;
        } catch (const AutomationError& error) {
            EXPECT_EQ(error.what(), c.message);
            EXPECT_EQ(error.kind(), c.kind) << c.number;
        }
    }
    // Outside the group's numbers no article is read.
    EXPECT_EQ(Call("NewsArtText", {handle, 4}), Variant(""));
}

TEST_F(ServerBaseTest, AMendedFailureMayBeAskedAgain) {
    const std::int32_t handle = Call("NewsGrpOpen", {"g"}).toInt();
    m_server.onArticle = [](std::int32_t) -> std::string {
        throw Mended("Server vertr\xE4gt kein Pipelining");
    };
    try {
        Call("NewsArtText", {handle, 2});
        ADD_FAILURE() << "no error";
    } catch (const AutomationError& error) {
        // The kind alone tells the caller that asking again is worthwhile; the text gets the
        // method name added like any other failure.
        EXPECT_EQ(error.kind(), AutomationError::Kind::Retry);
        EXPECT_STREQ(error.what(), "Server vertr\xE4gt kein Pipelining (NewsArtText)");
    }
}

TEST_F(ServerBaseTest, ArtNoAtMostIsOfferedAndKeepsToTheGroupsNumbers) {
    // Method names are matched without regard to case.
    EXPECT_TRUE(m_server.Offers("newsartnoatmost"));
    EXPECT_TRUE(m_server.Offers("NewsArtText"));
    EXPECT_FALSE(m_server.Offers("NewsArtNoBelow"));
    const std::int32_t handle = Call("NewsGrpOpen", {"g"}).toInt();
    struct Case {
        std::int32_t number;
        const char* cutoff;
        std::int32_t found;
        const char* date;
        std::optional<double> hint;
    };
    const Case cases[] = {
        {2147483647, "", 3, "Datum 3", std::nullopt},  // above the highest: from the highest
        {3, "    45000.5000000000", 3, "Datum 3", 45000.5},
        {2, "x", 1, "Datum 1", std::nullopt},  // a hint that is no date key is no hint
        {0, "", 0, "", std::nullopt},          // below the lowest: none, nothing asked
        {-5, "", 0, "", std::nullopt},
    };
    // The third row traced: 2 lies within 1 to 3, so ArticleAtMost is asked, passes over the
    // missing article and gives 1 with "Datum 1"; the hint "x" arrives as nullopt.
    for (const Case& c : cases) {
        // The date starts with a text that no row expects, so the rows without a find also prove
        // that it is overwritten with an empty one.
        Variant h(handle), n(c.number), date("alt");
        std::vector<Argument> args{Argument::ByRef(h), Argument::ByRef(n),
                                   Argument::ByVal(c.cutoff), Argument::ByRef(date)};
        // A value no row expects: without it, a call that never reached ArticleAtMost could pass
        // on what the row before had left.
        m_server.lastCutoff = -1.0;
        EXPECT_EQ(m_server.Invoke("NewsArtNoAtMost", args), Variant(c.found)) << c.number;
        EXPECT_EQ(date, Variant(c.date)) << c.number;
        if (c.found != 0) {
            EXPECT_EQ(m_server.lastCutoff, c.hint) << c.number;
        }
    }
    // A closed or failed handle has no articles.
    EXPECT_EQ(Call("NewsArtNoAtMost", {-1, 5, "", ""}), Variant(0));
}

TEST_F(ServerBaseTest, HandlesAreTheSmallestFreeUpToTheLimit) {
    // Takes the handles 0 to 1023 in order, which fills the server for the steps below.
    for (std::size_t i = 0; i < ServerBase::kMaxOpenGroups; ++i)
        ASSERT_EQ(Call("NewsGrpOpen", {"g"}), Variant(static_cast<std::int32_t>(i)));
    EXPECT_EQ(MessageOf([&] { Call("NewsGrpOpen", {"g"}); }),
              "Zu viele offene Gruppen (1024): eine schlie\xDF"
              "en (NewsGrpOpen)");
    // An unknown group gives -1 even with no handle free, so the group is checked before the
    // limit.
    EXPECT_EQ(Call("NewsGrpOpen", {"keine"}), Variant(-1));  // no group: not counted
    Call("NewsGrpClose", {7});
    // The freed handle in the middle is used again, not a new one at the end.
    EXPECT_EQ(Call("NewsGrpOpen", {"g"}), Variant(7));
}

}  // namespace
}  // namespace brimlet
