#include <gtest/gtest.h>

#include "base/engine_channel.h"
#include "base/text_fields.h"
#include "base2_capture.h"

using namespace zarn;

TEST(TextFields, TrimmedLengthIgnoresBlanksAndNuls) {
    EXPECT_EQ(trimmed_length(std::string("ab\0  ", 5)), 2);
    EXPECT_EQ(trimmed_length(std::string(" \0 \0", 4)), 0);
    EXPECT_EQ(trimmed_length(""), 0);
    std::string cr = "abc\r   ";
    EXPECT_EQ(last_nonblank_blank_cr(cr), 4);
    EXPECT_EQ(cr, "abc    ");
}

TEST(TextFields, CaseConversionTouchesOnlyAsciiLetters) {
    std::string s = "aZ9-\xe9q";
    uppercase_in_place(s);
    EXPECT_EQ(s, "AZ9-\xe9Q");
    lowercase_in_place(s);
    EXPECT_EQ(s, "az9-\xe9q");
}

TEST(TextFields, CleanAndCutFirstField) {
    std::string s = "  a b\t";
    int len = 0;
    clean_and_left_adjust(s, len);
    EXPECT_EQ(s, "a b   ");
    EXPECT_EQ(len, 3);
    std::string blank = "   ";
    clean_and_left_adjust(blank, len);
    EXPECT_EQ(len, -1);

    struct c {
        const char* line;
        const char* field;
        int field_length;
        const char* rest;
        int rest_length;
    };
    const c cases[] = {{" abc  ", "    ", 0, "abc   ", 3},
                       {"key 1 2 ", "key ", 3, "1 2     ", 3},
                       {"key    ", "key ", 3, "       ", -1}};
    for (const auto& k : cases) {
        std::string line = k.line, field(4, 'x');
        int rest = 0, fl = 0;
        cut_first_field(line, rest, field, fl);
        EXPECT_EQ(field, k.field);
        EXPECT_EQ(fl, k.field_length);
        EXPECT_EQ(line, k.rest);
        EXPECT_EQ(rest, k.rest_length);
    }
}

TEST(TextFields, ScanRealValue) {
    std::array<float, 40> r{};
    std::array<int, 40> iv{};
    int count = 0, status = 0;
    std::string line = "12.5 -0.25 .5 7 -  ";
    scan_real_value(line, r, iv, count, status);
    ASSERT_EQ(count, 5);
    EXPECT_EQ(status, 1);
    EXPECT_FLOAT_EQ(r[0], 12.5f);
    EXPECT_EQ(iv[0], 12);
    EXPECT_FLOAT_EQ(r[1], -0.25f);
    EXPECT_EQ(iv[1], 0);
    EXPECT_FLOAT_EQ(r[2], 0.5f);
    EXPECT_EQ(iv[3], 7);
    EXPECT_EQ(r[4], 0.0f);

    line = "3 4 x 5  ";
    scan_real_value(line, r, iv, count, status);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(status, -1);
    line = "1E3 ";
    scan_real_value(line, r, iv, count, status);
    EXPECT_EQ(status, -1);
    line = " 1 2 ";
    scan_real_value(line, r, iv, count, status);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(status, 0);

    // More numbers than the arrays hold: the first 40 are kept and the line is reported.
    line.clear();
    for (int i = 1; i <= 45; ++i) line += std::to_string(i) + " ";
    scan_real_value(line, r, iv, count, status);
    EXPECT_EQ(count, 40);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(iv[39], 40);
}

TEST(TextFields, SmallTextOperations) {
    std::string t = " -12.5 ";
    EXPECT_FLOAT_EQ(plain_text_to_real(t), -12.5f);
    t = "+3";
    EXPECT_FLOAT_EQ(plain_text_to_real(t), 3.0f);
    t = "";
    EXPECT_EQ(plain_text_to_real(t), 0.0f);

    std::string s = "   abc";
    left_adjust_400(s);
    EXPECT_EQ(s, "abc   ");
    s = "  a   b  c  ";
    squeeze_blanks(s);
    EXPECT_EQ(s, " a b c      ");

    int len = 12;
    EXPECT_EQ(directory_part_length("/data/run.xy  ", len), 5);
    EXPECT_EQ(len, 5);
    len = 4;
    EXPECT_EQ(directory_part_length("/a/b", len), 2);
    len = 3;
    EXPECT_EQ(directory_part_length("abc", len), 0);

    set_text_position(3, 4);
    EXPECT_EQ(engine_listing().text_position[0], 3);
    set_text_position_text_first("x", 5, 6);
    EXPECT_EQ(engine_listing().text_position[1], 6);
}

TEST(TextFields, CentredStarLineGoesToTheListing) {
    std::string out(10, 'x');
    const int unit = engine_listing().listing_unit;
    auto lines = zarn::testing::capture_unit(unit, [&] { centred_star_line(0, 10, out, "abcd"); });
    EXPECT_EQ(out, "   abcd   ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "  *   abcd   *");
    lines = zarn::testing::capture_unit(unit, [&] { centred_star_line(2222, 10, out, "ab"); });
    EXPECT_TRUE(lines.empty());
}
