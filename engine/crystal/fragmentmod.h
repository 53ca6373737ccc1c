// Rigid fragments of a structure model.
//
// The fragment record: the fragment's atoms, as positions in the structure's
// atom list, their count and the six rigid-body degrees of freedom.
#pragma once

#include <array>
#include <cstdint>

#include "base/arrayutil.h"

namespace zarn {

struct FRAGMENT_TYPE {
    int_array atoms;  // 1-based positions in the structure's atom list
    std::int32_t fragment_size = 0;  // number of atoms; the length of atoms
    // Translations along x, y, z, then the three rotations: 0 fixed, positive refined.
    std::array<std::int32_t, 6> dof_codes{};
};

using fragment_list = growable_array<FRAGMENT_TYPE>;

/// Number of fragments; 0 for an absent list.
inline std::int32_t fragment_count(const fragment_list& fragments) {
    return fragments.size();
}

}  // namespace zarn
