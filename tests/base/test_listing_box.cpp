#include <gtest/gtest.h>

#include "base/listing_box.h"
#include "base2_capture.h"

using namespace zarn;
using zarn::testing::capture_unit;

namespace {
constexpr int unit = 31;
std::string rep(char c, int n) {
    return std::string(static_cast<std::size_t>(n), c);
}
}  // namespace

TEST(ListingBox, MessageBoxColumnForColumn) {
    auto lines = capture_unit(unit, [] { print_message_box(unit, "ERROR", "Cannot open file"); });
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "  " + rep('*', 74));
    EXPECT_EQ(lines[1], "  *" + rep(' ', 33) + "ERROR" + rep(' ', 34) + "*");
    EXPECT_EQ(lines[2], "  *" + rep(' ', 28) + "Cannot open file" + rep(' ', 28) + "*");
    EXPECT_EQ(lines[3], lines[0]);
    for (const auto& l : lines) EXPECT_EQ(l.size(), 76u);
}

TEST(ListingBox, MessageBoxBreaksLongMessages) {
    auto strip = [](const std::string& line) {
        std::string s = line.substr(3, line.size() - 4);
        const auto f = s.find_first_not_of(' ');
        return f == std::string::npos ? std::string() : s.substr(f, s.find_last_not_of(' ') - f + 1);
    };
    auto lines = capture_unit(unit, [] { print_message_box(unit, "", rep('a', 200)); });
    ASSERT_EQ(lines.size(), 5u);  // border, three pieces, border
    EXPECT_EQ(strip(lines[1]), rep('a', 70));
    EXPECT_EQ(strip(lines[2]), rep('a', 70));
    EXPECT_EQ(strip(lines[3]), rep('a', 60));

    const std::string words = rep('b', 65) + "  " + rep('c', 10);
    lines = capture_unit(unit, [&] { print_message_box(unit, "T", words); });
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(strip(lines[2]), rep('b', 65));
    EXPECT_EQ(strip(lines[3]), rep('c', 10));

    lines = capture_unit(unit, [] { print_message_box(unit, "", "one\ntwo"); });
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(strip(lines[1]), "one two");
    const std::string long_lf = "first line\n" + rep('d', 70);
    lines = capture_unit(unit, [&] { print_message_box(unit, "", long_lf); });
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(strip(lines[1]), "first line");
    EXPECT_EQ(strip(lines[2]), rep('d', 70));

    lines = capture_unit(unit, [] { print_message_box(unit, "  ", "   "); });
    EXPECT_TRUE(lines.empty());
    lines = capture_unit(unit, [] { print_message_box(unit, "Title", " "); });
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "  *" + rep(' ', 72) + "*");
}

TEST(ListingBox, BannerListAndTableRow) {
    const std::vector<std::string> banner = {"0123456789", rep('x', 80), "left"};
    const std::vector<std::string> align = {"c", "c", "l"};
    auto lines = capture_unit(unit, [&] { print_boxed_title(unit, banner, &align); });
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], " " + rep('+', 78));
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], rep(' ', 34) + "0123456789");
    EXPECT_EQ(lines[3], " " + rep('x', 80));
    EXPECT_EQ(lines[4], " left");
    EXPECT_EQ(lines[6], lines[0]);

    const std::vector<std::string> atoms = {"C1  ", "C2", "O3 "};
    lines = capture_unit(unit,
                         [&] { write_text_list(atoms, 3, unit, " The following atoms could be removed: "); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], " The following atoms could be removed: C1,C2,O3");
    lines = capture_unit(unit, [&] { write_text_list(atoms, 0, unit); });
    EXPECT_TRUE(lines.empty());

    const int mask[] = {1, 0, 1};
    const int kinds[] = {1, 1, 23};
    const int ints[] = {12, 99, 0};
    const float reals[] = {0, 0, 1.5f};
    lines = capture_unit(unit, [&] { write_table_row(mask, kinds, ints, reals, {}, false, unit); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "12        1.500     ");
    const float big[] = {0, 0, 1234567.5f};
    const int kinds26[] = {1, 1, 26};
    lines = capture_unit(unit, [&] { write_table_row(mask, kinds26, ints, big, {}, false, unit); });
    EXPECT_EQ(lines[0].substr(10), "0.123457E+");
    const std::vector<std::string> titles = {"Name", "x", "Occupancy long"};
    const int kinds3[] = {3, 3, 3};
    lines = capture_unit(unit, [&] { write_table_row(mask, kinds3, {}, {}, titles, true, unit); });
    EXPECT_EQ(lines[0], "#Name      Occupancy ");
    const int none[] = {0, 0, 0};
    lines = capture_unit(unit, [&] { write_table_row(none, kinds, ints, reals, {}, false, unit); });
    EXPECT_TRUE(lines.empty());
}
