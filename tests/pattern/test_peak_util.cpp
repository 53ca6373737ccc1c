#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "common/test_support.h"
#include "pattern/peak_util.h"

using namespace zarn;

namespace {

PEAK_TYPE peak_at(float tt, float fwhm = 0.2f, float height = 0.0f) {
    PEAK_TYPE p;
    p.two_theta = tt;
    p.fwhm = fwhm;
    p.height = height;
    return p;
}

peak_array list_of(std::initializer_list<float> positions) {
    peak_array l;
    for (float t : positions) add_peak(l, peak_at(t), 1);
    return l;
}

std::vector<float> positions(const peak_array& l) {
    return peak_positions(l);
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

TEST(PeakList, OrderedInsertAndReplaceKeepAscendingOrder) {
    peak_array l;
    add_peak(l, peak_at(20.0f), 2);  // empty list: the one peak, whatever the mode
    EXPECT_EQ(peak_list_size(l), 1);
    add_peak(l, peak_at(10.0f), 2);
    add_peak(l, peak_at(30.0f), 2);
    PEAK_TYPE twin = peak_at(20.0f, 0.5f);
    add_peak(l, twin, 2);  // an equal position goes in front of the existing peak
    EXPECT_EQ(positions(l), (std::vector<float>{10, 20, 20, 30}));
    EXPECT_FLOAT_EQ(l(2).fwhm, 0.5f);
    add_peak(l, peak_at(5.0f), 3);  // unknown mode on a non-empty list: nothing
    EXPECT_EQ(peak_list_size(l), 4);

    struct Case {
        std::int32_t k;
        float to;
        std::vector<float> expect;
    } cases[] = {
        {2, 40.0f, {10, 20, 30, 40}},  // beyond the last: to the end
        {3, 1.0f, {1, 10, 20, 30}},    // below the first: to position 1
        {1, 25.0f, {20, 20, 25, 30}},  // into the middle
        {4, 30.5f, {10, 20, 20, 30.5}},
    };
    for (const Case& c : cases) {
        peak_array m = l;
        replace_peak_ordered(m, peak_at(c.to), c.k);
        EXPECT_EQ(positions(m), c.expect) << "k=" << c.k << " to " << c.to;
    }
}

TEST(PeakList, RemovalMarksAndStorage) {
    peak_array l = list_of({10, 20, 30, 40});
    mark_peaks_in_range(l, 20.0f, 30.0f);  // both ends inside
    EXPECT_EQ(l(2).mark, 10);
    EXPECT_EQ(l(3).mark, 10);
    EXPECT_EQ(l(1).mark, 0);
    clear_peak_marks(l);
    mark_peaks_in_range(l, 20.0f, 30.0f, PEAK_REMOVE_MARK, true);  // ends count as outside too
    purge_marked_peaks(l);
    EXPECT_TRUE(l.empty());
    EXPECT_FALSE(l.allocated());  // every peak marked: no storage left

    l = list_of({10, 20, 30});
    remove_peak_at_2theta(l, 20.0f + 1e-3f);  // not within 2^-23: kept
    EXPECT_EQ(peak_list_size(l), 3);
    remove_peak_at_2theta(l, 20.0f);
    EXPECT_EQ(positions(l), (std::vector<float>{10, 30}));
    remove_peak_at(l, 5);  // outside: ignored
    const std::int32_t idx[] = {1, 2};
    remove_peak_indices(l, idx);
    EXPECT_FALSE(l.allocated());

    l = list_of({10, 20});
    l(1).height = 7.0f;
    reset_peak_list(l, 2);  // same size: contents stay
    EXPECT_FLOAT_EQ(l(1).height, 7.0f);
    resize_peak_list(l, 3, false);  // without keep: default peaks
    EXPECT_EQ(l(1), PEAK_TYPE{});
    resize_peak_list(l, 1);
    l(1).height = 3.0f;
    resize_peak_list(l, 2);
    EXPECT_FLOAT_EQ(l(1).height, 3.0f);
    EXPECT_FLOAT_EQ(l(2).fwhm, 0.2f);
    EXPECT_EQ(l(2).refine_flag, 1);
    append_peak_list(l, l);
    EXPECT_EQ(peak_list_size(l), 4);
}

TEST(PeakList, WidthAtAPositionIsThePlainMeanOfTheBracketingPeaks) {
    EXPECT_FLOAT_EQ(fwhm_at(peak_array{}, 10.0f), 0.2f);
    peak_array l;
    add_peak(l, peak_at(10.0f, 0.1f), 1);
    add_peak(l, peak_at(20.0f, 0.3f), 1);
    add_peak(l, peak_at(30.0f, 0.5f), 1);
    EXPECT_FLOAT_EQ(fwhm_at(l, 5.0f), 0.1f);   // below the first peak
    EXPECT_FLOAT_EQ(fwhm_at(l, 12.0f), 0.2f);  // between 1 and 2
    EXPECT_FLOAT_EQ(fwhm_at(l, 20.0f), 0.4f);  // at an interior peak: with the next one above
    EXPECT_FLOAT_EQ(fwhm_at(l, 19.0f), 0.2f);
    EXPECT_FLOAT_EQ(fwhm_at(l, 29.0f), 0.4f);
    EXPECT_FLOAT_EQ(fwhm_at(l, 35.0f), 0.5f);  // beyond the last
}

TEST(PeakList, SortKeys) {
    peak_array l;
    add_peak(l, peak_at(30.0f, 0.1f, 50.0f), 1);   // h/w 500
    add_peak(l, peak_at(10.0f, 1.0f, 100.0f), 1);  // h/w 100
    add_peak(l, peak_at(20.0f, 0.5f, 80.0f), 1);   // h/w 160
    sort_peak_list(l, 1);
    EXPECT_EQ(positions(l), (std::vector<float>{10, 20, 30}));
    sort_peak_list(l, -2);
    EXPECT_EQ(positions(l), (std::vector<float>{10, 20, 30}));
    sort_peak_list(l, 2);
    EXPECT_EQ(positions(l), (std::vector<float>{30, 20, 10}));
    sort_peak_list(l, -3);
    EXPECT_EQ(positions(l), (std::vector<float>{30, 20, 10}));
    sort_peak_list(l, 3);
    EXPECT_EQ(positions(l), (std::vector<float>{10, 20, 30}));
    sort_peak_list(l, 4);  // unknown key: unchanged
    EXPECT_EQ(positions(l), (std::vector<float>{10, 20, 30}));
}

TEST(PeakList, HeightAndAreaFromThePattern) {
    // y = 10 everywhere, background 2: net 8; window 2θ ± 2 FWHM = 9.6 .. 10.4.
    std::vector<float> x, y, bg;
    for (int i = 0; i <= 40; ++i) {
        x.push_back(9.0f + 0.05f * i);
        y.push_back(10.0f);
        bg.push_back(2.0f);
    }
    PEAK_TYPE p = peak_at(10.0f, 0.2f);
    peak_take_from_pattern(p, x, y, bg);
    EXPECT_FLOAT_EQ(p.height, 8.0f);
    peak_integrate(p, x, y, bg);
    EXPECT_NEAR(p.area, 8.0f * 0.8f, 1e-4f);
    peak_integrate(p, x, y);
    EXPECT_NEAR(p.area, 10.0f * 0.8f, 1e-4f);
    PEAK_TYPE narrow = peak_at(10.0f, 0.001f);  // one point: area 0
    peak_integrate(narrow, x, y);
    EXPECT_EQ(narrow.area, 0.0f);
    set_peak_2theta(p, 30.0f, 1.54056f);
    EXPECT_NEAR(p.d_spacing, 1.54056 / (2 * std::sin(15.0 * 3.14159265358979 / 180)), 1e-5);  // Bragg's law at Cu Kα1
}

TEST(PeakList, ColumnSettersAndGetters) {
    peak_array l;
    const float tt[] = {10.0f, 20.0f}, h[] = {5.0f, 6.0f};
    const std::int32_t marks[] = {3, 4};
    peak_columns c;
    c.two_theta = tt;  // ignored without a wavelength
    c.height = h;
    c.mark = marks;
    c.refine_flag = 0;
    set_peak_list_columns(l, 2, c);
    EXPECT_EQ(l(1).two_theta, 0.0f);
    EXPECT_EQ(l(2).mark, 4);
    EXPECT_EQ(l(1).refine_flag, 0);
    c.wavelength = 1.54056f;
    set_peak_list_columns(l, std::nullopt, c);
    EXPECT_FLOAT_EQ(l(2).two_theta, 20.0f);
    EXPECT_GT(l(2).d_spacing, 4.0f);
    float out_tt[1], out_h[1];
    EXPECT_EQ(get_peak_list_columns(l, out_tt, out_h), 1);
    EXPECT_FLOAT_EQ(out_h[0], 5.0f);
}

TEST(PeakList, TableLayoutRangeScalingAndAFailedOpenIsReported) {
    const auto dir = zarn::testing::fresh_temp_dir("peak_table");
    peak_array l;
    add_peak(l, peak_at(10.0f, 0.1f, 200.0f), 1);
    add_peak(l, peak_at(20.0f, 0.2f, 50.0f), 1);
    l(1).d_spacing = 8.8388f;
    l(2).d_spacing = 4.4363f;
    print_peak_table(l, std::nullopt, (dir / "all.txt").string());
    print_peak_table(l, std::nullopt, (dir / "two.txt").string(), 2, 9, "My peaks");
    const std::string all = read_file(dir / "all.txt");
    const std::string rule = "  " + std::string(63, '-') + "\n";
    EXPECT_EQ(all, rule + "                          Peak positions\n" + rule +
                       "             2theta           d            FWHM     100.*I/Imax\n" + rule +
                       "    1)       10.0000      8.838800        0.1000      100.00\n"
                       "    2)       20.0000      4.436300        0.2000       25.00\n");
    const std::string two = read_file(dir / "two.txt");
    EXPECT_NE(two.find("My peaks"), std::string::npos);
    EXPECT_EQ(two.find("    1)"), std::string::npos);
    EXPECT_NE(two.find("       25.00\n"), std::string::npos);  // scaled by the whole list's largest height

    print_peak_table(peak_array{}, std::nullopt, (dir / "none.txt").string());
    EXPECT_FALSE(std::filesystem::exists(dir / "none.txt"));

    static std::vector<std::string> seen;
    seen.clear();
    set_show_message_handler([](std::string_view t, std::string_view m, int) {
        seen.push_back(std::string(t) + "|" + std::string(m));
        return 1;
    });
    print_peak_table(l, std::nullopt, (dir / "no_such_dir" / "x.txt").string());
    set_show_message_handler(nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("no_such_dir"), std::string::npos);
    std::filesystem::remove_all(dir);
}
