#include "score/slrnparser.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <set>

#include "decode/localtext.h"
#include "news/articledate.h"
#include "news/asciitext.h"
#include "news/scorelines.h"
#include "news/wholenumber.h"
#include "score/readerparts.h"
#include "score/ruleparser.h"
#include "score/slrnregex.h"
#include "score/unicodeheader.h"

namespace score {
namespace {

// Header names longer than this never match in slrn.
constexpr std::size_t kMaxHeaderName = 23;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool StartsWithWord(std::string_view line, std::string_view word) {
    return line.size() >= word.size() &&
           asciitext::EqualsIgnoringCase(line.substr(0, word.size()), word);
}

// yyyymmdd of "MM/DD/YYYY" or "DD-MM-YYYY"; 0 when it is neither or no calendar date.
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
    if (part != 2 || digits != 4) return 0;
    int month = separator == '/' ? parts[0] : parts[1];
    int day = separator == '/' ? parts[1] : parts[0];
    if (!news::EncodeDate(parts[2], month, day)) return 0;
    return parts[2] * 10000 + month * 100 + day;
}

// The day before a date yyyymmdd.
int DayBefore(int date) {
    std::optional<double> value = news::EncodeDate(date / 10000, date / 100 % 100, date % 100);
    if (!value || *value < 1) return 0;
    news::DateParts parts = news::DecodeDateTime(*value - 1);
    return parts.year * 10000 + parts.month * 100 + parts.day;
}

class SlrnParser {
  public:
    SlrnParser(const FileReader& reader, bool chosen) : m_reader(reader) {
        m_file.dialect = Dialect::Slrn;
        m_file.note = chosen ? "Format der Score-Datei: slrn (eingestellt)"
                             : "Format der Score-Datei: slrn (erkannt an der ersten Regel "
                               "'Score:')";
    }

    ScoreFile Parse(const std::filesystem::path& path, std::string_view text,
                    const std::string& identity) {
        m_seen.insert(identity);
        m_labels.push_back(path.filename().string());
        ParseText(text, path, "");
        EndEntry();
        return std::move(m_file);
    }

  private:
    // A "{:" or "{::" group being read.
    struct Group {
        bool any = false;
        bool negated = false;
        std::size_t line = 0;  // index of its opening line
        std::vector<int> children;
    };

    void ParseText(std::string_view text, const std::filesystem::path& path,
                   const std::string& label) {
        if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        m_textRead += text.size();
        std::size_t number = 0;
        scorelines::ForEachLine(text, [&](std::string_view raw) {
            ++number;
            if (m_full) return;
            if (m_file.lines.size() + m_includes >= kMaxLines || m_textRead > kMaxTotalText) {
                m_full = true;
                // Listed for every group: the lines left unread could apply to any of them.
                AddError(label, number, Shown(raw),
                         m_textRead > kMaxTotalText ? TooMuchText() : TooManyLines(), -1);
                BreakEntry();
                return;
            }
            ParseLine(raw, path, label, number);
        });
    }

    void ParseLine(std::string_view raw, const std::filesystem::path& path,
                   const std::string& label, std::size_t number) {
        if (raw.size() > kMaxLineLength) {
            AddError(label, number, Shown(raw),
                     "Zeile zu lang (" + std::to_string(raw.size()) +
                         " Zeichen, h\xF6"
                         "chstens " +
                         std::to_string(kMaxLineLength) + ")");
            BreakEntry();
            return;
        }
        std::string utf8 = Utf8OrLatin1(raw);
        codepage::Utf8Conversion local = codepage::Utf8ToLocal(utf8);
        std::string shown = Shown(local.text);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            auto c = static_cast<unsigned char>(raw[i]);
            if (c < 0x20 ? c != '\t' : c == 0x7F) {
                AddError(label, number, shown,
                         "Steuerzeichen " + codepage::HexByte(c) + " an Stelle " +
                             std::to_string(i + 1) + " (keine Textdatei?)");
                BreakEntry();
                return;
            }
        }
        std::string_view line = TrimBlanks(utf8);
        if (line.empty() || line.front() == '#' || line.front() == '%') return;
        if (line.front() == '[') {
            ParseSection(line, label, number, shown);
        } else if (StartsWithWord(line, "include") && (line.size() == 7 || IsBlank(line[7]))) {
            ParseInclude(line, path, label, number, shown);
        } else {
            ParseEntryLine(line, label, number, shown);
        }
    }

