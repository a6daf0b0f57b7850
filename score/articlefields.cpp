/*
 * Splits an article's header into the fields that are asked for and works out their texts and
 * numbers on demand. The constructor fixes the list of fields and their special treatment in each
 * dialect; Load then takes one article after another and stores only the raw values of known
 * fields. Folded and Lowered build on Decoded, and each form is kept in its Value until the next
 * Load, as Number keeps its results. Some numbers are counted from the article text itself, so
 * that text must stay alive until the work on the article is done.
 */
#include "score/articlefields.h"

#include <algorithm>
#include <cmath>

#include "decode/codepage.h"
#include "decode/localtext.h"
#include "decode/uDecode.h"
#include "news/articledate.h"
#include "news/asciitext.h"
#include "news/wholenumber.h"
#include "score/panarticle.h"
#include "score/slrnparser.h"
#include "score/unicodeheader.h"

namespace score {

ArticleFields::ArticleFields(const std::vector<std::string>& fields, Dialect dialect,
                             std::string server)
    : m_dialect(dialect), m_server(std::move(server)) {
    // The given names come first, so a field's index is its place among the distinct names. Case
    // is ignored and a repeated name gets no second entry: "Subject", "SUBJECT", "From" give
    // "From" the index 1, not 2.
    for (const std::string& name : fields) Add(name);
    // Number needs these three even when nobody asked for them; a name already in the list just
    // returns its index.
    m_lines = Add("LINES");
    m_date = Add("DATE");
    m_xref = Add("XREF");
    if (m_dialect == Dialect::Pan) {
        // Pan's overview: the first line of each; Newsgroups and Xref are rebuilt from Xref.
        static constexpr std::pair<std::string_view, Special> kPanFields[] = {
            {"SUBJECT", Special::PanSubject},       {"FROM", Special::PanText},
            {"MESSAGE-ID", Special::PanRaw},        {"REFERENCES", Special::PanReferences},
            {"NEWSGROUPS", Special::PanNewsgroups}, {"XREF", Special::PanXref}};
        for (auto [name, special] : kPanFields) {
            // A field that was not asked for has no entry, needs no special treatment and is
            // skipped.
            if (int index = IndexOf(name); index >= 0) m_values[index].special = special;
        }
        for (Value& value : m_values) value.firstWins = true;
        return;
    }
    if (m_dialect != Dialect::Slrn) return;
    // Needed by DecodeSlrn, where In-Reply-To stands in for a missing References.
    m_inReplyTo = Add("IN-REPLY-TO");
    m_references = Add("REFERENCES");
    m_newsgroup = Add(std::string(kNewsgroupField));
    for (std::string_view name :
         {"SUBJECT", "FROM", "DATE", "MESSAGE-ID", "REFERENCES", "LINES", "BYTES", "XREF"}) {
        if (int index = IndexOf(name); index >= 0) m_values[index].firstWins = true;
    }
    // Message-ID may be missing from the list, hence the test; References and the newsgroup field
    // were added just above and can be indexed directly.
    if (int index = IndexOf("MESSAGE-ID"); index >= 0) m_values[index].special = Special::MessageId;
    m_values[m_references].special = Special::References;
    m_values[m_newsgroup].special = Special::Newsgroup;
}

namespace {

// One bit for each name length; lengths of 63 and more share the last bit.
std::uint64_t LengthBit(std::size_t length) {
    return std::uint64_t{1} << std::min<std::size_t>(length, 63);
}

unsigned char UpperByte(char c) {
    return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c);
}

// Hashes the upper-case form, because IndexOf compares without regard to case and equal names must
// start at the same slot. The final shift mixes high bits into the low ones, the part that the
// mask keeps.
std::size_t NameHash(std::string_view name) {
    std::uint64_t hash = 1469598103934665603ull;
    for (char c : name) hash = (hash ^ UpperByte(c)) * 1099511628211ull;
    return static_cast<std::size_t>(hash ^ hash >> 29);
}

}  // namespace

// Looks the name up in an open hash table. A slot holds the index plus one, so 0 can mean empty.
// The number of slots is a power of two, which makes size - 1 a valid mask, and the search ends
// because Add keeps at least half of the slots empty.
int ArticleFields::IndexOf(std::string_view name) const {
    if (m_slots.empty()) return -1;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = NameHash(name) & mask;; slot = (slot + 1) & mask) {
        const std::int32_t entry = m_slots[slot];
        if (entry == 0) return -1;
        if (asciitext::EqualsIgnoringCase(m_names[entry - 1], name)) return entry - 1;
    }
}

