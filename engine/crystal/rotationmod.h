// A torsion axis of the direct-space search: the atoms it turns and whether
// it is refined. Only what the crystal phase reads is defined so far.
#pragma once

#include <cstdint>

#include "base/arrayutil.h"

namespace zarn {

struct ROTATION_TYPE {
    std::int32_t axis_atom1 = 0;  // 1-based atom positions of the bond
    std::int32_t axis_atom2 = 0;
    int_array moved_atoms;
    std::int32_t refine_flag = 0;  // positive: refined
};

using rotation_list = growable_array<ROTATION_TYPE>;

/// Number of torsion axes; 0 for an absent list.
inline std::int32_t rotation_count(const rotation_list& list) {
    return list.size();
}

}  // namespace zarn
