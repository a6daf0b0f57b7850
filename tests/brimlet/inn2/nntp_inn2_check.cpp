// brimlet.nntp against the INN2 that "scripts/inn2-server run" started (INN2_* variables):
// every article of every group byte for byte as brimlet.app reads it from INN's own spool
// folder, over plain NNTP, TLS and STARTTLS, asked ahead and one at a time; certificate
// errors named with host and reason.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>

#include "brimlet/brimletserver.h"
#include "brimlet/nntpserver.h"
#include "server/newsserver.h"
#include "tests/support/tempdir.h"

namespace brimlet {
namespace {

// An unset variable and an empty one are treated alike. Both throw, so the test fails with the
// hint to the script instead of going on with an empty port or path.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        throw std::runtime_error(std::string(name) +
                                 " is not set: run under scripts/inn2-server run");
    return value;
}

// The spool server set up here is the reference, and each test builds its own NNTP side and
// compares it with that. Members are destroyed in reverse order, so spool goes before the folder
// that holds its score file.
class Inn2Test : public testing::Test {
  protected:
    void SetUp() override {
        scoreFile = dir.Write("empty.score", "");
        spool = std::make_unique<server::NewsServer>(
            std::make_unique<BrimletServer>(Config{Env("INN2_SPOOL"), scoreFile.string()}));
    }

    // The netrc path names a file that is never created, so a ~/.netrc of the user running the
    // tests cannot supply a login. TLS mode and CA file keep their defaults here; the tests that
    // need others set them on the returned copy.
    NntpConfig Nntp(const std::string& port) {
        NntpConfig config;
        config.address = "127.0.0.1:" + port;
        config.timeout = std::chrono::seconds(20);
        config.netrcFile = (dir.path() / "no.netrc").string();
        config.scoring.scoreFile = scoreFile.string();
        return config;
    }

    // Every article of every group of the spool, from the highest number down.
    void ExpectSameTexts(const NntpConfig& config, std::size_t atLeast) {
        server::NewsServer nntp(std::make_unique<NntpServer>(config));
        std::size_t compared = 0;
        const std::int32_t groups = spool->NewsGrpCount();
        // With no groups the loop below would compare nothing, so this stops the helper at once.
        // An ASSERT leaves only the helper, not the calling test, which is why the callers do
        // nothing after it.
        ASSERT_GT(groups, 0);
        for (std::int32_t i = 0; i < groups; ++i) {
            std::string group = spool->NewsGrpName(i);
            std::string same = group;
            std::int32_t local = spool->NewsGrpOpen(group);
            std::int32_t remote = nntp.NewsGrpOpen(same);
            ASSERT_GE(remote, 0) << group;
            EXPECT_EQ(nntp.NewsArtNoMax(remote), spool->NewsArtNoMax(local)) << group;
            for (std::int32_t n = spool->NewsArtNoMax(local); n >= spool->NewsArtNoMin(local);
                 --n) {
                // Each server gets its own copy of the number, so a call that changed its argument
                // could disturb neither the loop nor the other server. The group name is doubled
                // above for the same reason.
                std::int32_t a = n;
                std::int32_t b = n;
                const std::string expected = spool->NewsArtText(local, a);
                ASSERT_EQ(nntp.NewsArtText(remote, b), expected) << group << " " << n;
                // A number without an article gives an empty text, which the NNTP side must match
                // but which does not count. With numbers 1 to 5 and 3 missing, compared grows by
                // 4, so gaps cannot help to reach atLeast.
                compared += expected.empty() ? 0 : 1;
            }
            spool->NewsGrpClose(local);
            nntp.NewsGrpClose(remote);
        }
        EXPECT_GE(compared, atLeast);
    }

    testutil::TempDir dir;
    std::filesystem::path scoreFile;
    std::unique_ptr<server::NewsServer> spool;
};

