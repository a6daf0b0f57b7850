/*
 * Turns the text of a slrn score file into the rules, terms and listing lines of a ScoreFile. The
 * base reader hands section lines to ReadSection and rule lines to ReadRuleLine; a Score: line
 * opens an entry, and the test lines after it add nodes that hang on the innermost open group or
 * on the entry's root. The root is stored only when the entry ends, so EndEntry has to run before
 * another entry starts. The free functions at the end read dates and match group names without any
 * state.
 */
#include "score/slrnparser.h"

#include <algorithm>
#include <array>
#include <optional>

#include "decode/localtext.h"
#include "news/articledate.h"
#include "news/asciitext.h"
#include "news/scorelines.h"
#include "news/wholenumber.h"
#include "score/entryreader.h"
#include "score/ruleparser.h"
#include "score/slrnregex.h"
#include "score/unicodeheader.h"

namespace score {
namespace {

// Header names longer than this never match in slrn.
constexpr std::size_t kMaxHeaderName = 23;

// The choices not set here keep their false defaults: an error line does not end the reading,
// sections of the same name stay separate, and a rule may stand before any section.
ReaderRules SlrnRules() {
    ReaderRules rules;
    rules.utf8 = true;
    rules.includeOnce = true;
    rules.includeKeepsSection = true;
    rules.unreadableSection =
        "; die Eintr\xE4ge bis zum n\xE4"
        "chsten Abschnitt gelten f\xFCr keine Gruppe";
    rules.includedTwice = " (slrn liest jede Datei nur einmal)";
    return rules;
}

// The half-read entry and the hint flag live in the object, so each score file needs its own
// parser. m_rule, below 0 when no entry is being read, points into File().rules, and node indices
// count within that rule's nodes.
class SlrnParser : public EntryReader {
  public:
    SlrnParser(const FileReader& reader, bool chosen) : EntryReader(reader, SlrnRules()) {
        File().dialect = Dialect::Slrn;
        File().note =
            std::string(scorelines::kFormatNote) +
            (chosen ? "slrn (eingestellt)" : "slrn (erkannt an der ersten Regel 'Score:')");
    }

  private:
    // A "{:" or "{::" group being read.
    struct Group {
        bool any = false;
        bool negated = false;
        std::size_t line = 0;  // index of its opening line
        std::vector<int> children;
    };

    // slrn reads UTF-8, and 8-bit text that is no UTF-8 as Latin-1; C0 controls and DEL make a
    // line unreadable.
    LineText TextOf(std::string_view raw) const override { return Utf8LineText(raw); }

    std::string ReadSection(std::string_view line, Section& section) override {
        section.syntax = Section::Syntax::Slrn;
        std::size_t close = line.find(']');
        if (close == std::string_view::npos)
            return "Abschnitt ohne schlie\xDF"
                   "ende Klammer ']'";
        std::string_view after = TrimBlanks(line.substr(close + 1));
        if (!after.empty() && after.front() != '#' && after.front() != '%')
            return "unerwarteter Text nach ']'";
        std::string_view list = line.substr(1, close - 1);
        // Only a '~' directly after '[' negates, and it negates the whole list. One further on
        // stays part of its pattern: in [de.comp.*, ~de.comp.misc] the second pattern begins with
        // a literal '~'.
        if (!list.empty() && list.front() == '~') {
            section.negated = true;
            list.remove_prefix(1);
        }
        if (TrimBlanks(list).empty()) return "leerer Abschnitt: Gruppenmuster fehlen";
        std::size_t start = 0;
        // Runs while start equals the size too, so a comma at the end is an error: for "a," the
        // second round starts at 2, finds an empty pattern and returns. After the last comma the
        // end of the list closes the pattern, and start then passes the size.
        while (start <= list.size()) {
            std::size_t comma = std::min(list.find(',', start), list.size());
            std::string_view pattern = TrimBlanks(list.substr(start, comma - start));
            if (pattern.empty()) return "leeres Gruppenmuster im Abschnitt";
            // Group names are ASCII; other text is kept as Windows-1252 for the listing.
            section.patterns.push_back({codepage::Utf8ToLocal(pattern).text, false, nullptr});
            start = comma + 1;
        }
        return {};
    }

    void ReadRuleLine(std::string_view line, const Place& place) override {
        ParseEntryLine(line, place);
    }