// Expects a name that is not in the table yet and at least one empty slot; without one the loop
// would not end.
void ArticleFields::Insert(int index) {
    const std::size_t mask = m_slots.size() - 1;
    std::size_t slot = NameHash(m_names[index]) & mask;
    while (m_slots[slot] != 0) slot = (slot + 1) & mask;
    m_slots[slot] = index + 1;
}

int ArticleFields::Add(const std::string& name) {
    if (int index = IndexOf(name); index >= 0) return index;
    const int index = static_cast<int>(m_values.size());
    m_values.emplace_back();
    m_names.push_back(name);
    // The ninth name is the first to outgrow 16 slots (16 < 18); the new size is 64, the first
    // power of two not below 36. All names go in again, since a new mask changes their slots.
    if (m_slots.size() < 2 * m_names.size()) {  // at most half full
        std::size_t size = 16;
        while (size < 4 * m_names.size()) size *= 2;
        m_slots.assign(size, 0);
        for (int i = 0; i < index + 1; ++i) Insert(i);
    } else {
        Insert(index);
    }
    // Find relies on this entry: a name missing here would be taken for unknown although the table
    // holds it.
    if (!name.empty()) m_nameShapes[UpperByte(name.front())] |= LengthBit(name.size());
    return index;
}

// Tests first letter and length before hashing: if "SUBJECT" is the only known name with S,
// "Sender" is refused by its length of 6 alone. The pointer goes into m_values and is valid until
// Add enlarges that vector.
ArticleFields::Value* ArticleFields::Find(std::string_view name) {
    if (!name.empty() && !(m_nameShapes[UpperByte(name.front())] & LengthBit(name.size())))
        return nullptr;
    const int index = IndexOf(name);
    return index < 0 ? nullptr : &m_values[index];
}

bool ArticleFields::Searched::Contains(const std::string& text, std::string_view pattern) {
    // The first search goes straight to find; the second builds pairs, whose cost would not pay
    // for a text searched once. After that searches stays at 2. The text must be the same on every
    // call until the Value is reset.
    if (searches < 2 && ++searches == 2) pairs.Build(text);
    // A no from pairs is final, while a yes still has to be confirmed by find.
    if (searches == 2 && !pairs.MayContain(pattern)) return false;
    return text.find(pattern) != std::string::npos;
}

void ArticleFields::Load(std::string_view article, std::string_view group) {
    m_article = article;
    m_numberReady.fill(false);
    // Stays at the end when no empty line follows the header, which makes the body empty.
    m_bodyStart = article.size();
    // raw keeps the text of an earlier article, so present has to be checked before raw is used.
    for (Value& value : m_values) {
        value.present = false;
        value.ForgetDerived();
    }
    if (m_dialect == Dialect::Slrn || m_dialect == Dialect::Pan)
        return LoadFirstWins(article, group, m_dialect == Dialect::Slrn);
    // The field that a folded line continues; null after a line that is not kept, so that its
    // continuation is dropped as well.
    Value* current = nullptr;
    std::size_t pos = 0;
    while (pos < article.size()) {
        std::size_t eol = article.find('\n', pos);
        std::size_t next = eol == std::string_view::npos ? article.size() : eol + 1;
        std::string_view line = article.substr(pos, next - pos);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        pos = next;
        if (line.empty()) {
            m_bodyStart = pos;
            break;
        }
        if (line.front() == ' ' || line.front() == '\t') {  // folded: the line break goes
            // The blank that starts the line stays: "Subject: a" followed by " b" gives " a b",
            // and Decoded trims the ends later.
            if (current) current->raw.append(line);
            continue;
        }
        current = nullptr;
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = line.substr(0, colon);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        current = Find(name);  // a later line of the same field replaces the value
        if (!current) continue;
        current->present = true;
        current->ForgetDerived();
        current->raw.assign(line.substr(colon + 1));
    }
}

