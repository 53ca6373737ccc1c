// The rigid body of the refinement. Only a placeholder record that the
// crystal phase can hold, copy and free; the rigid-body subsystem completes it.
#pragma once

#include <cstdint>

#include "base/arrayutil.h"

namespace zarn {

struct RIGID_BODY_TYPE {
    int_array atoms;  // 1-based positions in the phase's atom list
};

using rigid_body_list = growable_array<RIGID_BODY_TYPE>;

/// Number of rigid bodies; 0 for an absent list.
inline std::int32_t rigid_body_count(const rigid_body_list& list) {
    return list.size();
}

}  // namespace zarn