    void ParseEntryLine(std::string_view line, const Place& place) {
        std::string_view body = line;
        bool negated = !body.empty() && body.front() == '~';
        if (negated) body.remove_prefix(1);
        if (body == "}" && !negated) return CloseGroup(place);
        if (body.substr(0, 2) == "{:") return OpenGroup(body, negated, place);
        std::size_t colon = body.find(':');
        if (colon == std::string_view::npos) {
            AddError(place, "Zeile ohne ':' (weder Score:, Test, Abschnitt noch include)" +
                                PanHint(body.find('=') != std::string_view::npos, "; "));
            return BreakEntry();
        }
        std::string_view keyword = body.substr(0, colon);
        // Score: opens an entry only outside groups. While a group is open the same line is a test
        // of a header named Score, so a group left open takes in the entries after it until a '}',
        // a section line or the end of the reading.
        if (!negated && m_groups.empty() && asciitext::EqualsIgnoringCase(keyword, "Score"))
            return ParseScore(body.substr(colon + 1), place);
        if (m_rule < 0) {
            AddError(place, "Test vor der ersten Score:-Zeile (slrn: \"Expecting Score keyword\")");
            return;
        }
        // The permission for an Expires: line covers one line after Score:. It is taken back
        // before the keyword is looked at, so an Expires: that stands further down, is negated or
        // is in a group is an ordinary test of that header.
        bool expiresLine = m_expectExpires;
        m_expectExpires = false;
        const bool expires = asciitext::EqualsIgnoringCase(keyword, "Expires");
        if (expiresLine && !negated && m_groups.empty() && expires)
            return ParseExpires(body.substr(colon + 1), place);
        // Pan's forms: an expiry date further down the entry, "Key= value".
        const bool panLike = (expires && SlrnDate(TrimBlanks(body.substr(colon + 1))) != 0) ||
                             keyword.find('=') != std::string_view::npos;
        ParseTest(keyword, body.substr(colon + 1), negated, place, panLike);
    }

    void ParseScore(std::string_view value, const Place& place) {
        // Has to come first: it stores the root of the previous entry and then clears m_root and
        // m_expectExpires, both of which are set anew here.
        EndEntry();
        Node root;
        root.kind = Node::Kind::And;
        if (!value.empty() && value.front() == ':') {
            root.kind = Node::Kind::Or;
            value.remove_prefix(1);
        }
        m_root = root;
        // Pan's Score::: leaves a ':' here.
        StartEntry(value, place, PanHint(!value.empty() && value.front() == ':', ""));
        m_expectExpires = true;
    }

    void ParseExpires(std::string_view value, const Place& place) {
        int date = SlrnDate(TrimBlanks(value));
        if (date == 0) {
            AddError(place,
                     "ung\xFCltiges Datum nach Expires: (erwartet MM/TT/JJJJ oder TT-MM-JJJJ)");
            return BreakEntry();
        }
        Rule& rule = File().rules[m_rule];
        // The date shown and the date used differ by a day: Expires: 12/31/2026 gives expiryShown
        // 20261231 and expires 20261230.
        rule.expiryShown = date;
        rule.expires = DayBefore(date);  // slrn drops it on that very day
        AddTestLine(place, {});
    }

    void OpenGroup(std::string_view body, bool negated, const Place& place) {
        if (m_rule < 0) {
            AddError(place, "Test vor der ersten Score:-Zeile (slrn: \"Expecting Score keyword\")");
            return;
        }
        m_expectExpires = false;
        bool any = body.substr(0, 3) == "{::";
        if (!TrimBlanks(body.substr(any ? 3 : 2)).empty()) {
            AddError(place, "unerwarteter Text nach '{:'");
            return BreakEntry();
        }
        if (m_groups.size() >= static_cast<std::size_t>(kMaxNesting)) {
            AddError(place, "zu tief verschachtelt (mehr als " + std::to_string(kMaxNesting) +
                                " Klammern)");
            return BreakEntry();
        }
        // The line index is taken before AddTestLine adds the line, so it names the opening line
        // itself. EndEntry uses it to mark a group that was never closed.
        m_groups.push_back({any, negated, File().lines.size(), {}});
        AddTestLine(place, {});
    }

    void CloseGroup(const Place& place) {
        if (m_groups.empty()) {
            AddError(place, "'}' ohne '{:' davor");
            return BreakEntry();
        }
        // The group leaves the stack before Attach runs, so its node goes to the enclosing group
        // or the root. With a '{::' around two plain tests at nodes 0 and 1, the Or node becomes
        // node 2 with children 0 and 1, and 2 is attached.
        Group group = std::move(m_groups.back());
        m_groups.pop_back();
        AddTestLine(place, {});
        Node node;
        node.kind = group.any ? Node::Kind::Or : Node::Kind::And;
        node.children = std::move(group.children);
        int index = AddNode(std::move(node));
        if (group.negated) index = Negate(index);
        Attach(index);
    }

