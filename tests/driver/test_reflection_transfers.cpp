// The job's 2θ range from the loaded pattern.
#include <gtest/gtest.h>

#include "driver/data_command.h"
#include "driver/reflection_transfers.h"
#include "pattern/datasetmod.h"
#include "store/data_modules.h"

namespace zarn {
namespace {

TEST(PatternLimits, FollowTheCorrectedTwoThetaOfDataSetOne) {
    dataset_list& sets = engine_datasets();
    const dataset_list saved = sets;
    data_settings_state& d = data_settings();
    const float saved_min = d.pattern_2theta_min, saved_max = d.pattern_2theta_max;
    const int saved_points = data_modules().pattern_point_count;

    struct limit_case {
        bool with_data;
        int points;
        float want_min, want_max;
    };
    const limit_case cases[] = {
        {true, 4, 5.05f, 5.35f},   // the point count in use, not the last point
        {true, 5, 5.05f, 5.45f},   // every point
        {true, 6, -1.0f, -2.0f},   // more points than the data set: unchanged
        {true, 0, -1.0f, -2.0f},   // no points in use: unchanged
        {false, 3, -1.0f, -2.0f},  // no data set: unchanged
    };
    for (const limit_case& c : cases) {
        sets.clear();
        if (c.with_data) {
            DATASET_TYPE ds;
            ds.two_theta = {5.0f, 5.1f, 5.2f, 5.3f, 5.4f};
            ds.corrected_two_theta = {5.05f, 5.15f, 5.25f, 5.35f, 5.45f};
            sets.push_back(ds);
        }
        d.pattern_2theta_min = -1.0f;
        d.pattern_2theta_max = -2.0f;
        data_modules().pattern_point_count = c.points;
        set_pattern_2theta_limits();
        EXPECT_FLOAT_EQ(d.pattern_2theta_min, c.want_min) << c.points;
        EXPECT_FLOAT_EQ(d.pattern_2theta_max, c.want_max) << c.points;
    }
    sets = saved;
    d.pattern_2theta_min = saved_min;
    d.pattern_2theta_max = saved_max;
    data_modules().pattern_point_count = saved_points;
}

}  // namespace
}  // namespace zarn
