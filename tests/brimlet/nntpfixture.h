/*
 * Gives each test a fake news server with five articles in de.test and an empty group de.leer, a
 * score file, and helpers to connect to it. A test takes Config(), changes what it needs and
 * passes it to Connect(), then reads through the returned NewsServer and checks the commands the
 * peer recorded. Client and peer share one thread, so the peer answers only while Qt events are
 * being processed.
 */
#pragma once
// The fixture of the tests of "brimlet.nntp" against the fake NNTP peer in the same thread.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>

#include "brimlet/nntpserver.h"
#include "server/newsserver.h"
#include "tests/brimlet/fakenntppeer.h"
#include "tests/support/tempdir.h"

namespace brimlet {

using namespace std::chrono_literals;

// The extra text goes to the end of the body, behind the empty line that closes the headers.
inline std::string Article(std::int32_t number, const std::string& extra = "") {
    return "From: Anna <anna@example.org>\nSubject: Artikel " + std::to_string(number) +
           "\nDate: Mon, 7 Dec 2026 12:00:00 +0100\nMessage-ID: <" + std::to_string(number) +
           "@example.org>\n\nText " + std::to_string(number) + "\n" + extra;
}

// Lets the peer's events run for a while.
inline void Pump(std::chrono::milliseconds time) {
    // processEvents returns once nothing is pending, so the loop repeats it until the time is up.
    // Pump can end a little late but not early.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < time.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class NntpServerTest : public testing::Test {
  protected:
    void SetUp() override {
        scoreFile = dir.Write("test.score", "+10 Subject: \"Artikel 2\"\n-5 From: \"anna\"\n");
        for (std::int32_t n = 1; n <= 5; ++n) peer.AddArticle("de.test", n, Article(n));
        peer.AddGroup("de.leer");
    }

    NntpConfig Config() {
        NntpConfig config;
        config.address = peer.Address();
        config.timeout = 2s;
        config.netrcFile = (dir.path() / "netrc").string();
        config.scoring.scoreFile = scoreFile.string();
        return config;
    }

    // The returned server owns the object, and nntp only points into it. The pointer is valid as
    // long as that server lives, and a second Connect redirects it.
    std::unique_ptr<server::NewsServer> Connect(const NntpConfig& config) {
        auto object = std::make_unique<NntpServer>(config);
        nntp = object.get();
        return std::make_unique<server::NewsServer>(std::move(object));
    }
    std::unique_ptr<server::NewsServer> Connect() { return Connect(Config()); }

    // The default mode is one NetrcCredentials accepts; a test of the refusal passes a wider one.
    // Until this is called the configured netrc file does not exist.
    void WriteNetrc(const std::string& text, mode_t mode = 0600) {
        const auto file = dir.Write("netrc", text);
        ::chmod(file.c_str(), mode);
    }

    // The texts of a run as the test run asks for them: from the highest number down.
    static std::vector<std::string> Run(server::NewsServer& server, const std::string& name) {
        std::string group = name;
        std::int32_t handle = server.NewsGrpOpen(group);
        // ASSERT macros need a function returning void, so a failed open is only recorded here. In
        // the result the highest number comes first: for de.test, texts[0] belongs to article 5
        // and texts[4] to article 1.
        EXPECT_GE(handle, 0);
        std::vector<std::string> texts;
        for (std::int32_t n = server.NewsArtNoMax(handle); n >= server.NewsArtNoMin(handle); --n)
            texts.push_back(server.NewsArtText(handle, n));
        server.NewsGrpClose(handle);
        return texts;
    }

    // Compares only the start of each command, so "LIST" also counts "LIST OVERVIEW.FMT".
    std::size_t CountCommands(const std::string& start) const {
        return static_cast<std::size_t>(
            std::count_if(peer.commands.begin(), peer.commands.end(),
                          [&](const std::string& c) { return c.rfind(start, 0) == 0; }));
    }

    testutil::TempDir dir;
    std::filesystem::path scoreFile;
    testutil::FakeNntpPeer peer;
    NntpServer* nntp = nullptr;
};

}  // namespace brimlet
