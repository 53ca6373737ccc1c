// The branch-free single-precision functions of the structure-factor loops
// against the C library: exponentials over their range and at the clamps,
// sine and cosine of turns, atan2 in every octant and on the signed zeros.
#include "crystal/vector_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace zarn;

TEST(VectorMath, ExponentialsMatchLibm) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-87.0f, 88.0f);
    for (int i = 0; i < 20000; ++i) {
        const float x = i < 10 ? static_cast<float>(-i) : u(rng);
        const double ref = std::exp(static_cast<double>(x));
        // x log2 e is rounded to single precision: the relative error grows
        // with |x| (for x <= 0 the absolute error stays below 4e-8).
        EXPECT_NEAR(vmath::exp_neg(x), ref, (3e-7 + 1e-7 * std::fabs(x)) * ref) << x;
        const float y = x * 1.44269504f;
        if (y <= 127.0f && y >= -126.0f) {
            const double ref2 = std::exp2(static_cast<double>(y));
            EXPECT_NEAR(vmath::exp2_bounded(y), ref2, 3e-7 * ref2) << y;
        }
    }
    // Clamps: far below the range 0 (or a number below the least normal),
    // far above it a finite number, never an invalid exponent.
    EXPECT_EQ(vmath::exp2_bounded(-127.0f), 0.0f);
    EXPECT_EQ(vmath::exp2_bounded(-1e30f), 0.0f);
    EXPECT_LT(vmath::exp_neg(-200.0f), 1.2e-38f);
    EXPECT_GE(vmath::exp_neg(-200.0f), 0.0f);
    EXPECT_TRUE(std::isfinite(vmath::exp_neg(1e30f)));
    EXPECT_GT(vmath::exp_neg(1e30f), 1e38f);
}

TEST(VectorMath, SineCosineOfTurns) {
    for (int i = -4000; i <= 4000; ++i) {
        const float t = 0.000731f * static_cast<float>(i) * static_cast<float>(i % 7 + 1);
        float s, c;
        vmath::sincos_turns(t, s, c);
        const double a = 2.0 * M_PI * static_cast<double>(t);
        EXPECT_NEAR(s, std::sin(a), 4e-7) << t;
        EXPECT_NEAR(c, std::cos(a), 4e-7) << t;
    }
}

TEST(VectorMath, Atan2EveryOctantAndSignedZeros) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int i = 0; i < 20000; ++i) {
        const float scale = std::pow(10.0f, static_cast<float>(i % 13 - 6));
        const float y = u(rng) * scale, x = u(rng) * scale;
        EXPECT_NEAR(vmath::atan2_approx(y, x), std::atan2(y, x), 1e-6) << y << " " << x;
    }
    const float z = 0.0f, nz = -0.0f;
    const struct {
        float y, x;
    } edges[] = {{z, z},     {nz, z},    {z, nz},    {nz, nz},   {1, 0},  {-1, 0},
                 {0, 1},     {0, -1},    {1, 1},     {-1, -1},   {1, -1}, {-1, 1},
                 {1e-30f, 1}, {1, 1e-30f}, {3e38f, 3e38f}, {-2, -1e-40f}};
    for (const auto& e : edges) {
        const float r = vmath::atan2_approx(e.y, e.x), ref = std::atan2(e.y, e.x);
        EXPECT_NEAR(r, ref, 1e-6) << e.y << " " << e.x;
        EXPECT_EQ(std::signbit(r), std::signbit(ref)) << e.y << " " << e.x;
    }
}