// slrn's view of the header: the value after the colon and one space, trailing blanks kept, a
// folded line's break and the tab that starts its continuation each a space; the first line
// of a repeated Subject (and the others slrn keeps in its overview) counts, else the last.
// Pan's: the overview's, the line break of a folded line dropped, the first line counts.
void ArticleFields::LoadFirstWins(std::string_view article, std::string_view group,
                                  bool slrnFolding) {
    // Relies on Load, which has just reset present and m_bodyStart; the test for a repeated field
    // below depends on that.
    m_group = group;
    Value* current = nullptr;
    std::size_t pos = 0;
    while (pos < article.size()) {
        std::size_t eol = article.find('\n', pos);
        std::size_t next = eol == std::string_view::npos ? article.size() : eol + 1;
        std::string_view line = article.substr(pos, next - pos);
        if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // CR LF read as LF
        pos = next;
        if (line.empty()) {
            m_bodyStart = pos;
            break;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            if (current && !slrnFolding) {
                current->raw.append(line);
            } else if (current) {
                // One space for the line break, and a leading tab becomes a second one: "Subject:
                // a" followed by a tab and "b" gives "a", two spaces and "b".
                current->raw += ' ';
                if (line.front() == '\t') {
                    current->raw += ' ';
                    line.remove_prefix(1);
                }
                current->raw.append(line);
            }
            continue;
        }
        current = nullptr;
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        // The name is taken up to the colon without trimming, in contrast to Load, so "Subject :"
        // does not count as Subject here.
        Value* found = Find(line.substr(0, colon));
        if (!found) continue;
        Value& value = *found;
        // The two newsgroup specials are worked out from the group and Xref, so a header line of
        // that name is ignored. As current is still null, the folded lines of a skipped field are
        // ignored too.
        if (value.special == Special::Newsgroup || value.special == Special::PanNewsgroups ||
            (value.present && value.firstWins))
            continue;
        current = &value;
        current->present = true;
        std::string_view text = line.substr(colon + 1);
        if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        current->raw.assign(text);
    }
}

void ArticleFields::DecodeSlrn(Value& value) {
    // Cuts from the first "<" through the next ">": "x <a@b> y" gives "<a@b>". Without "<" the
    // whole text is returned, without ">" the rest from "<" on.
    auto idPart = [](std::string text) {
        std::size_t open = text.find('<');
        if (open == std::string::npos) return text;
        std::size_t close = text.find('>', open);
        return text.substr(open, close == std::string::npos ? std::string::npos : close + 1 - open);
    };
    switch (value.special) {
        case Special::Newsgroup:
            value.decoded = codepage::LocalToUtf8(m_group);
            return;
        case Special::References:
            // Only a missing References falls back to In-Reply-To; one that is present but empty
            // stays empty.
            if (!value.present && m_values[m_inReplyTo].present) {
                value.decoded = idPart(UnicodeHeader(m_values[m_inReplyTo].raw));
                return;
            }
            break;
        case Special::MessageId:
            if (value.present) value.decoded = idPart(UnicodeHeader(value.raw));
            return;
        default:  // no special of slrn
            break;
    }
    if (value.present) value.decoded = UnicodeHeader(value.raw);
}

void ArticleFields::DecodePan(Value& value) {
    // The overview holds a folded line's tabs as blanks.
    std::string raw = value.present ? value.raw : std::string();
    // Works on a copy because value.raw must stay as loaded: the count of Xref groups reads it
    // again. text below is a view of this copy.
    std::replace(raw.begin(), raw.end(), '\t', ' ');
    const std::string_view text = asciitext::Trim(raw);
    switch (value.special) {
        case Special::PanSubject:
            // Trim returns a view of the temporary string, which lives until the assignment has
            // copied it.
            value.decoded = asciitext::Trim(PanSubject(UnicodeHeader(text)));
            return;
        case Special::PanText:
            value.decoded = asciitext::Trim(UnicodeHeader(text));
            return;
        case Special::PanReferences:
            value.decoded = Utf8OrLatin1(PanReferences(text));
            return;
        case Special::PanNewsgroups: {
            const Value& xref = m_values[m_xref];
            // Built from Xref, whatever the article's own Newsgroups line says. An absent Xref is
            // passed as empty text, since its raw may stem from an earlier article.
            value.decoded = Utf8OrLatin1(
                PanNewsgroups(xref.present ? std::string_view(xref.raw) : std::string_view(),
                              codepage::LocalToUtf8(m_group)));
            return;
        }
        case Special::PanXref:
            value.decoded = Utf8OrLatin1(PanXref(text, m_server, codepage::LocalToUtf8(m_group)));
            return;
        default:
            value.decoded = Utf8OrLatin1(text);
            return;
    }
}

