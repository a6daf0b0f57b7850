/*
 * Checks how ProfileFile reads and rewrites INI text, how SettingsStore puts typed values on top
 * of it, and where DefaultIniFileName places the file. A fixture gives each file test a fresh
 * folder; the test puts raw bytes there, calls the library and compares the value returned or the
 * bytes left behind. A ProfileFile is built anew for each call, so what one call sees of another
 * went through the disk. Failed reads end in a default or an empty optional, refused writes in a
 * SettingsError.
 */
#include "app/core/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/core/profilefile.h"
#include "tests/appcore/nearlyfulldisk.h"

namespace fs = std::filesystem;

namespace {

// SetUp fixes the path of test.INI without creating the file, so a test that has not called Write
// starts with a missing one.
class IniFile : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, which is why the pattern is a writable
        // string and serves as the folder name afterwards.
        std::string pattern = (fs::temp_directory_path() / "appcore-ini-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_path = (m_dir / "test.INI").string();
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // The string_view keeps NUL bytes in the content if the caller passes a std::string; a plain
    // char literal would end at the first one.
    void Write(std::string_view content) { std::ofstream(m_path, std::ios::binary) << content; }
    std::string Content() const {
        std::ifstream in(m_path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<std::string> FilesInDir() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    fs::path m_dir;
    std::string m_path;
};

struct ReadCase {
    const char* content;
    const char* section;
    const char* key;
    // Empty means that there is no such key, which differs from a key with an empty value: k= is
    // expected as an empty text.
    std::optional<std::string> expected;
};

TEST_F(IniFile, ReadFollowsProfileRules) {
    using namespace std::string_literals;
    // The first section of a name is the one that counts: with x=1 in the first [A] and k=2 in the
    // second, k is not found. Names ignore letter case for ASCII letters alone, so the bytes F6
    // and D6 differ. One matching pair of quotes comes off, so four double quotes leave two. A
    // lone CR ends a line, and the value starts after the first equals sign.
    const ReadCase cases[] = {
        {"[A]\r\nk=v\r\n", "A", "k", "v"},
        {"[A]\nk=v\n", "a", "K", "v"},
        {"[a]\r\nKEY = \t value  \r\n", "A", "key", "value"},
        {"[A]\r\nk=\"quoted \"\r\n", "A", "k", "quoted "},
        {"[A]\r\nk='x'\r\n", "A", "k", "x"},
        {"[A]\r\nk=\"x'\r\n", "A", "k", "\"x'"},
        {"[A]\r\nk=\"\"\"\"\r\n", "A", "k", "\"\""},
        {"[A]\r\nk=\r\n", "A", "k", ""},
        {"[A]\r\nk=1\r\nk=2\r\n", "A", "k", "1"},
        {"[A]\r\nx=1\r\n[A]\r\nk=2\r\n", "A", "k", std::nullopt},
        {"[A]\r\nk=1\r\n[A]\r\nk=2\r\n", "A", "k", "1"},
        {"[B]\r\nk=1\r\n", "A", "k", std::nullopt},
        {"k=1\r\n[A]\r\n", "A", "k", std::nullopt},
        {"[A]\r\n; k=1\r\nk=2", "A", "k", "2"},
        {" [ A ] \r\nk=last line without break", "A", "k", "last line without break"},
        {"[H\xF6he]\r\nH\xD6HE=1\r\n", "H\xF6he", "H\xD6HE", "1"},
        {"[\xF6]\r\nk=1\r\n", "\xD6", "k", std::nullopt},
        {"[A]\rk=cr only\r", "A", "k", "cr only"},
        {"[A]\r\nk=a=b\r\n", "A", "k", "a=b"},
    };
    for (const ReadCase& c : cases) {
        Write(c.content);
        EXPECT_EQ(appcore::ProfileFile(m_path).ReadString(c.section, c.key), c.expected)
            << c.content;
    }
}

TEST_F(IniFile, ReadKeepsNulBytesAndLongLines) {
    using namespace std::string_literals;
    const std::string longValue(100000, 'x');
    // The s suffix keeps the text behind the NUL. The reader may cut neither there nor at some
    // line length, here 100000 characters.
    Write("[A]\r\nn=a\0b\r\nlong="s + longValue + "\r\n");
    EXPECT_EQ(appcore::ProfileFile(m_path).ReadString("A", "n"), "a\0b"s);
    EXPECT_EQ(appcore::ProfileFile(m_path).ReadString("A", "long"), longValue);
}

TEST_F(IniFile, MissingFileReadsNothing) {
    EXPECT_EQ(appcore::ProfileFile(m_path).ReadString("A", "k"), std::nullopt);
}

// A folder or a FIFO given as the INI file: reads give the defaults (no exception, no hang),
// a write is refused with the file named.
TEST_F(IniFile, FolderOrFifoInsteadOfFileReadsNothing) {
    const std::string fifo = (m_dir / "fifo.INI").string();
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a reader
    // that just opened the path would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {m_dir.string(), fifo}) {
        EXPECT_EQ(appcore::ProfileFile(path).ReadString("A", "k"), std::nullopt) << path;
    }
    try {
        appcore::ProfileFile(m_dir.string()).WriteString("A", "k", "v");
        FAIL() << "write over a folder did not fail";
    } catch (const appcore::SettingsError& error) {
        EXPECT_NE(std::string(error.what()).find(m_dir.string()), std::string::npos)
            << error.what();
    }
}

struct WriteCase {
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

TEST_F(IniFile, WriteKeepsEveryOtherLine) {
    // A new key goes behind the last line of its section that is not blank, so k=v lands before
    // the empty line ahead of [B]. A missing section is added at the end, and of two sections [A]
    // the first is changed. Line ends come out as CR LF, even where the file had bare LF. CR and
    // LF inside a value become one blank each, hence the two blanks in the middle of the value.
    // The key takes the caller's letter case.
    const WriteCase cases[] = {
        {"", "A", "k", "v", "[A]\r\nk=v\r\n"},
        {"; comment\r\n[A]\r\nk=old\r\nx=1\r\n", "a", "K", "new",
         "; comment\r\n[A]\r\nK=new\r\nx=1\r\n"},
        {"[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "A", "k", "v",
         "[A]\r\nx=1\r\nk=v\r\n\r\n[B]\r\ny=2\r\n"},
        {"[A]\nx=1\n", "B", "k", "v", "[A]\r\nx=1\r\n[B]\r\nk=v\r\n"},
        {"[A]\r\nk=1\r\n[A]\r\nk=2\r\n", "A", "k", "3", "[A]\r\nk=3\r\n[A]\r\nk=2\r\n"},
        {"[A]", "A", "k", "v", "[A]\r\nk=v\r\n"},
        {"[A]\r\nk=1", "A", "k", "two\r\nlines", "[A]\r\nk=two  lines\r\n"},
        {"[B]\r\n  # keep me\r\n", "B", "k", "", "[B]\r\n  # keep me\r\nk=\r\n"},
    };
    for (const WriteCase& c : cases) {
        fs::remove(m_path);
        if (*c.before) Write(c.before);
        appcore::ProfileFile(m_path).WriteString(c.section, c.key, c.value);
        EXPECT_EQ(Content(), c.after) << c.before;
    }
}

TEST_F(IniFile, WriteReplacesAtomicallyAndLeavesNoTemporaryFile) {
    Write("[A]\r\nk=1\r\n");
    fs::permissions(m_path, fs::perms(0640));
    const auto before = fs::status(m_path).permissions();
    appcore::ProfileFile(m_path).WriteString("A", "k", "2");
    EXPECT_EQ(FilesInDir(), std::vector<std::string>{"test.INI"});
    EXPECT_EQ(fs::status(m_path).permissions(), before);
    EXPECT_EQ(appcore::ProfileFile(m_path).ReadString("A", "k"), "2");
}

TEST_F(IniFile, WriteThroughSymbolicLinkKeepsTheLink) {
    const std::string target = (m_dir / "real.INI").string();
    std::ofstream(target) << "[A]\r\nk=1\r\n";
    // A rename onto the link's own name would put a regular file in its place and leave the target
    // old, so the write has to follow the link.
    fs::create_symlink(target, m_path);
    appcore::ProfileFile(m_path).WriteString("A", "k", "2");
    EXPECT_TRUE(fs::is_symlink(m_path));
    EXPECT_EQ(appcore::ProfileFile(target).ReadString("A", "k"), "2");
}

TEST_F(IniFile, RefusedWriteNamesTheFile) {
    // A regular file stands where a folder is needed, so creating the path fails for root too,
    // unlike a test built on permissions.
    const std::string blocker = (m_dir / "plainfile").string();
    std::ofstream(blocker) << "x";
    const std::string path = blocker + "/sub/test.INI";
    try {
        appcore::ProfileFile(path).WriteString("A", "k", "v");
        FAIL() << "write did not fail";
    } catch (const appcore::SettingsError& error) {
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
    EXPECT_EQ(FilesInDir(), std::vector<std::string>{"plainfile"});
}

TEST_F(IniFile, ReadOnlyFileIsNotReplaced) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
    Write("[A]\r\nk=1\r\n");
    fs::permissions(m_path, fs::perms(0444));
    // Replacing by rename needs write permission on the folder alone, and this folder is writable,
    // so the refusal must come from the mode of the file itself.
    EXPECT_THROW(appcore::ProfileFile(m_path).WriteString("A", "k", "2"), appcore::SettingsError);
    EXPECT_EQ(Content(), "[A]\r\nk=1\r\n");
}

TEST_F(IniFile, WriteCreatesMissingFolders) {
    const std::string path = (m_dir / "a" / "b" / "x.INI").string();
    appcore::ProfileFile(path).WriteString("S", "k", "v");
    EXPECT_EQ(appcore::ProfileFile(path).ReadString("s", "K"), "v");
}

// What the user is told about a file named as the INI file that is no usable INI file; the
// message names the file, the reason and that the defaults apply.
struct ProblemCase {
    const char* name;
    std::string content;  // written as the file unless make is set
    std::optional<std::string> reason;
};

TEST_F(IniFile, ProblemNamesFileAndReason) {
    using namespace std::string_literals;
    // An empty file and one of blank lines are no problem. UTF-16 gets the same reason as binary
    // data, because each ASCII character in it carries a NUL byte.
    const ProblemCase cases[] = {
        {"readable", "; Kommentar\r\n[A]\r\nk=v\r\n", std::nullopt},
        {"empty", "", std::nullopt},
        {"blank lines", "\r\n  \r\n", std::nullopt},
        {"NUL bytes", "[A]\r\nk=\0\0\0\x01\x02"s, "sie enth\xE4lt Nullbytes"},
        {"UTF-16", "\xFF\xFE[\0A\0]\0\r\0\n\0"s, "sie enth\xE4lt Nullbytes"},
        {"no section", "\x89PNG\x1A\xC3\xB6garbage\r\nk=v\r\n", "keinen Abschnitt"},
    };
    for (const ProblemCase& c : cases) {
        Write(c.content);
        const std::optional<std::string> problem = appcore::ProfileFile(m_path).Problem();
        ASSERT_EQ(problem.has_value(), c.reason.has_value()) << c.name << ": " << *problem;
        if (!problem) continue;
        EXPECT_NE(problem->find("\"" + m_path + "\""), std::string::npos) << *problem;
        EXPECT_NE(problem->find(*c.reason), std::string::npos) << *problem;
        EXPECT_TRUE(problem->ends_with(".")) << *problem;
    }
    fs::remove(m_path);
    EXPECT_EQ(appcore::ProfileFile(m_path).Problem(),
              std::nullopt);  // missing: silently the defaults
}

TEST_F(IniFile, UnreadableFileIsAProblemAndNotReplaced) {
    const std::string fifo = (m_dir / "fifo.INI").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = (m_dir / "large.INI").string();
    std::ofstream(large) << "[A]\r\nk=1\r\n";
    fs::resize_file(large, appcore::kMaxProfileFileSize + 1);  // sparse
    struct Case {
        std::string path;
        const char* reason;
    };
    // The literal is split after DF because a hex escape takes in the hex digits that follow, and
    // the e would become part of it.
    std::vector<Case> cases = {
        {m_dir.string(), "sie ist ein Ordner"},
        {fifo, "keine gew\xF6hnliche Datei"},
        {large,
         "gr\xF6\xDF"
         "er als 16 MiB"},
        // Opens as a regular file, but reading fails (EIO), even for root.
        {"/proc/self/mem", "kann nicht gelesen werden"},
    };
    if (geteuid() != 0) {
        Write("[A]\r\nk=1\r\n");
        // Write permission without read permission: the file could be opened for writing, so the
        // refusal further down has to come from the failed read.
        fs::permissions(m_path, fs::perms::owner_write);
        cases.push_back({m_path, "keine Leseberechtigung"});
    }
    for (const Case& c : cases) {
        const std::optional<std::string> problem = appcore::ProfileFile(c.path).Problem();
        ASSERT_TRUE(problem) << c.path;
        EXPECT_NE(problem->find("\"" + c.path + "\""), std::string::npos) << *problem;
        EXPECT_NE(problem->find(c.reason), std::string::npos) << *problem;
        EXPECT_NE(problem->find("Vorgabewerte"), std::string::npos) << *problem;
        EXPECT_EQ(appcore::ProfileFile(c.path).ReadString("A", "k"), std::nullopt) << c.path;
    }
    // A write must not replace what it could not read.
    EXPECT_THROW(appcore::ProfileFile(large).WriteString("A", "k", "2"), appcore::SettingsError);
    // A replacement built from what could be read would be a few bytes long; the unchanged size
    // shows that none took place.
    EXPECT_EQ(fs::file_size(large), appcore::kMaxProfileFileSize + 1);
    if (geteuid() != 0) {
        EXPECT_THROW(appcore::ProfileFile(m_path).WriteString("A", "k", "2"),
                     appcore::SettingsError);
        fs::permissions(m_path, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(Content(), "[A]\r\nk=1\r\n");
    }
}

TEST_F(IniFile, WriteStringsEqualsOneWriteStringAfterTheOther) {
    const char* before = "; c\r\n[A]\r\nk=old\r\n\r\n[B]\r\ny=2\r\n";
    // The list holds a key in another letter case, a new key in an existing section, a new section
    // named twice with the same key, where the later value 4 wins, and a line break inside a
    // value.
    const std::vector<appcore::ProfileEntry> entries = {
        {"a", "K", "new"}, {"A", "z", "1"}, {"C", "x", "3"}, {"C", "x", "4"}, {"B", "y", "a\nb"}};
    Write(before);
    for (const appcore::ProfileEntry& e : entries)
        appcore::ProfileFile(m_path).WriteString(e.section, e.key, e.value);
    const std::string oneByOne = Content();
    // Back to the same start, or the batch would run on the result of the single writes and prove
    // nothing.
    Write(before);
    appcore::ProfileFile(m_path).WriteStrings(entries);
    EXPECT_EQ(Content(), oneByOne);
    EXPECT_EQ(Content(), "; c\r\n[A]\r\nK=new\r\nz=1\r\n\r\n[B]\r\ny=a b\r\n[C]\r\nx=4\r\n");
}

TEST_F(IniFile, WriteStringsIsAllOrNothing) {
    const std::string before = "[A]\r\nk=1\r\n";
    Write(before);
    std::vector<appcore::ProfileEntry> entries;
    for (int i = 0; i < 30; ++i) entries.push_back({"A", "key" + std::to_string(i), "12345"});
    {
        // The start text has 10 bytes and each line from key0 to key9 has 12, so three keys make
        // 46 bytes and a fourth 58, against the 50 passed here.
        NearlyFullDisk disk(before.size() + 40);
        // One key after the other, the first few fit and the rest fail.
        std::size_t stored = 0;
        for (const appcore::ProfileEntry& e : entries) {
            try {
                appcore::ProfileFile(m_path).WriteString(e.section, e.key, e.value);
                ++stored;
            } catch (const appcore::SettingsError&) {
            }
        }
        EXPECT_GT(stored, 0u);
        EXPECT_LT(stored, entries.size());
        Write(before);
        // Counting starts anew, so the one replacement expected below belongs to the batch: thirty
        // entries make one attempt, and its failure leaves the old bytes and no temporary file.
        disk.replacements = 0;
        try {
            appcore::ProfileFile(m_path).WriteStrings(entries);
            FAIL() << "the write did not fail";
        } catch (const appcore::SettingsError& error) {
            EXPECT_NE(std::string(error.what()).find(m_path), std::string::npos) << error.what();
        }
        EXPECT_EQ(disk.replacements, 1);
        EXPECT_EQ(Content(), before);
        EXPECT_EQ(FilesInDir(), std::vector<std::string>{"test.INI"});
    }
    appcore::ProfileFile(m_path).WriteStrings(entries);
    for (const appcore::ProfileEntry& e : entries)
        EXPECT_EQ(appcore::ProfileFile(m_path).ReadString("A", e.key), "12345");
}

class Settings : public IniFile {
  protected:
    // The callback holds this, so a store must not outlive the fixture; the tests keep it as a
    // local.
    appcore::SettingsStore Store() {
        return appcore::SettingsStore(
            m_path, [this](const std::string& text) { m_errors.push_back(text); });
    }
    std::vector<std::string> m_errors;
};

struct IntCase {
    const char* stored;
    std::int32_t expected;
};

TEST_F(Settings, IntegerReadingRules) {
    // 77 is the default, so it marks a text not taken as a number. Decimal has to fit into 32
    // signed bits, while hex is a bit pattern of up to 32 bits: $FFFFFFFF gives -1, and $100000000
    // falls back. Blanks around the number are dropped, but any rest, as in 12abc or 1 2, spoils
    // the whole. The lowest value is a subtraction because 2147483648 does not fit an int literal.
    const IntCase cases[] = {
        {"31", 31},
        {"-5", -5},
        {"0x1F", 31},
        {"0X1f", 31},
        {"$1F", 31},
        {"12abc", 77},
        {"", 77},
        {"abc", 77},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", 77},
        {"$FFFFFFFF", -1},
        {"$100000000", 77},
        {"0x", 77},
        {"-", 77},
        {" 7 ", 7},
        {"+7", 7},
        {"\"12\"", 12},
        {"1 2", 77},
    };
    appcore::SettingsStore store = Store();
    for (const IntCase& c : cases) {
        store.WriteString("S", "k", c.stored);
        EXPECT_EQ(store.ReadIniValue("S", "k", SettingValue::Integer(77)),
                  SettingValue::Integer(c.expected))
            << c.stored;
    }
    EXPECT_TRUE(m_errors.empty());
}

TEST_F(Settings, BooleansReadThroughIntegers) {
    appcore::SettingsStore store = Store();
    // A number other than 0 is true, so 2 and -1 count. The text ja is no number and gives the
    // default; both defaults are tried to tell this from a fixed answer.
    const struct {
        const char* stored;
        bool def;
        bool expected;
    } cases[] = {{"2", false, true},   {"0", true, false},  {"ja", true, true},
                 {"ja", false, false}, {"-1", false, true}, {"$0", true, false}};
    for (const auto& c : cases) {
        store.WriteString("S", "b", c.stored);
        EXPECT_EQ(store.ReadBool("S", "b", c.def), c.expected) << c.stored;
    }
}

TEST_F(Settings, MissingFileGivesDefaultsAndFirstWriteCreatesIt) {
    appcore::SettingsStore store = Store();
    EXPECT_EQ(store.ReadInt("Einstellungen", "Zeitraum", 0), 0);
    EXPECT_EQ(store.ReadString("Einstellungen", "Brimletname", "brimlet.app"), "brimlet.app");
    EXPECT_TRUE(store.ReadBool("Einstellungen", "RawListe", true));
    EXPECT_FALSE(fs::exists(m_path));
    store.WriteIniValue("Einstellungen", "Zeitraum", SettingValue::Integer(-5));
    store.WriteIniValue("Einstellungen", "RawListe", SettingValue::Boolean(true));
    store.WriteIniValue("Einstellungen", "Maximall\xE4nge", SettingValue::Integer(100000));
    EXPECT_EQ(Content(),
              "[Einstellungen]\r\nZeitraum=-5\r\nRawListe=1\r\nMaximall\xE4nge=100000\r\n");
}

TEST_F(Settings, StringsPresentEmptyAndCut) {
    appcore::SettingsStore store = Store();
    store.WriteString("S", "empty", "");
    EXPECT_EQ(store.ReadIniValue("S", "empty", SettingValue::String("def")),
              SettingValue::String(""));
    // What comes back for a stored text is cut to kMaxIniString, while a default of the same
    // length comes back whole.
    store.WriteString("S", "long", std::string(3000, 'y'));
    EXPECT_EQ(store.ReadString("S", "long", ""), std::string(appcore::kMaxIniString, 'y'));
    EXPECT_EQ(store.ReadString("S", "missing", std::string(3000, 'd')), std::string(3000, 'd'));
}

TEST_F(Settings, KindlessValuesAreRefusedWithMessage) {
    appcore::SettingsStore store = Store();
    store.WriteInt("Einstellungen", "Zeitraum", 9);
    const std::string before = Content();
    // A value without a kind does not say how to treat the entry. The read hands the default back,
    // the write leaves the file as it was, and both report through the callback instead of
    // throwing.
    EXPECT_EQ(store.ReadIniValue("Einstellungen", "Zeitraum", SettingValue()), SettingValue());
    store.WriteIniValue("Einstellungen", "Zeitraum", SettingValue::Empty());
    EXPECT_EQ(Content(), before);
    EXPECT_EQ(m_errors, (std::vector<std::string>{
                            "Unbekannter Ini-Typ (Lesen): Einstellungen: Zeitraum",
                            "Unbekannter Ini-Typ (Schreiben): Einstellungen: Zeitraum"}));
}

TEST_F(Settings, RefusedWriteReachesCaller) {
    const std::string blocker = (m_dir / "plainfile").string();
    std::ofstream(blocker) << "x";
    // No callback is given here; a write that the file system refuses reaches the caller as an
    // exception and does not depend on one.
    appcore::SettingsStore store(blocker + "/x.INI", nullptr);
    EXPECT_THROW(store.WriteBool("S", "k", true), appcore::SettingsError);
}

TEST_F(Settings, CollectedWritesWaitForOneReplacement) {
    appcore::SettingsStore store = Store();
    std::vector<appcore::ProfileEntry> pending;
    // From here writes go into the list and not to the file, until CollectWrites gets nullptr. The
    // vector belongs to the caller and has to live that long.
    store.CollectWrites(&pending);
    store.WriteIniValue("S", "i", SettingValue::Integer(-3));
    store.WriteIniValue("S", "b", SettingValue::Boolean(true));
    store.WriteIniValue("T", "s", SettingValue::String("x"));
    store.WriteIniValue("T", "e", SettingValue::Empty());  // refused, not collected
    EXPECT_FALSE(fs::exists(m_path));
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0].value, "-3");
    EXPECT_EQ(pending[1].value, "1");
    appcore::ProfileFile(m_path).WriteStrings(pending);
    EXPECT_EQ(Content(), "[S]\r\ni=-3\r\nb=1\r\n[T]\r\ns=x\r\n");
    store.CollectWrites(nullptr);
    store.WriteInt("S", "i", 4);
    EXPECT_EQ(store.ReadInt("S", "i", 0), 4);
    EXPECT_EQ(m_errors.size(), 1u);
}

TEST_F(Settings, ReadsAnewOnEveryCall) {
    appcore::SettingsStore store = Store();
    store.WriteInt("S", "k", 1);
    EXPECT_EQ(store.ReadInt("S", "k", 0), 1);
    // Changes the file behind the store's back; a store that kept values in memory would still
    // answer 1.
    Write("[S]\r\nk=2\r\n");
    EXPECT_EQ(store.ReadInt("S", "k", 0), 2);
}

TEST(DefaultIniFileName, ReplacesOrAppendsExtension) {
    const std::string dir = fs::temp_directory_path().string();
    EXPECT_EQ(appcore::DefaultIniFileName(dir + "/brimlet-scoretest"),
              dir + "/brimlet-scoretest.INI");
    // The last extension alone is replaced, so a.b.c gives a.b.INI. The temporary folder is
    // writable, which keeps the file beside the program.
    EXPECT_EQ(appcore::DefaultIniFileName(dir + "/tool.exe"), dir + "/tool.INI");
    EXPECT_EQ(appcore::DefaultIniFileName(dir + "/a.b.c"), dir + "/a.b.INI");
}

TEST(DefaultIniFileName, UnwritableFolderGoesToConfigHome) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // A copy, because the pointer from getenv need not stay valid once setenv changes the
    // variable.
    const std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", "/tmp/xdg-test", 1);
    // A folder below a regular file cannot be written, even by root.
    const std::string plain = (fs::temp_directory_path() / "appcore-plain-file").string();
    std::ofstream(plain) << "x";
    EXPECT_EQ(appcore::DefaultIniFileName(plain + "/brimlet-scoretest"),
              "/tmp/xdg-test/brimlet-scoretest/brimlet-scoretest.INI");
    unsetenv("XDG_CONFIG_HOME");
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    // The fallback folder and file are called brimlet-scoretest even for a program named x, and
    // without XDG_CONFIG_HOME they lie in .config below HOME.
    EXPECT_EQ(appcore::DefaultIniFileName(plain + "/x"),
              home + "/.config/brimlet-scoretest/brimlet-scoretest.INI");
    if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    fs::remove(plain);
}

TEST(DefaultIniFileName, InstalledProgramGoesToConfigHomeEvenForRoot) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", "/tmp/xdg-test", 1);
    // Root can write to these folders, so asking for write permission alone would put the INI file
    // beside the program; the path itself has to decide.
    for (const char* exe : {"/usr/bin/brimlet-scoretest", "/usr/local/bin/brimlet-scoretest",
                            "/opt/brimlet/bin/brimlet-scoretest", "/bin/brimlet-scoretest"})
        EXPECT_EQ(appcore::DefaultIniFileName(exe),
                  "/tmp/xdg-test/brimlet-scoretest/brimlet-scoretest.INI")
            << exe;
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
