// Single-precision sine, cosine and exponential written without branches
// and calls, so that the compiler evaluates them in vector lanes (eight
// atoms or reflections at once). A source file that uses them in loops is
// compiled without trapping maths (see CMakeLists.txt): the clamps are
// comparisons, which the compiler may then turn into selects.
#pragma once

#include <cstdint>
#include <cstring>

namespace zarn::vmath {

/// sin and cos of 2π t for t in turns. The argument is reduced to the
/// nearest quarter turn, so the polynomials only see |x| <= π/4 (errors
/// below 3e-7); |4t| must stay below 2^22.
[[gnu::always_inline]] inline void sincos_turns(float t, float& s, float& c) {
    constexpr float magic = 12582912.0f;  // 1.5 × 2^23: adding it rounds to an integer
    const float q = (t * 4.0f + magic) - magic;
    const std::int32_t qi = static_cast<std::int32_t>(q);
    const float x = (t - q * 0.25f) * 6.2831855f;
    const float x2 = x * x;
    const float sp =
        x *
        (1.0f + x2 * (-1.6666667e-1f + x2 * (8.3333333e-3f + x2 * (-1.9841270e-4f + x2 * 2.7557319e-6f))));
    const float cp = 1.0f + x2 * (-0.5f + x2 * (4.1666667e-2f + x2 * (-1.3888889e-3f + x2 * 2.4801587e-5f)));
    // Quadrant selection by arithmetic rather than branches, so that the
    // compiler keeps the loop vectorised also when only the cosine is used.
    const float swap = static_cast<float>(qi & 1);
    const float sb = sp + swap * (cp - sp);
    const float cb = cp + swap * (sp - cp);
    s = sb * (1.0f - 2.0f * static_cast<float>((qi >> 1) & 1));
    c = cb * (1.0f - 2.0f * static_cast<float>(((qi + 1) >> 1) & 1));
}

/// e^x in single precision (relative error below 3e-7 + 1e-7 |x|, as
/// x log2(e) is rounded to single precision) for the
/// displacement factors and scattering factors: 2^y with y = x log2(e) held
/// within [-126, 127], split into a whole power of two, put into the
/// exponent field, and a fraction within ±1/2 taken by a minimax
/// polynomial. Below x = -87.3 the result is a number below 1.2e-38 (in
/// effect 0); a negative B can never build an invalid exponent.
[[gnu::always_inline]] inline float exp_neg(float x) {
    float y = x * 1.44269504f;  // log2(e)
    y = y < -126.0f ? -126.0f : y;
    y = y > 127.0f ? 127.0f : y;
    constexpr float magic = 12582912.0f;  // 1.5 × 2^23: its bits hold n in the low mantissa bits
    const float shifted = y + magic;
    const float r = y - (shifted - magic);
    const float p =
        1.0000001f +
        r * (0.69314694f + r * (0.24022120f + r * (0.055507135f + r * (0.0096755400f + r * 0.0013276455f))));
    std::int32_t n_bits, p_bits;
    std::memcpy(&n_bits, &shifted, sizeof n_bits);
    std::memcpy(&p_bits, &p, sizeof p_bits);
    p_bits += (n_bits - 0x4B400000) * (1 << 23);
    float out;
    std::memcpy(&out, &p_bits, sizeof out);
    return out;
}

/// 2^y in single precision for y <= 127 (not checked: the caller bounds
/// y from above); below -126 the result is 0. The cheaper form of exp_neg
/// for the displacement factors, whose exponents are bounded per call.
[[gnu::always_inline]] inline float exp2_bounded(float y) {
    const bool tiny = y < -126.0f;
    constexpr float magic = 12582912.0f;  // 1.5 × 2^23: its bits hold n in the low mantissa bits
    const float yc = tiny ? -126.0f : y;
    const float shifted = yc + magic;
    const float r = yc - (shifted - magic);
    const float p =
        1.0000001f +
        r * (0.69314694f + r * (0.24022120f + r * (0.055507135f + r * (0.0096755400f + r * 0.0013276455f))));
    std::int32_t n_bits, p_bits;
    std::memcpy(&n_bits, &shifted, sizeof n_bits);
    std::memcpy(&p_bits, &p, sizeof p_bits);
    p_bits += (n_bits - 0x4B400000) * (1 << 23);
    float out;
    std::memcpy(&out, &p_bits, sizeof out);
    return tiny ? 0.0f : out;
}

/// atan2(y, x) in radians within 1e-6 of the exact value, zeros' signs
/// taken as std::atan2 takes them (atan2(±0, -0) = ±π): the ratio of the
/// smaller to the larger magnitude, reduced below tan(π/8), into a
/// polynomial, then the octant.
[[gnu::always_inline]] inline float atan2_approx(float y, float x) {
    std::int32_t xb, yb;
    std::memcpy(&xb, &x, sizeof xb);
    std::memcpy(&yb, &y, sizeof yb);
    const float ax = x < 0.0f ? -x : x, ay = y < 0.0f ? -y : y;
    const bool swap = ay > ax;
    const float mx = swap ? ay : ax, mn = swap ? ax : ay;
    const float a = mx > 0.0f ? mn / mx : 0.0f;
    const bool big = a > 0.41421356f;  // tan(π/8)
    const float t = big ? (a - 1.0f) / (a + 1.0f) : a;
    const float z = t * t;
    float r = (big ? 0.78539816f : 0.0f) + t +
              t * z * (((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f);
    r = swap ? 1.57079633f - r : r;
    r = xb < 0 ? 3.14159265f - r : r;  // sign bit of x
    return yb < 0 ? -r : r;            // sign bit of y
}

}  // namespace zarn::vmath
