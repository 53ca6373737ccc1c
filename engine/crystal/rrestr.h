// Restraints: a geometric quantity of a few atoms of one crystal phase (a
// distance, an angle, the flatness of a group, a minimum contact distance, a
// bond-valence sum) tied to a target with an uncertainty, the operations on
// lists of them and their rows in a least-squares problem.
//
// Lists are 1-based and stay ordered by kind (1 distance, 2 angle, 3 plane,
// 4 anti-bump, 5 bond valence); atom indices are 1-based into the phase's
// atom list; an anti-bump pair may carry a negative first index (the sign
// is a mark, the atom is its absolute value).
#pragma once

#include <array>
#include <cstdint>

#include "base/arrayutil.h"

namespace zarn {

struct ATOM_TYPE;
struct CELL_TYPE;
using atom_list = growable_array<ATOM_TYPE>;

struct RESTRAINT_TYPE {
    std::int32_t kind = 0;
    int_array atoms;
    float value = 0.0f;   // the value for the current coordinates (Å or degrees)
    float target = 0.0f;  // the expected value
    float sigma = 0.0f;   // the refinement weights the row by 1/sigma
    float weight = 1.0f;  // per restraint, not used by the least-squares rows
    std::int32_t scope = 0;
    std::int32_t scope2 = 0;
    std::int32_t scope3 = 0;
    std::int32_t selected = 0;
    float penalty = 0.0f;
    float saved_penalty = 0.0f;
    bool operator==(const RESTRAINT_TYPE&) const = default;
};

using restraint_list = growable_array<RESTRAINT_TYPE>;

/// Number of restraints; 0 for an absent list.
inline std::int32_t restraint_count(const restraint_list& list) {
    return list.size();
}

/// Number of restraints of one kind.
inline std::int32_t count_restraints_of_kind(const restraint_list& list, std::int32_t kind) {
    std::int32_t n = 0;
    for (const RESTRAINT_TYPE& r : list)
        if (r.kind == kind) ++n;
    return n;
}

/// Empties the list and sets the distance, angle and plane weights to 1000.
inline void clear_restraints(restraint_list& list, std::array<float, 3>& weights) {
    list.release();
    weights = {1000.0f, 1000.0f, 1000.0f};
}

/// Inserts a copy behind every restraint of the same or a lower kind.
void insert_restraint(restraint_list& list, const RESTRAINT_TYPE& r);
/// Index of the first restraint equal to the probe (same kind and atoms:
/// distances and anti-bump pairs in either order, angles with the same middle
/// atom, planes with the same set of atoms); 0 when none.
std::int32_t find_restraint(const restraint_list& list, const RESTRAINT_TYPE& probe);
/// Removes the restraint at the index; an index outside the list does nothing.
void remove_restraint(restraint_list& list, std::int32_t index);
/// Removes every restraint whose kind is not positive, keeping the others' order.
void remove_marked_restraints(restraint_list& list);

/// The rows r+1.. of the distance, angle and plane restraints of the list in
/// the least-squares arrays: the row weight 1/|sigma|, the weighted residual
/// and, with derivatives, the Jacobian row over the refined coordinates
/// (their parameter numbers); each kind's block then scaled by the square
/// root of its group weight. Distances and angles also receive their value.
/// Restraints naming atoms outside the list, or with a zero sigma, leave
/// their rows at zero.
void restraint_terms(const atom_list& atoms, const CELL_TYPE& cell, restraint_list& list,
                     const std::array<float, 3>& group_weights, std::int32_t row_offset, bool derivatives);

}  // namespace zarn
