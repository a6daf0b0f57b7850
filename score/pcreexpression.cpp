#define PCRE2_CODE_UNIT_WIDTH 8
#include "score/pcreexpression.h"

#include <pcre2.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace score {
namespace {

constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackMost = 1024 * 1024;

// What one thread matches with: the match data (room for the whole match only) and the
// context that carries the limits and the machine code's stack.
class ThreadMatcher {
  public:
    ThreadMatcher()
        : m_data(pcre2_match_data_create(1, nullptr)),
          m_context(pcre2_match_context_create(nullptr)),
          m_stack(pcre2_jit_stack_create(kJitStackStart, kJitStackMost, nullptr)) {
        if (!m_context) return;
        pcre2_set_match_limit(m_context, kPcreMatchLimit);
        pcre2_set_depth_limit(m_context, kPcreDepthLimit);
        pcre2_set_heap_limit(m_context, kPcreHeapLimitKiB);
        if (m_stack) pcre2_jit_stack_assign(m_context, nullptr, m_stack);
    }
    ~ThreadMatcher() {
        pcre2_jit_stack_free(m_stack);
        pcre2_match_context_free(m_context);
        pcre2_match_data_free(m_data);
    }
    ThreadMatcher(const ThreadMatcher&) = delete;
    ThreadMatcher& operator=(const ThreadMatcher&) = delete;

    bool Ready() const { return m_data && m_context; }
    pcre2_match_data* Data() const { return m_data; }
    pcre2_match_context* Context() const { return m_context; }

  private:
    pcre2_match_data* m_data;
    pcre2_match_context* m_context;
    pcre2_jit_stack* m_stack;
};

std::string ErrorText(int code) {
    PCRE2_UCHAR buffer[256];
    if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) return std::to_string(code);
    return reinterpret_cast<const char*>(buffer);
}

}  // namespace

PcreExpression::PcreExpression(std::string_view pattern, Options options) {
    std::unique_ptr<pcre2_compile_context, void (*)(pcre2_compile_context*)> context(
        pcre2_compile_context_create(nullptr), pcre2_compile_context_free);
    if (!context) throw std::runtime_error("kein Speicher f\xFCr den regul\xE4ren Ausdruck");
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANY);
    std::uint32_t flags = PCRE2_UTF | PCRE2_UCP;
    if (options.caseless) flags |= PCRE2_CASELESS;
    if (options.whole) flags |= PCRE2_ANCHORED | PCRE2_ENDANCHORED;
    int error = 0;
    PCRE2_SIZE offset = 0;
    m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags,
                           &error, &offset, context.get());
    if (!m_code) {
        std::string why = ErrorText(error);
        if (why.size() > 120) why = why.substr(0, 120) + "...";
        throw std::runtime_error("regul\xE4rer Ausdruck nicht lesbar: " + why + " (an Stelle " +
                                 std::to_string(offset + 1) + ")");
    }
    // Without machine code (a system that refuses it) the interpreter matches the same.
    m_jit = pcre2_jit_compile(m_code, PCRE2_JIT_COMPLETE) == 0;
    std::size_t size = 0, jitSize = 0;
    pcre2_pattern_info(m_code, PCRE2_INFO_SIZE, &size);
    pcre2_pattern_info(m_code, PCRE2_INFO_JITSIZE, &jitSize);
    m_memory = size + jitSize;
}

PcreExpression::~PcreExpression() {
    pcre2_code_free(m_code);
}

PcreExpression::Result PcreExpression::Match(std::string_view text, bool validUtf8) const {
    thread_local const ThreadMatcher matcher;
    if (!matcher.Ready()) return Result::Failed;
    const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    // The machine code's own entry skips the checks of the general one (valid UTF-8 among them).
    const int found =
        m_jit && validUtf8
            ? pcre2_jit_match(m_code, subject, text.size(), 0, 0, matcher.Data(), matcher.Context())
            : pcre2_match(m_code, subject, text.size(), 0, validUtf8 ? PCRE2_NO_UTF_CHECK : 0,
                          matcher.Data(), matcher.Context());
    if (found >= 0) return Result::Hit;  // 0: the match data has no room for groups, unneeded
    return found == PCRE2_ERROR_NOMATCH ? Result::Miss : Result::Failed;
}

}  // namespace score
