#include <gtest/gtest.h>

#include "base/text_edit.h"

using namespace zarn;

TEST(TextEdit, CStringCuts) {
    EXPECT_EQ(text_before_nul(std::string("abc\0xy", 6)), "abc   ");
    EXPECT_EQ(text_before_nul("abc"), "abc");
    EXPECT_EQ(cut_to_c_string("abcdef", 4), std::string("abc\0   ", 7));
    EXPECT_EQ(cut_to_c_string("abcdef", 10), std::string("abcdef\0", 7));
    EXPECT_EQ(trim_to_c_string("ab  "), std::string("ab\0 ", 4));
    EXPECT_EQ(trim_to_c_string("abcd"), "abcd");
}

TEST(TextEdit, DeleteAndInsertRanges) {
    struct c {
        int i, j;
        const char* result;
    };
    for (const auto& k : {c{2, 3, "adef  "}, c{2, -1, "a     "}, c{5, 3, "abcdef"}, c{0, 1, "bcdef "}}) {
        std::string t = "abcdef";
        delete_range(t, k.i, k.j);
        EXPECT_EQ(t, k.result) << k.i << "," << k.j;
    }
    std::string t = "abcdef";
    insert_blanks(t, 2, 3);
    EXPECT_EQ(t, "a  bcd");
    t = "abcd  ";
    insert_text(t, 2, "xy  ");
    EXPECT_EQ(t, "axybcd");
    t = "abcd";
    insert_text(t, 2, "   ");
    EXPECT_EQ(t, "abcd");

    std::string a = "left", b = "rightside";
    swap_texts(a, b);
    EXPECT_EQ(a, "righ");
    EXPECT_EQ(b, "left     ");

    std::string w = "abc   ";
    append_word(w, "de ");
    EXPECT_EQ(w, "abc de");
    std::string l = "ab        ";
    append_line_crlf(l, "cd");
    EXPECT_EQ(l, "abcd\r\n    ");
}

TEST(TextEdit, Centring) {
    EXPECT_EQ(center_text("abc", 10), "   abc    ");
    EXPECT_EQ(center_text("  abc", 10), "   abc    ");
    EXPECT_EQ(center_text("abcdefghijkl", 5), "abcde");
    EXPECT_EQ(center_text_in_field("ab "), "ab ");
    EXPECT_EQ(center_text_in_field("ab      "), "   ab   ");
}

TEST(TextEdit, DurationsAndFormattedValues) {
    EXPECT_EQ(format_seconds_text(45), "45 sec         ");
    EXPECT_EQ(format_seconds_text(125), " 2min   5sec   ");
    EXPECT_EQ(format_seconds_text(725), "12min          ");
    EXPECT_EQ(format_seconds_text(3900), " 1h   5min     ");
    EXPECT_EQ(format_seconds_text(2 * 86400 + 5), "  2  day       ");
    for (int s : {0, 59, 60, 599, 600, 3599, 3600, 86399, 86400})
        EXPECT_EQ(format_seconds_text(s).size(), 15u);

    std::string r = append_formatted_real("Value:  ", 1.5f, "(F8.3)");
    EXPECT_EQ(r.size(), 106u);
    EXPECT_EQ(r.substr(0, 11), "Value:1.500");
    const int ints[] = {1, 22, 3};
    r = append_formatted_ints("n=", ints, "(3I4)");
    EXPECT_EQ(r.substr(0, 13), "n=1  22   3  ");
    EXPECT_EQ(r.size(), 202u);
    r = append_formatted_int("x", 5, "(F8.3)");  // an integer under a real descriptor cannot be written
    EXPECT_EQ(r.substr(0, 2), "* ");

    EXPECT_EQ(int_array_format(std::vector<int>{1}), "(i0)");
    EXPECT_EQ(int_array_format(std::vector<int>(5)), "(5(i0,1x))");
    EXPECT_EQ(int_array_format(std::vector<int>{}), "");
}
