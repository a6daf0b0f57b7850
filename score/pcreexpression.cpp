// Compiles a pattern with PCRE2, to machine code where possible, and tells whether it matches a
// text. The constructor throws std::runtime_error with a German reason, so an existing object
// holds a compiled pattern, which its destructor frees. Match only reads that pattern; what a
// match writes to lives in a ThreadMatcher that all expressions used on one thread share. A match
// stopped by a limit or an error gives Failed, not Miss. The width has to be defined before
// pcre2.h is included, as it selects the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "score/pcreexpression.h"

#include <pcre2.h>

#include <algorithm>
#include <array>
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
        // Without a context there is nothing to set the limits on, and Ready() reports the
        // failure.
        if (!m_context) return;
        pcre2_set_match_limit(m_context, kPcreMatchLimit);
        pcre2_set_depth_limit(m_context, kPcreDepthLimit);
        pcre2_set_heap_limit(m_context, kPcreHeapLimitKiB);
        // A missing stack is tolerated and not part of Ready(): the machine code then makes do
        // with a small area on the thread's own stack.
        if (m_stack) pcre2_jit_stack_assign(m_context, nullptr, m_stack);
    }
    ~ThreadMatcher() {
        // The free functions of PCRE2 accept null, so a partly built object is cleaned up as well.
        pcre2_jit_stack_free(m_stack);
        pcre2_match_context_free(m_context);
        pcre2_match_data_free(m_data);
    }
    // A copy would free the same three pointers a second time.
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
    // A negative result means that PCRE2 has no text for the code or that the buffer was too
    // small; the bare number is given then.
    if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) return std::to_string(code);
    return reinterpret_cast<const char*>(buffer);
}

struct PcreWording {
    std::array<int, 3> codes;  // PCRE2's error codes, unused places 0
    const char* reason;        // German
};

// The errors a score file's author makes; the rest are "Fehler der Bibliothek PCRE2".
const PcreWording kPcreWordings[] = {
    {{PCRE2_ERROR_END_BACKSLASH}, "'\\' am Ende des Ausdrucks"},
    {{PCRE2_ERROR_UNKNOWN_ESCAPE, PCRE2_ERROR_UNSUPPORTED_ESCAPE_SEQUENCE},
     "unbekannte Escape-Folge mit '\\'"},
    {{PCRE2_ERROR_QUANTIFIER_OUT_OF_ORDER, PCRE2_ERROR_QUANTIFIER_TOO_BIG},
     "Wiederholungszahl ung\xFCltig oder zu gro\xDF (h\xF6"
     "chstens 65535)"},
    {{PCRE2_ERROR_MISSING_SQUARE_BRACKET},
     "'[' ohne schlie\xDF"
     "ende ']'"},
    {{PCRE2_ERROR_ESCAPE_INVALID_IN_CLASS, PCRE2_ERROR_POSIX_CLASS_NOT_IN_CLASS,
      PCRE2_ERROR_UNKNOWN_POSIX_CLASS},
     "ung\xFCltige Zeichenklasse"},
    {{PCRE2_ERROR_CLASS_RANGE_ORDER, PCRE2_ERROR_CLASS_INVALID_RANGE},
     "ung\xFCltiger Bereich in einer Zeichenklasse"},
    {{PCRE2_ERROR_QUANTIFIER_INVALID},
     "Wiederholung ohne etwas davor, das sich wiederholen lie\xDF"
     "e"},
    {{PCRE2_ERROR_INVALID_AFTER_PARENS_QUERY, PCRE2_ERROR_UNRECOGNIZED_AFTER_QUERY_P},
     "unbekannte Gruppe '(?...)'"},
    {{PCRE2_ERROR_MISSING_CLOSING_PARENTHESIS},
     "'(' ohne schlie\xDF"
     "ende ')'"},
    {{PCRE2_ERROR_UNMATCHED_CLOSING_PARENTHESIS},
     "')' ohne \xF6"
     "ffnende '('"},
    {{PCRE2_ERROR_BAD_SUBPATTERN_REFERENCE, PCRE2_ERROR_BAD_RELATIVE_REFERENCE,
      PCRE2_ERROR_ZERO_RELATIVE_REFERENCE},
     "Verweis auf eine Gruppe, die es nicht gibt"},
    {{PCRE2_ERROR_PARENTHESES_NEST_TOO_DEEP}, "Klammern zu tief verschachtelt"},
    {{PCRE2_ERROR_PATTERN_TOO_LARGE}, "Ausdruck zu gro\xDF"},
    {{PCRE2_ERROR_LOOKBEHIND_NOT_FIXED_LENGTH},
     "R\xFC"
     "ckschau '(?<=...)' ohne feste L\xE4nge"},
    {{PCRE2_ERROR_MISSING_NAME_TERMINATOR, PCRE2_ERROR_DUPLICATE_SUBPATTERN_NAME,
      PCRE2_ERROR_INVALID_SUBPATTERN_NAME},
     "ung\xFCltiger Gruppenname"},
};

