/*
 * Turns the lines of a Pan score file into rules whose tests form a tree of nodes. ReadRuleLine
 * sorts the lines: a Score line ends the open entry and starts the next, while a test becomes an
 * Item in the list that Items() picks, that of the innermost open group or of the entry itself.
 * CloseGroup and EndEntry join such a list into one node through Combine, so the tree grows from
 * the leaves up. EndEntry has to run before the state of the next entry is set, because the
 * entries of one reading share m_all, m_plain, m_items and m_groups.
 */
#include "score/panreader.h"

#include <algorithm>
#include <optional>

#include "decode/localtext.h"
#include "news/asciitext.h"
#include "news/scorelines.h"
#include "news/wholenumber.h"
#include "score/entryreader.h"
#include "score/panpattern.h"
#include "score/slrnparser.h"

namespace score {
namespace {

std::int64_t LeadingNumber(std::string_view text) {
    return news::ParseLeadingNumber(text).value_or(0);  // Pan's atoi
}

void Append(std::string& warnings, std::string_view warning) {
    // A pattern without traps brings an empty warning, which must not leave a stray "; " behind.
    if (warning.empty()) return;
    if (!warnings.empty()) warnings += "; ";
    warnings += warning;
}

// A section pattern as the expression Pan makes of it: "*" any text, "." and "+" themselves.
std::string PanSectionExpression(std::string_view pattern) {
    std::string expression;
    for (char c : pattern) {
        if (c == '*') {
            expression += ".*";
            continue;
        }
        // "de.comp.*" becomes "de\.comp\..*". Other characters with a meaning in expressions, such
        // as "[" or "?", pass unchanged and keep that meaning.
        if (c == '.' || c == '+') expression += '\\';
        expression += c;
    }
    return expression;
}

// The number of groups an Xref test asks for when Pan reads it as a count of crossposts:
// "(.*:){N" is N, ".*:.*" one per ':'; nullopt for an ordinary expression.
std::optional<std::int64_t> CrosspostCount(std::string_view value) {
    // The 6 skips "(.*:){" itself, so "(.*:){3}" leaves "3}" and asks for 3 groups. This form is
    // looked for first and wins when both occur in the value.
    if (const std::size_t at = value.find("(.*:){"); at != std::string_view::npos)
        return LeadingNumber(value.substr(at + 6));
    if (value.find(".*:.*") == std::string_view::npos) return std::nullopt;
    // Each ':' of the value counts, not only those within ".*:.*": ".*:.*:.*" asks for 2 groups.
    return static_cast<std::int64_t>(std::count(value.begin(), value.end(), ':'));
}

// The name Pan sees a header by before the body is loaded (exact letter case); empty when it
// sees none of that name.
std::string_view SeenHeader(std::string_view key) {
    for (std::string_view name : kPanHeaders)
        if (key == name) return name;
    return {};
}

std::string UnseenWarning(std::string_view key, bool negated) {
    std::string warning;
    for (std::string_view name : kPanHeaders) {
        // The first name that fits is kept: "message-id" equals both "Message-ID" and
        // "Message-Id", and the warning names "Message-ID".
        if (warning.empty() && asciitext::EqualsIgnoringCase(key, name))
            warning = "Pan unterscheidet Gro\xDF/klein im Namen: nur '" + std::string(name) +
                      "' sieht Pan vor dem Laden des Artikels; ";
    }
    if (warning.empty())
        warning = "Pan sieht '" + codepage::Utf8ToLocal(key).text +
                  "' erst im geladenen Artikel (neue Artikel bewertet es nur nach Subject, "
                  "From, Message-ID, References, Newsgroups und Xref); ";
    return warning + (negated ? "verneint gilt der Test als erf\xFCllt, in einem "
                                "ODER mit weiteren Tests als nicht erf\xFCllt"
                              : "der Test ist nie erf\xFCllt");
}

class PanReader : public EntryReader {
  public:
    explicit PanReader(const FileReader& reader) : EntryReader(reader, PanReaderRules()) {
        File().dialect = Dialect::Pan;
        File().note = std::string(scorelines::kFormatNote) + "Pan (eingestellt)";
    }

