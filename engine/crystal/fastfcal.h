// Work arrays of the fast structure factors of the direct-space search.
// Only a placeholder record that the crystal phase holds, copies and frees;
// the fast structure-factor code completes it.
#pragma once

#include "base/arrayutil.h"

namespace zarn {

struct SFACTOR_TYPE {
    real_array values;
};

using sfactor_list = growable_array<SFACTOR_TYPE>;

}  // namespace zarn
