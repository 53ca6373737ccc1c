#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "common/plot_recorder.h"
#include "pattern/extraction/extraction_state.h"
#include "pattern/peaks/extraction_peak_search.h"
#include "pattern/peaks/pattern_operations.h"
#include "pattern/peaks/peak_entries.h"
#include "pattern/plot/pattern_plot.h"
#include "pattern_job_fixture.h"
#include "store/pattern_peaks.h"

using namespace zarn;
using namespace zarn::testing;

namespace {

double gauss(double t, double c, double w) {
    return std::exp(-4.0 * std::log(2.0) * (t - c) * (t - c) / (w * w));
}

class PatternOperations : public ::testing::Test {
protected:
    void SetUp() override {
        install_fake_job();
        pattern_plot_release();
        extraction_release();
        pattern_peak_release();
    }
    void TearDown() override {
        peak_util_release();
        peak_search_release();
        peak_entries_release();
        engine_datasets().clear();
        extraction_release();
        pattern_plot_release();
        pattern_peak_release();
        remove_fake_job();
        set_show_message_handler(nullptr);
    }
};

}  // namespace

TEST_F(PatternOperations, KAlpha2StrippingOfASyntheticDoubletLeavesTheSinglets) {
    // Kα1 lines plus their Kα2 share as the histogram of three bars describes it.
    const kalpha2_histogram h = kalpha2_bars(3);
    std::vector<float> x, y, singlets;
    for (int i = 0; i <= 4000; ++i) {
        const double t = 20.0 + 0.01 * i;
        double k1 = 0.0, k2 = 0.0;
        for (double c : {25.0, 40.0, 55.0}) {
            k1 += 1000.0 * gauss(t, c, 0.08);
            const double s = std::sin(c * M_PI / 360.0);
            for (int k = 0; k < h.bars; ++k)
                k2 -= h.weight[k] * 1000.0 * gauss(t, 2.0 * std::asin(s * h.ratio[k]) * 180.0 / M_PI, 0.08);
        }
        x.push_back(static_cast<float>(t));
        y.push_back(static_cast<float>(30.0 + k1 + k2));
        singlets.push_back(static_cast<float>(30.0 + k1));
    }
    std::vector<float> stripped = y;
    strip_kalpha2_counts(x, stripped, h);
    double before = 0.0, after = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        before = std::max(before, std::fabs(static_cast<double>(y[i] - singlets[i])));
        after = std::max(after, std::fabs(static_cast<double>(stripped[i] - singlets[i])));
    }
    EXPECT_GT(before, 200.0);      // the Kα2 shoulders
    EXPECT_LT(after, 0.05 * before);  // left as single lines

    // A flat pattern comes back unchanged; B = 7 takes the third row.
    std::vector<float> flat(50, 7.0f), fx(50);
    std::iota(fx.begin(), fx.end(), 10.0f);
    strip_kalpha2_counts(fx, flat, kalpha2_bars(7));
    for (float v : flat) EXPECT_EQ(v, 7.0f);
    const kalpha2_histogram seven = kalpha2_bars(7);
    EXPECT_EQ(seven.bars, 7);
    EXPECT_FLOAT_EQ(seven.ratio[6], 1.0026665f);
    float total = 0.0f;
    for (int k = 0; k < 3; ++k) total += h.weight[k];
    EXPECT_NEAR(total, -0.5316272f, 1e-6f);
}

TEST_F(PatternOperations, StrippingChangesTheWorkingPatternAndTheDataSet) {
    std::vector<float> x, y;
    for (int i = 0; i < 200; ++i) {
        x.push_back(20.0f + 0.02f * static_cast<float>(i));
        y.push_back(i == 100 ? 500.0f : 10.0f);
    }
    install_working_pattern(x, y);
    job().bars = 5;
    strip_kalpha2();
    // The Kα2 share of the spike is taken from the points about 0.055° above it.
    const auto& counts = engine_datasets().front().counts;
    EXPECT_LT(*std::min_element(counts.begin() + 101, counts.begin() + 106), 10.0f);
    EXPECT_EQ(engine_datasets().front().counts[100], 500.0f);
    EXPECT_FLOAT_EQ(data_modules().pattern_count_table[200 + 101], engine_datasets().front().counts[101]);
}

