#include <gtest/gtest.h>

#include "base/text_util.h"
#include "common/test_support.h"

using namespace zarn;

TEST(TextUtil, QuotesAndBrackets) {
    EXPECT_EQ(quote_text("C 1 2/c 1   "), "'C 1 2/c 1'");
    EXPECT_EQ(quote_text("   "), "''");
    EXPECT_EQ(strip_quotes("'P 21/c'  "), " P 21/c ");
    EXPECT_EQ(strip_quotes("\"P 21/c\""), " P 21/c ");
    EXPECT_EQ(strip_quotes("'P 21/c"), "'P 21/c");
    EXPECT_EQ(strip_quotes("'"), "'");
    EXPECT_EQ(strip_quotes("ab'"), "ab'");

    struct c {
        const char* text;
        const char* inner;
        int close;
        int failed;
    };
    for (const auto& k :
         {c{"(a(b)c)d", "a(b)c   ", 7, 0}, c{"(a[b)c]", "a[b     ", 5, 0}, c{"(abc", "        ", 0, 1},
          c{" (abc)", "        ", 0, 1}, c{"{x}", "x       ", 3, 0}}) {
        std::string inner(8, 'q');
        int close = -1, failed = -1;
        extract_bracketed(k.text, inner, close, failed);
        EXPECT_EQ(inner, k.inner) << k.text;
        EXPECT_EQ(close, k.close) << k.text;
        EXPECT_EQ(failed, k.failed) << k.text;
    }
    int span = -1;
    EXPECT_EQ(find_between("x occ(0.5) y", "occ(", ")", span), 3);
    EXPECT_EQ(span, 8);
    EXPECT_EQ(find_between("x occ(", "occ(", ")", span), 3);
    EXPECT_EQ(span, 0);
    EXPECT_EQ(find_between("x occ(0.5 y", "occ(", ")", span), 0);
    EXPECT_EQ(find_between("nothing", "occ(", ")", span), 0);
}

TEST(TextUtil, JoiningFlagsAndParentheses) {
    const std::vector<std::string> l = {"C1  ", "O2  ", "N3  "};
    EXPECT_EQ(join_texts(l, 3, ", "), "C1, O2, N3");
    EXPECT_EQ(join_texts(l, 2), "C1O2");
    EXPECT_EQ(join_texts(l, 0, ", "), " ");
    const int v[] = {1, -2, 30};
    EXPECT_EQ(join_integers(v, " "), "1 -2 30");
    EXPECT_EQ(join_integers(std::span<const int>(), ","), " ");

    std::string flags = "RV    ";
    append_char_if_absent(flags, 'E');
    EXPECT_EQ(flags, "RVE   ");
    append_char_if_absent(flags, 'E');
    EXPECT_EQ(flags, "RVE   ");
    std::string full = "AB";
    append_char_if_absent(full, 'C');
    EXPECT_EQ(full, "AB");

    const std::string t = "occ(a,b)+c";
    EXPECT_TRUE(inside_parentheses(t, 6));
    EXPECT_FALSE(inside_parentheses(t, 9));
    EXPECT_FALSE(inside_parentheses(t, 1));
}

TEST(TextUtil, TextRecordsRoundTrip) {
    const auto dir = zarn::testing::fresh_temp_dir("textrec");
    const auto path = dir / "texts.bin";
    {
        fio::record_writer w;
        ASSERT_TRUE(w.open(path));
        write_text_record(w, "Quartz SiO2   ");
        write_text_record(w, "     ");
        write_text_record(w, " lead");
        ASSERT_TRUE(w.close());
    }
    fio::record_reader r;
    ASSERT_TRUE(r.open(path));
    std::string t;
    EXPECT_EQ(read_text_record(r, t), 0);
    EXPECT_EQ(t, "Quartz SiO2");
    EXPECT_EQ(read_text_record(r, t), 0);
    EXPECT_EQ(t, " ");
    EXPECT_EQ(read_text_record(r, t), 0);
    EXPECT_EQ(t, " lead");
    EXPECT_NE(read_text_record(r, t), 0);  // end of file
    std::filesystem::remove_all(dir);
}

TEST(TextUtil, Duplicates) {
    std::vector<std::string> list = {"C1", "c 1", "O1", "C1"};
    std::vector<int> marks;
    mark_duplicates(list, marks);
    EXPECT_EQ(marks, (std::vector<int>{3, -1, 1, -1}));

    auto l2 = list;
    auto m2 = marks;
    int n = 4;
    drop_marked_duplicates(l2, n, m2, 2);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(l2[0], "C1");
    EXPECT_EQ(l2[1], "O1");
    EXPECT_EQ(m2[0], 3);
    EXPECT_EQ(m2[1], 1);

    n = 4;
    drop_marked_duplicates(list, n, marks, 3);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(marks, (std::vector<int>{3, 3, 1, 3}));
}
