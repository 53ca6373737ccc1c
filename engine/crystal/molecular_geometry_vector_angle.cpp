// Angle between two integer vectors in a metric.
#include "crystal/molecular_geometry_vector_angle.h"

#include <algorithm>
#include <cmath>

#include "crystal/unit_cell.h"

namespace zarn {

float vector_angle_degrees(const std::array<std::int32_t, 3>& u, const std::array<std::int32_t, 3>& v,
                           const mat3f& g) {
    auto form = [&](const std::array<std::int32_t, 3>& p, const std::array<std::int32_t, 3>& q) {
        float s = 0.0f;
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j)
                s += static_cast<float>(p[static_cast<std::size_t>(i - 1)]) * m3(g, i, j) *
                     static_cast<float>(q[static_cast<std::size_t>(j - 1)]);
        return s;
    };
    float c = form(u, v) / (std::sqrt(form(u, u)) * std::sqrt(form(v, v)));
    c = std::clamp(c, -1.0f, 1.0f);  // a NaN passes through unchanged
    return std::acos(c) * RAD_TO_DEG;
}

}  // namespace zarn
