#pragma once
// The regular expressions of a score file, grouped by the header they look at, each with the
// literal texts it cannot match without (RE2's FilteredRE2). Per article and header a few
// substring searches rule out the expressions that cannot match; only the others run, each
// on its own small DFA. (One RE2::Set over many expressions like /\bder\b.*Datei/ builds a
// DFA whose states multiply with the expressions, and it never stops growing.)
//
// An expression with few literal texts gets a table of its own: for every set of its texts
// found, whether it may match (as its FilteredRE2 answers), so that the article's texts are
// looked up, not run through the filter's tree. The others share one FilteredRE2 per header.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <re2/filtered_re2.h>

#include "score/pairset.h"
#include "score/scorefile.h"

namespace score {

class RegexFilter {
  public:
    // What one thread needs while it rules out: the filter itself is only read, so that
    // threads that score with the same file share it.
    struct Scratch {
        std::vector<signed char> found;  // per atom of the field
        std::vector<int> atomHits;
        std::vector<int> potentials;
        std::vector<signed char> keep;
        PairSet pairs;
    };

    explicit RegexFilter(const ScoreFile& file);
    ~RegexFilter();

    // For the value of a header field with A-Z lowered: writes 0 (miss) into states for each
    // expression term of the field that cannot match; leaves the others as they are.
    void RuleOut(int field, std::string_view lowered, std::vector<signed char>& states,
                 Scratch& scratch) const;
    // The same with a scratch of the filter's own (one thread only).
    void RuleOut(int field, std::string_view lowered, std::vector<signed char>& states) {
        RuleOut(field, lowered, states, m_scratch);
    }

  private:
    static constexpr std::size_t kMaxTabled = 6;  // literal texts of a tabled expression
    static constexpr std::size_t kPairsFrom = 4;  // atoms of a field

    struct Tabled {
        int term = 0;
        std::uint32_t count = 0;                        // of its atoms
        std::array<std::uint32_t, kMaxTabled> atoms{};  // indices into Field::atoms
        std::uint64_t mayMatch = 0;  // bit n: may match when the atoms of the bits of n are found
    };
    struct Field {
        std::vector<std::string> atoms;  // lowered texts searched for, each once
        std::vector<Tabled> tabled;
        // The expressions with more literal texts.
        re2::FilteredRE2 filter;
        std::vector<std::uint32_t> filterAtoms;  // index into atoms of each atom of the filter
        std::vector<int> terms;                  // term of each expression, by its filter id
        bool utf8 = false;                       // slrn: UTF-8 expressions and text
        bool asciiAtoms = true;
        std::unordered_map<std::string, std::uint32_t> atomIndex;  // while the filter is made

        std::uint32_t AtomIndex(const std::string& atom);
    };

    std::vector<std::unique_ptr<Field>> m_fields;  // by field index; null: no expression
    Scratch m_scratch;
};

}  // namespace score
