#include <gtest/gtest.h>

#include "base/text_clean.h"

using namespace zarn;

TEST(TextClean, BlanksAndTabs) {
    EXPECT_EQ(remove_blanks("  a b\tc  "), "abc    ");
    std::string f = "Fe 2 O 3  ";
    int n = -1;
    remove_all_blanks(f, n);
    EXPECT_EQ(f, "Fe2O3     ");
    EXPECT_EQ(n, 5);
    std::string b = "   ";
    remove_all_blanks(b, n);
    EXPECT_EQ(n, 0);

    std::string c = "  a   b";
    collapse_blanks(c);
    EXPECT_EQ(c, "a b    ");
    std::string t = "a\tb";
    t.resize(10, ' ');
    expand_tabs(t);
    EXPECT_EQ(t, "a      b  ");
    std::string tt = "a\tb\t";
    tabs_to_blanks(tt);
    EXPECT_EQ(tt, "a b ");
}

TEST(TextClean, CharacterCleanUp) {
    std::string s("\0x\ry\tz~", 7);
    blank_nonprintable(s);
    EXPECT_EQ(s, " x y z~");
    std::string all;
    for (int c = 32; c <= 126; ++c) all.push_back(static_cast<char>(c));
    std::string copy = all;
    blank_nonprintable(copy);
    EXPECT_EQ(copy, all);

    std::string z = "1.500 ";
    strip_trailing_char(z, '0');
    EXPECT_EQ(z, "1.5   ");
    z = "000";
    strip_trailing_char(z, '0');
    EXPECT_EQ(z, "   ");

    std::string p = "a(1)";
    remove_chars(p, "()");
    EXPECT_EQ(p, "a1  ");
    std::string r = "a,b,c";
    replace_char(r, ',', ';', 3);
    EXPECT_EQ(r, "a;b,c");
    std::string bc = "a-b-  ";
    blank_char(bc, '-');
    EXPECT_EQ(bc, "a b   ");

    std::string out;
    underscores_to_blanks(out, "Space_group ");
    EXPECT_EQ(out, "Space group ");
}
