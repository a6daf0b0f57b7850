// The reader skeleton's choices that neither the project's dialect nor slrn's makes, read
// through a small dialect with the choices of Pan's reading (PanReaderRules): the first error ends
// the reading, case-sensitive sections of expressions merged by name, a rule before the first
// section as an error, a missing include read as empty. (The two dialects that exist are
// tested through the skeleton by scorefile_test.cpp and slrn_test.cpp.)

#include "score/scorereader.h"

#include <gtest/gtest.h>

#include <charconv>
#include <map>

#include "news/scorelines.h"
#include "score/panreader.h"

namespace score {
namespace {

// Rules are a bare score ("5", "=7") that always holds; sections are Pan's.
class PanLikeReader : public ScoreReader {
  public:
    explicit PanLikeReader(const FileReader& reader) : ScoreReader(reader, PanReaderRules()) {}

  private:
    LineText TextOf(std::string_view raw) const override {
        return {std::string(raw), Shown(raw), ""};
    }

    std::string ReadSection(std::string_view line, Section& section) override {
        return ReadPanSection(line, section, File());
    }

    void ReadRuleLine(std::string_view line, const Place& place) override {
        Rule rule;
        rule.setsScore = line.front() == '=';
        const std::string_view digits = line.substr(rule.setsScore ? 1 : 0);
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), rule.score);
        if (error != std::errc() || end != digits.data() + digits.size())
            return AddError(place, "keine Punktzahl");
        Node always;
        always.kind = Node::Kind::Const;
        always.value = 1;
        rule.nodes.push_back(always);
        rule.line = File().lines.size();
        File().rules.push_back(std::move(rule));
        AddLine(ScoreLine::Kind::Rule, place, static_cast<int>(File().rules.size()) - 1);
    }
};

class ReaderSkeleton : public ::testing::Test {
  protected:
    ScoreFile Read(std::string main) {
        m_files["main.score"] = std::move(main);
        FileReader reader = [this](const std::filesystem::path& path) {
            FileContent content;
            m_asked.push_back(path.filename().string());
            auto it = m_files.find(path.filename().string());
            if (it == m_files.end()) return content;
            content.status = it->second == "<unlesbar>" ? FileContent::Status::Unreadable
                                                        : FileContent::Status::Ok;
            content.text = it->second;
            content.identity = it->first;
            return content;
        };
        FileContent content = reader("main.score");
        m_asked.clear();
        return PanLikeReader(reader).Read("main.score", content);
    }

    // The listed lines of a group, and the scores of its rules in the order they score.
    static std::vector<std::string> Listing(const ScoreFile& file, std::string_view group) {
        std::vector<std::string> listed;
        for (std::size_t line : PlanFor(file, group, SectionsWithoutGroup(file, nullptr)).lines)
            listed.push_back(file.lines[line].numbered);
        return listed;
    }
    static std::vector<std::int32_t> Scores(const ScoreFile& file, std::string_view group) {
        std::vector<std::int32_t> scores;
        for (std::size_t rule : PlanFor(file, group, SectionsWithoutGroup(file, nullptr)).rules)
            scores.push_back(file.rules[rule].score);
        return scores;
    }

    std::map<std::string, std::string> m_files;
    std::vector<std::string> m_asked;  // the files the reader was asked for
};

std::string NotRead(std::string_view place, std::string_view text, std::string_view error) {
    return scorelines::Listed(
               "", 0, text, scorelines::Mark::Warning,
               std::string(scorelines::kNotRead) + " nach dem Fehler in " + std::string(error))
        .replace(0, 1, place);
}

TEST_F(ReaderSkeleton, TheFirstErrorEndsTheReading) {
    m_files["a.score"] = "9\n";
    const ScoreFile file = Read("[*]\n1\nx\n2\n# Kommentar\n\ninclude a.score\n[b]\n");
    EXPECT_EQ(Scores(file, "de.test"), (std::vector<std::int32_t>{1}));
    EXPECT_TRUE(m_asked.empty()) << "an include after the error is not read";
    EXPECT_EQ(Listing(file, "de.test"),
              (std::vector<std::string>{"1: [*]", "2: 1",
                                        "3: \xAB"
                                        "Fehler: keine Punktzahl\xBB x",
                                        NotRead("4", "2", "Zeile 3"),
                                        NotRead("7", "include a.score", "Zeile 3"),
                                        NotRead("8", "[b]", "Zeile 3")}));
    EXPECT_EQ(file.lines.back().kind, ScoreLine::Kind::NotRead);
    EXPECT_EQ(file.lines.back().section, -1);
    EXPECT_EQ(file.sections.size(), 1u);
}

