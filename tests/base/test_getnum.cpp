#include <gtest/gtest.h>

#include <cmath>

#include "base/getnum.h"

using namespace zarn;

namespace {

struct getnum_case {
    const char* text;
    int status;
    const char* message;
    std::vector<float> values;
    std::vector<int> ints;
};

}  // namespace

TEST(Getnum, StatusMessagesAndValues) {
    const std::string not_number = "The variable cannot be computed as a number in GETNUM ";
    const std::string limits = "Limits of digit variable exceeded in GETNUM";
    EXPECT_EQ(not_number.size(), 54u);
    EXPECT_EQ(limits.size(), 43u);
    const std::vector<getnum_case> cases = {
        {"1 -2.5 3e2", 0, "", {1.0f, -2.5f, 300.0f}, {1, -2, 3}},
        {"1.0D0", -1, GETNUM_MSG_NOT_NUMBER, {}, {}},
        {"4 abc", -1, GETNUM_MSG_NOT_NUMBER, {4.0f}, {4}},
        {"1-2", -1, GETNUM_MSG_LIMITS, {}, {}},
        {"1E2.5", -1, GETNUM_MSG_LIMITS, {}, {}},
        {"1.2.3", 0, "", {1.23f}, {1}},
        {"-.5", 0, "", {-0.5f}, {0}},
        {"E", 0, "", {0.0f}, {0}},
        {"1.5E2", 0, "", {150.0f}, {1}},
        {"2.5e-1", 0, "", {0.25f}, {2}},
        // A leading plus sign is read like a leading minus sign.
        {"+5 +1.5e+1", 0, "", {5.0f, 15.0f}, {5, 1}},
        // Beyond single precision: refused, as "inf" and "nan" are.
        {"3 1e39", -1, GETNUM_MSG_LIMITS, {3.0f}, {3}},
        {"-4E40", -1, GETNUM_MSG_LIMITS, {}, {}},
        {"9999999999999999999999999999999999999999", -1, GETNUM_MSG_LIMITS, {}, {}},
        {"3.4e38 1e-50", 0, "", {3.4e38f, 0.0f}, {3, 1}},
        // Only blanks separate words; runs of them count as one.
        {"   7    8  ", 0, "", {7.0f, 8.0f}, {7, 8}},
        {"", 0, "", {}, {}},
    };
    for (const auto& c : cases) {
        std::vector<float> v(5, -9.0f);
        std::vector<int> iv(5, -9);
        int count = -1;
        GETNUM(c.text, v, iv, count);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(getnum_module().getnum_status, c.status);
        EXPECT_EQ(getnum_module().getnum_message, c.message);
        ASSERT_EQ(count, static_cast<int>(c.values.size()));
        for (int i = 0; i < count; ++i) {
            EXPECT_FLOAT_EQ(v[i], c.values[i]);
            EXPECT_EQ(iv[i], c.ints[i]);
        }
        for (std::size_t i = c.values.size(); i < v.size(); ++i) EXPECT_EQ(v[i], 0.0f);
    }
}

