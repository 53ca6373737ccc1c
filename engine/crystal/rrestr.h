// The restraint record of the refinement and the few list services that the
// crystal phase needs. Only the fields the phase reads are defined so far;
// the restraint subsystem adds the rest of the record here.
#pragma once

#include <array>
#include <cstdint>

#include "base/arrayutil.h"

namespace zarn {

struct RESTRAINT_TYPE {
    std::int32_t kind = 0;                // distance, angle, plane, bond valence, ...
    std::array<std::int32_t, 4> atoms{};  // 1-based atom positions, 0 unused
    float target = 0.0f;
    float weight = 0.0f;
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

}  // namespace zarn
