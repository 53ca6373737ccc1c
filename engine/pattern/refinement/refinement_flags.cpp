#include "pattern/refinement/refinement_flags.h"

#include <algorithm>
#include <array>

#include "base/text_case.h"
#include "crystal/atom_basic_ops.h"
#include "crystal/unit_cell.h"

namespace zarn {

void set_atom_refinement_flags(atom_list& atoms, const CELL_TYPE& /*cell*/, const SPACEG_TYPE& /*group*/,
                               constraint_list& constraints, const std::string& code, std::int32_t value,
                               const std::vector<std::int32_t>* elements) {
    const std::size_t end = code.find_last_not_of(' ');
    if (end == std::string::npos) return;
    static const std::string letters = "xyzbo";
    for (char ch : to_lower(code.substr(0, end + 1))) {
        const std::size_t pos = letters.find(ch);
        if (pos == std::string::npos) continue;
        const std::int32_t p = static_cast<std::int32_t>(pos) + 1;
        for (std::int32_t i = 1; i <= atoms.size(); ++i) {
            ATOM_TYPE& a = atoms(i);
            if (elements && std::find(elements->begin(), elements->end(), atom_atomic_number(a)) == elements->end())
                continue;
            if (const std::int32_t c = find_constraint_of_parameter(constraints, i, p)) {
                set_constraint_active(constraints(c), atoms, value);
                continue;
            }
            std::int32_t& word = a.param_codes[static_cast<std::size_t>(p - 1)];
            if (word >= 0) word = value;
        }
    }
}

void apply_site_symmetry_codes(atom_list& atoms, const SPACEG_TYPE& group, const CELL_TYPE& cell) {
    for (std::int32_t i = 1; i <= atoms.size(); ++i) {
        ATOM_TYPE& a = atoms(i);
        for (std::size_t c = 0; c < 3; ++c) a.param_codes[c] = std::max(a.param_codes[c], 0);
        std::array<std::int32_t, 10> codes{};
        // Serial 1 also fixes the first atom along the polar axes of a polar group.
        special_position_codes(codes, a, group, cell, i);
        for (std::size_t c = 0; c < 3; ++c)
            if (codes[c] <= 0) a.param_codes[c] = -1;
    }
}

void build_automatic_constraints(atom_list& atoms, const bond_list& /*bonds*/, constraint_list& constraints,
                                 const SPACEG_TYPE& group, const CELL_TYPE& cell, bool /*xray*/, float /*factor*/,
                                 std::int32_t /*mode*/, const element_list& /*species*/,
                                 std::int32_t /*radiation*/) {
    // Automatic constraints are rebuilt from nothing; the user's stay.
    if (constraint_count(constraints) > 0) {
        std::vector<CONSTRAINT_TYPE> kept;
        for (const CONSTRAINT_TYPE& c : constraints)
            if (c.origin != 2) kept.push_back(c);
        if (kept.empty())
            clear_constraints(constraints);
        else
            constraints = constraint_list(std::move(kept));
    }
    apply_site_symmetry_codes(atoms, group, cell);
}

}  // namespace zarn
