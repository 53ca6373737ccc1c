#include <gtest/gtest.h>

#include "base/words.h"

using namespace zarn;

TEST(Words, SplitFirstWordHandsOutWordsLeftToRight) {
    std::string line = "  alpha  beta ";
    std::string word(10, ' ');
    int rest = -1, wl = -1;
    split_first_word(line, &rest, &word, &wl);
    EXPECT_EQ(word, "alpha     ");
    EXPECT_EQ(wl, 5);
    EXPECT_EQ(line, "beta          ");
    EXPECT_EQ(rest, 4);
    split_first_word(line, &rest, &word, &wl);
    EXPECT_EQ(word, "beta      ");
    EXPECT_EQ(rest, 0);
    split_first_word(line, &rest, &word, &wl);
    EXPECT_EQ(wl, 0);
    EXPECT_EQ(word, std::string(10, ' '));
    EXPECT_EQ(line, std::string(14, ' '));
}

TEST(Words, SplitFirstWordFullLineAndShortDestination) {
    std::string full = "abcde";
    std::string word(8, ' ');
    int wl = 0;
    split_first_word(full, nullptr, &word, &wl);
    EXPECT_EQ(word, "abcde   ");
    EXPECT_EQ(full, "     ");

    std::string line = "abcdef gh";
    std::string small(3, ' ');
    split_first_word(line, nullptr, &small, &wl);
    EXPECT_EQ(small, "abc");
    EXPECT_EQ(wl, 6);  // the whole word's length, so the caller can tell it was cut
}

TEST(Words, SplitFirstWordAllocShrinksTheLine) {
    std::string line = " one two";
    std::string word;
    split_first_word_alloc(line, &word);
    EXPECT_EQ(word, "one");
    EXPECT_EQ(line.substr(0, 3), "two");
    split_first_word_alloc(line, &word);
    EXPECT_EQ(word, "two");
    EXPECT_EQ(line, "  ");  // the characters from the blank on
}

TEST(Words, SplitIntoWordsStopsAtCapacity) {
    std::vector<std::string> words(2, std::string(4, ' '));
    int count = 0;
    split_into_words("a b c", words, count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(words[0], "a   ");
    EXPECT_EQ(words[1], "b   ");

    std::vector<std::string> grown;
    split_into_words_alloc("  xx yyyy z ", grown, count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(grown[0], "xx  ");
    EXPECT_EQ(grown[1], "yyyy");
    EXPECT_EQ(grown[2], "z   ");
    split_into_words_alloc("   ", grown, count);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(grown.empty());
}

TEST(Words, QuotedStrings) {
    std::vector<std::string> texts(4, std::string(6, ' '));
    int count = 0;
    split_quoted_strings("x 'one' '' 'two", texts, count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(texts[0], "one   ");

    split_quoted_strings("\"a b\" and \"c\"", texts, count, '"');
    EXPECT_EQ(count, 2);
    EXPECT_EQ(texts[0], "a b   ");
    EXPECT_EQ(texts[1], "c     ");

    std::vector<std::string> alloc;
    split_quoted_strings_alloc("'abc'", alloc, count);
    EXPECT_EQ(count, 1);
    split_quoted_strings_alloc("'a' 'bcd' 'ef'", alloc, count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(alloc[1], "bcd  ");  // longest content plus 2
}

TEST(Words, WordsWithQuotedParts) {
    std::vector<std::string> words(6, std::string(5, ' '));
    int count = 0;
    split_words_quoted("ab 'c d'\t'' e'f", words, count);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(words[0], "ab   ");
    EXPECT_EQ(words[1], "c d  ");
    EXPECT_EQ(words[2], "     ");
    EXPECT_EQ(words[3], "e'f  ");

    std::vector<std::string> two(2, std::string(3, ' '));
    split_words_quoted("a b c", two, count);
    EXPECT_EQ(count, 2);
}
