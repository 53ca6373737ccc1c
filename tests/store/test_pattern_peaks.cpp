// The pattern peaks list: both forms, their exact sizes, reading back, and
// the capacity of 200 peaks.
#include "store/pattern_peaks.h"
#include "store_test_support.h"

namespace zarn {
namespace {

using testing::real_word;
using testing::StoreTest;

void three_peaks() {
    pattern_peak_state& p = pattern_peak_module();
    p = pattern_peak_state{};
    p.found_peak_count = 3;
    const float tt[3] = {12.5f, 20.25f, 31.0f};
    for (int i = 0; i < 3; ++i) {
        p.found_peak_2theta[static_cast<std::size_t>(i)] = tt[i];
        p.found_peak_height[static_cast<std::size_t>(i)] = 100.0f * static_cast<float>(i + 1);
        p.found_peak_fwhm[static_cast<std::size_t>(i)] = 0.1f + 0.05f * static_cast<float>(i);
        p.found_peak_asymmetry[static_cast<std::size_t>(i)] = -0.5f;
        p.found_peak_selected[static_cast<std::size_t>(i)] = i % 2;
    }
}

TEST_F(StoreTest, PatternPeaksInBothForms) {
    three_peaks();
    ASSERT_TRUE(store_flagged_peak_list());
    int serial = 0, address = 0, end = 0, preamble = 0, total = 0;
    query_list_index(39, serial, address, end, preamble, total);
    EXPECT_EQ(total, 1008);
    EXPECT_EQ(preamble, 0);
    std::vector<std::int32_t> w = words_on_file();
    EXPECT_EQ(w[static_cast<std::size_t>(address + 6)], real_word(5.0f));
    EXPECT_EQ(w[static_cast<std::size_t>(address + 8 + 5)], real_word(20.25f));  // record 2, word 1
    EXPECT_EQ(w[static_cast<std::size_t>(address + 8 + 9)], real_word(1.0f));     // record 2 is selected
    ASSERT_TRUE(store_pattern_peak_list());
    query_list_index(39, serial, address, end, preamble, total);
    EXPECT_EQ(total, 608);
    EXPECT_EQ(serial, 2);  // replaces the flagged form in its space

    // Reading takes 2θ, height and width and leaves the flags alone.
    pattern_peak_state& p = pattern_peak_module();
    p = pattern_peak_state{};
    p.found_peak_selected[0] = 7;
    ASSERT_TRUE(read_pattern_peak_list());
    EXPECT_EQ(p.found_peak_count, 3);
    EXPECT_FLOAT_EQ(p.found_peak_2theta[2], 31.0f);
    EXPECT_FLOAT_EQ(p.found_peak_fwhm[1], 0.15f);
    EXPECT_EQ(p.found_peak_selected[0], 7);
    // The flagged reader restores all five words.
    three_peaks();
    ASSERT_TRUE(store_flagged_peak_list());
    p = pattern_peak_state{};
    ASSERT_TRUE(read_flagged_peak_list());
    EXPECT_EQ(p.found_peak_selected[1], 1);
    EXPECT_FLOAT_EQ(p.found_peak_asymmetry[2], -0.5f);
}

TEST_F(StoreTest, PatternPeaksBeyondTheCapacityAreRefused) {
    pattern_peak_state& p = pattern_peak_module();
    p = pattern_peak_state{};
    ASSERT_TRUE(store_pattern_peak_list());  // n = 0: still 608 words
    p.found_peak_count = 5;
    ASSERT_TRUE(read_pattern_peak_list());
    EXPECT_EQ(p.found_peak_count, 0);
    p.found_peak_count = 201;
    EXPECT_FALSE(store_pattern_peak_list());
    EXPECT_TRUE(testing::message_shown("at most 200 peaks"));
    pattern_peak_release();
}

}  // namespace
}  // namespace zarn
