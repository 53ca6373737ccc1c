// Constraints on refinable atomic parameters: linear relations that let a
// refinement refine fewer, shared parameters. Kind 1: B(atom k) = c(k) · p;
// kind 2: shifts Δq(k) = c(k) · Δp of the parameter coded by term k (1 x,
// 2 y, 3 z, 4 B); kind 3: the occupancies sum to `known_term` (the last one
// follows from the others); kind 4: listed only.
#pragma once

#include <cstdint>

#include "base/arrayutil.h"

namespace zarn {

struct ATOM_TYPE;
using atom_list = growable_array<ATOM_TYPE>;

struct CONSTRAINT_TYPE {
    std::int32_t kind = 0;
    int_array param_codes;   // per term: 1 x, 2 y, 3 z, 4 B, 5 occupancy
    int_array atom_indices;  // per term: 1-based atom of the phase's list
    real_array coefficients;
    float known_term = 0.0f;
    std::int32_t term_count = 0;
    std::int32_t parameter_count = 0;  // parameters contributed while active
    std::int32_t active = 0;           // > 0 on (a refinement stores its parameter number here)
    std::int32_t origin = 0;           // 1 user, 2 automatic
};

using constraint_list = growable_array<CONSTRAINT_TYPE>;

/// Number of constraints; 0 for an absent list.
inline std::int32_t constraint_count(const constraint_list& list) {
    return list.size();
}

inline void clear_constraints(constraint_list& list) {
    list.release();
}

/// Sum of parameter_count over the active constraints.
inline std::int32_t count_constraint_parameters(const constraint_list& list) {
    std::int32_t n = 0;
    for (const CONSTRAINT_TYPE& c : list)
        if (c.active > 0) n += c.parameter_count;
    return n;
}

/// Index of the first constraint with a term (atom, code); 0 when none.
/// `position`, when given, receives the term's position.
inline std::int32_t find_constraint_of_parameter(const constraint_list& list, std::int32_t atom, std::int32_t code,
                                                 std::int32_t* position = nullptr) {
    for (std::int32_t i = 1; i <= list.size(); ++i) {
        const CONSTRAINT_TYPE& c = list(i);
        for (std::int32_t t = 1; t <= c.term_count && t <= c.atom_indices.size() && t <= c.param_codes.size(); ++t)
            if (c.atom_indices(t) == atom && c.param_codes(t) == code) {
                if (position) *position = t;
                return i;
            }
    }
    return 0;
}

/// Switches one constraint: a kind-2 constraint with a fixed term (a
/// negative parameter word) is not switched on; otherwise active = flag and
/// the positive words of its terms drop to 0 (a constrained parameter is
/// refined through its constraint only).
void set_constraint_active(CONSTRAINT_TYPE& constraint, atom_list& atoms, std::int32_t flag);
/// The same for every constraint of the list.
void set_constraints_active(constraint_list& list, atom_list& atoms, std::int32_t flag);

}  // namespace zarn
