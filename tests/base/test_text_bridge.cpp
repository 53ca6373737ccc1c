#include <gtest/gtest.h>

#include <cstring>

#include "base/text_bridge.h"

using namespace zarn;

TEST(TextBridge, CopyToCString) {
    char dest[21];
    std::memset(dest, 'z', sizeof dest);
    copy_to_c_string(dest, sizeof dest, "abcde               ");
    EXPECT_STREQ(dest, "abcde");
    EXPECT_EQ(dest[6], 'z');  // the rest of dest is untouched
    copy_to_c_string(dest, sizeof dest, "   ");
    EXPECT_EQ(dest[0], '\0');
    copy_to_c_string(dest, sizeof dest, " ab  ");
    EXPECT_STREQ(dest, " ab");
    // A buffer smaller than the text gets a cut text and its NUL, never more.
    char small[4];
    std::memset(small, 'z', sizeof small);
    copy_to_c_string(small, sizeof small, "abcdef");
    EXPECT_STREQ(small, "abc");
}

TEST(TextBridge, TextsFromTheFrontEnd) {
    EXPECT_EQ(nul_terminated("ab   ").size(), 3u);
    EXPECT_EQ(nul_terminated("ab   ").back(), '\0');
    EXPECT_EQ(nul_terminated("    "), std::string(1, '\0'));
    const char bytes[] = {'a', 'b', '\0', 'c'};
    EXPECT_EQ(text_from_chars(bytes, 3), std::string("ab\0", 3));
    EXPECT_EQ(text_from_chars(bytes, 0), "");
    EXPECT_EQ(c_string_to_text(bytes, 4), "ab");
    EXPECT_EQ(c_string_to_text(bytes, 1), "a");
    EXPECT_EQ(c_string_to_text(bytes + 2, 2), "");
}
