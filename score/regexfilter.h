#pragma once
// The regular expressions of a score file, grouped by the header they look at, each with the
// literal texts it cannot match without (RE2's FilteredRE2). Per article and header a few
// substring searches rule out the expressions that cannot match; only the others run, each
// on its own small DFA. (One RE2::Set over many expressions like /\bder\b.*Datei/ builds a
// DFA whose states multiply with the expressions, and it never stops growing.)

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <re2/filtered_re2.h>

#include "score/pairset.h"
#include "score/scorefile.h"

namespace score {

class RegexFilter {
  public:
    explicit RegexFilter(const ScoreFile& file);
    ~RegexFilter();

    // For the value of a header field with A-Z lowered: writes 0 (miss) into states for each
    // expression term of the field that cannot match; leaves the others as they are.
    void RuleOut(int field, std::string_view lowered, std::vector<signed char>& states);

  private:
    struct Field {
        re2::FilteredRE2 filter;
        std::vector<std::string> atoms;  // lowered texts the filter asks about
        std::vector<int> terms;          // term of each expression, by its filter id
        bool utf8 = false;               // slrn: UTF-8 expressions and text
        bool asciiAtoms = true;
    };

    static constexpr std::size_t kPairsFrom = 4;  // atoms of a field

    std::vector<std::unique_ptr<Field>> m_fields;  // by field index; null: no expression
    std::vector<int> m_atomHits;
    std::vector<int> m_potentials;
    std::vector<signed char> m_keep;
    PairSet m_pairs;
};

}  // namespace score
