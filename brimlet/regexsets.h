#pragma once
// The regular expressions of a score file that look at the same header with the same letter
// case rule, combined into one RE2::Set each, so that an article's header is searched once
// for all of them instead of once per expression.

#include <memory>
#include <string_view>
#include <vector>

#include <re2/set.h>

#include "brimlet/scorefile.h"

namespace brimlet {

class RegexSets {
  public:
    // Sets are made for groups of at least this many expressions.
    static constexpr std::size_t kMinSetSize = 3;

    explicit RegexSets(const ScoreFile& file);

    // Set of a term; -1 when the term is matched on its own.
    int SetOf(int term) const { return m_setOf[term]; }
    int FieldOf(int set) const { return m_sets[set].field; }
    // Matches the set's expressions against text and writes 1 (hit) or 0 into states for
    // each of its terms. Returns false when the set could not be run; its terms are then
    // matched on their own from now on.
    bool Run(int set, std::string_view text, std::vector<signed char>& states);

  private:
    struct Set {
        std::unique_ptr<RE2::Set> set;
        std::vector<int> terms;  // term of each expression of the set, in the set's order
        int field = 0;
    };

    std::vector<Set> m_sets;
    std::vector<int> m_setOf;
    std::vector<int> m_hits;
};

}  // namespace brimlet