  private:
    // A test of an entry or a group as read: its node, or a negated test of a header Pan
    // cannot see yet, whose worth depends on where it stands.
    struct Item {
        int node = -1;
        bool unseen = false;
    };
    // A "{:" or "{::" group being read.
    struct Group {
        bool any = false;
        std::size_t line = 0;  // index of its opening line
        std::vector<Item> items;
    };

    LineText TextOf(std::string_view raw) const override { return Utf8LineText(raw); }

    void Fail(const Place& place, std::string reason) {
        // The error and the breaking of the entry belong together: an entry with a line that
        // cannot be read must not score by its remaining tests, and EndEntry sees to that through
        // m_broken.
        AddError(place, std::move(reason));
        BreakEntry();
    }

    std::string ReadSection(std::string_view line, Section& section) override {
        return ReadPanSection(line, section, File());
    }

    void ReadRuleLine(std::string_view line, const Place& place) override {
        std::string_view body = line;
        // front() needs a line that is not empty. A lone "~" leaves an empty body, which then
        // fails for want of a delimiter.
        const bool negated = body.front() == '~';
        if (negated) body = TrimBlanks(body.substr(1));
        if (!negated && body == "}") return CloseGroup(place);
        // Groups are handled before the search for a delimiter, which would otherwise take the ':'
        // of "{:" for the end of a header name.
        if (body.substr(0, 2) == "{:") {
            if (negated)
                return Fail(place,
                            "'~{:' bringt Pan zum Absturz; eine verneinte Gruppe gibt es in "
                            "Pan nicht");
            return OpenGroup(body, place);
        }
        // Whichever of the two comes first decides: "Subject=re: x" respects letter case and looks
        // for "re: x", while "Subject: a=b" ignores it and looks for "a=b".
        const std::size_t delimiter = body.find_first_of(":=");
        if (delimiter == std::string_view::npos)
            return Fail(place,
                        "Zeile ohne ':' oder '=' (weder Score:, Test, Abschnitt noch "
                        "include)");
        const std::string_view key = TrimBlanks(body.substr(0, delimiter));
        const bool exact = body[delimiter] == '=';
        const std::string_view value = TrimBlanks(body.substr(delimiter + 1));
        // Only the plain form with ':' starts an entry; "~Score:" and "Score=" go on as tests of a
        // header. ReadScore gets the untrimmed rest, because only colons directly after the first
        // one count: "Score: :5" has one colon, "Score::5" two.
        if (!negated && !exact && asciitext::EqualsIgnoringCase(key, "Score"))
            return ReadScore(body.substr(delimiter + 1), place);
        // m_rule is below 0 while no entry is open, and a test then has no rule to put its nodes
        // into.
        if (m_rule < 0) return Fail(place, "Test vor der ersten Score:-Zeile");
        if (!negated && asciitext::EqualsIgnoringCase(key, "Expires"))
            return ReadExpires(value, place);
        ReadTest(key, value, negated, exact, place);
    }

    void ReadScore(std::string_view value, const Place& place) {
        // The previous entry is finished first, as EndEntry still needs the m_all and m_plain of
        // that entry. It is finished even if this line turns out to be faulty.
        EndEntry();
        std::size_t colons = 0;
        while (colons < value.size() && value[colons] == ':') ++colons;
        if (colons > 2)
            return Fail(place,
                        "zu viele ':' nach Score (h\xF6"
                        "chstens Score:::)");
        value.remove_prefix(colons);
        // The first colon was taken by the caller, so "Score:::" arrives with 2 more and "Score:"
        // with none. "Score::" sets neither flag; it joins its tests like "Score:" but without the
        // warning about OR.
        m_all = colons == 2;
        m_plain = colons == 0;
        StartEntry(value, place, {});
    }

