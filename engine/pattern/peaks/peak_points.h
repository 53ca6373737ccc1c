// Point addressing shared by the peak searches: patterns are numbered from 1
// as in the peak lists, and the first highest point of a stretch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zarn::peak_points {

/// Array position of point p (1-based).
inline std::size_t at(std::int32_t p) {
    return static_cast<std::size_t>(p - 1);
}

/// First point of largest a in i..j (1-based); i when the stretch is empty.
inline std::int32_t first_maximum(std::span<const float> a, std::int32_t i, std::int32_t j) {
    std::int32_t best = i;
    for (std::int32_t k = i + 1; k <= j; ++k)
        if (a[at(k)] > a[at(best)]) best = k;
    return best;
}

}  // namespace zarn::peak_points