// Why PCRE2 refused the pattern, in German, where in the pattern (1 = its first byte), and
// the library's own text in parentheses.
std::string CompileErrorText(int code, PCRE2_SIZE offset) {
    // PCRE2 reports errors of the syntax as positive codes and faulty UTF-8 as negative ones. The
    // code must not be 0, which would be found in the unused places of the table.
    std::string reason = code < 0 ? "kein g\xFCltiges UTF-8" : "Fehler der Bibliothek PCRE2";
    for (const PcreWording& wording : kPcreWordings)
        if (std::find(wording.codes.begin(), wording.codes.end(), code) != wording.codes.end())
            reason = wording.reason;
    std::string library = ErrorText(code);
    if (library.size() > 120) library = library.substr(0, 120) + "...";
    // The offset counts bytes from 0, so an error at offset 4 is shown as place 5; letters beyond
    // ASCII before it count with each of their bytes.
    return reason + " an Stelle " + std::to_string(offset + 1) + " (PCRE2: " + library + ")";
}

}  // namespace

PcreExpression::PcreExpression(std::string_view pattern, Options options) {
    std::unique_ptr<pcre2_compile_context, void (*)(pcre2_compile_context*)> context(
        pcre2_compile_context_create(nullptr), pcre2_compile_context_free);
    if (!context) throw std::runtime_error("kein Speicher f\xFCr den regul\xE4ren Ausdruck");
    // Part of the compiled pattern, so it has to be set before pcre2_compile: "." stops at any
    // Unicode line end, not just at a line feed.
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANY);
    std::uint32_t flags = PCRE2_UTF | PCRE2_UCP;
    if (options.caseless) flags |= PCRE2_CASELESS;
    // Both ends need their flag: the first keeps "comp" from matching in "de.comp", the second
    // from matching in "comp.lang".
    if (options.whole) flags |= PCRE2_ANCHORED | PCRE2_ENDANCHORED;
    int error = 0;
    PCRE2_SIZE offset = 0;
    m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags,
                           &error, &offset, context.get());
    // A constructor that throws gets no destructor call, but nothing is lost: there is no code to
    // free, and the compile context frees itself.
    if (!m_code)
        throw std::runtime_error("regul\xE4rer Ausdruck nicht lesbar: " +
                                 CompileErrorText(error, offset));
    // Without machine code (a system that refuses it) the interpreter matches the same.
    m_jit = pcre2_jit_compile(m_code, PCRE2_JIT_COMPLETE) == 0;
    std::size_t size = 0, jitSize = 0;
    pcre2_pattern_info(m_code, PCRE2_INFO_SIZE, &size);
    // Stays 0 without machine code, so m_memory then counts the compiled pattern alone.
    pcre2_pattern_info(m_code, PCRE2_INFO_JITSIZE, &jitSize);
    m_memory = size + jitSize;
}

PcreExpression::~PcreExpression() {
    pcre2_code_free(m_code);
}

PcreExpression::Result PcreExpression::Match(std::string_view text, bool validUtf8) const {
    // Built at the first match on a thread and freed when the thread ends. Its match data is
    // overwritten by each match, so nothing may be kept from it between calls.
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
    // The other negative codes, such as the one for the match limit, leave open whether the text
    // would have matched.
    return found == PCRE2_ERROR_NOMATCH ? Result::Miss : Result::Failed;
}

}  // namespace score