    void ReadExpires(std::string_view value, const Place& place) {
        const int date = SlrnDate(value);
        // A date that cannot be read changes nothing in the rule, so one from an earlier Expires
        // line of the entry stays in force. Of several readable dates the last one counts.
        if (date == 0) {
            AddTestLine(place,
                        "Pan liest dieses Datum nicht (erwartet MM/TT/JJJJ oder TT-MM-JJJJ): "
                        "der Eintrag l\xE4uft nicht ab");
            return;
        }
        Rule& rule = File().rules[m_rule];
        // The two dates differ on purpose: for 12/31/2026 expiryShown keeps 31 December, while
        // expires gets 30 December.
        rule.expiryShown = date;
        rule.expires = DayBefore(date);  // expired on that very day
        AddTestLine(place, {});
    }

    void ReadTest(std::string_view key, std::string_view value, bool negated, bool exact,
                  const Place& place) {
        std::string warning;
        int term = -1;
        Item item;
        if (asciitext::EqualsIgnoringCase(key, "Lines")) {
            // The comparison is strict: "Lines: 100" needs at least 101 lines. A value without a
            // number counts as 0. For Lines, Bytes, Age and Has-Body the name may be in any letter
            // case, and '=' means the same as ':'.
            item.node = AddNumber(NumberField::BodyLines, Compare::Greater, LeadingNumber(value));
        } else if (asciitext::EqualsIgnoringCase(key, "Bytes")) {
            item.node = AddNumber(NumberField::LfBytes, Compare::Greater, LeadingNumber(value));
        } else if (asciitext::EqualsIgnoringCase(key, "Age")) {
            // Up to N+1 days old; the engine takes DateSeconds as "at most this many days".
            const std::int64_t days =
                std::clamp<std::int64_t>(LeadingNumber(value), -(1 << 30), 1 << 30);
            // "Age: 7" is stored as 8. The clamp to 2^30 on either side keeps the addition from
            // overflowing, whatever number the file holds.
            item.node = AddNumber(NumberField::DateSeconds, Compare::GreaterEqual, days + 1);
        } else if (asciitext::EqualsIgnoringCase(key, "Has-Body")) {
            // A new article has no body yet: "Has-Body: 0" holds, any other value not.
            item.node = AddConst(LeadingNumber(value) == 0);
            if (LeadingNumber(value) != 0)
                warning = "neue Artikel haben in Pan noch keinen Text: der Test ist nie erf\xFCllt";
        } else if (const std::optional<std::int64_t> count =
                       key == "Xref" ? CrosspostCount(value) : std::nullopt) {
            // Only the exact name "Xref" gets here, and only with a value that CrosspostCount
            // knows; other values of Xref are tested as text in the next branch.
            item.node = AddNumber(NumberField::XrefGroups, Compare::GreaterEqual, *count);
        } else if (!SeenHeader(key).empty()) {
            item.node = AddTextTest(key, value, exact, warning, term);
        } else {
            warning = UnseenWarning(key, negated);
            // A negated test stays without a node, since its value depends on its neighbours;
            // Combine settles it once the list is complete. Without "~" the test is false
            // anywhere, so a constant will do.
            item.unseen = negated;
            if (!negated) item.node = AddConst(0);
        }
        // An unseen item still has node -1 and therefore nothing that could be negated.
        if (negated && !item.unseen) item.node = Negate(item.node);
        Items().push_back(item);
        // The term stays -1 for tests that have no text term, so the line then refers to none.
        AddTestLine(place, std::move(warning)).term = term;
    }

