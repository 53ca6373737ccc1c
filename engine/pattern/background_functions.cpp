#include <cmath>

#include "base/numlib_interp.h"
#include "crystal/unit_cell.h"
#include "pattern/background.h"

namespace zarn {

void evaluate_background(int kind, std::span<float> bg, std::span<const float> tt,
                         std::span<const float> coef, float reference_2theta) {
    const std::size_t n = bg.size();
    if (n == 0 || tt.size() < n) return;
    const std::size_t m = coef.size();
    switch (kind) {
        case 0: {
            if (m == 0) return;
            const float t1 = tt[0], tn = tt[n - 1];
            for (std::size_t i = 0; i < n; ++i) {
                // A single point or equal ends give the constant term only.
                const float y = (tn != t1) ? 2.0f * (tt[i] - t1) / (tn - t1) - 1.0f : 0.0f;
                bg[i] = chebyshev_eval(-1.0f, 1.0f, coef, y);
            }
            break;
        }
        case 1: {
            if (m == 0) return;
            for (std::size_t i = 0; i < n; ++i) {
                // A zero reference has no meaning: the series is then the constant term.
                const float u = (reference_2theta != 0.0f) ? tt[i] / reference_2theta - 1.0f : 0.0f;
                float s = coef[0];
                float p = 1.0f;
                for (std::size_t l = 1; l < m; ++l) {
                    p *= u;
                    s += coef[l] * p;
                }
                bg[i] = s;
            }
            break;
        }
        case 2: {
            for (std::size_t i = 0; i < n; ++i) {
                float s = 0.0f;
                for (std::size_t k = 0; k < m; ++k)
                    s += coef[k] * std::cos(static_cast<float>(k) * tt[i] * DEG_TO_RAD);
                bg[i] = s;
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace zarn