TEST_F(PatternOperations, CutToTheSelectedRangeAndRefreshTheBackground) {
    std::vector<float> x, y;
    for (int i = 0; i < 100; ++i) {
        x.push_back(10.0f + 0.1f * static_cast<float>(i));
        y.push_back(100.0f + 50.0f * static_cast<float>(gauss(10.0 + 0.1 * i, 15.0, 0.3)));
    }
    install_working_pattern(x, y);
    auto& range = pattern_plot_module().selected_point_range;
    range = {1, 100};
    cut_pattern_to_range();  // the whole range: nothing
    EXPECT_EQ(data_modules().pattern_point_count, 100);
    range = {11, 60};
    cut_pattern_to_range();
    EXPECT_EQ(data_modules().pattern_point_count, 50);
    EXPECT_FLOAT_EQ(job().first, 11.0f);
    EXPECT_FLOAT_EQ(job().last, x[59]);
    EXPECT_FLOAT_EQ(data_modules().pattern_count_table[0], 11.0f);
    EXPECT_EQ(range, (std::array<std::int32_t, 2>{1, 50}));

    install_working_pattern(x, y);
    pattern_plot_module().flags.show_background = 0;
    refresh_background(false);
    EXPECT_EQ(pattern_plot_module().flags.show_background, 0);
    const DATASET_TYPE& ds = engine_datasets().front();
    ASSERT_EQ(ds.background_curve.size(), 100u);
    EXPECT_NEAR(data_modules().conteggi_2(50, 1), ds.background_curve[49], 1e-6f);
    refresh_background(true);
    EXPECT_EQ(pattern_plot_module().flags.show_background, 1);
    EXPECT_EQ(pattern_plot_module().flags.show_background_points, 1);
}

TEST_F(PatternOperations, ExtractionPeakSearchRanksFiltersAndReportsThePeaks) {
    std::vector<float> x, y;
    const std::vector<std::array<double, 2>> lines = {
        {22.013, 800}, {30.004, 2000}, {30.3, 40}, {41.52, 600}, {50.01, 10}};
    for (int i = 0; i <= 1600; ++i) {
        const double t = 20.0 + 0.02 * i;
        double v = 100.0;
        for (const auto& l : lines) v += l[1] * gauss(t, l[0], 0.12);
        x.push_back(static_cast<float>(t));
        y.push_back(static_cast<float>(v));
    }
    install_working_pattern(x, y);
    job().peaks = 1;  // the boxed count, no background test and no store
    std::int32_t status = 0;
    extraction_peak_search(status);
    EXPECT_EQ(status, 0);
    const auto& pp = pattern_peak_module();
    // 30.3 is 50 times weaker than its neighbour, 50.01 below 2 % of the strongest.
    ASSERT_EQ(pp.found_peak_count, 3);
    EXPECT_NEAR(pp.found_peak_2theta[0], 30.004f, 0.011f);  // by decreasing height
    EXPECT_NEAR(pp.found_peak_2theta[1], 22.013f, 0.011f);
    EXPECT_NEAR(pp.found_peak_2theta[2], 41.52f, 0.011f);
    EXPECT_NEAR(pp.found_peak_fwhm[0], 0.12f, 0.02f);

    // Nothing to find: every peak rejected.
    std::vector<float> flat(x.size(), 50.0f);
    install_working_pattern(x, flat);
    status = 0;
    extraction_peak_search(status);
    EXPECT_EQ(status, 1111);
}

TEST_F(PatternOperations, CubicTestsKeepASymmetricPeakAndRejectARisingFlank) {
    std::vector<float> sx, peak, rising;
    for (int i = -4; i <= 4; ++i) {
        sx.push_back(static_cast<float>(i));
        peak.push_back(static_cast<float>(100.0 * gauss(i, 0.2, 4.0)));
        rising.push_back(static_cast<float>(10.0 + 5.0 * i));
    }
    auto& pp = pattern_peak_module();
    pp.found_peak_selected = {};
    pp.found_peak_selected[0] = pp.found_peak_selected[1] = pp.found_peak_selected[2] = pp.found_peak_selected[3] = 1;
    cubic_peak_test(1, sx, peak, 9, 5);
    cubic_peak_test_weighted(2, sx, peak, 9, 5);
    cubic_peak_test(3, sx, rising, 9, 5);
    cubic_peak_test_weighted(4, sx, rising, 9, 5);
    EXPECT_EQ(pp.found_peak_selected[0], 1);
    EXPECT_EQ(pp.found_peak_selected[1], 1);
    EXPECT_EQ(pp.found_peak_selected[2], 0);
    EXPECT_EQ(pp.found_peak_selected[3], 0);
}

