// The range and smoothing dialogs' entries: previews, OK and cancel on the
// working pattern, data set 1 and the peak list.
#include <gtest/gtest.h>

#include <vector>

#include "driver/stage_hooks.h"
#include "driver/data_command.h"
#include "driver/engine_reset.h"
#include "driver/pattern_dialogs.h"
#include "driver/pattern_window.h"
#include "pattern/datasetmod.h"
#include "pattern/peak_util.h"
#include "store/data_modules.h"

namespace zarn {
namespace {

class PatternDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        install_stage_hooks();
        std::vector<float> x, y;
        for (int i = 0; i <= 10; ++i) {
            x.push_back(10.0f + static_cast<float>(i));
            y.push_back(100.0f + static_cast<float>((i * 37) % 11));
        }
        auto& datasets = engine_datasets();
        clear_datasets(datasets);
        DATASET_TYPE ds;
        set_dataset_pattern(ds, x, y, 11, "test", 1);
        append_dataset(datasets, ds);
        copy_dataset_to_counts_table(datasets.front());
        ASSERT_EQ(data_modules().pattern_point_count, 11);
        auto& peaks = peak_util_module().peak_list;
        peaks.allocate(4);
        const float at[4] = {12.0f, 13.0f, 15.0f, 18.0f};
        for (int i = 0; i < 4; ++i) peaks(i + 1).two_theta = at[i];
        data_settings().range_given = false;
        table_ = data_modules().pattern_count_table;
    }
    void TearDown() override {
        clear_datasets(engine_datasets());
        peak_util_release();
    }
    std::vector<float> table_;
};

TEST_F(PatternDialogs, OkWithoutChangeLeavesEverything) {
    double low = 0, high = 0;
    range_dialog_action(0, &low, &high);
    EXPECT_EQ(low, 10.0);
    EXPECT_EQ(high, 20.0);
    range_dialog_action(1, &low, &high);  // the whole pattern: nothing is cut
    range_dialog_action(2, &low, &high);
    EXPECT_EQ(data_modules().pattern_count_table, table_);
    EXPECT_EQ(dataset_point_count(engine_datasets().front()), 11);
    EXPECT_EQ(peak_list_size(peak_util_module().peak_list), 4);
    EXPECT_FALSE(data_settings().range_given);
}

// A job that ends with the range dialog open leaves nothing for a cancel in
// the next job: the next job's pattern stays as it is.
TEST_F(PatternDialogs, ACancelInTheNextJobKeepsThatJobsPattern) {
    double low = 0, high = 0;
    range_dialog_action(0, &low, &high);
    low = 12.5;
    high = 17.4;
    range_dialog_action(1, &low, &high);
    ASSERT_EQ(data_modules().pattern_point_count, 5);
    reset_engine_for_new_job();
    install_stage_hooks();
    std::vector<float> x, y;
    for (int i = 0; i < 6; ++i) {
        x.push_back(30.0f + static_cast<float>(i));
        y.push_back(50.0f);
    }
    DATASET_TYPE ds;
    set_dataset_pattern(ds, x, y, 6, "next job", 1);
    append_dataset(engine_datasets(), ds);
    copy_dataset_to_counts_table(engine_datasets().front());
    const std::vector<float> next = data_modules().pattern_count_table;
    range_dialog_action(3, &low, &high);
    EXPECT_EQ(data_modules().pattern_point_count, 6);
    EXPECT_EQ(data_modules().pattern_count_table, next);
    EXPECT_EQ(dataset_point_count(engine_datasets().front()), 6);
    EXPECT_EQ(peak_list_size(peak_util_module().peak_list), 0);
}

TEST_F(PatternDialogs, ApplyCutsAndOkRecordsTheRange) {
    double low = 0, high = 0;
    range_dialog_action(0, &low, &high);
    low = 12.5;  // half-way: the upper point (13)
    high = 17.4;
    range_dialog_action(1, &low, &high);
    auto& s = data_settings();
    EXPECT_EQ(data_modules().pattern_point_count, 5);
    EXPECT_FLOAT_EQ(counts_at(1, 1), 13.0f);
    EXPECT_FLOAT_EQ(counts_at(5, 7), 17.0f);
    EXPECT_FLOAT_EQ(counts_at(2, 2), table_[11 + 4]);
    // Peaks on or outside the limits are dropped.
    const auto& peaks = peak_util_module().peak_list;
    ASSERT_EQ(peak_list_size(peaks), 1);
    EXPECT_EQ(peaks(1).two_theta, 15.0f);
    range_dialog_action(2, &low, &high);
    EXPECT_TRUE(s.range_given);
    EXPECT_FLOAT_EQ(s.project_2theta_min, 13.0f);
    EXPECT_FLOAT_EQ(s.project_2theta_max, 17.0f);
}

TEST_F(PatternDialogs, CancelRestoresTheStateAtOpening) {
    const DATASET_TYPE before = engine_datasets().front();
    double low = 0, high = 0;
    range_dialog_action(0, &low, &high);
    double lo1 = 12.0, hi1 = 18.0;
    range_dialog_action(1, &lo1, &hi1);
    double lo2 = 14.0, hi2 = 16.0;
    range_dialog_action(1, &lo2, &hi2);
    EXPECT_EQ(data_modules().pattern_point_count, 3);
    range_dialog_action(3, &low, &high);
    EXPECT_EQ(data_modules().pattern_point_count, 11);
    EXPECT_EQ(data_modules().pattern_count_table, table_);
    EXPECT_FLOAT_EQ(data_settings().pattern_2theta_max, 20.0f);
    const DATASET_TYPE& after = engine_datasets().front();
    EXPECT_EQ(after.two_theta, before.two_theta);
    EXPECT_EQ(after.counts, before.counts);
    EXPECT_EQ(after.first, before.first);
    EXPECT_EQ(after.last, before.last);
    EXPECT_EQ(peak_list_size(peak_util_module().peak_list), 4);
    EXPECT_FALSE(data_settings().range_given);
}

TEST_F(PatternDialogs, SmoothingCancelAndOk) {
    const std::vector<float> counts = engine_datasets().front().counts;
    std::int32_t settings[4] = {9, 9, 9, 9};
    smoothing_dialog_action(0, settings);
    EXPECT_EQ(settings[0], 0);
    EXPECT_EQ(settings[1], 4);
    EXPECT_EQ(pattern_window().show_smoothing, 1);
    const std::int32_t opened[4] = {settings[0], settings[1], settings[2], settings[3]};
    settings[0] = 1;
    settings[2] = 2;
    smoothing_dialog_action(1, settings);
    settings[3] = 3;
    smoothing_dialog_action(2, settings);
    std::copy(opened, opened + 4, settings);
    smoothing_dialog_action(3, settings);
    const DATASET_TYPE& ds = engine_datasets().front();
    EXPECT_EQ(ds.counts, counts);
    EXPECT_EQ(ds.smooth_settings.mode, 0);
    EXPECT_EQ(ds.smooth_settings.sg_order, 5);
    EXPECT_EQ(pattern_window().show_smoothing, 0);

    settings[0] = 1;  // moving window
    settings[2] = 1;
    smoothing_dialog_action(1, settings);
    smoothing_dialog_action(4, settings);
    EXPECT_NE(ds.counts, counts);
    // The middle point is the mean of its three neighbours.
    EXPECT_NEAR(ds.counts[5], (counts[4] + counts[5] + counts[6]) / 3.0f, 1e-3);
    for (int i = 1; i <= 11; ++i) EXPECT_EQ(counts_at(i, 2), ds.counts[static_cast<std::size_t>(i - 1)]);
}

}  // namespace
}  // namespace zarn