    ScoreLine& AddLine(ScoreLine::Kind kind, const std::string& label, std::size_t number,
                       const std::string& shown, int section) {
        ScoreLine& line = m_file.lines.emplace_back();
        line.kind = kind;
        line.file = label;
        line.number = number;
        line.text = shown;
        line.section = section;
        return line;
    }

    void AddError(const std::string& label, std::size_t number, const std::string& shown,
                  std::string reason, int section = -2) {
        ScoreLine& line = AddLine(ScoreLine::Kind::Error, label, number, shown,
                                  section == -2 ? m_section : section);
        line.reason = std::move(reason);
        line.numbered = line.Numbered();
    }

    // The current entry never scores: one of its lines cannot be read.
    void BreakEntry() {
        if (m_rule >= 0) m_broken = true;
    }

    void ParseSection(std::string_view line, const std::string& label, std::size_t number,
                      const std::string& shown) {
        EndEntry();
        Section section;
        section.slrn = true;
        std::string reason = ReadSection(line, section);
        if (!reason.empty()) section = Section{{}, false};
        m_file.sections.push_back(std::move(section));
        m_section = static_cast<int>(m_file.sections.size()) - 1;
        if (!reason.empty()) {
            AddError(label, number, shown,
                     reason +
                         "; die Eintr\xE4ge bis zum n\xE4"
                         "chsten Abschnitt gelten f\xFCr keine Gruppe",
                     -1);
            return;
        }
        ScoreLine& added = AddLine(ScoreLine::Kind::Section, label, number, shown, m_section);
        added.numbered = added.Numbered();
    }

    static std::string ReadSection(std::string_view line, Section& section) {
        std::size_t close = line.find(']');
        if (close == std::string_view::npos)
            return "Abschnitt ohne schlie\xDF"
                   "ende Klammer ']'";
        std::string_view after = TrimBlanks(line.substr(close + 1));
        if (!after.empty() && after.front() != '#' && after.front() != '%')
            return "unerwarteter Text nach ']'";
        std::string_view list = line.substr(1, close - 1);
        if (!list.empty() && list.front() == '~') {
            section.negated = true;
            list.remove_prefix(1);
        }
        if (TrimBlanks(list).empty()) return "leerer Abschnitt: Gruppenmuster fehlen";
        std::size_t start = 0;
        while (start <= list.size()) {
            std::size_t comma = std::min(list.find(',', start), list.size());
            std::string_view pattern = TrimBlanks(list.substr(start, comma - start));
            if (pattern.empty()) return "leeres Gruppenmuster im Abschnitt";
            // Group names are ASCII; other text is kept as Windows-1252 for the listing.
            section.patterns.push_back({codepage::Utf8ToLocal(pattern).text, false});
            start = comma + 1;
        }
        return {};
    }

    void ParseInclude(std::string_view line, const std::filesystem::path& path,
                      const std::string& label, std::size_t number, const std::string& shown) {
        ++m_includes;
        std::string_view name = TrimBlanks(line.substr(7));
        if (name.empty()) {
            AddError(label, number, shown, "include ohne Dateinamen");
            return;
        }
        if (m_labels.size() > static_cast<std::size_t>(kMaxIncludeDepth)) {
            AddError(label, number, shown,
                     "include zu tief verschachtelt (mehr als " + std::to_string(kMaxIncludeDepth) +
                         " Ebenen)");
            return;
        }
        std::filesystem::path target{std::string(name)};
        std::string localName = codepage::Utf8ToLocal(name).text;
        std::string targetLabel = localName;
        if (target.is_relative()) {
            target = path.parent_path() / target;
            std::filesystem::path dir = std::filesystem::path(label).parent_path();
            targetLabel = (dir / localName).lexically_normal().generic_string();
        }
        FileContent content = m_reader(target);
        if (content.status != FileContent::Status::Ok) {
            AddError(label, number, shown,
                     "include: Datei " + targetLabel + " " + StatusText(content));
            return;
        }
        if (!m_seen.insert(content.identity).second) {
            AddError(label, number, shown,
                     "include: Datei " + targetLabel +
                         " ist schon eingebunden (slrn liest jede Datei nur einmal)");
            return;
        }
        m_labels.push_back(targetLabel);
        ParseText(content.text, target, targetLabel);
        m_labels.pop_back();
    }

