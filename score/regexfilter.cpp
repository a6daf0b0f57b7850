#include "score/regexfilter.h"

#include "decode/localtext.h"
#include "score/ruleparser.h"

namespace score {
namespace {

// The table of one expression from a FilteredRE2 that holds only it; false when it has more
// than kMaxTabled atoms.
bool TableOf(re2::FilteredRE2& single, const std::vector<std::string>& atoms, std::size_t most,
             std::uint64_t& mayMatch) {
    if (atoms.size() > most) return false;
    mayMatch = 0;
    std::vector<int> hits;
    std::vector<int> potentials;
    for (std::uint64_t set = 0; set < (std::uint64_t{1} << atoms.size()); ++set) {
        hits.clear();
        for (std::size_t i = 0; i < atoms.size(); ++i)
            if (set >> i & 1) hits.push_back(static_cast<int>(i));
        single.AllPotentials(hits, &potentials);
        if (!potentials.empty()) mayMatch |= std::uint64_t{1} << set;
    }
    return true;
}

}  // namespace

std::uint32_t RegexFilter::Field::AtomIndex(const std::string& atom) {
    auto [it, added] = atomIndex.try_emplace(atom, static_cast<std::uint32_t>(atoms.size()));
    if (!added) return it->second;
    atoms.push_back(atom);
    for (char c : atom)
        if (static_cast<unsigned char>(c) >= 0x80) asciiAtoms = false;
    return it->second;
}

RegexFilter::RegexFilter(const ScoreFile& file) : m_fields(file.fields.size()) {
    for (std::size_t i = 0; i < file.terms.size(); ++i) {
        const TextTerm& term = file.terms[i];
        if (!term.regex || !term.re || !term.re->ok()) continue;
        const RE2::Options options = RegexOptions(term.caseSensitive, term.utf8);
        re2::FilteredRE2 single;
        int id = -1;
        if (single.Add(term.pattern, options, &id) != RE2::NoError)
            continue;  // not ruled out: matched on its own
        std::vector<std::string> atoms;
        single.Compile(&atoms);
        std::unique_ptr<Field>& field = m_fields[term.field];
        if (!field) field = std::make_unique<Field>();
        field->utf8 = field->utf8 || term.utf8;
        Tabled tabled;
        if (TableOf(single, atoms, kMaxTabled, tabled.mayMatch)) {
            tabled.term = static_cast<int>(i);
            tabled.count = static_cast<std::uint32_t>(atoms.size());
            for (std::size_t a = 0; a < atoms.size(); ++a)
                tabled.atoms[a] = field->AtomIndex(atoms[a]);
            field->tabled.push_back(tabled);
            continue;
        }
        if (field->filter.Add(term.pattern, options, &id) != RE2::NoError) continue;
        field->terms.resize(static_cast<std::size_t>(id) + 1, -1);
        field->terms[id] = static_cast<int>(i);
    }
    for (std::unique_ptr<Field>& field : m_fields) {
        if (!field) continue;
        if (!field->terms.empty()) {  // Compile wants expressions
            std::vector<std::string> atoms;
            field->filter.Compile(&atoms);
            for (const std::string& atom : atoms)
                field->filterAtoms.push_back(field->AtomIndex(atom));
        }
        field->atomIndex = {};
    }
}

RegexFilter::~RegexFilter() = default;

void RegexFilter::RuleOut(int field, std::string_view lowered, std::vector<signed char>& states,
                          Scratch& scratch) const {
    const Field* entry = m_fields[field].get();
    if (!entry) return;
    // RE2 lowers the atoms of UTF-8 expressions by Unicode, the text is lowered in ASCII
    // only. The two agree on the ASCII pieces of a text unless it holds one of the two
    // characters whose lower case is ASCII (long s, Kelvin sign); atoms beyond ASCII would
    // need the Unicode lowering: such texts are not filtered.
    if (entry->utf8 && codepage::HasHighBytes(lowered) &&
        (!entry->asciiAtoms || lowered.find("\xC5\xBF") != std::string_view::npos ||
         lowered.find("\xE2\x84\xAA") != std::string_view::npos))
        return;
    // Most atoms are not in the text: its pairs rule them out without a search.
    const bool pairs = entry->atoms.size() >= kPairsFrom;
    if (pairs) scratch.pairs.Build(lowered);
    scratch.found.assign(entry->atoms.size(), 0);
    for (std::size_t i = 0; i < entry->atoms.size(); ++i) {
        const std::string& atom = entry->atoms[i];
        scratch.found[i] = (!pairs || scratch.pairs.MayContain(atom)) &&
                           lowered.find(atom) != std::string_view::npos;
    }
    for (const Tabled& tabled : entry->tabled) {
        std::uint32_t set = 0;
        for (std::uint32_t a = 0; a < tabled.count; ++a)
            set |= static_cast<std::uint32_t>(scratch.found[tabled.atoms[a]]) << a;
        if (!(tabled.mayMatch >> set & 1)) states[tabled.term] = 0;
    }
    if (entry->terms.empty()) return;
    scratch.atomHits.clear();
    for (std::size_t i = 0; i < entry->filterAtoms.size(); ++i)
        if (scratch.found[entry->filterAtoms[i]]) scratch.atomHits.push_back(static_cast<int>(i));
    entry->filter.AllPotentials(scratch.atomHits, &scratch.potentials);
    scratch.keep.assign(entry->terms.size(), 0);
    for (int id : scratch.potentials) scratch.keep[id] = 1;
    for (std::size_t id = 0; id < entry->terms.size(); ++id)
        if (!scratch.keep[id]) states[entry->terms[id]] = 0;
}

}  // namespace score
