// Input: up to three score files separated by a line "----"; the first is the main file,
// the others are "a.score" and "b.score" for its include lines.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "score/regexfilter.h"
#include "score/scorefile.h"

namespace {

// Cuts at the first two separators at most, so a third one stays in the text of the last file. The
// result has one to three views into data, which must outlive them: "A\n----\nB" gives "A" and
// "B".
std::vector<std::string_view> SplitFiles(std::string_view data) {
    std::vector<std::string_view> files;
    while (files.size() < 2) {
        std::size_t cut = data.find("\n----\n");
        if (cut == std::string_view::npos) break;
        files.push_back(data.substr(0, cut));
        // Skips the newline, four dashes and newline; the first newline belongs to the separator,
        // not to the file before it.
        data.remove_prefix(cut + 6);
    }
    files.push_back(data);
    return files;
}

void Check(bool condition) {
    if (!condition) std::abort();
}

// Declared here and defined below the entry point; both unnamed namespaces are the same one within
// a source file.
void CheckFile(const score::ScoreFile& file);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view data(reinterpret_cast<const char*>(bytes), size);
    std::vector<std::string_view> files = SplitFiles(data);
    // Serves files from the input instead of the disk. Only the last part of the path counts, so
    // an include line reaches a.score through whatever directory it names.
    score::FileReader reader = [&](const std::filesystem::path& path) {
        score::FileContent content;
        std::string name = path.filename().string();
        // 9 is beyond the three files there can be, so an unknown name, like b.score when only two
        // files were given, returns the content as constructed.
        std::size_t index = name == "main.score" ? 0
                            : name == "a.score"  ? 1
                            : name == "b.score"  ? 2
                                                 : 9;
        if (index < files.size()) {
            content.status = score::FileContent::Status::Ok;
            content.text = files[index];
            content.identity = name;
        }
        return content;
    };
    // Read as the file says (Auto), and as slrn and Pan read it whatever it says.
    for (score::Dialect dialect : {score::Dialect::Auto, score::Dialect::Slrn, score::Dialect::Pan})
        CheckFile(score::ParseScoreFile("dir/main.score", reader, dialect));
    return 0;
}

namespace {

void CheckFile(const score::ScoreFile& file) {
    for (const score::ScoreLine& line : file.lines) {
        Check(!line.numbered.empty() && line.numbered.size() < 200000);
        for (char c : line.numbered) Check(c == '\t' || static_cast<unsigned char>(c) >= 0x20);
        Check((line.kind == score::ScoreLine::Kind::Error) == !line.reason.empty());
        // Only the upper bound is checked; a negative section passes.
        Check(line.section < static_cast<int>(file.sections.size()));
        if (line.kind == score::ScoreLine::Kind::Rule || line.kind == score::ScoreLine::Kind::Test)
            Check(line.rule >= 0 && line.rule < static_cast<int>(file.rules.size()));
    }
    for (const score::Rule& rule : file.rules) {
        Check(!rule.nodes.empty());
        for (std::size_t i = 0; i < rule.nodes.size(); ++i) {
            const score::Node& node = rule.nodes[i];
            // Children stand before their parent, which rules out cycles and lets one pass from
            // front to back evaluate a rule.
            for (int child : node.children)
                Check(child >= 0 && static_cast<std::size_t>(child) < i);
            if (node.kind == score::Node::Kind::Text)
                Check(node.term >= 0 && node.term < static_cast<int>(file.terms.size()));
            if (node.kind == score::Node::Kind::Not) Check(node.children.size() == 1);
        }
    }
    for (const score::Section& section : file.sections) {
        // The answers are dropped; the calls look for crashes, also with an empty name and a byte
        // that is not valid UTF-8.
        for (const char* group : {"de.comp.misc", "at.test", "", "a", "de.\xFC"})
            (void)section.Matches(group);
    }
    // Pan's expressions match anything within their limits.
    for (const score::TextTerm& term : file.terms) {
        if (!term.pcre) continue;
        for (std::string_view text : {"", "Subject: Re: Qt 6", "\xC3\x84rger \xE2\x84\xAA\r\n"})
            (void)term.pcre->Match(text);
    }
    // The filter never rules out an expression that matches.
    score::RegexFilter filter(file);
    // The E is written \x45 because a plain E after \xDF would be read as a further hex digit.
    for (std::string_view text :
         {"Subject: Re: Qt 6 und KDE", "GR\xDC\xDF\x45 \xC4rger",
          "\xC3\x84rger \xE2\x84\xAA \xD0\xBF\xD1\x80\xD0\xB8 hello_world"}) {
        // Only A to Z are lowered, as 'K' (75) to 'k' (107); bytes from 0x80 up stay as they are.
        std::string lowered(text);
        for (char& c : lowered)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        // -1 means undecided; RuleOut marks with 0 the terms it excludes.
        std::vector<signed char> states(file.terms.size(), -1);
        for (std::size_t field = 0; field < file.fields.size(); ++field)
            filter.RuleOut(static_cast<int>(field), lowered, states);
        // Tests the text as written, not the lowered copy. A term that fails to match but was left
        // undecided is no error, only a match that was excluded is.
        for (std::size_t i = 0; i < file.terms.size(); ++i)
            if (states[i] == 0) Check(!RE2::PartialMatch(text, *file.terms[i].re));
    }
}

}  // namespace
