#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "../common/test_support.h"
#include "base/bessel_ratio.h"

namespace zarn {
namespace {

TEST(BesselRatio, TellingValuesOfThePiecewiseForms) {
    EXPECT_EQ(bessel_i1_i0_ratio(0.0f), 0.0f);
    EXPECT_EQ(bessel_i1_i0_ratio(5e-7f), 0.0f);
    EXPECT_FLOAT_EQ(bessel_i1_i0_ratio(-2.0f), -0.69894004f);
    EXPECT_FLOAT_EQ(bessel_i1_i0_ratio(99.0f), 0.9948989f);
    EXPECT_EQ(bessel_i1_i0_ratio(99.5f), 1.0f);
    EXPECT_EQ(bessel_i1_i0_ratio(-150.0f), -1.0f);
    EXPECT_EQ(inverse_bessel_ratio(5e-7f), 5e-7f);
    EXPECT_FLOAT_EQ(inverse_bessel_ratio(0.5f), 1.1558125f);
    EXPECT_NEAR(inverse_bessel_ratio(0.9949f), 99.0f, 0.05f);
    EXPECT_EQ(inverse_bessel_ratio(0.995f), 100.0f);
    EXPECT_FLOAT_EQ(inverse_bessel_ratio(-0.5f), -1.7242224f);
    float r = -1;
    bessel_ratio_rational(0.0f, r);
    EXPECT_EQ(r, 0.0f);
    bessel_ratio_rational(1.0f, r);
    EXPECT_FLOAT_EQ(r, 0.45449522f);
    bessel_ratio_rational(-1.0f, r);
    EXPECT_FLOAT_EQ(r, -0.45449522f);
    bessel_ratio_rational(1e30f, r);
    EXPECT_LE(r, 1.0f);
}

TEST(BesselRatio, ApproximatesScipyWithinItsStatedAccuracy) {
    const std::vector<float> xs{0.3f,  1.0f,  2.5f,  2.9f,  2.9001f, 4.0f,  7.5f, 10.0f,
                                20.0f, 30.0f, 42.0f, 50.0f, 60.0f,   70.0f, 90.0f};
    std::ostringstream script;
    script << "from scipy.special import i0e, i1e\n";
    for (float x : xs) script << "print(repr(float(i1e(" << x << ")/i0e(" << x << "))))\n";
    std::istringstream out(testing::run_python(script.str()));
    for (float x : xs) {
        double ratio;
        out >> ratio;
        EXPECT_NEAR(bessel_i1_i0_ratio(x), ratio, 0.015) << x;  // about 0.01, as designed
        float r = 0;
        bessel_ratio_rational(x, r);
        EXPECT_NEAR(r, ratio, 0.02) << x;
        // The inverse carries the ratio back to about x where the ratio is not flat.
        if (ratio < 0.95) {
            EXPECT_NEAR(inverse_bessel_ratio(static_cast<float>(ratio)), x, 0.05f * x + 0.02f) << x;
        }
    }
}

}  // namespace
}  // namespace zarn
