/*
 * Reads one rule line of a score file into a Rule by recursive descent: a score, a condition, an
 * optional expiry date, then at most a comment from '#' on. ParseRule runs a RuleParser over the
 * line; its methods share the position m_pos, which moves from left to right and is never set
 * back. ParseOr, ParseAnd, ParseUnary and ParseTerm call one another in order of binding strength
 * and return node indices, while text terms and header names go straight into the ScoreFile. A
 * line that cannot be read ends in a RuleError, upon which ParseRule has the line's terms dropped
 * again.
 */
#include "score/ruleparser.h"

#include <array>
#include <charconv>
#include <optional>

#include "decode/codepage.h"
#include "decode/localtext.h"
#include "news/asciitext.h"

namespace score {
namespace {

// A name is looked up here only when a number follows the operator; with a quoted text or an
// expression the same name is taken as a header field.
constexpr std::array<std::pair<std::string_view, NumberField>, 4> kNumberFields = {{
    {"Lines", NumberField::Lines},
    {"Bytes", NumberField::Bytes},
    {"Age", NumberField::Age},
    {"Crossposts", NumberField::Crossposts},
}};

// ':' is missing on purpose: it compares text only, so IsKnownOperator accepts it separately and
// ParseNumberTerm refuses it.
constexpr std::array<std::pair<std::string_view, Compare>, 6> kCompares = {{
    {"<", Compare::Less},
    {"<=", Compare::LessEqual},
    {"=", Compare::Equal},
    {"!=", Compare::NotEqual},
    {">=", Compare::GreaterEqual},
    {">", Compare::Greater},
}};

std::optional<NumberField> NumberFieldNamed(std::string_view name) {
    for (const auto& [fieldName, field] : kNumberFields)
        if (asciitext::EqualsIgnoringCase(name, fieldName)) return field;
    return std::nullopt;
}

// Also decides what may not follow a number directly: "5d" and "1.5" are refused because 'd' and
// '.' count as name characters.
bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

// ParseTerm takes the longest run of these and then looks it up whole, so ":=" is one unknown
// operator, not ':' followed by '='.
bool IsOperatorChar(char c) {
    return c == '<' || c == '>' || c == '=' || c == '!' || c == ':';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A piece of the line for a message: at most 30 characters, quoted.
std::string Quote(std::string_view text) {
    if (text.size() > 30) return "'" + std::string(text.substr(0, 30)) + "...'";
    return "'" + std::string(text) + "'";
}

class RuleParser {
  public:
    RuleParser(std::string_view text, ScoreFile& file) : m_text(text), m_file(file) {}

    // Usable once per parser, as the finished rule is moved out at the end.
    Rule Parse() {
        ParseScore();
        m_rule.nodes.reserve(4);
        ParseOr();
        SkipBlanks();
        if (AtWord("expires")) ParseExpiry();
        SkipBlanks();
        // The condition stops at the first character that continues no chain, so leftovers such as
        // a stray ')' surface here.
        if (m_pos < m_text.size() && m_text[m_pos] != '#')
            throw RuleError("unerwarteter Text " + Quote(Rest()));
        return std::move(m_rule);
    }

  private:
    std::string_view Rest() const { return m_text.substr(m_pos); }
    // '#' starts a comment only where a token could begin; ReadDelimited does not ask here, so the
    // '#' in "C#" stays text.
    bool AtEnd() const { return m_pos >= m_text.size() || m_text[m_pos] == '#'; }

    void SkipBlanks() {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t')) ++m_pos;
    }

    bool AtWord(std::string_view word) const {
        // m_pos never passes the end of the text, so the unsigned difference cannot wrap.
        if (m_text.size() - m_pos < word.size()) return false;
        if (!asciitext::EqualsIgnoringCase(m_text.substr(m_pos, word.size()), word)) return false;
        if (m_text.size() - m_pos == word.size()) return true;
        // The word must stand alone: "expires2030" is not taken for the keyword.
        char after = m_text[m_pos + word.size()];
        return after == ' ' || after == '\t' || after == '#';
    }

    void ParseScore() {
        std::size_t start = m_pos;
        // '=' comes before the sign: "=-5" sets the score to -5, "-5" adds -5, and "-=5" is
        // refused for want of digits.
        if (m_pos < m_text.size() && m_text[m_pos] == '=') {
            m_rule.setsScore = true;
            ++m_pos;
        }
        bool negative = false;
        if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-'))
            negative = m_text[m_pos++] == '-';
        std::size_t digits = m_pos;
        while (m_pos < m_text.size() && IsDigit(m_text[m_pos])) ++m_pos;
        if (digits == m_pos)
            throw RuleError("die Zeile beginnt nicht mit einer Punktzahl (+N, -N, N oder =N)");
        std::int64_t value = 0;
        // Only the digits are parsed, into 64 bits, so negating the value cannot overflow and
        // -2147483648 is still accepted. On overflow from_chars leaves value at 0, which is why ec
        // must be tested as well. The message below splits its literal after \xDF because the 'e'
        // that follows would be read as part of the hex escape.
        auto [end, ec] = std::from_chars(m_text.data() + digits, m_text.data() + m_pos, value);
        if (negative) value = -value;
        if (ec != std::errc() || value < INT32_MIN || value > INT32_MAX)
            throw RuleError("Punktzahl " + Quote(m_text.substr(start, m_pos - start)) +
                            " au\xDF"
                            "erhalb von -2147483648 bis 2147483647");
        m_rule.score = static_cast<std::int32_t>(value);
        // Remembered to tell whether a blank followed: "5Lines>3" is refused, "5 Lines>3" is read.
        // A line that ends here is reported first, as lacking its condition.
        std::size_t afterScore = m_pos;
        SkipBlanks();
        if (AtEnd()) throw RuleError("nach der Punktzahl fehlt die Bedingung");
        if (afterScore == m_pos) throw RuleError("nach der Punktzahl fehlt ein Leerzeichen");
    }

    int Add(Node node) {
        // Nodes refer to one another by index, since growing the vector moves them. A parent is
        // added after its children, so the root of the condition is the last node of the rule;
        // NumberConditions in the engine relies on this.
        m_rule.nodes.push_back(std::move(node));
        return static_cast<int>(m_rule.nodes.size()) - 1;
    }

    // A chain of operands joined by op ("|" or "&"); one operand stays itself.
    template <typename Operand>
    int ParseChain(char op, Node::Kind kind, Operand operand) {
        // "a | b | c" becomes one node with three children, not a nest of pairs. The first operand
        // is parsed before it is known whether a chain follows, and without op its own index is
        // returned.
        int first = operand();
        SkipBlanks();
        if (m_pos >= m_text.size() || m_text[m_pos] != op) return first;
        Node chain;
        chain.kind = kind;
        chain.children.push_back(first);
        while (m_pos < m_text.size() && m_text[m_pos] == op) {
            ++m_pos;
            chain.children.push_back(operand());
            SkipBlanks();
        }
        return Add(std::move(chain));
    }

    int ParseOr() {
        // '&' binds tighter than '|' because its chains are the operands here: "a | b & c" becomes
        // Or(a, And(b, c)).
        return ParseChain('|', Node::Kind::Or, [this] { return ParseAnd(); });
    }

    int ParseAnd() {
        return ParseChain('&', Node::Kind::And, [this] { return ParseUnary(); });
    }

    void Enter() {
        // Parentheses and '~' are what make the parser recurse, so this bounds the call stack for
        // a hostile or broken line. The depth is taken back when the level closes: "(a) & (b)"
        // reaches depth 1, "~(a)" depth 2. After an error it stays raised, which does not matter
        // as the parser is dropped.
        if (++m_depth > kMaxNesting)
            throw RuleError("Bedingung zu tief verschachtelt (mehr als " +
                            std::to_string(kMaxNesting) + " Klammern oder '~')");
    }

    int ParseUnary() {
        SkipBlanks();
        if (m_pos < m_text.size() && m_text[m_pos] == '~') {
            ++m_pos;
            Enter();
            Node negation;
            negation.kind = Node::Kind::Not;
            // Recursing into ParseUnary, not ParseOr, makes '~' apply to the next operand alone:
            // "~a & b" is And(Not(a), b).
            negation.children.push_back(ParseUnary());
            --m_depth;
            return Add(std::move(negation));
        }
        if (m_pos < m_text.size() && m_text[m_pos] == '(') {
            ++m_pos;
            Enter();
            // Parentheses leave no node of their own; they only restart at the weakest operator.
            int inner = ParseOr();
            SkipBlanks();
            if (m_pos >= m_text.size() || m_text[m_pos] != ')')
                throw RuleError(AtEnd() ? "')' fehlt" : "')' fehlt vor " + Quote(Rest()));
            ++m_pos;
            --m_depth;
            return inner;
        }
        return ParseTerm();
    }

    int ParseTerm() {
        if (AtEnd()) throw RuleError("Bedingung unvollst\xE4ndig: am Ende fehlt ein Vergleich");
        // After the name and operator, the first character of the value decides the kind of term:
        // '"' or '/' for text, a digit or sign for a number.
        std::size_t nameStart = m_pos;
        while (m_pos < m_text.size() && IsNameChar(m_text[m_pos])) ++m_pos;
        std::string_view name = m_text.substr(nameStart, m_pos - nameStart);
        if (name.empty()) throw RuleError("Feldname erwartet statt " + Quote(Rest()));
        SkipBlanks();
        std::size_t opStart = m_pos;
        while (m_pos < m_text.size() && IsOperatorChar(m_text[m_pos])) ++m_pos;
        std::string_view op = m_text.substr(opStart, m_pos - opStart);
        if (op.empty())
            throw RuleError("nach " + Quote(name) + " fehlt ':', '=' oder ein Zahlenvergleich");
        if (!IsKnownOperator(op)) throw RuleError("unbekannter Vergleich " + Quote(op));
        SkipBlanks();
        if (m_pos < m_text.size() && (m_text[m_pos] == '"' || m_text[m_pos] == '/'))
            return ParseTextTerm(name, op);
        if (m_pos < m_text.size() &&
            (IsDigit(m_text[m_pos]) || m_text[m_pos] == '-' || m_text[m_pos] == '+'))
            return ParseNumberTerm(name, op);
        if (AtEnd())
            throw RuleError("nach " + Quote(std::string(name) + std::string(op)) +
                            " fehlt der Wert");
        throw RuleError("Wert erwartet statt " + Quote(Rest()) +
                        " (\"Text\", /Ausdruck/ oder Zahl)");
    }

    static bool IsKnownOperator(std::string_view op) {
        if (op == ":") return true;
        for (const auto& entry : kCompares)
            if (op == entry.first) return true;
        return false;
    }

    int ParseTextTerm(std::string_view name, std::string_view op) {
        // Of the operators that passed the lookup, the orderings and "!=" make no sense for text.
        if (op != ":" && op != "=")
            throw RuleError(Quote(op) +
                            " vergleicht nur Zahlen; Text wird mit ':' oder '=' "
                            "verglichen");
        TextTerm term;
        term.field = m_file.FieldIndex(name);
        // For text '=' means "with letter case" and ':' "without"; both look for the text anywhere
        // in the header, so '=' is no test for equality.
        term.caseSensitive = op == "=";
        term.regex = m_text[m_pos] == '/';
        if (term.regex) {
            term.pattern = ReadDelimited('/', true);
            // In UTF-8 mode the expression is UTF-8, and RE2 folds by Unicode.
            term.utf8 = codepage::Utf8Mode();
            // Done before compiling and stored in the term, so that whoever compiles the pattern
            // again gets the same expression; RegexFilter does so.
            if (!term.caseSensitive && !term.utf8) term.pattern = WithWindowsCapitals(term.pattern);
            try {
                // A reason from the compiler is passed on as a RuleError, so callers of ParseRule
                // meet one kind of error for a bad line.
                term.re = m_file.Compile(term.pattern, RegexOptions(term.caseSensitive, term.utf8));
            } catch (const std::runtime_error& e) {
                throw RuleError(e.what());
            }
        } else {
            std::string text = ReadDelimited('"', false);
            // The engine searches the folded header for this text, so the text must be folded in
            // the same way or it would miss.
            term.pattern = term.caseSensitive ? std::move(text) : codepage::Folded(text);
        }
        Node node;
        node.kind = Node::Kind::Text;
        // The node keeps only the index; the term itself lives in the ScoreFile.
        node.term = m_file.AddTerm(std::move(term));
        return Add(std::move(node));
    }

    // Text up to the closing delimiter. In "..." a backslash takes '"' or '\' literally; in
    // /.../ an escaped '/' ends nothing, and backslashes stay for the expression.
    std::string ReadDelimited(char delimiter, bool keepEscapes) {
        // Expects m_pos on the opening delimiter and leaves it behind the closing one.
        ++m_pos;
        std::string text;
        while (m_pos < m_text.size() && m_text[m_pos] != delimiter) {
            char c = m_text[m_pos++];
            // With keepEscapes both characters are copied as a pair, so "\\/" ends the expression
            // at the '/', while "\/" does not. Without it a backslash before another character
            // stays: "C:\dir" keeps its backslash, "\"a\"" yields the quotes.
            if (c == '\\' && m_pos < m_text.size()) {
                char next = m_text[m_pos];
                if (keepEscapes) {
                    text += c;
                    text += next;
                    ++m_pos;
                    continue;
                }
                if (next == '"' || next == '\\') {
                    text += next;
                    ++m_pos;
                    continue;
                }
            }
            text += c;
        }
        // Reached without a delimiter, also when the last character was a backslash.
        if (m_pos >= m_text.size())
            throw RuleError(delimiter == '"' ? "Text ohne schlie\xDF"
                                               "endes Anf\xFChrungszeichen"
                                             : "regul\xE4rer Ausdruck ohne schlie\xDF"
                                               "enden '/'");
        ++m_pos;
        return text;
    }

    int ParseNumberTerm(std::string_view name, std::string_view op) {
        std::optional<NumberField> field = NumberFieldNamed(name);
        if (!field)
            throw RuleError(Quote(name) +
                            " ist kein Zahlenfeld (Zahlenfelder: Lines, Bytes, Age, Crossposts)");
        if (op == ":")
            throw RuleError("Zahlen werden mit < <= = != >= > verglichen, nicht mit ':'");
        Node node;
        node.kind = Node::Kind::Number;
        node.numberField = *field;
        for (const auto& [text, compare] : kCompares)
            if (op == text) node.compare = compare;
        std::size_t start = m_pos;
        // One sign is allowed. from_chars takes '-' but not '+', so a '+' is cut off below; a lone
        // sign then leaves nothing to parse and is refused as no number.
        if (m_text[m_pos] == '-' || m_text[m_pos] == '+') ++m_pos;
        while (m_pos < m_text.size() && IsDigit(m_text[m_pos])) ++m_pos;
        std::string_view number = m_text.substr(start, m_pos - start);
        if (!number.empty() && number.front() == '+') number.remove_prefix(1);
        auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), node.value);
        if (ec == std::errc::result_out_of_range)
            throw RuleError("Zahl zu gro\xDF: " + Quote(number));
        if (ec != std::errc() || end != number.data() + number.size())
            throw RuleError("Zahl erwartet statt " + Quote(m_text.substr(start)));
        // Digits that run on into a name are an error instead of a short number with leftovers.
        if (m_pos < m_text.size() && IsNameChar(m_text[m_pos]))
            throw RuleError("Zahl erwartet statt " + Quote(m_text.substr(start)));
        return Add(std::move(node));
    }

