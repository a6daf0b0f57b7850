#include "score/regexfilter.h"

#include "decode/localtext.h"
#include "score/ruleparser.h"

namespace score {

RegexFilter::RegexFilter(const ScoreFile& file) : m_fields(file.fields.size()) {
    for (std::size_t i = 0; i < file.terms.size(); ++i) {
        const TextTerm& term = file.terms[i];
        if (!term.regex || !term.re || !term.re->ok()) continue;
        std::unique_ptr<Field>& field = m_fields[term.field];
        if (!field) field = std::make_unique<Field>();
        int id = -1;
        if (field->filter.Add(term.pattern, RegexOptions(term.caseSensitive, term.utf8), &id) !=
            RE2::NoError)
            continue;  // not ruled out: matched on its own
        field->utf8 = field->utf8 || term.utf8;
        field->terms.resize(static_cast<std::size_t>(id) + 1, -1);
        field->terms[id] = static_cast<int>(i);
    }
    for (std::unique_ptr<Field>& field : m_fields) {
        if (field && field->terms.empty()) field.reset();  // Compile wants expressions
        if (!field) continue;
        field->filter.Compile(&field->atoms);
        for (const std::string& atom : field->atoms)
            for (char c : atom)
                if (static_cast<unsigned char>(c) >= 0x80) field->asciiAtoms = false;
    }
}

RegexFilter::~RegexFilter() = default;

void RegexFilter::RuleOut(int field, std::string_view lowered, std::vector<signed char>& states) {
    Field* entry = m_fields[field].get();
    if (!entry) return;
    // RE2 lowers the atoms of UTF-8 expressions by Unicode, the text is lowered in ASCII
    // only. The two agree on the ASCII pieces of a text unless it holds one of the two
    // characters whose lower case is ASCII (long s, Kelvin sign); atoms beyond ASCII would
    // need the Unicode lowering: such texts are not filtered.
    if (entry->utf8 && codepage::HasHighBytes(lowered) &&
        (!entry->asciiAtoms || lowered.find("\xC5\xBF") != std::string_view::npos ||
         lowered.find("\xE2\x84\xAA") != std::string_view::npos))
        return;
    m_atomHits.clear();
    // Most atoms are not in the text: its pairs rule them out without a search.
    const bool pairs = entry->atoms.size() >= kPairsFrom;
    if (pairs) m_pairs.Build(lowered);
    for (std::size_t i = 0; i < entry->atoms.size(); ++i) {
        const std::string& atom = entry->atoms[i];
        if ((!pairs || m_pairs.MayContain(atom)) && lowered.find(atom) != std::string_view::npos)
            m_atomHits.push_back(static_cast<int>(i));
    }
    entry->filter.AllPotentials(m_atomHits, &m_potentials);
    m_keep.assign(entry->terms.size(), 0);
    for (int id : m_potentials) m_keep[id] = 1;
    for (std::size_t id = 0; id < entry->terms.size(); ++id)
        if (!m_keep[id]) states[entry->terms[id]] = 0;
}

}  // namespace score
