// Per-phase profile information held by every crystal phase (per reflection
// and data set). Only a placeholder record; the profile code completes it.
#pragma once

#include <cstdint>

#include "base/arrayutil.h"

namespace zarn {

struct PROFINFO_TYPE {
    std::int32_t first_point = 0;
    std::int32_t last_point = 0;
    real_array values;
    float factor = 0.0f;
};

}  // namespace zarn
