#include <gtest/gtest.h>

#include <cmath>

#include "base/char_tests.h"

using namespace zarn;

TEST(CharTests, ClassesAndWords) {
    EXPECT_TRUE(is_letter('a') && is_letter('Z') && !is_letter('1'));
    EXPECT_TRUE(is_digit('0') && !is_digit('a'));
    EXPECT_TRUE(is_upper('Q') && !is_upper('q'));
    EXPECT_TRUE(is_lower('q') && !is_lower('Q'));
    for (char c : {' ', '\t', '\n', '\v', '\f', '\r'}) EXPECT_TRUE(is_white_space(c));
    EXPECT_FALSE(is_white_space('x'));
    EXPECT_TRUE(is_control_char('\t'));
    EXPECT_TRUE(is_control_char(static_cast<char>(127)));
    EXPECT_TRUE(is_control_char(static_cast<char>(200)));
    EXPECT_FALSE(is_control_char('~'));
    EXPECT_TRUE(is_all_digits("   "));
    EXPECT_TRUE(is_all_digits("123  "));
    EXPECT_FALSE(is_all_digits("1 2"));
    EXPECT_FALSE(is_all_letters("AB "));
    EXPECT_TRUE(is_all_letters(""));
    EXPECT_TRUE(is_all_alphanumeric("C12"));
    EXPECT_FALSE(is_all_alphanumeric("C1 "));
}

TEST(CharTests, IntegerWords) {
    struct c {
        const char* text;
        bool ok;
        int value;
    };
    for (const auto& k : {c{"  - 42", true, -42}, c{"+7", true, 7}, c{" -  5 ", true, -5},
                          c{"12 3", false, 0}, c{"4a", false, 0}, c{"-", false, 0}, c{"   ", false, 0}}) {
        int v = 99;
        EXPECT_EQ(is_int_text(k.text, v), k.ok) << k.text;
        EXPECT_EQ(v, k.value) << k.text;
    }
}

TEST(CharTests, RealWords) {
    struct c {
        const char* text;
        bool ok;
        float value;
    };
    const c cases[] = {{"1.5e-3", true, 0.0015f}, {" +.5", true, 0.5f},  {"1.5D+2", true, 150.0f},
                       {"5.", true, 5.0f},        {"2, ", true, 2.0f},   {".", true, 0.0f},
                       {"E5", true, 0.0f},        {"-,", true, -0.0f},   {"1 2", false, 0.0f},
                       {"1.5,2", false, 0.0f},    {"1E 5", false, 0.0f}, {"-", false, 0.0f},
                       {"1e", false, 0.0f},       {",", false, 0.0f}};
    for (const auto& k : cases) {
        float v = 99;
        bool ok = !k.ok;
        real_value_of_text(k.text, v, ok);
        EXPECT_EQ(ok, k.ok) << k.text;
        EXPECT_FLOAT_EQ(v, k.value) << k.text;
    }
    float v = 0;
    bool ok = false;
    real_value_of_text("1e2.5", v, ok);
    EXPECT_TRUE(ok);
    EXPECT_NEAR(v, std::pow(10.0f, 2.5f), 1e-2);
}

TEST(CharTests, GroupRemovalAndSortedSearch) {
    struct c {
        const char* in;
        const char* out;
    };
    for (const auto& k : {c{"Fe(2)O(3)", "FeO      "}, c{"a(b(c)d)e", "ad)e     "}, c{"x(1)y(2", "xy(2   "},
                          c{"10.123(4)", "10.123   "}}) {
        std::string t = k.in;
        remove_parenthesised(t);
        EXPECT_EQ(t, k.out);
    }
    EXPECT_EQ(without_parenthesised("1.5(3)  "), "1.5   ");
    std::string b = "x[1]y";
    remove_bracketed(b);
    EXPECT_EQ(b, "xy   ");

    const std::vector<std::string> list = {"Al  ", "C   ", "Fe  ", "O   ", "Zn  "};
    EXPECT_EQ(find_in_sorted_list("Fe", 5, list), 3);
    EXPECT_EQ(find_in_sorted_list("Zn", 5, list), 5);
    EXPECT_EQ(find_in_sorted_list("N", 5, list), 0);
    EXPECT_EQ(find_in_sorted_list("Al", 0, list), 0);
}
