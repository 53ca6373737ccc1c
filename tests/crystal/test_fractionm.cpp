// Nearest fractions and the greatest common divisor of a vector.
#include <gtest/gtest.h>

#include "crystal/fractionm.h"

namespace zarn {
namespace {

TEST(Fractionm, NearestFractions) {
    struct Case {
        float x;
        int num, den;
        const char* text;
    };
    for (const Case& c :
         {Case{0.25f, 1, 4, "1/4"}, Case{1.0f / 3.0f, 1, 3, "1/3"}, Case{0.8333333f, 5, 6, "5/6"},
          Case{1.0f / 24.0f, 1, 24, "1/24"}, Case{0.875f, 7, 8, "7/8"}, Case{0.37f, 37, 100, "37/100"},
          Case{0.999f, 999, 1000, "999/1000"}, Case{2.5f, 5, 2, "5/2"}, Case{1.0f, 1, 1, "1"},
          Case{3.0f, 3, 1, "3/1"}, Case{0.0f, 0, 1, "0"}, Case{-0.5f, 1, 2, "1/2"},
          Case{0.3333f, 3332, 9997, "3332/9997"}}) {
        FRACT_TYPE f = fraction_of_real(c.x);
        EXPECT_EQ(f.numerator, c.num) << c.x;
        EXPECT_EQ(f.denominator, c.den) << c.x;
        EXPECT_EQ(f.fract_text(), c.text) << c.x;
    }
    auto v = fractions_of_reals({0.5f, 0.75f});
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[1].fract_text(), "3/4");
    EXPECT_TRUE(fractions_of_reals({}).empty());
    FRACT_TYPE d;
    d.fract_set();
    EXPECT_EQ(d.denominator, 1);
}

TEST(Fractionm, GcdOfVector) {
    EXPECT_EQ(gcd_of_vector({12}), 12);
    EXPECT_EQ(gcd_of_vector({12, 18, 8}), 2);
    EXPECT_EQ(gcd_of_vector({6, 0, 9}), 3);
    EXPECT_EQ(gcd_of_vector({4, 6, 10, 14}), 2);
}

}  // namespace
}  // namespace zarn