    void ParseExpiry() {
        // Skips the seven letters of "expires", which AtWord has just found here.
        m_pos += 7;
        SkipBlanks();
        std::size_t start = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] != ' ' && m_text[m_pos] != '\t' &&
               m_text[m_pos] != '#')
            ++m_pos;
        std::string_view date = m_text.substr(start, m_pos - start);
        if (date.empty()) throw RuleError("nach 'expires' fehlt das Datum (JJJJ-MM-TT)");
        // ParseIsoDate answers 0 for a bad date, and 0 also means "no expiry" in a rule, so it
        // must be refused here or the rule would silently hold forever.
        m_rule.expires = m_rule.expiryShown = ParseIsoDate(date);
        if (m_rule.expires == 0)
            throw RuleError("ung\xFCltiges Datum nach 'expires': " + Quote(date) +
                            " (erwartet JJJJ-MM-TT)");
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    ScoreFile& m_file;
    Rule m_rule;
    int m_depth = 0;
};

}  // namespace

// RegexFilter compiles the patterns a second time with these options; both must agree, or the
// filter could rule out an expression that matches.
RE2::Options RegexOptions(bool caseSensitive, bool utf8) {
    RE2::Options options;
    options.set_encoding(utf8 ? RE2::Options::EncodingUTF8 : RE2::Options::EncodingLatin1);
    options.set_case_sensitive(caseSensitive);
    // Errors in an expression reach the user as a reason in the list, not on the log.
    options.set_log_errors(false);
    options.set_max_mem(kRegexMaxMem);
    return options;
}

