#include "score/panpattern.h"

#include <locale.h>
#include <wctype.h>

namespace score {
namespace {

// The C library's Unicode letter case, whatever the locale of the run.
locale_t UnicodeLocale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return locale;
}

// The code point at pos (advanced past it); an invalid byte stands for itself.
char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos++]);
    const int length = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
    if (length == 1) return lead;
    char32_t code = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if (pos >= text.size() || (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80) {
            pos -= static_cast<std::size_t>(i) - 1;
            return lead;
        }
        code = code << 6 | (static_cast<unsigned char>(text[pos++]) & 0x3F);
    }
    return code;
}

void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

char32_t Lower(char32_t code) {
    if (code < 0x80) return code >= 'A' && code <= 'Z' ? code + 32 : code;
    const locale_t locale = UnicodeLocale();
    return locale ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(code), locale)) : code;
}

// A letter beyond ASCII that has another letter case.
bool HasCaseBeyondAscii(std::string_view text) {
    const locale_t locale = UnicodeLocale();
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t code = NextCodePoint(text, pos);
        if (code < 0x80 || !locale) continue;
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
    const bool end = !value.empty() && value.back() == '$';
    if (end) value.remove_suffix(1);
    for (char c : value)
        if (IsRegexCharacter(c) || c == '^' || c == '$') return false;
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
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const char32_t code = NextCodePoint(text, pos);
        if (pos - start == 1 && code >= 0x80) {
            out += text[start];  // an invalid byte stays as it is
            continue;
        }
        AppendUtf8(out, Lower(code));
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
