/*
 * Begins a rule for each "Score:" line; the test lines that follow add their nodes to it through
 * m_rule.
 */
#include "score/entryreader.h"

#include <algorithm>
#include <optional>

#include "news/wholenumber.h"

namespace score {

void EntryReader::StartEntry(std::string_view value, const Place& place, std::string warning) {
    Rule rule;
    std::string_view amount = TrimBlanks(value.substr(0, value.find_first_of("%#")));
    if (!amount.empty() && amount.front() == '=') {
        rule.setsScore = true;
        amount.remove_prefix(1);
    }
    const std::optional<std::int64_t> score = news::ParseLeadingNumber(amount);
    if (!score)
        warning = "die Punktzahl ist keine Zahl: der Eintrag z\xE4hlt 0" +
                  (warning.empty() ? "" : "; " + warning);
    // Clamped before the cast, so 3000000000 becomes 2147483647 instead of wrapping.
    rule.score = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(score.value_or(0), INT32_MIN, INT32_MAX));
    rule.line = File().lines.size();
    // An index, not a pointer, since later rules may make the vector reallocate.
    m_rule = static_cast<int>(File().rules.size());
    File().rules.push_back(std::move(rule));
    AddLine(ScoreLine::Kind::Rule, place, m_rule, std::move(warning));
    // Discards the previous entry's state.
    m_broken = false;
}

}  // namespace score
