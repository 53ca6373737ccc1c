#include <gtest/gtest.h>

#include <cmath>

#include "base/number_text.h"

using namespace zarn;

TEST(NumberText, RealToTextTable) {
    struct c {
        float x;
        std::optional<int> d;
        const char* text;
    };
    const c cases[] = {
        {3.0f, {}, "3"},
        {-12.0f, {}, "-12"},
        {0.5f, {}, "0.500000"},
        {-0.25f, {}, "-0.250000"},
        {999999.25f, {}, "999999.250000"},
        {1234567.5f, {}, "0.123457E+07"},
        {10000000.0f, {}, "10000000"},
        {3.0e9f, {}, "0.300000E+10"},
        {2.0f, 2, "2.00"},
        {2.0f, -2, "2"},
        {2.75f, -1, "2.8"},
        {1.5f, 0, "2."},
        {10000000.0f, 3, "0.100E+08"},
        {2345678.25f, 7, "2345678."},
        {0.0f, {}, "0"},
        {-0.0f, {}, "0"},
        {0.0f, 2, "0.00"},
        {7.0f, 3, "7.000"},
        {7.0f, -3, "7"},
        {1000.5f, 10, "**************"},
    };
    for (const auto& k : cases) EXPECT_EQ(real_to_text(k.x, k.d), k.text) << k.x;
}

TEST(NumberText, IntegerTexts) {
    EXPECT_EQ(int_to_text(0), "0");
    EXPECT_EQ(int_to_text(-7), "-7");
    EXPECT_EQ(int_to_text(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(int_to_text_width(5, 3), "  5");
    EXPECT_EQ(int_to_text_width(1234, 2), "1234");
    EXPECT_EQ(int_to_text_width(-5, 0), "-5");
    EXPECT_EQ(count_digits(0), 1);
    EXPECT_EQ(count_digits(9), 1);
    EXPECT_EQ(count_digits(-10), 2);
    EXPECT_EQ(count_digits(-2147483647 - 1), 10);
    char c = 0;
    EXPECT_EQ(digit_char(7, c), '7');
    EXPECT_EQ(digit_char(-1, c), '*');
    EXPECT_EQ(digit_char(10, c), '*');
    EXPECT_EQ(c, '*');
}

TEST(NumberText, SmallNumericTexts) {
    EXPECT_EQ(real8_to_text14(0.5), "0.500000      ");
    EXPECT_EQ(real8_to_text14(1234.5), "1234.50       ");
    EXPECT_EQ(real8_to_text14(1.0e7), "0.100000E+08  ");
    EXPECT_EQ(leading_digit(345.0f), 3);
    EXPECT_EQ(leading_digit(-0.072f), -7);
    EXPECT_EQ(leading_digit(0.0f), 0);
    EXPECT_FLOAT_EQ(round_significant(1234.567f, 3), 1230.0f);
    EXPECT_FLOAT_EQ(round_significant(0.0012345f, 2), 0.0012f);
    EXPECT_EQ(round_significant(5.0f, 0), 0.0f);
    EXPECT_EQ(round_significant(0.0f, 3), 0.0f);
    std::string t = "1.500     ";
    strip_trailing_zeros(t);
    EXPECT_EQ(t, "1.5       ");
    t = "2.000";
    strip_trailing_zeros(t);
    EXPECT_EQ(t, "2.   ");
    t = "100";
    strip_trailing_zeros(t);
    EXPECT_EQ(t, "1  ");
}