    // The hint, once per file, that a file looks written for Pan; empty when not found or given.
    std::string PanHint(bool found, std::string_view separator) {
        if (!found || m_panHinted) return {};
        m_panHinted = true;
        return std::string(separator) +
               "die Datei sieht nach Pan aus: so, wie Pan sie liest, mit --score-format pan "
               "(INI-Datei [Brimlet] Scoreformat=pan)";
    }

    void ParseTest(std::string_view keyword, std::string_view value, bool negated,
                   const Place& place, bool panLike) {
        // One space after the colon is layout; further blanks belong to the expression and reach
        // TranslateSlrnRegex.
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        std::string warning;
        static constexpr std::array<std::pair<std::string_view, NumberField>, 3> kNumbers = {{
            {"Lines", NumberField::HeaderLines},
            {"Bytes", NumberField::LfBytes},
            {"Age", NumberField::DateSeconds},
        }};
        int index = -1, termIndex = -1;
        for (auto [name, field] : kNumbers) {
            if (!asciitext::EqualsIgnoringCase(keyword, name)) continue;
            Node node;
            node.kind = Node::Kind::Number;
            node.numberField = field;
            node.compare = Compare::GreaterEqual;
            // A value without a leading number counts as 0. Lines: 50 holds from 50 lines upward,
            // and ~Lines: 50 below that, through Negate.
            node.value = news::ParseLeadingNumber(value).value_or(0);
            index = AddNode(std::move(node));
            if (field == NumberField::HeaderLines)
                warning =
                    "Lines: z\xE4hlt nur die Lines-Kopfzeile; ein Artikel ohne sie hat 0 "
                    "Zeilen";
        }
        if (index < 0 && asciitext::EqualsIgnoringCase(keyword, "Has-Body")) {
            Node node;
            node.kind = Node::Kind::Const;
            // Every article in a spool has a body.
            node.value = news::ParseLeadingNumber(value).value_or(0) != 0;
            index = AddNode(std::move(node));
        }
        // A name of 24 or more characters gives a test that never holds, or with '~' always does.
        // Its expression is not translated, so mistakes in it are not reported.
        if (index < 0 && keyword.size() > kMaxHeaderName) {
            Node node;
            node.kind = Node::Kind::Const;
            node.value = 0;
            index = AddNode(std::move(node));
            warning = "Kopfzeilennamen mit mehr als " + std::to_string(kMaxHeaderName) +
                      " Zeichen trifft slrn nie";
        }
        if (index < 0) {
            if (!value.empty() && IsBlank(value.front()))
                warning = "ein zweites Leerzeichen nach ':' geh\xF6rt in slrn zum Ausdruck";
            SlrnRegex regex = TranslateSlrnRegex(value);
            if (!regex.error.empty()) {
                AddError(place, regex.error + PanHint(panLike, "; "));
                return BreakEntry();
            }
            if (!regex.warning.empty()) warning += (warning.empty() ? "" : "; ") + regex.warning;
            TextTerm term;
            term.field = asciitext::EqualsIgnoringCase(keyword, "Newsgroup")
                             ? File().FieldIndex(kNewsgroupField)
                             : File().FieldIndex(keyword);
            term.utf8 = true;
            if (regex.literal) {  // plain text: a substring search does the same, faster
                term.caseSensitive = !regex.caseBlind;
                term.pattern = std::move(regex.text);
            } else {
                term.caseSensitive = true;  // letter case is in the translated expression
                term.regex = true;
                term.pattern = std::move(regex.pattern);
                try {
                    term.re = File().Compile(term.pattern, RegexOptions(true, true));
                } catch (const std::runtime_error& e) {
                    AddError(place, e.what() + PanHint(panLike, "; "));
                    return BreakEntry();
                }
            }
            Node node;
            node.kind = Node::Kind::Text;
            node.term = File().AddTerm(std::move(term));
            termIndex = node.term;
            index = AddNode(std::move(node));
        }
        // Negation comes before Attach, so the parent points to the negated result. The error
        // returns all lie above, so a line that cannot be read attaches nothing.
        if (negated) index = Negate(index);
        Attach(index);
        warning += PanHint(panLike, warning.empty() ? "" : "; ");
        AddTestLine(place, std::move(warning)).term = termIndex;
    }

