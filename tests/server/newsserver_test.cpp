/*
 * Drives NewsServer against a recording automation object and checks both directions of a call:
 * the method name and arguments that go out, and the result and by-reference values that come
 * back. The fixture owns the call log, the server owns the recorder, and a handler supplied by the
 * test decides what the object answers, changes or throws. Errors raised by the object have to
 * reach the caller as AutomationError with their text unchanged.
 */
#include "server/newsserver.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace server {
namespace {

// Records every call and answers through a per-test handler, which may write into the
// by-reference arguments.
class Recorder : public AutomationObject {
  public:
    struct Call {
        std::string method;
        std::vector<Variant> values;
        std::vector<bool> byRef;
    };
    using Handler = std::function<Variant(std::string_view, std::span<Argument>)>;

    explicit Recorder(std::vector<Call>& calls, Handler handler)
        : m_calls(calls), m_handler(std::move(handler)) {}

    Variant Invoke(std::string_view method, std::span<Argument> args) override {
        Call call{std::string(method), {}, {}};
        for (const Argument& arg : args) {
            // Copies the value before the handler runs, so the log keeps what the caller sent even
            // when the handler overwrites the argument.
            call.values.push_back(arg.value());
            call.byRef.push_back(arg.isByRef());
        }
        // Logged ahead of the handler, so a call whose handler throws is recorded as well.
        m_calls.push_back(std::move(call));
        return m_handler(method, args);
    }

  private:
    std::vector<Call>& m_calls;
    Handler m_handler;
};

class NewsServerTest : public ::testing::Test {
  protected:
    // Builds a new server around a new recorder; the returned reference is valid until the next
    // call replaces m_server. The log is not cleared.
    NewsServer& Server(Recorder::Handler handler) {
        m_server =
            std::make_unique<NewsServer>(std::make_unique<Recorder>(m_calls, std::move(handler)));
        return *m_server;
    }
    const Recorder::Call& Last() const { return m_calls.back(); }