TEST_F(ReaderSkeleton, AnErrorInAnIncludedFileEndsTheIncludingFileToo) {
    m_files["a.score"] = "1\nx\n2\n";
    const ScoreFile file = Read("[*]\ninclude a.score\n5\n");
    EXPECT_EQ(Scores(file, "g"), (std::vector<std::int32_t>{1}));
    ASSERT_EQ(file.lines.size(), 5u);
    EXPECT_EQ(file.lines[2].numbered,
              "a.score:2: \xAB"
              "Fehler: keine Punktzahl\xBB x");
    EXPECT_EQ(file.lines[3].numbered, NotRead("a.score:3", "2", "a.score, Zeile 2"));
    EXPECT_EQ(file.lines[4].numbered, NotRead("3", "5", "a.score, Zeile 2"));
}

TEST_F(ReaderSkeleton, ARuleBeforeTheFirstSectionIsAnError) {
    const ScoreFile file = Read("1\n[*]\n2\n");
    ASSERT_EQ(file.lines.size(), 3u);
    EXPECT_EQ(file.lines[0].kind, ScoreLine::Kind::Error);
    EXPECT_EQ(file.lines[0].reason, "Regel vor dem ersten Abschnitt");
    EXPECT_EQ(file.lines[2].kind, ScoreLine::Kind::NotRead);
    EXPECT_TRUE(file.rules.empty());
}

TEST_F(ReaderSkeleton, AMissingIncludeReadsAsEmptyWithAWarning) {
    const ScoreFile file = Read("[*]\ninclude fehlt.score\n1\n");
    EXPECT_EQ(Scores(file, "g"), (std::vector<std::int32_t>{1}));
    ASSERT_EQ(file.lines.size(), 3u);
    EXPECT_EQ(file.lines[1].kind, ScoreLine::Kind::Include);
    EXPECT_EQ(file.lines[1].numbered,
              "2: \xAB"
              "Warnung: include: Datei fehlt.score nicht gefunden, gelesen als leere "
              "Datei\xBB include fehlt.score");
    // Only a missing file: one that cannot be read is an error.
    m_files["kaputt.score"] = "<unlesbar>";
    const ScoreFile unreadable = Read("[*]\ninclude kaputt.score\n1\n");
    EXPECT_EQ(unreadable.lines[1].kind, ScoreLine::Kind::Error);
    EXPECT_TRUE(unreadable.rules.empty());
}

struct SectionCase {
    const char* section;
    const char* group;
    bool applies;
};

TEST_F(ReaderSkeleton, SectionsAreCaseSensitiveExpressions) {
    const SectionCase cases[] = {
        {"[de.*]", "de.test", true},
        {"[de.*]", "de", false},
        {"[de.*]", "DE.test", false},
        {"[de.t.st]", "de.test", false},
        {"[a+]", "a+", true},
        {"[a+]", "aa", false},
        {"[de.(a|b)x]", "de.bx", true},
        {"[de.test]", "de.test.x", false},
        {"[at.x de.*]", "de.a", true},
        {"[at.x,de.*]", "at.x", true},
        {"[~de.*, at.x]", "at.x", true},
        {"[~de.*, at.x]", "de.a", true},
        {"[~de.*]", "de.a", false},
        {"[~de.*]", "at.x", true},
        {"[de.(]", "de.(", false},
    };
    for (const SectionCase& c : cases) {
        const ScoreFile file = Read(std::string(c.section) + "\n1\n");
        ASSERT_EQ(file.sections.size(), 1u) << c.section;
        EXPECT_EQ(file.sections[0].Matches(c.group), c.applies) << c.section << " " << c.group;
    }
}

TEST_F(ReaderSkeleton, SectionsOfOneNameAreMergedIntoTheFirst) {
    const ScoreFile file = Read("[de.*]\n1\n[de.test]\n=2\n[de.*]\n4\n[DE.*]\n8\n");
    EXPECT_EQ(file.sections.size(), 3u);  // [DE.*] is another name
    // The rules of the second [de.*] score right after those of the first, before the =2 that
    // ends the scoring; the listing keeps the file's order.
    EXPECT_EQ(Scores(file, "de.test"), (std::vector<std::int32_t>{1, 4, 2}));
    EXPECT_EQ(Listing(file, "de.test"),
              (std::vector<std::string>{"1: [de.*]", "2: 1", "3: [de.test]", "4: =2", "5: [de.*]",
                                        "6: 4"}));
    EXPECT_EQ(Scores(file, "de.alt"), (std::vector<std::int32_t>{1, 4}));
    // Every line still names its own rule.
    for (const ScoreLine& line : file.lines) {
        if (line.kind == ScoreLine::Kind::Rule) {
            EXPECT_EQ(file.lines[file.rules[line.rule].line].number, line.number);
        }
    }
}

}  // namespace
}  // namespace score
