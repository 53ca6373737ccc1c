#include <gtest/gtest.h>

#include "base/keyword_lookup.h"

using namespace zarn;

TEST(KeywordLookup, WholeTextAndAbbreviationRules) {
    const std::vector<std::string> list = {"alpha   ", "alphabet", "beta    "};
    struct c {
        const char* text;
        bool backward;
        bool exact;
        int index;
    };
    const c cases[] = {
        {"ALPHA", false, true, 1},  {"ALPHA", false, false, 1},    {"alpha     ", false, true, 1},
        {" alpha", false, true, 0}, {"alp", false, true, 0},       {"alp", false, false, 1},
        {"alp", true, false, 2},    {"alphaxyz", false, false, 1}, {"BETA", true, true, 3},
        {"gamma", false, false, 0}, {"   ", false, true, 0},       {"   ", false, false, 1},
    };
    for (const auto& k : cases)
        EXPECT_EQ(find_text_in_list(k.text, list, {}, k.backward, k.exact), k.index)
            << k.text << k.backward << k.exact;
    const int skip[] = {1};
    EXPECT_EQ(find_text_in_list("alp", list, skip, false, false), 2);
    EXPECT_EQ(find_text_in_list("alp", {}, {}, false, false), 0);
    const std::vector<std::string> with_blank = {"    ", "beta"};
    EXPECT_EQ(find_text_in_list("", with_blank, {}, false, false), 2);
}

TEST(KeywordLookup, FindAllAppendsInOrder) {
    const std::vector<std::string> list = {"alpha", "     ", "ALTO ", "beta "};
    std::vector<int> positions = {7};
    int count = 1;
    find_all_in_list("al", list, positions, count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(positions, (std::vector<int>{7, 1, 3}));
}

TEST(KeywordLookup, DirectiveAbbreviations) {
    struct c {
        const char* word;
        const char* keyword;
        int min;
        bool ok;
    };
    const c cases[] = {
        {"bum", "BUMP", 4, false},
        {"bump", "BUMP", 4, true},
        {"BuMp", "bump", 4, true},
        {"bumps", "BUMP", 4, false},
        {"po", "PO", 4, true},
        {"p", "PO", 4, false},
        {"   ", "   ", 4, true},
        {"   ", "PO", 4, false},
        {"DELETEH", "DELETEHYDRO", 7, true},
        {"DELETE", "DELETEHYDRO", 7, false},
        {"transfo", "transform", 7, true},
        {"bumx", "BUMP", 4, false},
    };
    for (const auto& k : cases)
        EXPECT_EQ(matches_abbreviation(k.word, k.keyword, k.min), k.ok) << k.word << "/" << k.keyword;
    EXPECT_TRUE(prefix_match_nocase("_WL", "_WLRATIO"));
    EXPECT_TRUE(prefix_match_nocase("_WL1", "_WL1    "));
    EXPECT_FALSE(prefix_match_nocase("_WL2", "_WL1"));
    EXPECT_TRUE(prefix_match_nocase("", "_WL1"));
}

TEST(KeywordLookup, NoBlanksAndRepeatedCharacter) {
    const std::vector<std::string> list = {"fcalc", " ", "fobs "};
    EXPECT_EQ(find_text_nocase_noblanks(" F OBS ", list), 3);
    EXPECT_EQ(find_text_nocase_noblanks("   ", list), 2);
    EXPECT_EQ(find_text_nocase_noblanks("x", list), 0);
    EXPECT_TRUE(all_chars_equal("=====  ", "="));
    EXPECT_FALSE(all_chars_equal("==-==", "="));
    EXPECT_TRUE(all_chars_equal("    ", "="));
}
