#include <gtest/gtest.h>

#include <algorithm>

#include "base/text_case.h"

using namespace zarn;

TEST(TextCase, ConversionsKeepLengthAndNonLetters) {
    EXPECT_EQ(to_upper("ab1-c  "), "AB1-C  ");
    EXPECT_EQ(to_lower("AB1-C "), "ab1-c ");
    EXPECT_EQ(capitalize_first("  a1"), "  A1");
    EXPECT_EQ(capitalize_first("\tb"), "\tB");
    EXPECT_EQ(capitalize_first("1abc"), "1abc");
    char c = 'q';
    upcase_char(c);
    EXPECT_EQ(c, 'Q');
    EXPECT_TRUE(chars_equal_nocase('x', 'X'));
    EXPECT_FALSE(chars_equal_nocase('x', 'y'));
}

TEST(TextCase, Comparisons) {
    struct c {
        const char* a;
        const char* b;
        bool equal;
        bool noblanks;
    };
    const c cases[] = {
        {"Cell", "CELL    ", true, true}, {"Cell", "CELLS", false, false}, {"", "   ", true, true},
        {"P 21/c", "p21/C", false, true}, {"P21", "P21 1", false, false},  {"ab", "ab\t", false, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.a) + "|" + k.b);
        EXPECT_EQ(equal_nocase(k.a, k.b), k.equal);
        EXPECT_EQ(equal_nocase(k.b, k.a), k.equal);
        EXPECT_EQ(equal_nocase_noblanks(k.a, k.b), k.noblanks);
    }
    EXPECT_FALSE(equal_nocase("a", std::string("a\0", 2)));  // a NUL is not a blank here
    EXPECT_EQ(last_nonblank_position(std::string("ab\0\0", 4)), 2);
    EXPECT_EQ(last_nonblank_position("   "), 0);
    EXPECT_EQ(last_printable_position("ab \t\r", 5), 2);
    EXPECT_EQ(last_printable_position("abcdef", 3), 3);
}

TEST(TextCase, HeapSortsAgreeWithStdSort) {
    const std::vector<std::vector<std::string>> inputs = {
        {"C", "A", "B"}, {"x"}, {}, {"b", "a"}, {"O", "C", "H", "C", "Fe", "F", "Zn", "A", "C", "b"}};
    for (const auto& input : inputs) {
        auto sorted = input;
        heap_sort_strings(sorted, static_cast<int>(sorted.size()));
        auto expect = input;
        std::sort(expect.begin(), expect.end());
        EXPECT_EQ(sorted, expect);

        std::vector<int> index;
        index_sort_strings(static_cast<int>(input.size()), input, index);
        for (std::size_t k = 0; k + 1 < input.size(); ++k)
            EXPECT_LE(input[index[k] - 1], input[index[k + 1] - 1]);
        auto seen = index;
        std::sort(seen.begin(), seen.end());
        for (std::size_t k = 0; k < seen.size(); ++k) EXPECT_EQ(seen[k], static_cast<int>(k) + 1);
    }
    std::vector<int> index;
    index_sort_strings(3, {"O", "C", "H"}, index);
    EXPECT_EQ(index, (std::vector<int>{2, 3, 1}));
}

TEST(TextCase, ReverseCommunicationDriver) {
    std::vector<int> items = {5, 3, 9, 1, 7, 3, 8};
    const int n = static_cast<int>(items.size());
    int request = 0, i = 0, j = 0, sign = 0;
    heap_sort_step(n, request, i, j, sign);
    int steps = 0;
    while (request != 0 && steps++ < 1000) {
        if (request > 0) {
            std::swap(items[i - 1], items[j - 1]);
        } else {
            const int a = items[i - 1], b = items[j - 1];
            sign = a < b ? -1 : (a > b ? 1 : 0);
        }
        heap_sort_step(n, request, i, j, sign);
    }
    EXPECT_EQ(items, (std::vector<int>{1, 3, 3, 5, 7, 8, 9}));
}