// 430 is a lower bound on the non-empty texts compared, so a spool that was filled only in part
// fails the test even if both sides agree.
TEST_F(Inn2Test, EveryArticleAsTheSpoolHoldsIt) {
    ExpectSameTexts(Nntp(Env("INN2_PORT")), 430);
}

TEST_F(Inn2Test, OneRequestAtATimeGivesTheSameTexts) {
    NntpConfig config = Nntp(Env("INN2_PORT"));
    config.pipelineDepth = 1;
    server::NewsServer nntp(std::make_unique<NntpServer>(config));
    std::string group = "de.alt.test";
    std::string same = group;
    std::int32_t local = spool->NewsGrpOpen(group);
    std::int32_t remote = nntp.NewsGrpOpen(same);
    // The walk goes down to 1 and not to the lowest number of the group, so numbers below the
    // first article are asked for as well and must give the same on both sides.
    for (std::int32_t n = spool->NewsArtNoMax(local); n >= 1; --n) {
        std::int32_t a = n;
        std::int32_t b = n;
        ASSERT_EQ(nntp.NewsArtText(remote, b), spool->NewsArtText(local, a)) << n;
    }
}

TEST_F(Inn2Test, OverTls) {
    NntpConfig config = Nntp(Env("INN2_TLS_PORT"));
    config.tls = TlsMode::Implicit;
    config.caFile = Env("INN2_CA");
    ExpectSameTexts(config, 430);
}

TEST_F(Inn2Test, OverStartTls) {
    NntpConfig config = Nntp(Env("INN2_STARTTLS_PORT"));
    // Unlike in OverTls, the TLS mode stays at its default here, so this covers what the default
    // mode does on the STARTTLS port.
    config.caFile = Env("INN2_CA");
    ExpectSameTexts(config, 430);
}

TEST_F(Inn2Test, AnUntrustedCertificateIsAnErrorWithHostAndReason) {
    NntpConfig config = Nntp(Env("INN2_TLS_PORT"));
    config.tls = TlsMode::Implicit;
    // The constructor stands outside the try, so an error thrown by it would fail the test. The
    // TLS error has to come from the first call that needs the server.
    server::NewsServer nntp(std::make_unique<NntpServer>(config));
    try {
        nntp.NewsGrpCount();
        FAIL() << "connected without trusting the certificate";
    } catch (const server::AutomationError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("127.0.0.1:" + Env("INN2_TLS_PORT")), std::string::npos) << message;
        EXPECT_NE(message.find("TLS-Fehler"), std::string::npos) << message;
        // A German reason, with the library's own text after it.
        EXPECT_NE(message.find("Zertifikat"), std::string::npos) << message;
        EXPECT_NE(message.find("certificate"), std::string::npos) << message;
    }
}

TEST_F(Inn2Test, ACertificateForAnotherNameIsAnError) {
    // The certificate names 127.0.0.1 only; "localhost" reaches the same server.
    NntpConfig config = Nntp(Env("INN2_TLS_PORT"));
    config.address = "localhost:" + Env("INN2_TLS_PORT");
    config.tls = TlsMode::Implicit;
    // With the CA known, the issuer is no longer a reason to refuse, which leaves the wrong name
    // as the cause the message must give.
    config.caFile = Env("INN2_CA");
    server::NewsServer nntp(std::make_unique<NntpServer>(config));
    try {
        nntp.NewsGrpCount();
        FAIL() << "connected to a server whose certificate names another host";
    } catch (const server::AutomationError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("TLS-Fehler"), std::string::npos) << message;
        // The message is searched for the single byte FC, which is the u umlaut in Latin-1; UTF-8
        // would have two bytes there. The hex escape ends before the r because r is not a hex
        // digit.
        EXPECT_NE(message.find("gilt nicht f\xFCr diesen Servernamen"), std::string::npos)
            << message;
        EXPECT_NE(message.find("localhost:"), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace brimlet

int main(int argc, char** argv) {
    // Qt's event handling needs an application object, so it is created before the first test runs
    // and lives until the last has ended.
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