TEST_F(PatternOperations, AddPeakRuleAndPointEdits) {
    // A peak whose top is point 21 (12.0°), with a shoulder maximum at point 26.
    std::vector<float> x, y;
    for (int i = 0; i < 60; ++i) {
        const double t = 10.0 + 0.1 * i;
        x.push_back(static_cast<float>(t));
        y.push_back(static_cast<float>(10.0 + 100.0 * gauss(t, 12.0, 0.3) + 30.0 * gauss(t, 12.5, 0.15)));
    }
    install_working_pattern(x, y);
    peak_array empty;
    float pos = 0, height = 0;
    std::int32_t allowed = 0;
    peak_candidate_at(empty, 11.93f, pos, height, allowed);
    EXPECT_EQ(allowed, 1);
    EXPECT_FLOAT_EQ(pos, 11.93f);  // an empty list takes the click itself
    peak_array one;
    PEAK_TYPE far;
    far.two_theta = 15.0f;
    add_peak(one, far, 1);
    peak_candidate_at(one, 11.82f, pos, height, allowed);
    EXPECT_FLOAT_EQ(pos, x[20]);  // the flank climbs to the top two points above
    PEAK_TYPE top;
    top.two_theta = x[20];
    add_peak(one, top, 2);
    peak_candidate_at(one, x[20], pos, height, allowed);
    EXPECT_EQ(allowed, 0);  // a peak already stands on the nearest point

    engine_datasets().front().background_curve.assign(x.size(), 10.0f);
    int status = -1;
    pattern_point_action(6, 12.03, 0.0, status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(peak_list_size(peak_util_module().peak_list), 1);
    const PEAK_TYPE& added = peak_util_module().peak_list(1);
    EXPECT_FLOAT_EQ(added.two_theta, 12.03f);
    EXPECT_NEAR(added.height, y[20] - 10.0f, 3.0f);
    EXPECT_EQ(peak_list_size(peak_util_module().found_peak_list), 1);
    EXPECT_EQ(pattern_plot_module().flags.show_peaks, 1);
    pattern_point_action(7, 12.0, 0.0, status);
    EXPECT_TRUE(peak_util_module().peak_list.empty());
    EXPECT_TRUE(peak_util_module().found_peak_list.empty());
    EXPECT_EQ(job().calls.back(), "peak views");

    // Extraction background points stay sorted, so that a deletion finds the nearest.
    auto& ex = extraction_module();
    ex.background_point_mode = true;
    for (double t : {14.0, 11.0, 16.0, 12.0}) pattern_point_action(4, t, 5.0, status);
    EXPECT_EQ(ex.n_background_points, 4);
    EXPECT_EQ(std::vector<float>(ex.background_point_2theta.begin(), ex.background_point_2theta.begin() + 4),
              (std::vector<float>{11.0f, 12.0f, 14.0f, 16.0f}));
    pattern_point_action(5, 13.9, 5.0, status);
    EXPECT_EQ(std::vector<float>(ex.background_point_2theta.begin(), ex.background_point_2theta.begin() + 3),
              (std::vector<float>{11.0f, 12.0f, 16.0f}));
    extraction_hooks() = extraction_hooks_type{};
}

TEST_F(PatternOperations, PeakSearchDialogSteps) {
    std::vector<float> x, y;
    for (int i = 0; i <= 2000; ++i) {
        const double t = 10.0 + 0.02 * i;
        double v = 50.0;
        int k = 0;
        for (double c : {15.005, 20.013, 25.007, 30.011, 35.003})
            v += (1000.0 - 180.0 * k++) * gauss(t, c, 0.1);
        x.push_back(static_cast<float>(t));
        y.push_back(static_cast<float>(v));
    }
    install_working_pattern(x, y);
    DATASET_TYPE& ds = engine_datasets().front();
    ds.background_curve.assign(x.size(), 50.0f);
    // The automatic search (the driver's) as the job's show_peaks_in_gui.
    pattern_job_hooks().show_peaks_in_gui = [](bool) {
        auto& dm = data_modules();
        const std::size_t n = static_cast<std::size_t>(dm.pattern_point_count);
        std::vector<float> tt(dm.pattern_count_table.begin(), dm.pattern_count_table.begin() + static_cast<long>(n));
        std::vector<float> net(dm.pattern_count_table.begin() + static_cast<long>(n),
                               dm.pattern_count_table.begin() + static_cast<long>(2 * n));
        for (float& v : net) v -= 50.0f;
        auto& s = peak_search_module().peak_search_settings;
        s.expected_fwhm = 0.1f;
        peak_search(tt, net, peak_util_module().peak_list, s, 1.5405f, &peak_util_module().found_peak_list);
        s.max_peaks = s.min_peaks = -1;
    };
    peak_search_values v;
    peak_search_command(1, &v);
    EXPECT_EQ(v.peak_number, 5);
    EXPECT_EQ(v.peak_number_limit, 5);
    EXPECT_EQ(v.sensitivity, sensitivity_from_internal(9, peak_search_module().peak_search_settings.smooth_points));
    EXPECT_EQ(sensitivity_from_internal(9, 11), 87);
    const peak_array opened = peak_util_module().peak_list;
    v.peak_number = 3;
    peak_search_command(5, &v);
    ASSERT_EQ(peak_count(), 3);
    EXPECT_NEAR(peak_util_module().peak_list(3).two_theta, 25.007f, 0.011f);  // the three strongest, by 2θ
    EXPECT_NEAR(v.threshold_percent, 100.0 * 640.0 / 1000.0, 1.0);  // the weakest kept over the strongest
    v.interval_min = 18.0;
    v.interval_max = 28.0;
    v.threshold_percent = 0.0;
    v.append_new = true;
    peak_search_command(3, &v);
    EXPECT_EQ(peak_count(), 3);  // 15° kept outside, 20° and 25° from the interval
    peak_search_command(0, &v);  // cancel: the list of the opening
    EXPECT_EQ(peak_util_module().peak_list, opened);

    // The panel: an unchanged 2θ returns at once, a new row below the pattern is refused.
    float row[4] = {opened(1).two_theta, 0, 0, 0};
    int outcome = -1;
    edit_peak_list(row, 1, 1, &outcome);
    EXPECT_EQ(outcome, 0);
    float fresh[4] = {5.0f, 0, 0, 0};
    edit_peak_list(fresh, 6, 1, &outcome);
    EXPECT_EQ(outcome, 2);
    EXPECT_EQ(peak_count(), 5);
    float typed[4] = {opened(2).two_theta, 0, 12345.0f, 9.0f};
    edit_peak_list(typed, 2, 4, &outcome);
    EXPECT_FLOAT_EQ(typed[3], opened(2).fwhm);  // the stored width, not the typed one
    const std::size_t near = static_cast<std::size_t>(std::lround((opened(2).two_theta - 10.0) / 0.02));
    EXPECT_FLOAT_EQ(typed[2], y[near] - 50.0f);  // the pattern's net height
    const int positions[] = {0, 4};
    remove_peaks(positions, 2);
    EXPECT_EQ(peak_count(), 3);
    remove_peaks(positions, 0);
    EXPECT_EQ(peak_count(), 3);

    PEAK_SEARCH_TYPE s;
    s.tth_min = 5.0f;
    s.tth_max = 90.0f;
    s.threshold = 150.0f;
    clip_search_range(s, 10.0f, 50.0f);
    EXPECT_FLOAT_EQ(s.tth_min, 10.0f);
    EXPECT_FLOAT_EQ(s.tth_max, 50.0f);
    EXPECT_FLOAT_EQ(s.threshold, 1.5f);
    EXPECT_EQ(internal_from_sensitivity(9, 100), 5);
    EXPECT_EQ(internal_from_sensitivity(9, 0), 50);
}
