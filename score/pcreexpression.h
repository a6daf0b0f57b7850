#pragma once
// The regular expressions of Pan's score files: PCRE2, compiled as Pan's GLib compiles them
// (UTF-8; "\w", "\d", "\s", "\b" by Unicode properties; any newline sequence ends a line, so
// that "." matches no CR), and matched with limits on the work and the memory of one match.
// The compiled code is read-only once made: several threads may match with it at once. The
// match data belongs to the calling thread.

#include <cstddef>
#include <cstdint>
#include <string_view>

struct pcre2_real_code_8;

namespace score {

// Bounds of one match: steps of the matcher, nesting of its backtracking, its heap in KiB.
inline constexpr std::uint32_t kPcreMatchLimit = 1'000'000;
inline constexpr std::uint32_t kPcreDepthLimit = 10'000;
inline constexpr std::uint32_t kPcreHeapLimitKiB = 16 * 1024;

// The work all expressions together may do on one article, in units of about a nanosecond of
// matching: a match costs kPcreCallWork, one unit per byte of its text, and the steps it is
// allowed (a machine-code step costs kPcreStepWork, one of the interpreter ten times that).
// A match first gets kPcreFirstSteps steps, then ten times as many as long as it needs more
// and the work left allows, up to kPcreMatchLimit; each allowance counts in full, so that the
// work counted is at least the work done. With these figures about 2,400 short expressions
// that the first check lets through, or one costly one, fit an article.
inline constexpr std::int64_t kPcreArticleWork = 1'000'000;
inline constexpr std::int64_t kPcreCallWork = 200;
inline constexpr std::int64_t kPcreStepWork = 10;
inline constexpr std::uint32_t kPcreFirstSteps = 16;

// What PCRE2 itself checks before a match, small enough to keep beside a term, so that most
// texts are ruled out without a visit to the compiled expression: the least length in
// characters (so at least as many bytes), and an ASCII byte every match holds (a letter in
// either case; none when both are 0).
struct PcreFirstCheck {
    std::uint32_t minLength = 0;
    unsigned char required[2] = {0, 0};

    // Whether text cannot hold a match.
    bool RulesOut(std::string_view text) const {
        if (text.size() < minLength) return true;
        if (required[0] == 0 || text.find(static_cast<char>(required[0])) != text.npos)
            return false;
        return required[1] == required[0] || text.find(static_cast<char>(required[1])) == text.npos;
    }
};

class PcreExpression {
  public:
    // Failed: a limit of the match was reached (its own, or the rest of the article's work);
    // Spent: the article's work was used up before the match could start.
    enum class Result { Miss, Hit, Failed, Spent };
    struct Options {
        bool caseless = false;
        bool whole = false;  // must match the whole text
    };

    // Throws std::runtime_error with a German reason when the pattern (UTF-8) cannot be read.
    PcreExpression(std::string_view pattern, Options options);
    ~PcreExpression();
    PcreExpression(const PcreExpression&) = delete;
    PcreExpression& operator=(const PcreExpression&) = delete;

    // Whether the expression matches text (UTF-8) somewhere. validUtf8: the caller knows the
    // text is valid UTF-8, which then is not checked again (text that is not is a miss).
    Result Match(std::string_view text, bool validUtf8 = false) const;
    // The same within the work left for an article (see kPcreArticleWork), which the match
    // takes from work. A text that is shorter than the least the expression can match, or
    // lacks a byte every match holds, misses at no cost.
    Result Match(std::string_view text, bool validUtf8, std::int64_t& work) const;
    bool Matches(std::string_view text) const { return Match(text) == Result::Hit; }
    // The memory the compiled expression holds, its machine code included.
    std::size_t Memory() const { return m_memory; }
    const PcreFirstCheck& FirstCheck() const { return m_firstCheck; }

  private:
    // Notes the byte PCRE2 found every match to hold (PCRE2_INFO_LASTCODEUNIT).
    void NoteRequiredByte();
    // pcre2_match's answer with a limit of steps.
    int Run(std::string_view text, bool validUtf8, std::uint32_t steps) const;

    pcre2_real_code_8* m_code = nullptr;
    std::size_t m_memory = 0;
    PcreFirstCheck m_firstCheck;
    bool m_jit = false;  // machine code was made
};

}  // namespace score