TEST(Getnum, FixedCapacityIsNotAFailure) {
    float v[2];
    int count = 0;
    GETNUM("1 2 3", v, count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(getnum_module().getnum_status, 0);
    EXPECT_EQ(v[1], 2.0f);
}

TEST(Getnum, GrowableArraysGrowByChunks) {
    std::string line;
    for (int i = 1; i <= 250; ++i) line += std::to_string(i) + " ";
    std::vector<float> v;
    std::vector<int> iv;
    int count = 0;
    getnum_to_arrays(line, &v, &iv, count);
    EXPECT_EQ(count, 250);
    EXPECT_EQ(v.size(), 300u);
    EXPECT_EQ(iv.size(), 300u);
    EXPECT_EQ(v[249], 250.0f);
    EXPECT_EQ(iv[249], 250);
    EXPECT_EQ(v[250], 0.0f);
    EXPECT_EQ(v[299], 0.0f);
}

// A whole pattern's counts may stand on one line (XRDML files): every number
// is read, in one pass over the line (re-shifting the rest of the line for
// each word took minutes on a line this long).
TEST(Getnum, EveryNumberOfAVeryLongLine) {
    std::string line;
    for (int i = 0; i < 60000; ++i) line += std::to_string(1000 + i % 997) + (i % 3 ? " " : "   ");
    std::vector<float> v;
    int count = 0;
    getnum_to_arrays(line, &v, nullptr, count, 1000);
    EXPECT_EQ(getnum_module().getnum_status, 0);
    ASSERT_EQ(count, 60000);
    EXPECT_EQ(v[0], 1000.0f);
    EXPECT_EQ(v[59999], static_cast<float>(1000 + 59999 % 997));
}

TEST(Getnum, FirstValueWithLowerBound) {
    const float zero = 0.0f;
    float value = 7.0f;
    EXPECT_FALSE(getnum_first_value("0.25", value, &zero));
    EXPECT_FLOAT_EQ(value, 0.25f);
    value = 7.0f;
    EXPECT_TRUE(getnum_first_value("-1", value, &zero));
    EXPECT_EQ(value, 7.0f);
    EXPECT_TRUE(getnum_first_value("   ", value, &zero));
    EXPECT_EQ(getnum_module().getnum_status, 0);
    EXPECT_TRUE(getnum_first_value("abc", value, &zero));
    EXPECT_EQ(getnum_module().getnum_status, -1);
    EXPECT_EQ(getnum_module().getnum_message, GETNUM_MSG_NOT_NUMBER);
    EXPECT_FALSE(getnum_first_value("2.5 x", value, &zero));
    EXPECT_FLOAT_EQ(value, 2.5f);
    EXPECT_EQ(getnum_module().getnum_status, -1);
    EXPECT_FALSE(getnum_first_value("1e2", value));
    EXPECT_FLOAT_EQ(value, 100.0f);
    EXPECT_FALSE(getnum_first_value("-3", value));
    EXPECT_FLOAT_EQ(value, -3.0f);
    EXPECT_FALSE(getnum_first_value("+5", value, &zero));
    EXPECT_FLOAT_EQ(value, 5.0f);
    getnum_reset();
    EXPECT_EQ(getnum_module().getnum_status, 0);
    EXPECT_TRUE(getnum_module().getnum_message.empty());
}

TEST(Getnum, TextToRealStates) {
    struct c {
        const char* text;
        int status;
        float value;
        int end;
    };
    const c cases[] = {
        {"   ", 1, 0.0f, 0},      {"-", 2, 0.0f, 1},      {"1.5E", 6, 0.0f, 4},     {"1.5E+", 7, 0.0f, 5},
        {".", 0, 0.0f, 1},        {"12abc", 0, 12.0f, 2}, {"1,5", 0, 1.0f, 2},      {"2.5d-1", 0, 0.25f, 6},
        {" ,;-3.5", 0, -3.5f, 7}, {"7 8", 0, 7.0f, 2},    {"1.5E3", 0, 1500.0f, 5},
        // Beyond single precision: a failure in the state that read the number.
        {"1e39", 8, 0.0f, 4},     {"-2.5E+40,", 12, 0.0f, 9},
    };
    for (const auto& k : cases) {
        float v = -1.0f;
        int end = -1;
        SCOPED_TRACE(k.text);
        EXPECT_EQ(text_to_real(k.text, v, &end), k.status);
        EXPECT_FLOAT_EQ(v, k.value);
        EXPECT_EQ(end, k.end);
    }
    float v = 0;
    EXPECT_EQ(text_to_real("1E0.5", v), 0);
    EXPECT_NEAR(v, std::sqrt(10.0f), 1e-5);
}

TEST(Getnum, ColumnKeywordAndFieldReaders) {
    int column = 0, status = -1;
    float v = -1;
    read_real_after_column("  1.5E3 x", column, &v, nullptr, status);
    EXPECT_EQ(status, 0);
    EXPECT_FLOAT_EQ(v, 1.5f);
    EXPECT_EQ(column, 5);
    column = 20;
    read_real_after_column("abc", column, &v, nullptr, status);
    EXPECT_EQ(status, 1);
    column = 0;
    read_real_after_column("  +4", column, &v, nullptr, status);
    EXPECT_EQ(status, 2);

    read_real_after_keyword("WL= 1.5406", "WL", &v, status);
    EXPECT_EQ(status, 2);
    read_real_after_keyword("WL 1.5406", "WL  ", &v, status);
    EXPECT_EQ(status, 0);
    EXPECT_FLOAT_EQ(v, 1.5406f);
    v = 9.0f;
    read_real_after_keyword("wl 1.5", "WL", &v, status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(v, 9.0f);
    int iv = 0;
    read_int_after_keyword("NPTS 1234 x", "NPTS", &iv, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(iv, 1234);

    const int positions[] = {2, 4};
    float vals[2];
    read_reals_at_word_positions("a 1.5 b 2.5e1", positions, vals, status);
    EXPECT_EQ(status, 0);
    EXPECT_FLOAT_EQ(vals[0], 1.5f);
    EXPECT_FLOAT_EQ(vals[1], 25.0f);
    read_reals_at_word_positions("a x b 2", positions, vals, status);
    EXPECT_EQ(status, 1);
    read_reals_at_word_positions("a 1 b", positions, vals, status);
    EXPECT_EQ(status, -1);

    const std::vector<std::string> fields = {"1", "x", "2.5", "-"};
    float got[3] = {};
    read_real_fields(fields, 3, "RXR", got, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(got[0], 1.0f);
    EXPECT_EQ(got[1], 2.5f);
    read_real_fields(fields, 4, "RXRR", got, status);
    EXPECT_EQ(status, 2);
}

TEST(Getnum, IntegersFractionsAndDigits) {
    int v = 0, status = 0, end = 0;
    text_to_int("  - 42x", v, status, &end);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(v, -42);
    EXPECT_EQ(end, 6);
    text_to_int("17", v, status, &end);
    EXPECT_EQ(end, 2);
    text_to_int("x1", v, status, &end);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(end, 0);
    read_int_token("   ", v, status);
    EXPECT_EQ(status, 1);
    read_int_token("+", v, status);
    EXPECT_EQ(status, 1);

    float f = 0;
    EXPECT_EQ(text_to_fraction("45%", f), 0);
    EXPECT_FLOAT_EQ(f, 0.45f);
    EXPECT_EQ(text_to_fraction("1.5", f), 2);
    EXPECT_FLOAT_EQ(f, 1.5f);
    EXPECT_EQ(text_to_fraction("%", f), 1);
    EXPECT_EQ(text_to_fraction("", f), 1);

    int d = 0;
    digit_value('7', d);
    EXPECT_EQ(d, 7);
    digit_value(' ', d);
    EXPECT_EQ(d, 0);
    digit_value('x', d);
    EXPECT_EQ(d, -1);
}
