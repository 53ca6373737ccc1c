#include "crystal/constraints.h"

#include <algorithm>

#include "crystal/atom_basic.h"

namespace zarn {

void set_constraint_active(CONSTRAINT_TYPE& constraint, atom_list& atoms, std::int32_t flag) {
    const std::int32_t terms = std::min({constraint.term_count, constraint.atom_indices.size(),
                                         constraint.param_codes.size()});
    // A term whose atom or code lies outside the list counts as neither fixed nor free.
    auto word = [&](std::int32_t t) -> std::int32_t* {
        const std::int32_t atom = constraint.atom_indices(t), code = constraint.param_codes(t);
        if (atom < 1 || atom > atoms.size() || code < 1 || code > 5) return nullptr;
        return &atoms(atom).param_codes[static_cast<std::size_t>(code - 1)];
    };
    bool fixed = false;
    for (std::int32_t t = 1; t <= terms && !fixed; ++t)
        if (const std::int32_t* w = word(t)) fixed = *w < 0;
    if (constraint.kind == 2 && flag == 1 && fixed) return;
    constraint.active = flag;
    for (std::int32_t t = 1; t <= terms; ++t)
        if (std::int32_t* w = word(t); w && *w > 0) *w = 0;
}

void set_constraints_active(constraint_list& list, atom_list& atoms, std::int32_t flag) {
    for (CONSTRAINT_TYPE& c : list) set_constraint_active(c, atoms, flag);
}

}  // namespace zarn
