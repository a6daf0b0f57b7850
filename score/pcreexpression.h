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

class PcreExpression {
  public:
    enum class Result { Miss, Hit, Failed };  // Failed: a limit was reached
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
    bool Matches(std::string_view text) const { return Match(text) == Result::Hit; }
    // The memory the compiled expression holds, its machine code included.
    std::size_t Memory() const { return m_memory; }

  private:
    pcre2_real_code_8* m_code = nullptr;
    std::size_t m_memory = 0;
    bool m_jit = false;  // machine code was made
};

}  // namespace score