    void ParseEntryLine(std::string_view line, const std::string& label, std::size_t number,
                        const std::string& shown) {
        std::string_view body = line;
        bool negated = !body.empty() && body.front() == '~';
        if (negated) body.remove_prefix(1);
        if (body == "}" && !negated) return CloseGroup(label, number, shown);
        if (body.substr(0, 2) == "{:") return OpenGroup(body, negated, label, number, shown);
        std::size_t colon = body.find(':');
        if (colon == std::string_view::npos) {
            AddError(label, number, shown,
                     "Zeile ohne ':' (weder Score:, Test, Abschnitt noch include)");
            return BreakEntry();
        }
        std::string_view keyword = body.substr(0, colon);
        if (!negated && m_groups.empty() && asciitext::EqualsIgnoringCase(keyword, "Score"))
            return ParseScore(body.substr(colon + 1), label, number, shown);
        if (m_rule < 0) {
            AddError(label, number, shown,
                     "Test vor der ersten Score:-Zeile (slrn: \"Expecting Score keyword\")");
            return;
        }
        bool expiresLine = m_expectExpires;
        m_expectExpires = false;
        if (expiresLine && !negated && m_groups.empty() &&
            asciitext::EqualsIgnoringCase(keyword, "Expires"))
            return ParseExpires(body.substr(colon + 1), label, number, shown);
        ParseTest(keyword, body.substr(colon + 1), negated, label, number, shown);
    }

