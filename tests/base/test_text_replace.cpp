#include <gtest/gtest.h>

#include "base/text_replace.h"
#include "base2_capture.h"

using namespace zarn;
using zarn::testing::capture_unit;

TEST(TextReplace, ReplacementTable) {
    struct c {
        std::string text, sub1, sub2, result;
        int count;
    };
    const c cases[] = {
        {"x,y,z     ", ",", " ", "xyz       ", 2},
        {"axa ", "x", "xx", "axxa", 1},
        {"ab ab  ", "ab", "xyz", "xyz xyz", 2},
        {"ab ab ", "ab", "xyz", "xyz ab", -2},
        {"ax ", "x", "xyz", "ax ", -1},
        {"abcabc", "b", "Q", "aQcaQc", 2},
    };
    for (const auto& k : cases) {
        std::string t = k.text;
        int count = 99;
        capture_unit(fio::console_unit, [&] { S_REP(t, k.sub1, k.sub2, &count); });
        SCOPED_TRACE(k.text + "|" + k.sub1 + "|" + k.sub2);
        EXPECT_EQ(t, k.result);
        EXPECT_EQ(count, k.count);
    }
}

TEST(TextReplace, MessagesGoToStandardOutput) {
    std::string t = "xabcx";
    int count = 5;
    auto lines = capture_unit(fio::console_unit, [&] { S_REP(t, "abc", "abc", &count); });
    EXPECT_EQ(lines, (std::vector<std::string>{"", "S_REP - Warning!", "  Replacement = original!"}));
    EXPECT_EQ(count, 0);
    lines = capture_unit(fio::console_unit, [&] { S_REP(t, "   ", "a", &count); });
    EXPECT_EQ(lines, (std::vector<std::string>{"", "S_REP - Serious error!", "  Null SUB1 not allowed!"}));
    std::string empty;
    lines = capture_unit(fio::console_unit, [&] { S_REP(empty, "a", "b", &count); });
    EXPECT_EQ(lines[1], "S_REP - Serious error!");
    EXPECT_EQ(lines[2], "  Null string not allowed!");
    std::string grow = "ax ";
    lines = capture_unit(fio::console_unit, [&] { S_REP(grow, "x", "xyz", &count); });
    EXPECT_EQ(lines,
              (std::vector<std::string>{"", "S_REP - Warning!", "  Some replaceable elements remain!"}));
    // Unit 6 holds the engine's listing in a run: the messages never go there.
    std::string again = "xabcx";
    lines = capture_unit(6, [&] { S_REP(again, "abc", "abc", &count); });
    EXPECT_TRUE(lines.empty());
}

TEST(TextReplace, CopiesAndDeletion) {
    EXPECT_EQ(replace_text("1,234.5", ","), "1234.5 ");
    EXPECT_EQ(replace_in_copy("a-b", "-", "+"), "a+b");
    std::string t = "-x-x-x";
    int count = 0;
    remove_substring(t, "-x", &count);
    EXPECT_EQ(t, "      ");
    EXPECT_EQ(count, 3);
    EXPECT_EQ(remove_substring_copy("aabb", "ab"), "ab  ");
    remove_substring(t, "  ", &count);
    EXPECT_EQ(count, 0);
}