    void Attach(int index) {
        if (m_groups.empty()) {
            m_root.children.push_back(index);
        } else {
            m_groups.back().children.push_back(index);
        }
    }

    // Closes the entry being read: its root goes last; an entry with an unreadable line or an
    // unclosed group gets a root that never holds.
    void EndEntry() override {
        if (m_rule < 0) return;
        for (const Group& group : m_groups) MarkUnclosed(group.line);
        m_groups.clear();
        Rule& rule = File().rules[m_rule];
        if (m_broken) {
            m_root = Node{};
            m_root.kind = Node::Kind::Const;
            m_root.value = 0;
            ScoreLine& line = File().lines[rule.line];
            line.warning = "der Eintrag wirkt nicht: eine seiner Zeilen ist fehlerhaft";
            // The listed form is made from the line's fields, so it has to be built again once the
            // warning is set.
            line.numbered = line.Numbered();
        }
        // One test needs no node around it (it is the last node already).
        bool single = m_root.kind != Node::Kind::Const && m_root.children.size() == 1 &&
                      m_root.children.front() + 1 == static_cast<int>(rule.nodes.size());
        // An entry with the single test From: has node 0 and one node in all, so 0 + 1 equals the
        // size and node 0 serves as the root. With two tests the And or Or node is added behind
        // them.
        if (!single) rule.nodes.push_back(std::move(m_root));
        m_root = Node{};
        m_rule = -1;
        m_broken = false;
        m_expectExpires = false;
    }

    // Root of the entry being read, kept outside the rule's nodes until EndEntry, because it must
    // be the last of them.
    Node m_root;
    std::vector<Group> m_groups;
    bool m_expectExpires = false;
    bool m_panHinted = false;
};

}  // namespace

// Takes the separator from the text, then reads three runs of digits. 12/31/2026 gives the parts
// 12, 31 and 2026 and returns 20261231; 31-12-2026 returns the same, with day and month swapped. A
// text that mixes both separators fails, since '-' is no separator once there is a '/'.
int SlrnDate(std::string_view text) {
    char separator = text.find('/') != std::string_view::npos ? '/' : '-';
    std::array<int, 3> parts{};
    std::size_t part = 0, digits = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            if (++digits > 4) return 0;
            parts[part] = parts[part] * 10 + (c - '0');
        } else if (c == separator && digits > 0 && part < 2) {
            ++part;
            digits = 0;
        } else {
            return 0;
        }
    }
    // digits now counts the last part alone, so the year needs exactly four digits, while day and
    // month may be written with one, as in 1/2/2026.
    if (part != 2 || digits != 4) return 0;
    int month = separator == '/' ? parts[0] : parts[1];
    int day = separator == '/' ? parts[1] : parts[0];
    if (!news::EncodeDate(parts[2], month, day)) return 0;
    return parts[2] * 10000 + month * 100 + day;
}

// Goes through a day count and so crosses month and year ends: 20270101 gives 20261231. When there
// is no day before, the result is 1, which is lower than every real yyyymmdd.
int DayBefore(int date) {
    std::optional<double> value = news::EncodeDate(date / 10000, date / 100 % 100, date % 100);
    if (!value || *value < 1) return 1;
    news::DateParts parts = news::DecodeDateTime(*value - 1);
    return parts.year * 10000 + parts.month * 100 + parts.day;
}

// For de.comp.misc against de.*.misc the star first takes nothing. Each mismatch sends p back to
// just after the star and lets it take one character more, until it holds "comp" and the rest
// fits. Only the latest star is remembered: earlier ones need no second try, because a later star
// can take up whatever they leave.
bool SlrnGroupMatch(std::string_view group, std::string_view pattern) {
    // Greedy with one point to go back to: linear in practice, never exponential.
    std::size_t g = 0, p = 0, starP = std::string_view::npos, starG = 0;
    while (g < group.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starG = g;
        } else if (p < pattern.size() &&
                   asciitext::Upper(pattern[p]) == asciitext::Upper(group[g])) {
            ++p;
            ++g;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            g = ++starG;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

ScoreFile ParseSlrnContent(const std::filesystem::path& path, const FileContent& content,
                           const FileReader& reader, bool chosen) {
    return SlrnParser(reader, chosen).Read(path, content);
}

}  // namespace score