    // The node of a test of a header Pan sees; term receives its text term.
    int AddTextTest(std::string_view key, std::string_view value, bool exact, std::string& warning,
                    int& term) {
        // ReadPanPattern must not get an empty value. As the caller negates the constant,
        // "~Subject:" holds for every article.
        if (value.empty()) {
            warning = "ein leerer Wert trifft in Pan nie";
            return AddConst(0);
        }
        PanPattern pattern = ReadPanPattern(value, exact);
        Append(warning, pattern.warning);
        TextTerm text;
        text.field = File().FieldIndex(key);
        text.utf8 = true;
        text.caseSensitive = exact;
        text.anchor = pattern.anchor;
        text.pattern = std::move(pattern.text);
        if (!pattern.plain) {
            try {
                // Compiled from text.pattern, because pattern.text has been moved away by now. A
                // refused expression makes only this one test false and leaves a warning; unlike
                // Fail it does not break the entry.
                text.pcre = File().CompilePcre(text.pattern, {.caseless = !exact});
            } catch (const std::runtime_error& e) {
                Append(warning,
                       std::string(e.what()) + ": Pan nimmt den Test als nicht erf\xFCllt");
                return AddConst(0);
            }
        }
        Node node;
        node.kind = Node::Kind::Text;
        node.term = term = File().AddTerm(std::move(text));
        return AddNode(std::move(node));
    }

    void OpenGroup(std::string_view body, const Place& place) {
        if (m_rule < 0) return Fail(place, "Test vor der ersten Score:-Zeile");
        const bool any = body.substr(0, 3) == "{::";
        // Only blanks may follow the opening: "{:::" is refused, because the ':' after "{::" is
        // left over.
        if (!TrimBlanks(body.substr(any ? 3 : 2)).empty())
            return Fail(place, "unerwarteter Text nach '{:'");
        if (m_groups.size() >= static_cast<std::size_t>(kMaxNesting))
            return Fail(place, "zu tief verschachtelt (mehr als " + std::to_string(kMaxNesting) +
                                   " Klammern)");
        // The index is taken before AddTestLine adds the opening line, so it is the place that
        // line will get. EndEntry uses it to mark a group that was never closed.
        m_groups.push_back({any, File().lines.size(), {}});
        AddTestLine(place, {});
    }

    void CloseGroup(const Place& place) {
        if (m_groups.empty()) return Fail(place, "'}' ohne '{:' davor");
        Group group = std::move(m_groups.back());
        // The group must be off the stack before Items() is called below; only then does its node
        // land in the list around it instead of in its own.
        m_groups.pop_back();
        AddTestLine(place, {});
        Items().push_back(
            {Combine(group.any ? Node::Kind::Or : Node::Kind::And, group.items, false), false});
    }

    // The node of the tests of an entry (root) or a group. One test stands for itself. An
    // entry without tests holds for every article, an empty group for none.
    int Combine(Node::Kind kind, const std::vector<Item>& items, bool root) {
        if (items.empty()) return AddConst(root);
        // A negated test of an unseen header holds when it stands alone, so "~X-Foo: a" as the
        // only test of an entry meets every article.
        if (items.size() == 1) return items.front().unseen ? AddConst(1) : items.front().node;
        Node node;
        node.kind = kind;
        // Beside other tests an unseen item gets the value that does not sway the result: true in
        // an And, false in an Or. Two such tests in a "Score:" entry thus make an Or of two false
        // constants, which no article meets, although either of them alone would hold.
        for (const Item& item : items)
            node.children.push_back(item.unseen ? AddConst(kind == Node::Kind::And) : item.node);
        return AddNode(std::move(node));
    }

