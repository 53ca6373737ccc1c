// Change of setting of the indices of a reflection list.
#include <cmath>

#include "crystal/reflection_type_util.h"

namespace zarn {

void transform_reflection_indices(reflection_list& list, const std::array<float, 9>& t) {
    for (REFLECTION_TYPE& r : list) {
        const float h = static_cast<float>(r.h), k = static_cast<float>(r.k), l = static_cast<float>(r.l);
        // std::lround rounds halves away from zero.
        r.h = static_cast<std::int32_t>(std::lround(h * t[0] + k * t[1] + l * t[2]));
        r.k = static_cast<std::int32_t>(std::lround(h * t[3] + k * t[4] + l * t[5]));
        r.l = static_cast<std::int32_t>(std::lround(h * t[6] + k * t[7] + l * t[8]));
    }
}

}  // namespace zarn
