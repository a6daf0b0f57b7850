/*
 * Groups a score file's usable regular expressions by field and case rule, compiles each large
 * enough group into one set, and matches a text against a chosen set. m_setOf links terms to sets:
 * the constructor fills it, and Run puts a set's terms back to -1 when matching fails.
 */
#include "brimlet/regexsets.h"

#include <map>
#include <utility>

namespace brimlet {
namespace {

constexpr std::int64_t kSetMaxMem = 32 << 20;

}  // namespace

RegexSets::RegexSets(const ScoreFile& file) : m_setOf(file.terms.size(), -1) {
    std::map<std::pair<int, bool>, std::vector<int>> groups;
    for (std::size_t i = 0; i < file.terms.size(); ++i) {
        const TextTerm& term = file.terms[i];
        if (term.regex && term.re && term.re->ok())
            groups[{term.field, term.caseSensitive}].push_back(static_cast<int>(i));
    }
    for (const auto& [key, terms] : groups) {
        if (terms.size() < kMinSetSize) continue;
        RE2::Options options;
        options.set_encoding(RE2::Options::EncodingLatin1);
        options.set_case_sensitive(key.second);
        options.set_log_errors(false);
        options.set_max_mem(kSetMaxMem);
        Set entry;
        entry.set = std::make_unique<RE2::Set>(options, RE2::UNANCHORED);
        entry.field = key.first;
        for (int term : terms) {
            // Add gives a negative result for a pattern it refuses; skipping those keeps positions
            // in entry.terms equal to the set's own numbering, which Run relies on: with terms {2,
            // 5, 7}, hit 1 means term 5.
            if (entry.set->Add(file.terms[term].pattern, nullptr) >= 0) entry.terms.push_back(term);
        }
        if (entry.terms.size() < kMinSetSize || !entry.set->Compile()) continue;
        for (int term : entry.terms) m_setOf[term] = static_cast<int>(m_sets.size());
        m_sets.push_back(std::move(entry));
    }
}

bool RegexSets::Run(int set, std::string_view text, std::vector<signed char>& states) {
    Set& entry = m_sets[set];
    m_hits.clear();
    RE2::Set::ErrorInfo error{RE2::Set::kNoError};
    bool any = entry.set->Match(re2::StringPiece(text.data(), text.size()), &m_hits, &error);
    // Match also returns false when nothing matched, so only the error kind tells a failure from a
    // plain miss.
    if (!any && error.kind != RE2::Set::kNoError) {
        for (int term : entry.terms) m_setOf[term] = -1;
        return false;
    }
    for (int term : entry.terms) states[term] = 0;
    for (int hit : m_hits) states[entry.terms[hit]] = 1;
    return true;
}

}  // namespace brimlet
