// Login and password from ~/.netrc, and the refusal of a file that others may read.

#include "brimlet/netrc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/tempdir.h"

namespace brimlet {
namespace {

// One row of the table: the text of a netrc file, the host looked up in it and the entry expected.
// The name becomes the suffix of the test name, so it must be unique and made of letters, digits
// or underscores.
struct NetrcCase {
    const char* name;
    const char* text;
    const char* host;
    const char* login;  // nullptr: no entry
    const char* password;
};

// The format as ftp(1) and curl read it (netrc(5)).
const NetrcCase kCases[] = {
    {"OneLine", "machine news.example.org login anna password geheim", "news.example.org", "anna",
     "geheim"},
    {"Lines", "machine news.example.org\n  login anna\n  password geheim\n", "news.example.org",
     "anna", "geheim"},
    {"HostLetterCase", "machine News.Example.ORG login anna password geheim", "news.example.org",
     "anna", "geheim"},
    {"OtherHost", "machine other.example.org login anna password geheim", "news.example.org",
     nullptr, nullptr},
    {"SecondEntry",
     "machine a.example.org login a password pa\nmachine news.example.org login b password pb",
     "news.example.org", "b", "pb"},
    {"FirstEntryWins",
     "machine news.example.org login a password pa\nmachine news.example.org login b password pb",
     "news.example.org", "a", "pa"},
    {"Default", "machine a.example.org login a password pa\ndefault login d password pd",
     "news.example.org", "d", "pd"},
    {"MachineBeforeDefault", "default login d password pd\nmachine news login m password pm",
     "news", "m", "pm"},
    {"Account", "machine news login anna account x password geheim", "news", "anna", "geheim"},
    {"Quoted", "machine news login \"anna b\" password \"ge \\\"heim\\\" x\"", "news", "anna b",
     "ge \"heim\" x"},
    {"Comment", "# machine news login x password y\nmachine news login anna password geheim",
     "news", "anna", "geheim"},
    {"Macro",
     "macdef init\nmachine news login evil password evil\n\nmachine news login anna password g",
     "news", "anna", "g"},
    // A file saved with CR LF line ends: the empty line that ends the macro is "\r\n".
    {"MacroCrLf",
     "macdef init\r\nmachine news login evil password evil\r\n\r\n"
     "machine news login anna password g\r\n",
     "news", "anna", "g"},
    {"MacroEndsTheFile", "machine news login anna password g\r\nmacdef init\r\ncd /\r\n", "news",
     "anna", "g"},
    {"NoLogin", "machine news password geheim", "news", nullptr, nullptr},
    {"Empty", "", "news", nullptr, nullptr},
    {"TruncatedEntry", "machine news login", "news", nullptr, nullptr},
    {"Tabs", "machine\tnews\tlogin\tanna\tpassword\tgeheim", "news", "anna", "geheim"},
};

class NetrcParseTest : public testing::TestWithParam<NetrcCase> {};

// Runs once per row. The rows also fix the order of precedence: of two entries for the host the
// first counts (a, not b), while a machine entry beats a default entry even if the default stands
// before it (m, not d).
TEST_P(NetrcParseTest, FindsTheEntry) {
    const NetrcCase& c = GetParam();
    const std::optional<Credentials> found = ParseNetrc(c.text, c.host, "test.netrc");
    // Rows such as OtherHost and Empty end here. Their login and password are null pointers, which
    // must not reach the string comparisons below.
    if (!c.login) {
        EXPECT_FALSE(found);
        return;
    }
    // An ASSERT and not an EXPECT, since the lines below dereference the optional.
    ASSERT_TRUE(found);
    EXPECT_EQ(found->login, c.login);
    EXPECT_EQ(found->password, c.password);
}

// The row's name ends up in the test name, as in Files/NetrcParseTest.FindsTheEntry/OneLine, so a
// single row can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Files, NetrcParseTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only this half of an entry throws. A password without a login (row NoLogin) and an entry cut off
// after the word login (row TruncatedEntry) count as no entry.
TEST(NetrcParseTest, LoginWithoutPasswordIsAnError) {
    EXPECT_THROW(ParseNetrc("machine news login anna", "news", "x"), NetrcError);
}

class NetrcFileTest : public testing::Test {
  protected:
    // The mode is set with chmod after writing because the mode a new file gets depends on the
    // umask. Each call writes to the same path, so a test has one such file at a time.
    std::filesystem::path Write(mode_t mode) {
        const auto file = dir.Write(".netrc", "machine news login anna password s3cr3t-Wort\n");
        ::chmod(file.c_str(), mode);
        return file;
    }
    testutil::TempDir dir;
};

TEST_F(NetrcFileTest, ReadsAFileOnlyTheUserMayRead) {
    const auto found = NetrcCredentials(Write(0600), "news");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->password, "s3cr3t-Wort");
    // The read-only mode comes last: an ordinary user cannot open a 0400 file for writing, so a
    // further Write to the same path could fail.
    EXPECT_TRUE(NetrcCredentials(Write(0400), "news"));
}

TEST_F(NetrcFileTest, RefusesAFileOthersMayReadWithoutShowingThePassword) {
    // The modes cover the two read bits separately and together: 0640 and 0660 open the file to
    // the group, 0604 and 0606 to others, 0644 to both. A check of one bit alone would let two of
    // the five through.
    for (mode_t mode : {0644, 0640, 0604, 0660, 0606}) {
        const auto file = Write(mode);
        try {
            NetrcCredentials(file, "news");
            // ADD_FAILURE does not leave the test, so the remaining modes are still tried.
            ADD_FAILURE() << "mode " << std::oct << mode << " taken";
        } catch (const NetrcError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("chmod 600"), std::string::npos) << message;
            EXPECT_NE(message.find(file.string()), std::string::npos) << message;
            // The search is for the first part of the password only, so a message that quotes it
            // cut short is caught too.
            EXPECT_EQ(message.find("s3cr3t"), std::string::npos) << message;
        }
    }
}

// A missing file is the normal case of a user without a netrc, so it must give an empty result and
// not throw.
TEST_F(NetrcFileTest, NoFileIsNoEntry) {
    EXPECT_FALSE(NetrcCredentials(dir.path() / "missing", "news"));
}

// A path that exists but cannot be read as a file must not pass for a missing one.
TEST_F(NetrcFileTest, AFolderIsAnError) {
    std::filesystem::create_directory(dir.path() / "folder");
    EXPECT_THROW(NetrcCredentials(dir.path() / "folder", "news"), NetrcError);
}

TEST(NetrcDefaultTest, LiesInHome) {
    const char* old = std::getenv("HOME");
    // The value is copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    ::setenv("HOME", "/home/anna", 1);
    // An EXPECT, so that HOME is put back below even when the comparison fails.
    EXPECT_EQ(DefaultNetrcFile(), std::filesystem::path("/home/anna/.netrc"));
    if (old) ::setenv("HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace brimlet
