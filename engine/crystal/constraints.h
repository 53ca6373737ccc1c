// The constraint equation record of the refinement. Only what the crystal
// phase needs is defined so far; the constraint subsystem completes it here.
#pragma once

#include <cstdint>

#include "base/arrayutil.h"

namespace zarn {

struct CONSTRAINT_TYPE {
    std::int32_t kind = 0;
    int_array param_codes;
    real_array coefficients;
    float known_term = 0.0f;
};

using constraint_list = growable_array<CONSTRAINT_TYPE>;

/// Number of constraints; 0 for an absent list.
inline std::int32_t constraint_count(const constraint_list& list) {
    return list.size();
}

inline void clear_constraints(constraint_list& list) {
    list.release();
}

}  // namespace zarn
