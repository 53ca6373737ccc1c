// Rigid fragments of a structure model.
//
// Only the part of the fragment record that the structure-extent routines
// read is defined so far: the fragment's atoms, as positions in the
// structure's atom list.
#pragma once

#include <cstdint>

#include "base/arrayutil.h"

namespace zarn {

struct FRAGMENT_TYPE {
    int_array atoms;  // 1-based positions in the structure's atom list
};

using fragment_list = growable_array<FRAGMENT_TYPE>;

/// Number of fragments; 0 for an absent list.
inline std::int32_t fragment_count(const fragment_list& fragments) {
    return fragments.size();
}

}  // namespace zarn
