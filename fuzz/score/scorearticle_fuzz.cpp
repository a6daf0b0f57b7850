// Input: an article; or a score file, two NUL bytes, and an article. Scores it for two
// groups in both settings of the local code page (each with engines read in that setting) and
// checks the answer's shape: with the fixed files of the three dialects, or with the given file
// read by Auto and as Pan reads it (beside the fixed slrn file).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "decode/codepage.h"
#include "news/scorelines.h"
#include "score/scoreengine.h"

namespace {

// The bytes \xFC and \xDC are ü and Ü in Windows-1252 and not valid UTF-8 here, whereas the slrn
// and Pan rules below spell their letters in UTF-8. Each code page setting thus gets rules in both
// encodings.
constexpr std::string_view kRules =
    "-9999 From: \"spam@example.invalid\"\n"
    "=9999 References: \"<start@example.org>\"\n"
    "+100  Age <= 2 & From: \"@example.org\"\n"
    "+10   From: \"m\xFCller\" | From= /M\xDCller/\n"
    "+1    Subject: /\\bqt ?6\\b/ | Subject: /kde|gnome/ | Subject: /(?i)linux/\n"
    "+2    Subject: /^Re:/ & ~Subject: /^Re: Re:/ | Subject: /a+b+c+/ | Subject: /x{2,5}y/\n"
    "[de.*,!de.alt.*]\n"
    "-200  Lines > 1000 & ~Subject: \"FAQ\" | Bytes < 100\n"
    "-50   Crossposts >= 2 expires 2099-12-31\n"
    "+3    X-Old-Xref: \"\" & Xref= /:[0-9]+/ | Newsgroups: /,/\n"
    "[!de.*]\n"
    "+7    Age != 0 | ~Age = 0\n"
    "+5    Content-Type: /charset=\"?utf-8/ & Lines = 0\n";

// The same kind of work in slrn's format.
constexpr std::string_view kSlrnRules =
    "Score: -9999\n"
    "From: spam@example\\.invalid\n"
    "Score:: =9999 % start\n"
    "References: <start@example\\.org>\n"
    "Message-Id: ^<a\n"
    "Score: 100\n"
    "Age: 2\n"
    "{::\n"
    "From: m\xC3\xBCller\n"
    "~{:\n"
    "Subject: \\<qt ?6\\>\n"
    "Subject: \\cKDE\\C\\|gnome\n"
    "}\n"
    "}\n"
    "[de.*, ~de.alt.*]\n"
    "Score: -200\n"
    "Expires: 12/31/2099\n"
    "Lines: 1000\n"
    "~Subject: ^\\(re: \\)*faq\\{1,3\\}$\n"
    "Score: 3\n"
    "Newsgroup: ^de\\.\n"
    "Xref: :[0-9]+\n"
    "Bytes: 100\n"
    "Has-Body: 1\n"
    "[~de.*]\n"
    "Score:: 7\n"
    "~Age: 0\n"
    "Content-Type: charset=\"?utf-8\n"
    "X-\xD0\x9F: \xD0\xBF\xD1\x80\xD0\xB8\\s.*\\d\n";

// The same kind of work as Pan reads it.
constexpr std::string_view kPanRules =
    "[*]\n"
    "Score: =-9999\n"
    "From: spam@example\\.invalid\n"
    "Score:: 10\n"
    "References: <start@example\\.org>\n"
    "Message-ID: ^<a\n"
    "Score::: 100\n"
    "Age: 2\n"
    "{::\n"
    "From: m\xC3\xBCller\n"
    "Subject: \\bqt ?6\\b|kde\n"
    "}\n"
    "~Organization: x\n"
    "[de.*, ~de.alt.*]\n"
    "Score: -200\n"
    "Expires: 12/31/2099\n"
    "Lines: 1000\n"
    "Bytes: 100\n"
    "Subject= ^FAQ$\n"
    "Score: 3\n"
    "Newsgroups: ^de\\.\n"
    "Xref: (.*:){2}\n"
    "Xref: ^localhost \n"
    "Has-Body: 1\n"
    "[de.comp.*]\n"
    "Score: 7\n"
    "~Age: 0\n"
    "Subject: ^(\\w+\\s?)+$\n"
    "Subject: \xD0\xBF\xD1\x80\xD0\xB8\\s.*\\d\n";

// The process id separates fuzzers running at the same time, the name separates the files of one
// process. Two engines alive together need different names, or the later one replaces the file of
// the earlier.
std::filesystem::path ScorePath(const char* name) {
    return std::filesystem::temp_directory_path() /
           ("brimlet-fuzz-" + std::to_string(::getpid()) + "-" + name + ".score");
}

void Check(bool condition) {
    if (!condition) std::abort();
}

// A constant time, 20800 days after the epoch, so that Age and expiry rules judge an input alike
// on each run.
std::chrono::system_clock::time_point FixedNow() {
    return std::chrono::system_clock::time_point(std::chrono::hours(24 * 20800));
}

// Writes the rules to the file of that name, replacing what it held, and builds an engine on it.
// The rules are read under the code page set at the time of the call, so the caller sets it first.
std::unique_ptr<score::ScoreEngine> EngineFor(std::string_view rules, const std::string& name,
                                              score::Dialect dialect = score::Dialect::Auto) {
    std::filesystem::path path = ScorePath(name.c_str());
    // The temporary stream closes the file at the end of the statement; without that the engine
    // could find it empty or cut short.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(rules.data(), static_cast<std::streamsize>(rules.size()));
    return std::make_unique<score::ScoreEngine>("fuzz.score", path, FixedNow,
                                                score::ScoreEngine::CheckClock{}, dialect);
}

// The code page must be the one the engine was read under; the caller sees to that. A score other
// than 0 must come with matches, while matches with a score of 0 are accepted.
void ScoreWith(score::ScoreEngine& engine, std::string_view article) {
    for (std::string_view group : {"de.comp.misc", "at.test"}) {
        std::string matches;
        std::int32_t score = engine.Test(group, article, matches);
        Check(!matches.empty() || score == 0);
        Check(matches.empty() ||
              (matches.size() >= 2 && matches.substr(matches.size() - 2) == "\r\n"));
        std::size_t lines = 0;
        // Goes on behind each CR LF found, so "a\r\nb\r\n" counts as 2 lines.
        for (std::size_t at = matches.find("\r\n"); at != std::string::npos;
             at = matches.find("\r\n", at + 2))
            ++lines;
        // One line beyond kMaxMatchedLines is still accepted.
        Check(lines <= scorelines::kMaxMatchedLines + 1);
        (void)engine.ListFor(group);
    }
}

// The engines of one setting of the local code page, read while it is set.
struct Engines {
    // Built from kRules with the dialect left to Auto.
    std::unique_ptr<score::ScoreEngine> fixed;
    // Built from kSlrnRules, also with Auto, so the engine has to recognise the format from the
    // text.
    std::unique_ptr<score::ScoreEngine> slrn;
    // Built from kPanRules with the Pan dialect given outright.
    std::unique_ptr<score::ScoreEngine> pan;
};

// Leaves the code page set to the given one. The suffix keeps the files of the two settings apart;
// the prefixes used here are spelled out again in the list of Cleanup, so a change must be made in
// both places.
Engines EnginesFor(codepage::CodePage page) {
    codepage::SetLocalCodePage(page);
    const std::string suffix(codepage::CodePageName(page));
    return {EngineFor(kRules, "fixed-" + suffix), EngineFor(kSlrnRules, "slrn-" + suffix),
            EngineFor(kPanRules, "pan-" + suffix, score::Dialect::Pan)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    // The fixed score files are read once per setting; a score file from the input makes an
    // engine of its own.
    static struct Cleanup {
        // The error_code overload does not throw, as a destructor must not; a name that was never
        // written, such as "input", is simply passed over. Since this object is constructed before
        // the two static Engines, it is destroyed after them, and the files go when no engine is
        // left.
        ~Cleanup() {
            std::error_code ec;
            for (const char* name :
                 {"fixed-Windows-1252", "slrn-Windows-1252", "pan-Windows-1252", "fixed-UTF-8",
                  "slrn-UTF-8", "pan-UTF-8", "input", "input-pan"})
                std::filesystem::remove(ScorePath(name), ec);
        }
    } cleanup;
    // Building these changes the code page as a side effect, which does no harm because the loop
    // below sets it again before each use.
    static const Engines windows1252 = EnginesFor(codepage::CodePage::Windows1252);
    static const Engines utf8 = EnginesFor(codepage::CodePage::Utf8);
    std::string_view data(reinterpret_cast<const char*>(bytes), size);
    std::string_view article = data;
    std::string_view rules;
    const std::size_t cut = data.find(std::string_view("\0\0", 2));
    // Kept as a flag of its own because the rules may be empty: an input that begins with two NUL
    // bytes brings an empty score file and must not fall back to the fixed ones.
    const bool ownRules = cut != std::string_view::npos;
    if (ownRules) {
        rules = data.substr(0, cut);
        article = data.substr(cut + 2);
    }
    for (const codepage::CodePage page :
         {codepage::CodePage::Windows1252, codepage::CodePage::Utf8}) {
        // Must come before EngineFor and ScoreWith, so that the rules are read and the article is
        // scored under the same setting.
        codepage::SetLocalCodePage(page);
        const Engines& engines = page == codepage::CodePage::Utf8 ? utf8 : windows1252;
        // Made anew for each setting. The file "input" can be written again in the second round
        // because the engines of the first are gone at the end of the loop body.
        std::unique_ptr<score::ScoreEngine> own = ownRules ? EngineFor(rules, "input") : nullptr;
        std::unique_ptr<score::ScoreEngine> ownPan =
            ownRules ? EngineFor(rules, "input-pan", score::Dialect::Pan) : nullptr;
        // The engine read by Auto and the Pan engine give way to those made from the input; the
        // fixed slrn engine runs for each input. The raw pointers stay valid because own and
        // ownPan live until the end of the round.
        for (score::ScoreEngine* engine :
             {own ? own.get() : engines.fixed.get(), engines.slrn.get(),
              ownPan ? ownPan.get() : engines.pan.get()})
            ScoreWith(*engine, article);
    }
    return 0;
}