int ParseIsoDate(std::string_view text) {
    // The fixed length and the two dashes are checked first, so the digit loops below stay within
    // the text; "2024-3-9" is refused.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return 0;
    int parts[3] = {};
    const std::size_t starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
    for (int i = 0; i < 3; ++i) {
        for (std::size_t k = starts[i]; k < starts[i] + lengths[i]; ++k) {
            if (!IsDigit(text[k])) return 0;
            parts[i] = parts[i] * 10 + (text[k] - '0');
        }
    }
    auto [year, month, day] = parts;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1) return 0;
    // The Gregorian rule: 2000 and 2024 have a 29 February, 1900 and 2023 have none.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int length = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day > length) return 0;
    // 2024-02-29 gives 2024 * 10000 + 2 * 100 + 29 = 20240229, so that dates compare as plain
    // integers.
    return year * 10000 + month * 100 + day;
}

Rule ParseRule(std::string_view text, ScoreFile& file) {
    // Terms are appended while the line is read; the count from before marks where to cut when it
    // fails halfway, as in a line whose second comparison is wrong.
    std::size_t terms = file.terms.size();
    try {
        return RuleParser(text, file).Parse();
    } catch (...) {
        file.DropTermsFrom(terms);
        throw;
    }
}

std::string WithWindowsCapitals(std::string_view pattern) {
    // RE2 folds Latin-1 only; Windows-1252 adds these pairs in 0x80-0x9F.
    static constexpr std::pair<unsigned char, unsigned char> kPairs[] = {
        {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8E, 0x9E}, {0x9F, 0xFF}};
    // The other letter of a pair, or -1; the int keeps -1 apart from the byte values.
    auto partner = [](unsigned char c) -> int {
        for (auto [upper, lower] : kPairs) {
            if (c == upper) return lower;
            if (c == lower) return upper;
        }
        return -1;
    };
    std::string out;
    bool inClass = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        // An escaped character is copied with its backslash, so "\[" opens no class and "\]"
        // closes none.
        if (c == '\\' && i + 1 < pattern.size()) {
            out += c;
            out += pattern[++i];
            continue;
        }
        if (!inClass && c == '[') {
            inClass = true;
            out += c;
            // A ']' directly after '[' or '[^' is a literal member and must not end the class.
            if (i + 1 < pattern.size() && pattern[i + 1] == '^') out += pattern[++i];
            if (i + 1 < pattern.size() && pattern[i + 1] == ']') out += pattern[++i];
            continue;
        }
        if (inClass && c == ']') inClass = false;
        // Outside a class a letter becomes a class of both, 0x8A turning into [0x8A 0x9A]; inside
        // one the partner is simply added, since classes do not nest.
        int other = partner(static_cast<unsigned char>(c));
        if (other < 0) {
            out += c;
        } else if (inClass) {
            out += c;
            out += static_cast<char>(other);
        } else {
            out += '[';
            out += c;
            out += static_cast<char>(other);
            out += ']';
        }
    }
    return out;
}

}  // namespace score