// Works the text out at the first call after Load and returns the stored one afterwards; a missing
// field gives an empty string in the plain dialect. The reference holds the text of this article
// only until the next Load.
const std::string& ArticleFields::Decoded(int field) {
    Value& value = m_values[field];
    if (!value.decodedReady) {
        value.decodedReady = true;
        value.decoded.clear();
        if (m_dialect == Dialect::Pan) {
            DecodePan(value);
        } else if (m_dialect == Dialect::Slrn) {
            DecodeSlrn(value);
        } else if (value.present) {
            std::string_view text = asciitext::Trim(value.raw);
            // Valid UTF-8 is converted to local text before decoding. High bytes that are not
            // valid UTF-8 are left as they are: C3 BC is converted, a lone FC is not.
            if (codepage::HasHighBytes(text) &&
                codepage::IsValidUtf8(text)) {  // raw UTF-8 in the header
                value.decoded = DecodeHeader(codepage::Utf8ToLocal(text).text);
            } else if (!HeaderNeedsDecoding(text)) {
                value.decoded.assign(text);  // DecodeHeader would copy it
            } else {
                value.decoded = DecodeHeader(text);
            }
            // Blanks that a decoded word brings are trimmed as raw ones are.
            std::string_view trimmed = asciitext::Trim(value.decoded);
            // trimmed points into value.decoded, so a new string is made first and then moved in.
            if (trimmed.size() != value.decoded.size()) value.decoded = std::string(trimmed);
        }
    }
    return value.decoded;
}

const std::string& ArticleFields::Folded(int field) {
    Value& value = m_values[field];
    if (!value.foldedReady) {
        const std::string& decoded = Decoded(field);
        value.foldedReady = true;
        // The table below maps one byte to one byte and would tear multi-byte characters apart, so
        // UTF-8 text takes the general function.
        if (codepage::Utf8Mode()) {
            value.folded.clear();
            codepage::AppendFolded(decoded, value.folded);
            return value.folded;
        }
        // codepage::AppendFolded byte by byte, without a bounds check on every byte.
        static const std::array<unsigned char, 256> kFold = [] {
            std::array<unsigned char, 256> table{};
            for (int c = 0; c < 256; ++c)
                table[c] = codepage::FoldByte(static_cast<unsigned char>(c));
            return table;
        }();
        value.folded.resize(decoded.size());
        char* out = value.folded.data();
        for (char c : decoded) *out++ = static_cast<char>(kFold[static_cast<unsigned char>(c)]);
    }
    return value.folded;
}