    void ParseScore(std::string_view value, const std::string& label, std::size_t number,
                    const std::string& shown) {
        EndEntry();
        Rule rule;
        Node root;
        root.kind = Node::Kind::And;
        if (!value.empty() && value.front() == ':') {
            root.kind = Node::Kind::Or;
            value.remove_prefix(1);
        }
        m_root = root;
        std::string_view amount = value.substr(0, value.find_first_of("%#"));
        std::string warning;
        std::string_view rest = TrimBlanks(amount);
        if (!rest.empty() && rest.front() == '=') {
            rule.setsScore = true;
            rest.remove_prefix(1);
        }
        std::optional<std::int64_t> score = news::ParseLeadingNumber(rest);
        if (!score) warning = "die Punktzahl ist keine Zahl: der Eintrag z\xE4hlt 0";
        rule.score = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(score.value_or(0), INT32_MIN, INT32_MAX));
        rule.line = m_file.lines.size();
        m_rule = static_cast<int>(m_file.rules.size());
        m_file.rules.push_back(std::move(rule));
        ScoreLine& line = AddLine(ScoreLine::Kind::Rule, label, number, shown, m_section);
        line.rule = m_rule;
        line.warning = std::move(warning);
        line.numbered = line.Numbered();
        m_broken = false;
        m_expectExpires = true;
    }

    void ParseExpires(std::string_view value, const std::string& label, std::size_t number,
                      const std::string& shown) {
        int date = SlrnDate(TrimBlanks(value));
        if (date == 0) {
            AddError(label, number, shown,
                     "ung\xFCltiges Datum nach Expires: (erwartet MM/TT/JJJJ oder TT-MM-JJJJ)");
            return BreakEntry();
        }
        Rule& rule = m_file.rules[m_rule];
        rule.expiryShown = date;
        rule.expires = DayBefore(date);  // slrn drops it on that very day
        if (rule.expires == 0) rule.expires = 1;
        AddTestLine(label, number, shown, {});
    }

    void OpenGroup(std::string_view body, bool negated, const std::string& label,
                   std::size_t number, const std::string& shown) {
        if (m_rule < 0) {
            AddError(label, number, shown,
                     "Test vor der ersten Score:-Zeile (slrn: \"Expecting Score keyword\")");
            return;
        }
        m_expectExpires = false;
        bool any = body.substr(0, 3) == "{::";
        if (!TrimBlanks(body.substr(any ? 3 : 2)).empty()) {
            AddError(label, number, shown, "unerwarteter Text nach '{:'");
            return BreakEntry();
        }
        if (m_groups.size() >= static_cast<std::size_t>(kMaxNesting)) {
            AddError(
                label, number, shown,
                "zu tief verschachtelt (mehr als " + std::to_string(kMaxNesting) + " Klammern)");
            return BreakEntry();
        }
        m_groups.push_back({any, negated, m_file.lines.size(), {}});
        AddTestLine(label, number, shown, {});
    }

    void CloseGroup(const std::string& label, std::size_t number, const std::string& shown) {
        if (m_groups.empty()) {
            AddError(label, number, shown, "'}' ohne '{:' davor");
            return BreakEntry();
        }
        Group group = std::move(m_groups.back());
        m_groups.pop_back();
        AddTestLine(label, number, shown, {});
        Node node;
        node.kind = group.any ? Node::Kind::Or : Node::Kind::And;
        node.children = std::move(group.children);
        int index = AddNode(std::move(node));
        if (group.negated) index = Negate(index);
        Attach(index);
    }

    void ParseTest(std::string_view keyword, std::string_view value, bool negated,
                   const std::string& label, std::size_t number, const std::string& shown) {
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        std::string warning;
        static constexpr std::array<std::pair<std::string_view, NumberField>, 3> kNumbers = {{
            {"Lines", NumberField::HeaderLines},
            {"Bytes", NumberField::LfBytes},
            {"Age", NumberField::DateSeconds},
        }};
        int index = -1;
        for (auto [name, field] : kNumbers) {
            if (!asciitext::EqualsIgnoringCase(keyword, name)) continue;
            Node node;
            node.kind = Node::Kind::Number;
            node.numberField = field;
            node.compare = Compare::GreaterEqual;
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
            node.value = news::ParseLeadingNumber(value).value_or(0) !=
                         0;  // every article in a spool has a body
            index = AddNode(std::move(node));
        }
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
                AddError(label, number, shown, regex.error);
                return BreakEntry();
            }
            if (!regex.warning.empty()) warning += (warning.empty() ? "" : "; ") + regex.warning;
            TextTerm term;
            term.field = asciitext::EqualsIgnoringCase(keyword, "Newsgroup")
                             ? m_file.FieldIndex(kNewsgroupField)
                             : m_file.FieldIndex(keyword);
            term.utf8 = true;
            if (regex.literal) {  // plain text: a substring search does the same, faster
                term.caseSensitive = !regex.caseBlind;
                term.pattern = std::move(regex.text);
            } else {
                term.caseSensitive = true;  // letter case is in the translated expression
                term.regex = true;
                term.pattern = std::move(regex.pattern);
                try {
                    term.re = m_file.Compile(term.pattern, RegexOptions(true, true));
                } catch (const std::runtime_error& e) {
                    AddError(label, number, shown, e.what());
                    return BreakEntry();
                }
            }
            Node node;
            node.kind = Node::Kind::Text;
            node.term = m_file.AddTerm(std::move(term));
            index = AddNode(std::move(node));
        }
        if (negated) index = Negate(index);
        Attach(index);
        AddTestLine(label, number, shown, std::move(warning));
    }

    void AddTestLine(const std::string& label, std::size_t number, const std::string& shown,
                     std::string warning) {
        ScoreLine& line = AddLine(ScoreLine::Kind::Test, label, number, shown, m_section);
        line.rule = m_rule;
        line.warning = std::move(warning);
        line.numbered = line.Numbered();
    }

    int AddNode(Node node) {
        std::vector<Node>& nodes = m_file.rules[m_rule].nodes;
        nodes.push_back(std::move(node));
        return static_cast<int>(nodes.size()) - 1;
    }

    int Negate(int index) {
        Node node;
        node.kind = Node::Kind::Not;
        node.children.push_back(index);
        return AddNode(std::move(node));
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
    void EndEntry() {
        if (m_rule < 0) return;
        for (const Group& group : m_groups) {
            ScoreLine& line = m_file.lines[group.line];
            line.kind = ScoreLine::Kind::Error;
            line.reason =
                "'{:' ohne schlie\xDF"
                "ende '}'";
            line.numbered = line.Numbered();
            m_broken = true;
        }
        m_groups.clear();
        Rule& rule = m_file.rules[m_rule];
        if (m_broken) {
            m_root = Node{};
            m_root.kind = Node::Kind::Const;
            m_root.value = 0;
            ScoreLine& line = m_file.lines[rule.line];
            line.warning = "der Eintrag wirkt nicht: eine seiner Zeilen ist fehlerhaft";
            line.numbered = line.Numbered();
        }
        // One test needs no node around it (it is the last node already).
        bool single = m_root.kind != Node::Kind::Const && m_root.children.size() == 1 &&
                      m_root.children.front() + 1 == static_cast<int>(rule.nodes.size());
        if (!single) rule.nodes.push_back(std::move(m_root));
        m_root = Node{};
        m_rule = -1;
        m_broken = false;
        m_expectExpires = false;
    }

    const FileReader& m_reader;
    ScoreFile m_file;
    std::set<std::string> m_seen;  // identities of the files read
    std::vector<std::string> m_labels;
    int m_section = -1;
    int m_rule = -1;  // the entry being read
    Node m_root;
    std::vector<Group> m_groups;
    bool m_broken = false;
    bool m_expectExpires = false;
    bool m_full = false;
    std::size_t m_includes = 0;
    std::size_t m_textRead = 0;
};

}  // namespace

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
    return SlrnParser(reader, chosen).Parse(path, content.text, content.identity);
}

}  // namespace score
