// Torsion axes of a structure model: the bonds about which part of a molecule
// turns in a direct-space search, the atoms each one moves, a reference
// torsion with its current value and the intervals it may take. Atom numbers
// are 1-based positions in the phase's atom list; angles in degrees.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/arrayutil.h"

namespace zarn {

struct ROTATION_TYPE {
    std::int32_t axis_atom1 = 0;  // 1-based atom positions of the bond
    std::int32_t axis_atom2 = 0;
    std::int32_t rotated_count = 0;  // the length of rotated_atoms
    int_array rotated_atoms;         // in the order the walk collected them
    std::int32_t refined = 0;        // 1: a refined degree of freedom
    std::array<std::int32_t, 4> torsion_atoms{};  // t2, t3 are the axis atoms
    float torsion_angle = 0.0f;
    float range_low = 0.0f, range_high = 0.0f;
    float range2_low = 0.0f, range2_high = 0.0f;
    float range3_low = 0.0f, range3_high = 0.0f;
    // 1 one interval; 2 a mirror partner; 3 partners at +-120; 4 kind 2 near planar (partner +180).
    std::int32_t range_kind = 1;
};

using rotation_list = growable_array<ROTATION_TYPE>;

/// Number of torsion axes; 0 for an absent list.
inline std::int32_t rotation_count(const rotation_list& list) {
    return list.size();
}

/// n = 0 releases; with keep an unchanged size stays and another keeps the
/// first min(n, size) records; without keep (or no list) n default records.
inline void resize_rotations(rotation_list& list, std::int32_t n, bool keep = true) {
    if (n == 0) {
        list.release();
        return;
    }
    if (list.allocated() && keep) {
        if (n != list.size()) list.values().resize(static_cast<std::size_t>(std::max(n, 0)));
        return;
    }
    list.release();
    list.allocate(std::max(n, 0));
}

}  // namespace zarn
