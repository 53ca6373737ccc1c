#include "base/bragg.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace zarn {

namespace {

// The conversion factors, fixed to the bit so that results reproduce exactly.
// The first two lie one unit in the last place away from the nearest single-
// precision values of π/180 and 180/π.
const float deg_to_rad_d = std::bit_cast<float>(std::uint32_t{0x3C8EFA36});      // 0.017453294
const float rad_to_deg = std::bit_cast<float>(std::uint32_t{0x42652EE0});        // 57.295776
const float deg_to_rad_width = std::bit_cast<float>(std::uint32_t{0x3C8EFA35});  // 0.017453292

}  // namespace

float d_from_two_theta(float two_theta, float lambda) {
    float x = deg_to_rad_d * two_theta;
    x = x * 0.5f;
    const float s = std::sin(x);
    return lambda / (s + s);
}

float two_theta_from_d(float d, float lambda) {
    const float a = (0.5f * lambda) / d;
    if (!(1.0f >= a)) return NO_REFLECTION;
    const float r = std::asin(a);
    return (r + r) * rad_to_deg;
}

std::vector<POINT_TYPE> two_theta_from_d_array(std::span<const POINT_TYPE> points, float lambda) {
    std::vector<POINT_TYPE> out;
    out.reserve(points.size());
    for (const auto& p : points) out.push_back({two_theta_from_d(p.x, lambda), p.y});
    if (!out.empty() && out.front().x > out.back().x) std::reverse(out.begin(), out.end());
    return out;
}

float scale_angular_width(float w, float lambda1, float lambda2, float d) {
    const float four_d2 = 4.0f * d * d;
    const float num = four_d2 - lambda1 * lambda1;
    const float den = four_d2 - lambda2 * lambda2;
    const float root = std::sqrt(num / den);
    return root * w * (lambda2 / lambda1);
}

float width_d_from_two_theta(float d, float w, float lambda) {
    return (deg_to_rad_width * w) * (d * d) * std::sqrt(1.0f - (lambda * lambda) / (4.0f * d * d)) / lambda;
}

float width_two_theta_from_d(float d, float w, float lambda) {
    return w / ((d * d * deg_to_rad_width) * std::sqrt(1.0f - (lambda * lambda) / (4.0f * d * d)) / lambda);
}

}  // namespace zarn
