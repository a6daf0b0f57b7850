/*
 * Sorts the text of a test into plain text or expression, lowers it when letter case is ignored,
 * and collects German warnings about traps. ReadPanPattern tries ReadPlain first; if that refuses,
 * the pattern is still untouched and the whole value becomes the expression. The warnings are
 * drawn from the text before LowerUtf8 runs, since the lowered text no longer shows the capitals
 * they name. Letters beyond ASCII need the shared C.UTF-8 locale; without it only ASCII letters
 * are lowered and no letter case beyond ASCII is reported.
 */
#include "score/panpattern.h"

#include <locale.h>
#include <wctype.h>

#include "decode/localtext.h"

namespace score {
namespace {

// The C library's Unicode letter case, whatever the locale of the run.
locale_t UnicodeLocale() {
    // Made once, on first use, and kept for the rest of the run. newlocale gives a null locale
    // when it fails, so whoever uses this has to test for it.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return locale;
}

char32_t Lower(char32_t code) {
    if (code < 0x80) return code >= 'A' && code <= 'Z' ? code + 32 : code;
    const locale_t locale = UnicodeLocale();
    return locale ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(code), locale)) : code;
}

// A letter beyond ASCII that has another letter case.
bool HasCaseBeyondAscii(std::string_view text) {
    const locale_t locale = UnicodeLocale();
    char32_t code = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = codepage::Utf8SequenceAt(text, pos, code);
        pos += length == 0 ? 1 : length;
        // Bytes of no valid sequence (length 0) and ASCII (length 1) are passed over. The test
        // below looks both ways, so the small letter U+00E4 counts as well as its capital U+00C4.
        if (length < 2 || !locale) continue;
        const auto wide = static_cast<wint_t>(code);
        if (towlower_l(wide, locale) != wide || towupper_l(wide, locale) != wide) return true;
    }
    return false;
}

bool IsRegexCharacter(char c) {
    return std::string_view("\\.[]()*+?{}|").find(c) != std::string_view::npos;
}

// Plain text: no character of regular expressions, "^" only first, "$" only last.
bool ReadPlain(std::string_view value, PanPattern& pattern) {
    const bool start = value.front() == '^';
    if (start) value.remove_prefix(1);
    // After "^" alone nothing is left, and back() must not be called on an empty view.
    const bool end = !value.empty() && value.back() == '$';
    if (end) value.remove_suffix(1);
    for (char c : value)
        if (IsRegexCharacter(c) || c == '^' || c == '$') return false;
    // Reached only when every character has passed, so a refusal leaves pattern unchanged. "^abc$"
    // ends here with Whole and "abc"; "a^b" has been refused.
    pattern.plain = true;
    pattern.anchor = start && end ? TextTerm::Anchor::Whole
                     : start      ? TextTerm::Anchor::Start
                     : end        ? TextTerm::Anchor::End
                                  : TextTerm::Anchor::Anywhere;
    pattern.text = value;
    return true;
}

void AddWarning(std::string& warnings, std::string_view warning) {
    if (!warnings.empty()) warnings += "; ";
    warnings += warning;
}

// The escapes of an expression that mean something else to slrn users, or after lowering.
std::string EscapeWarnings(std::string_view expression, bool caseSensitive) {
    bool wordEdge = false, control = false;
    std::string capitals;  // escaped capital letters, each once
    // The character after a backslash is consumed with it, so in "\\c" the second backslash is the
    // escaped one and "c" is an ordinary letter. A backslash at the very end has no partner and is
    // not looked at.
    for (std::size_t i = 0; i + 1 < expression.size(); ++i) {
        if (expression[i] != '\\') continue;
        const char c = expression[++i];
        wordEdge = wordEdge || c == '<' || c == '>';
        control = control || c == 'c';
        if (c >= 'A' && c <= 'Z' && capitals.find(c) == std::string::npos) capitals += c;
    }
    std::string warnings;
    if (wordEdge)
        AddWarning(warnings,
                   "'\\<' und '\\>' sind in Pan die Zeichen '<' und '>', keine Wortgrenzen "
                   "(Wortgrenze: \\b)");
    if (control)
        AddWarning(warnings,
                   "'\\c' ist in Pan ein Steuerzeichen ('\\c[' ist ESC), nicht slrn's Schalter "
                   "f\xFCr Gro\xDF/klein");
    // Lowering can turn an escape into its opposite: "\S" (no blank) becomes "\s" (a blank). With
    // letter case respected nothing is lowered, so there is nothing to warn of.
    if (!caseSensitive && !capitals.empty()) {
        std::string changes;
        for (char c : capitals)
            changes += std::string(changes.empty() ? "" : ", ") + "\\" + c + " wird \\" +
                       static_cast<char>(c + 32);
        AddWarning(warnings,
                   "Pan schreibt den Ausdruck vor dem \xDC"
                   "bersetzen klein: " +
                       changes);
    }
    return warnings;
}

}  // namespace

std::string LowerUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char32_t code = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = codepage::Utf8SequenceAt(text, pos, code);
        if (length == 0) {
            out += text[pos++];  // a byte of no valid sequence stays as it is
            continue;
        }
        pos += length;
        codepage::AppendUtf8(Lower(code), out);
    }
    return out;
}

PanPattern ReadPanPattern(std::string_view value, bool caseSensitive) {
    PanPattern pattern;
    if (ReadPlain(value, pattern)) {
        if (!caseSensitive && HasCaseBeyondAscii(pattern.text))
            pattern.warning =
                "ohne Sonderzeichen setzt Pan nur ASCII-Buchstaben gleich: Buchstaben wie \xC4 "
                "trifft der Text nur klein geschrieben (\xE4)";
    } else {
        pattern.text = value;
        pattern.warning = EscapeWarnings(value, caseSensitive);
    }
    if (!caseSensitive) pattern.text = LowerUtf8(pattern.text);
    return pattern;
}

}  // namespace score
