#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/bragg.h"

namespace zarn {
namespace {

TEST(Bragg, TwoThetaFromDAndItsLimits) {
    EXPECT_FLOAT_EQ(two_theta_from_d(1.0f, 2.0f), 180.0f);
    EXPECT_EQ(two_theta_from_d(1.0f, 2.0001f), NO_REFLECTION);
    EXPECT_EQ(two_theta_from_d(0.0f, 1.5406f), NO_REFLECTION);
    EXPECT_EQ(two_theta_from_d(NAN, 1.5406f), NO_REFLECTION);
    // Cu Kα1, Si (111): d = 3.1355 Å gives 2θ = 28.443° (published).
    EXPECT_NEAR(two_theta_from_d(3.1355f, 1.5406f), 28.443f, 2e-3f);
    EXPECT_TRUE(std::isinf(d_from_two_theta(0.0f, 1.5406f)));
}

TEST(Bragg, RoundTripIsCloseButUsesDistinctFactors) {
    for (float tt : {5.0f, 28.443f, 90.0f, 150.0f}) {
        const float d = d_from_two_theta(tt, 1.5406f);
        EXPECT_NEAR(two_theta_from_d(d, 1.5406f), tt, 1e-5f * tt);
    }
    // The fixed factors: degree to radian 0.017453294 (one ulp above π/180).
    EXPECT_FLOAT_EQ(d_from_two_theta(60.0f, 1.0f), 1.0f / (2.0f * std::sin(0.017453294f * 30.0f)));
}

TEST(Bragg, PatternAgainstDComesOutAscendingIn2Theta) {
    const std::vector<POINT_TYPE> pts = {{1.0f, 5.0f}, {2.0f, 6.0f}};
    const auto out = two_theta_from_d_array(pts, 1.5406f);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].x, two_theta_from_d(2.0f, 1.5406f));
    EXPECT_EQ(out[0].y, 6.0f);
    EXPECT_EQ(out[1].x, two_theta_from_d(1.0f, 1.5406f));
    EXPECT_EQ(out[1].y, 5.0f);
    EXPECT_TRUE(two_theta_from_d_array({}, 1.5406f).empty());
}

TEST(Bragg, WidthConversions) {
    EXPECT_FLOAT_EQ(scale_angular_width(0.1f, 1.5406f, 1.5406f, 2.0f), 0.1f);
    // Width proportional to tan θ: w2 = w1 tan θ2 / tan θ1.
    const float d = 2.0f, l1 = 1.5406f, l2 = 0.7093f;
    const double t1 = std::asin(l1 / (2.0 * d)), t2 = std::asin(l2 / (2.0 * d));
    EXPECT_NEAR(scale_angular_width(0.1f, l1, l2, d), 0.1 * std::tan(t2) / std::tan(t1), 1e-6);
    // Width in d from a width in 2θ: Δd = Δ(2θ) · d cot θ / 2, and back.
    const float w = 0.05f;
    const double theta = std::asin(l1 / (2.0 * d));
    EXPECT_NEAR(width_d_from_two_theta(d, w, l1), w * M_PI / 180.0 * d / std::tan(theta) / 2.0, 1e-7);
    EXPECT_NEAR(width_two_theta_from_d(d, width_d_from_two_theta(d, w, l1), l1), w, 1e-6f);
}

}  // namespace
}  // namespace zarn