    void EndEntry() override {
        if (m_rule < 0) return;
        for (const Group& group : m_groups) MarkUnclosed(group.line);
        // Items() would otherwise put the tests of the next entry into a leftover group.
        m_groups.clear();
        std::string warning;
        if (m_broken) {
            // The nodes read so far are dropped and a single false constant takes their place, so
            // the rule stays in the file but is never met.
            File().rules[m_rule].nodes.clear();
            AddConst(0);
            warning = "der Eintrag wirkt nicht: eine seiner Zeilen ist fehlerhaft";
        } else {
            const int root = Combine(m_all ? Node::Kind::And : Node::Kind::Or, m_items, true);
            // The root has to be the last node of the rule, and Combine may return an earlier one.
            // With root 0 among 2 nodes an And with node 0 as its only child is added as node 2;
            // it has the same value and stands last.
            if (root + 1 != static_cast<int>(File().rules[m_rule].nodes.size())) {
                Node node;  // the root goes last
                node.kind = Node::Kind::And;
                node.children.push_back(root);
                AddNode(std::move(node));
            }
            if (m_items.empty())
                warning = "ein Eintrag ohne Test trifft in Pan jeden Artikel";
            else if (m_plain && m_items.size() > 1)
                warning = "in Pan: ODER, nicht UND (alle Tests: Score:::)";
        }
        ScoreLine& line = File().lines[File().rules[m_rule].line];
        if (!warning.empty()) {
            Append(line.warning, warning);
            // Computed anew because the warning of the line has just changed.
            line.numbered = line.Numbered();
        }
        // With m_rule at -1 a second call of EndEntry does nothing, and tests are refused until
        // the next Score line.
        m_rule = -1;
        m_items.clear();
        m_broken = false;
    }

    // The reference holds only until m_groups or the list itself changes, so take it anew for each
    // item.
    std::vector<Item>& Items() { return m_groups.empty() ? m_items : m_groups.back().items; }

    int AddNumber(NumberField field, Compare compare, std::int64_t value) {
        Node node;
        node.kind = Node::Kind::Number;
        node.numberField = field;
        node.compare = compare;
        node.value = value;
        return AddNode(std::move(node));
    }

    bool m_all = false;    // Score::: (every test)
    bool m_plain = false;  // Score: (one colon)
    std::vector<Item> m_items;
    std::vector<Group> m_groups;
};

}  // namespace

ScoreFile ParsePanContent(const std::filesystem::path& path, const FileContent& content,
                          const FileReader& reader) {
    // Each call builds its own reader, so no entry or group state passes from one main file to the
    // next.
    return PanReader(reader).Read(path, content);
}

std::string ReadPanSection(std::string_view line, Section& section, ScoreFile& file) {
    section.syntax = Section::Syntax::Expression;
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos)
        return "Abschnitt ohne schlie\xDF"
               "ende Klammer ']'";
    // The line begins with '[', which is skipped: in "[de.*]" the ']' is at 5, so 4 characters are
    // taken. The name keeps a leading "~", which is removed only from the list of patterns. Text
    // after the first ']' is ignored.
    section.name = line.substr(1, close - 1);
    std::string_view list = section.name;
    if (!list.empty() && list.front() == '~') {
        section.negated = true;
        list.remove_prefix(1);
    }
    std::size_t start = 0;
    while (start < list.size()) {
        // min turns the "not found" of the last pattern into the end of the list. In "a, b" the
        // comma and the blank enclose an empty piece, which is skipped below.
        const std::size_t end = std::min(list.find_first_of(", \t", start), list.size());
        const std::string_view pattern = list.substr(start, end - start);
        start = end + 1;
        if (pattern.empty()) continue;
        try {
            section.patterns.push_back(
                {codepage::Utf8ToLocal(pattern).text, false,
                 file.CompilePcre(PanSectionExpression(pattern), {.whole = true})});
        } catch (const std::runtime_error& e) {
            // The patterns before the refused one are already in the section, so the caller has to
            // go by the returned text and not by the section's content.
            return e.what();
        }
    }
    // Catches "[]", "[~]" and lists of separators alone.
    if (section.patterns.empty()) return "leerer Abschnitt: Gruppenmuster fehlen";
    return {};
}

ReaderRules PanReaderRules() {
    ReaderRules rules;
    rules.utf8 = true;
    rules.includeKeepsSection = true;
    rules.stopAtError = true;
    rules.mergeSections = true;
    rules.sectionFirst = true;
    rules.missingIncludeEmpty = true;
    return rules;
}

}  // namespace score
