#include <cmath>

#include "reciprocal/dm_code.h"

namespace zarn {

void correlation_coefficient(std::span<const float> x, std::span<const float> y, int n, float& r) {
    float sx = 0.0f, sy = 0.0f;
    const int m = n > 0 ? n : 0;
    for (int i = 0; i < m; ++i) {
        sx += x[static_cast<std::size_t>(i)];
        sy += y[static_cast<std::size_t>(i)];
    }
    // A count of 0 or less divides 0 by 0, as the sums below do too.
    const float fn = static_cast<float>(n);
    const float mx = sx / fn, my = sy / fn;
    float sxx = 0.0f, syy = 0.0f, sxy = 0.0f;
    for (int i = 0; i < m; ++i) {
        const float dx = x[static_cast<std::size_t>(i)] - mx;
        const float dy = y[static_cast<std::size_t>(i)] - my;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
    r = sxy / (std::sqrt(sxx) * std::sqrt(syy));
}

}  // namespace zarn