    // Declared ahead of m_server so that it is destroyed after it, since the recorder inside the
    // server holds a reference to this vector.
    std::vector<Recorder::Call> m_calls;
    std::unique_ptr<NewsServer> m_server;
};

TEST_F(NewsServerTest, PassesEachMethodByNameWithItsArgumentKinds) {
    // Answers with text for the methods that return text, an empty Variant for the close call and
    // 3 for the rest.
    NewsServer& server = Server([](std::string_view method, std::span<Argument>) -> Variant {
        if (method == "NewsGrpName" || method == "NewsScoreListFor" || method == "NewsArtText")
            return "text";
        if (method == "NewsGrpClose") return {};
        return 3;
    });
    std::string group = "de.test", article = "Subject: x\r\n\r\n", matches;
    std::int32_t handle = 4, number = 9;

    EXPECT_EQ(server.NewsGrpCount(), 3);
    EXPECT_EQ(server.NewsGrpName(2), "text");
    EXPECT_EQ(server.NewsScoreListFor(group), "text");
    EXPECT_EQ(server.NewsGrpOpen(group), 3);
    EXPECT_EQ(server.NewsArtCount(handle), 3);
    EXPECT_EQ(server.NewsArtNoMax(handle), 3);
    EXPECT_EQ(server.NewsArtNoMin(handle), 3);
    EXPECT_EQ(server.NewsArtText(handle, number), "text");
    server.NewsGrpClose(handle);
    EXPECT_EQ(server.NewsScoreTest(group, article, matches), 3);

    struct Expected {
        const char* method;
        std::vector<Variant> values;
        std::vector<bool> byRef;
    };
    // Rows follow the order of the calls above. Only the index of NewsGrpName and the group of
    // NewsScoreListFor go by value; the other arguments go by reference.
    const Expected expected[] = {
        {"NewsGrpCount", {}, {}},
        {"NewsGrpName", {2}, {false}},
        {"NewsScoreListFor", {"de.test"}, {false}},
        {"NewsGrpOpen", {"de.test"}, {true}},
        {"NewsArtCount", {4}, {true}},
        {"NewsArtNoMax", {4}, {true}},
        {"NewsArtNoMin", {4}, {true}},
        {"NewsArtText", {4, 9}, {true, true}},
        {"NewsGrpClose", {4}, {true}},
        {"NewsScoreTest", {"de.test", "Subject: x\r\n\r\n", ""}, {true, true, true}},
    };
    // Ends the test on a different count, since the loop indexes expected by the position in
    // m_calls.
    ASSERT_EQ(m_calls.size(), std::size(expected));
    for (std::size_t i = 0; i < m_calls.size(); ++i) {
        EXPECT_EQ(m_calls[i].method, expected[i].method);
        EXPECT_EQ(m_calls[i].values, expected[i].values) << expected[i].method;
        EXPECT_EQ(m_calls[i].byRef, expected[i].byRef) << expected[i].method;
    }
}

TEST_F(NewsServerTest, CopiesBackWhatTheServerWritesIntoByRefArguments) {
    NewsServer& server = Server([](std::string_view method, std::span<Argument> args) -> Variant {
        for (Argument& arg : args) {
            if (!arg.isByRef()) continue;
            // Integers grow by 100 and text gains a "!" per call, so the final value tells how
            // many calls wrote back.
            if (arg.value().kind() == Variant::Kind::Integer)
                arg.value() = arg.value().toInt() + 100;
            else
                arg.value() = arg.value().toString() + "!";
        }
        return method == "NewsArtText" ? Variant("a") : Variant(1);
    });
    std::string group = "g", article = "art", matches;
    std::int32_t handle = 1, number = 2;

    server.NewsGrpOpen(group);
    EXPECT_EQ(group, "g!");
    server.NewsArtCount(handle);
    server.NewsArtNoMax(handle);
    server.NewsArtNoMin(handle);
    // Three calls on the same handle: 1 + 3 * 100.
    EXPECT_EQ(handle, 301);
    server.NewsArtText(handle, number);
    EXPECT_EQ(handle, 401);
    EXPECT_EQ(number, 102);
    server.NewsScoreTest(group, article, matches);
    // The second mark shows that the value written back by NewsGrpOpen was sent out again.
    EXPECT_EQ(group, "g!!");
    EXPECT_EQ(article, "art!");
    EXPECT_EQ(matches, "!");
    server.NewsGrpClose(handle);
    EXPECT_EQ(handle, 501);
}

TEST_F(NewsServerTest, FailingCallKeepsTheCallersStrings) {
    // Throws without touching the arguments, so a changed variable afterwards could only come from
    // NewsServer itself.
    NewsServer& server = Server([](std::string_view method, std::span<Argument>) -> Variant {
        throw AutomationError(std::string(method) + ": kaputt");
    });
    std::string group = "de.test", article = "Text", matches = "alt";
    std::int32_t handle = 7, number = 8;

    EXPECT_THROW(server.NewsGrpOpen(group), AutomationError);
    EXPECT_EQ(group, "de.test");
    EXPECT_THROW(server.NewsScoreTest(group, article, matches), AutomationError);
    EXPECT_EQ(group, "de.test");
    EXPECT_EQ(article, "Text");
    EXPECT_EQ(matches, "alt");
    EXPECT_THROW(server.NewsArtText(handle, number), AutomationError);
    EXPECT_EQ(handle, 7);
    EXPECT_EQ(number, 8);
    try {
        server.NewsGrpCount();
        ADD_FAILURE();
    } catch (const AutomationError& e) {
        EXPECT_STREQ(e.what(), "NewsGrpCount: kaputt");
    }
}

TEST_F(NewsServerTest, UnknownMethodOfTheObjectReachesTheCaller) {
    NewsServer& server = Server([](std::string_view method, std::span<Argument>) -> Variant {
        if (method == "NewsGrpCount") return 1;
        throw AutomationError("Unbekannte Methode: '" + std::string(method) + "'");
    });
    EXPECT_EQ(server.NewsGrpCount(), 1);
    try {
        server.NewsScoreListFor("de.test");
        ADD_FAILURE();
    } catch (const AutomationError& e) {
        EXPECT_STREQ(e.what(), "Unbekannte Methode: 'NewsScoreListFor'");
    }
}

TEST_F(NewsServerTest, ConvertsResultsLikeTheAutomationLayer) {
    // Answers with a kind the caller does not ask for: the text "12" must become 12, the integer 5
    // must become "5", and text that is no number must raise an error.
    NewsServer& server = Server([](std::string_view method, std::span<Argument>) -> Variant {
        if (method == "NewsGrpCount") return "12";
        if (method == "NewsGrpName") return 5;
        return "keine Zahl";
    });
    EXPECT_EQ(server.NewsGrpCount(), 12);
    EXPECT_EQ(server.NewsGrpName(0), "5");
    std::int32_t handle = 0;
    EXPECT_THROW(server.NewsArtCount(handle), AutomationError);
}

TEST(NewsServer, NeedsAnObject) {
    // Both ways to end up without an object fail at construction: a null pointer and a class name
    // that is not registered.
    EXPECT_THROW(NewsServer(nullptr), AutomationError);
    EXPECT_THROW(NewsServer::Create("gibt.es.nicht"), AutomationError);
}

}  // namespace
}  // namespace server