// Lowers ASCII letters only; umlauts and other high bytes stay as they are, in contrast to a
// folded text.
const std::string& ArticleFields::Lowered(int field) {
    Value& value = m_values[field];
    if (!value.loweredReady) {
        value.lowered = Decoded(field);
        value.loweredReady = true;
        for (char& c : value.lowered)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return value.lowered;
}

// Decoded has to run first: it fills the text that decodedSearched then refers to. Each form of
// the text has its own Searched, because a pattern absent from one form may occur in another.
bool ArticleFields::DecodedContains(int field, std::string_view pattern) {
    const std::string& text = Decoded(field);
    return m_values[field].decodedSearched.Contains(text, pattern);
}

// Only the text is folded here, so the pattern must be folded already.
bool ArticleFields::FoldedContains(int field, std::string_view pattern) {
    const std::string& text = Folded(field);
    return m_values[field].foldedSearched.Contains(text, pattern);
}

// The pattern must have its ASCII letters in lower case already.
bool ArticleFields::LoweredContains(int field, std::string_view pattern) {
    const std::string& text = Lowered(field);
    return m_values[field].loweredSearched.Contains(text, pattern);
}

// Counts the blank-separated parts that look like GROUP:NUMBER: "host de.test:12 de.alt:7" gives
// 2.
std::int64_t CountXrefEntries(std::string_view xref) {
    std::int64_t groups = 0;
    std::size_t pos = 0;
    while (pos < xref.size()) {
        while (pos < xref.size() && (xref[pos] == ' ' || xref[pos] == '\t')) ++pos;
        std::size_t end = pos;
        while (end < xref.size() && xref[end] != ' ' && xref[end] != '\t') ++end;
        std::string_view token = xref.substr(pos, end - pos);
        pos = end;
        if (token.empty()) break;
        std::size_t colon = token.rfind(':');
        // Needs a name before the last colon and nothing but digits after it, so ":5", "a:" and
        // "a:1x" do not count.
        bool entry = colon != std::string_view::npos && colon > 0 && colon + 1 < token.size() &&
                     token.find_first_not_of("0123456789", colon + 1) == std::string_view::npos;
        if (entry) ++groups;  // the host name has no colon
    }
    return groups;
}

std::int64_t ArticleFields::BodyLines() const {
    const std::string_view body = m_article.substr(m_bodyStart);
    // Counted in 32 bits a block at a time, which the compiler turns into vector code.
    const char* text = body.data();
    std::int64_t count = 0;
    // A block has at most 1048576 bytes and so no more line ends than that, which keeps the 32-bit
    // counter from overflowing; the sum is kept in 64 bits.
    for (std::size_t start = 0; start < body.size(); start += 1 << 20) {
        const std::size_t end = std::min(body.size(), start + (1 << 20));
        std::uint32_t block = 0;
        for (std::size_t i = start; i < end; ++i)
            block += static_cast<std::uint32_t>(text[i] == '\n');
        count += block;
    }
    // A last line without a line end counts too: "a\nb" has 2 lines, an empty body 0.
    if (!body.empty() && body.back() != '\n') ++count;
    return count;
}

// The result is stored per article, an empty one included, since m_numberReady is kept apart from
// the value. now matters only at the first call for a field, so one article has to be asked with
// the same time throughout.
std::optional<std::int64_t> ArticleFields::Number(NumberField field, const ScoreTime& now) {
    static_assert(static_cast<std::size_t>(NumberField::XrefGroups) < kNumberFields);
    auto index = static_cast<std::size_t>(field);
    if (!m_numberReady[index]) {
        m_numbers[index] = WorkOutNumber(field, now);
        m_numberReady[index] = true;
    }
    return m_numbers[index];
}

std::optional<std::int64_t> ArticleFields::WorkOutNumber(NumberField field,
                                                         const ScoreTime& now) const {
    switch (field) {
        case NumberField::Bytes:
            // The size as loaded: header, body and the CR of each line end.
            return static_cast<std::int64_t>(m_article.size());
        case NumberField::Lines: {
            // Read as the result list reads it, so that both show the same number.
            const Value& lines = m_values[m_lines];
            // A missing or unreadable Lines field falls back to counting the body.
            if (lines.present) {
                if (const std::optional<std::int32_t> number =
                        news::ParseWholeNumber(asciitext::Trim(lines.raw)))
                    return *number;
            }
            return BodyLines();
        }
        case NumberField::Crossposts: {
            const Value& xref = m_values[m_xref];
            if (!xref.present) return 0;
            return CountXrefEntries(xref.raw);
        }
        case NumberField::BodyLines:
            return BodyLines();
        case NumberField::XrefGroups: {
            const Value& xref = m_values[m_xref];
            return PanGroupCount(xref.present ? std::string_view(xref.raw) : std::string_view());
        }
        case NumberField::HeaderLines: {
            const Value& lines = m_values[m_lines];
            // No fallback to the body here, in contrast to NumberField::Lines: a missing or
            // unreadable field is 0.
            if (!lines.present) return 0;
            return news::ParseLeadingNumber(lines.raw).value_or(0);  // slrn's atoi
        }
        case NumberField::LfBytes: {
            // Branch-free counts in 32 bits, which the compiler turns into vector code.
            std::size_t crlf = 0;
            const char* text = m_article.data();
            // Starts at 1 so that text[i - 1] exists. Later blocks look back into the one before,
            // so a CR LF split between two blocks is still found.
            for (std::size_t start = 1; start < m_article.size(); start += 1 << 20) {
                std::size_t end = std::min(m_article.size(), start + (1 << 20));
                std::uint32_t count = 0;
                for (std::size_t i = start; i < end; ++i)
                    count += static_cast<std::uint32_t>((text[i] == '\n') & (text[i - 1] == '\r'));
                crlf += count;
            }
            // Each CR LF counts as one byte: "a\r\nb\r\n" has 6 bytes and gives 4.
            return static_cast<std::int64_t>(m_article.size() - crlf);
        }
        case NumberField::DateSeconds: {
            const Value& date = m_values[m_date];
            std::string_view text = date.present ? asciitext::Trim(date.raw) : std::string_view();
            if (text.empty()) return 0;  // slrn: 1970-01-01
            const std::optional<double> value = news::ArticleDateValue(text, now.local);
            if (!value) return 0;
            // The date value counts days, and 25569 is the day that becomes second 0: 25570.5
            // gives 1.5 * 86400 = 129600.
            return std::llround((*value - 25569.0) * 86400);
        }
        case NumberField::Age: {
            const Value& date = m_values[m_date];
            // Without a readable date there is no age at all, whereas DateSeconds answers 0 in
            // that case.
            if (!date.present || asciitext::Trim(date.raw).empty()) return std::nullopt;
            const std::optional<double> value =
                news::ArticleDateValue(asciitext::Trim(date.raw), now.local);
            if (!value) return std::nullopt;
            // Whole days completed, counted in whole seconds so that rounding of the day
            // fractions cannot move an age across a day boundary.
            auto seconds = static_cast<std::int64_t>(std::llround((now.utc - *value) * 86400));
            // Rounds down for dates in the future too, where plain division would round towards
            // zero: 86399 seconds give 0 and 86400 give 1, while -1 and -86400 give -1 and -86401
            // gives -2.
            return seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
        }
    }
    // Reached only with a value that no case handles.
    return std::nullopt;
}

}  // namespace score
