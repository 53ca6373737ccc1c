// Angle between two integer vectors in a metric (a molecular-geometry
// service that the reflection factors need).
#pragma once

#include <array>
#include <cstdint>

#include "crystal/atom_basic.h"

namespace zarn {

/// Angle in degrees between u and v in the metric g (3x3, stored by
/// columns): acos(u'gv / (sqrt(u'gu) sqrt(v'gv))), the cosine clamped to
/// [-1, 1]. A zero vector gives NaN.
float vector_angle_degrees(const std::array<std::int32_t, 3>& u, const std::array<std::int32_t, 3>& v,
                           const mat3f& g);

}  // namespace zarn
