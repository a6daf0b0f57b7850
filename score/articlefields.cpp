#include "score/articlefields.h"

#include <charconv>
#include <cmath>

#include "decode/localtext.h"
#include "decode/uDecode.h"
#include "news/articledate.h"
#include "news/asciitext.h"

namespace score {

std::size_t ArticleFields::Hash::operator()(std::string_view name) const {
    std::size_t hash = 1469598103934665603ull;
    for (char c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return hash;
}

bool ArticleFields::Equal::operator()(std::string_view a, std::string_view b) const {
    return asciitext::EqualsIgnoringCase(a, b);
}

ArticleFields::ArticleFields(const std::vector<std::string>& fields) {
    for (const std::string& name : fields) Add(name);
    m_lines = Add("LINES");
    m_date = Add("DATE");
    m_xref = Add("XREF");
}

int ArticleFields::Add(const std::string& name) {
    auto [it, added] = m_index.try_emplace(name, static_cast<int>(m_values.size()));
    if (added) m_values.emplace_back();
    return it->second;
}

void ArticleFields::Load(std::string_view article) {
    m_article = article;
    m_numberReady.fill(false);
    m_bodyStart = article.size();
    for (Value& value : m_values)
        value.present = value.decodedReady = value.foldedReady = value.loweredReady = false;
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
            if (current) current->raw.append(line);
            continue;
        }
        current = nullptr;
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = line.substr(0, colon);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        auto it = m_index.find(name);
        if (it == m_index.end()) continue;
        current = &m_values[it->second];  // a later line of the same field replaces the value
        current->present = true;
        current->decodedReady = current->foldedReady = current->loweredReady = false;
        current->raw.assign(line.substr(colon + 1));
    }
}

const std::string& ArticleFields::Decoded(int field) {
    Value& value = m_values[field];
    if (!value.decodedReady) {
        value.decodedReady = true;
        value.decoded.clear();
        if (value.present) {
            std::string_view text = asciitext::Trim(value.raw);
            if (codepage::HasHighBytes(text) &&
                codepage::IsValidUtf8(text)) {  // raw UTF-8 in the header
                value.decoded = DecodeHeader(codepage::Utf8ToLocal(text).text);
            } else {
                value.decoded = DecodeHeader(text);
            }
        }
    }
    return value.decoded;
}

const std::string& ArticleFields::Folded(int field) {
    Value& value = m_values[field];
    if (!value.foldedReady) {
        const std::string& decoded = Decoded(field);
        value.foldedReady = true;
        value.folded.clear();
        codepage::AppendFolded(decoded, value.folded);
    }
    return value.folded;
}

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

std::int64_t ArticleFields::BodyLines() const {
    std::string_view body = m_article.substr(m_bodyStart);
    std::int64_t count = 0;
    for (char c : body) count += c == '\n';
    if (!body.empty() && body.back() != '\n') ++count;
    return count;
}

std::optional<std::int64_t> ArticleFields::Number(NumberField field, const ScoreTime& now) {
    static_assert(static_cast<std::size_t>(NumberField::Crossposts) < kNumberFields);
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
            return static_cast<std::int64_t>(m_article.size());
        case NumberField::Lines: {
            const Value& lines = m_values[m_lines];
            if (lines.present) {
                std::string_view text = asciitext::Trim(lines.raw);
                std::int64_t number = 0;
                auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
                if (ec == std::errc() && end == text.data() + text.size() && !text.empty())
                    return number;
            }
            return BodyLines();
        }
        case NumberField::Crossposts: {
            const Value& xref = m_values[m_xref];
            if (!xref.present) return 0;
            std::int64_t groups = 0;
            bool inToken = false, hasColon = false;
            for (char c : xref.raw) {
                if (c == ' ' || c == '\t') {
                    groups += inToken && hasColon;
                    inToken = hasColon = false;
                } else {
                    inToken = true;
                    hasColon = hasColon || c == ':';
                }
            }
            return groups + (inToken && hasColon);
        }
        case NumberField::Age: {
            const Value& date = m_values[m_date];
            if (!date.present) return std::nullopt;
            ArticleDate parsed = ParseArticleDate(asciitext::Trim(date.raw), now.local);
            if (!parsed.key.empty() && parsed.key.front() == '\xFF') return std::nullopt;
            // Whole days completed, counted in whole seconds so that rounding of the day
            // fractions cannot move an age across a day boundary.
            auto seconds =
                static_cast<std::int64_t>(std::llround((now.utc - parsed.value) * 86400));
            return seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
        }
    }
    return std::nullopt;
}

}  // namespace score
