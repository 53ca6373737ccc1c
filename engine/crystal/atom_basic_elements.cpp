// The atom record's element queries: look-ups in the global element table
// and in a phase's species list.
#include <cmath>

#include "crystal/atom_basic.h"
#include "crystal/elements.h"

namespace zarn {

namespace {
// The entry at element_index of the global table. The index is the caller's
// to keep valid; an index outside the table answers as the pseudo-element
// (an empty record) rather than reading past the table.
const ELEMENT_TYPE& table_entry(std::int32_t k) {
    static const ELEMENT_TYPE none{};
    const element_list& t = elements_module().element_table;
    if (t.empty() || k < t.lower || k > t.upper()) return none;
    return t(k);
}
std::string symbol8(const ELEMENT_TYPE& e) {
    std::string s = e.symbol_text();
    s.resize(8, ' ');
    return s;
}
}  // namespace

float atom_element_radius(const ATOM_TYPE& atom) {
    return table_entry(atom.element_index).covalent_radius;
}
float atom_element_property5(const ATOM_TYPE& atom) {
    return table_entry(atom.element_index).vdw_radius;
}
std::int32_t atom_atomic_number(const ATOM_TYPE& atom) {
    return table_entry(atom.element_index).atomic_number;
}
float atom_element_charge(const ATOM_TYPE& atom) {
    return static_cast<float>(table_entry(atom.element_index).charge);
}
std::string atom_element_symbol(const ATOM_TYPE& atom) {
    return symbol8(table_entry(atom.element_index));
}
std::string atom_symbol_by_z(const ATOM_TYPE& atom) {
    return symbol8(table_entry(atom_atomic_number(atom)));
}

std::int32_t atom_element_list_index(const ATOM_TYPE& atom, const element_list& list) {
    for (int p = 1; p <= list.size(); ++p)
        if (list(p).table_index == atom.element_index) return p;
    return 0;
}

void atom_set_element_code(ATOM_TYPE& atom, std::int32_t code, const element_list& list) {
    atom.element_code = code;
    const std::int32_t p = atom_species_index(atom);
    atom.element_index = (p != 0 && p <= list.size()) ? list(p).table_index : 0;
}

void atom_set_element_by_z(ATOM_TYPE& atom, std::int32_t z, const element_list& list) {
    for (int p = 1; p <= list.size(); ++p)
        if (list(p).atomic_number == z) {
            atom_set_element_code(atom, 100 * p, list);
            return;
        }
    atom.element_code = 0;
    atom.element_index = 0;
}

void atom_set_element_by_index(ATOM_TYPE& atom, const element_list& list,
                               std::optional<std::int32_t> table_index) {
    const std::int32_t k = table_index ? *table_index : atom.element_index;
    for (int p = 1; p <= list.size(); ++p)
        if (list(p).table_index == k) {
            atom.element_code = 100 * p;
            atom.element_index = k;
            return;
        }
    atom.element_code = 0;
    atom.element_index = 0;
}

void atom_set_species_index(ATOM_TYPE& atom, std::int32_t position, const element_list& list) {
    atom_set_element_code(atom, 100 * position, list);
}

void set_height_from_z(ATOM_TYPE& atom) {
    atom.height = 100.0f * static_cast<float>(atom_atomic_number(atom));
}

}  // namespace zarn
