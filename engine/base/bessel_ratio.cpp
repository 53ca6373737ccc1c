#include "base/bessel_ratio.h"

#include <cmath>

namespace zarn {

float bessel_i1_i0_ratio(float x) {
    const float b = std::fabs(x);
    if (b < 1e-6f) return 0.0f;
    const float s = x < 0.0f ? -1.0f : 1.0f;
    float p;
    if (b <= 2.9f) {
        p = ((0.008f * b - 0.12287f) * b + 0.5668f) * b - 0.00718f;
    } else if (b <= 7.5f) {
        p = ((0.00135f * b - 0.02697f) * b + 0.19096f) * b + 0.444f;
    } else if (b <= 20.0f) {
        p = ((2e-5f * b - 0.00114f) * b + 0.02189f) * b + 0.82227f;
    } else if (b <= 39.0f) {
        p = (0.00187f - 2e-5f * b) * b + 0.9459f;
    } else if (b <= 45.0f) {
        p = 6.66e-5f * b + 0.9858026f;
    } else if (b <= 55.0f) {
        p = 0.00021f * b + 0.97935f;
    } else if (b <= 65.0f) {
        p = 0.00014f * b + 0.9832f;
    } else if (b <= 80.0f) {
        p = 9.33e-5f * b + 0.9862355f;
    } else if (b <= 99.0f) {
        p = 6.31e-5f * b + 0.988652f;
    } else {
        return s;
    }
    return s * std::fabs(p);
}

float inverse_bessel_ratio(float m) {
    if (std::fabs(m) < 1e-6f) return m;
    if (m <= 0.6989f) return ((3.09414f * m - 1.12674f) * m + 2.1065f) * m - 0.00252f;
    if (m <= 0.8666f) return ((226.35886f * m - 478.71057f) * m + 344.25644f) * m - 82.06253f;
    if (m <= 0.9259f) return (658.806f * m - 1127.7574f) * m + 486.69736f;
    if (m <= 0.9553f) return (3681.641f * m - 6767.5825f) * m + 3117.1584f;
    if (m <= 0.9635f) return (84935.625f * m - 162332.53f) * m + 77576.41f;
    if (m <= 0.9884f) return (53033.832f * m - 102737.234f) * m + 49773.47f;
    if (m <= 0.9888f) return 15000.0f * m - 14787.0f;
    if (m <= 0.9909f) return 4761.905f * m - 4663.5713f;
    if (m <= 0.9923f) return 7142.857f * m - 7022.857f;
    if (m <= 0.9937f) return 10714.285f * m - 10566.785f;
    if (m <= 0.9949f) return 15833.333f * m - 15653.583f;
    return 100.0f;
}

void bessel_ratio_rational(float x, float& r) {
    const float b = std::fabs(x);
    float t = ((b + 0.4807f) * b) / ((b + 0.8636f) * b + 1.3943f);
    // A huge |x| overflows the quotient to inf/inf; the ratio is then 1.
    t = t < 1.0f ? t : 1.0f;
    r = x < 0.0f ? -t : t;
}

}  // namespace zarn
