// Transfers between a phase's reflection list and the working reflection
// arrays, and the job's 2θ range from the loaded pattern.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "driver/data_command.h"
#include "store/dm_data_modules.h"
#include "driver/engine_driver.h"
#include "driver/reflection_generation.h"
#include "driver/reflection_transfers.h"
#include "pattern/datasetmod.h"
#include "store/data_modules.h"
#include "store/riflessi.h"

namespace zarn {
namespace {

REFLECTION_TYPE make_reflection(int h, int k, int l, float tt, float fo, int pref, int code) {
    REFLECTION_TYPE r;
    r.h = h;
    r.k = k;
    r.l = l;
    r.multiplicity = 2 + h;
    r.two_theta = {tt, tt + 0.1f};
    r.stol2 = 99.0f;
    r.f_obs = fo;
    r.f_calc = 3.5f;
    r.phase_calc = 270;
    r.f_ref = 12.25f;
    r.phase_ref = pref;
    r.phase_code = code;
    r.lp = {4.5f, 2.0f};
    r.width = {0.07f, 0.09f};
    r.po_factor = 0.8f;
    r.mark = 5;
    return r;
}

class ReflectionTransfers : public ::testing::Test {
protected:
    void SetUp() override {
        alloc_riflessi_arrays(2);
        reflection_generation_release();
        driver_module().working_wavelength = 1.54056f;
    }
    void TearDown() override {
        alloc_riflessi_arrays(2);
        reflection_generation_release();
    }
};

TEST_F(ReflectionTransfers, RoundTripKeepsTheTransferredComponents) {
    reflection_list list{make_reflection(1, 0, 0, 20.0f, 7.0f, 13, 13),
                         make_reflection(1, 1, -2, 35.5f, 0.0f, -1, -13),
                         make_reflection(2, 3, 4, 60.25f, 1.0e-3f, 90, 0)};
    reflections_to_module_arrays(list);

    const auto& r = reflection_generation_module();
    ASSERT_EQ(riflessi_module().refl_count, 3);
    EXPECT_EQ(r.index_table[0][4], 13 * 32 + 13);  // 429
    EXPECT_EQ(r.index_table[1][4], -45);
    EXPECT_FLOAT_EQ(r.intensity_table[0][3], 49.0f);
    // The numbered arrays mirror the index table, the intensity and 2θ.
    auto& m = dm_data_modules().riflessi;
    EXPECT_EQ(m(RIFLESSI_INDEX_ARRAY).ints[2 * 3 + 1], -2);  // l of reflection 2
    EXPECT_EQ(m(RIFLESSI_INDEX_ARRAY).ints[4 * 3 + 1], -45);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(m(RIFLESSI_INTENSITY_ARRAY).ints[3 * 3 + 0]), 49.0f);
    EXPECT_FLOAT_EQ(m(RIFLESSI_TWO_THETA_ARRAY).reals[2], 60.25f);

    // Back into a list that already holds three records: the components the
    // arrays do not carry stay as they were.
    reflection_list back = list;
    for (auto& x : back) {
        x.f_calc = -8.0f;
        x.two_theta[1] = 111.0f;
        x.lp[1] = 0.25f;
        x.absorption = {0.5f, 0.6f};
        x.po_factor = 1.7f;
        x.range_widths = 3.0f;
        x.range_scale = 4.0f;
        x.mark = 9;
    }
    fill_phase_reflection_list(back);
    ASSERT_EQ(back.size(), 3);
    for (std::size_t i = 0; i < 3; ++i) {
        const REFLECTION_TYPE &a = list[i], &b = back[i];
        EXPECT_EQ(b.h, a.h);
        EXPECT_EQ(b.k, a.k);
        EXPECT_EQ(b.l, a.l);
        EXPECT_EQ(b.multiplicity, a.multiplicity);
        EXPECT_FLOAT_EQ(b.two_theta[0], a.two_theta[0]);
        EXPECT_NEAR(b.f_obs, a.f_obs, 1e-6f * (1.0f + a.f_obs));
        EXPECT_EQ(b.phase_calc, a.phase_calc);
        EXPECT_FLOAT_EQ(b.f_ref, a.f_ref);
        EXPECT_EQ(b.phase_ref, a.phase_ref);
        EXPECT_EQ(b.phase_code, a.phase_code);
        EXPECT_FLOAT_EQ(b.lp[0], a.lp[0]);
        EXPECT_FLOAT_EQ(b.width[0], a.width[0]);
        EXPECT_FLOAT_EQ(b.width[1], a.width[0]);  // both widths from the one array
        // stol2 recomputed from 2θ: 1/(4d²) with Bragg's law.
        const double th = a.two_theta[0] * M_PI / 360.0;
        EXPECT_NEAR(b.stol2, std::pow(std::sin(th) / 1.54056, 2), 1e-6);
        EXPECT_FLOAT_EQ(b.f_calc, -8.0f);
        EXPECT_FLOAT_EQ(b.two_theta[1], 111.0f);
        EXPECT_FLOAT_EQ(b.lp[1], 0.25f);
        EXPECT_FLOAT_EQ(b.absorption[0], 0.5f);
        EXPECT_FLOAT_EQ(b.po_factor, 1.7f);
        EXPECT_FLOAT_EQ(b.range_widths, 3.0f);
        EXPECT_FLOAT_EQ(b.range_scale, 4.0f);
        EXPECT_EQ(b.mark, 9);
    }
    // The packed code -45 splits toward zero.
    EXPECT_EQ(back[1].phase_ref, -1);
    EXPECT_EQ(back[1].phase_code, -13);
}

TEST_F(ReflectionTransfers, FillOfADifferentSizeStartsFromDefaults) {
    reflection_list list{make_reflection(1, 0, 0, 20.0f, 7.0f, 0, 13)};
    reflections_to_module_arrays(list);
    // A negative intensity left by a later stage gives no NaN amplitude.
    reflection_generation_module().intensity_table[0][3] = -4.0f;
    reflection_list other{REFLECTION_TYPE{}, REFLECTION_TYPE{}};
    other[0].mark = 7;
    fill_phase_reflection_list(other);
    ASSERT_EQ(other.size(), 1);
    EXPECT_EQ(other[0].mark, 0);  // a fresh default record
    EXPECT_EQ(other[0].h, 1);
    EXPECT_EQ(other[0].f_obs, 0.0f);
}

TEST_F(ReflectionTransfers, EmptyListLeavesNoArrays) {
    reflection_list list{make_reflection(1, 0, 0, 20.0f, 7.0f, 0, 13)};
    reflections_to_module_arrays(list);
    EXPECT_TRUE(dm_data_modules().riflessi(RIFLESSI_INDEX_ARRAY).present);

    reflections_to_module_arrays(reflection_list{});
    EXPECT_EQ(riflessi_module().refl_count, 0);
    EXPECT_FALSE(dm_data_modules().riflessi(RIFLESSI_INDEX_ARRAY).present);
    EXPECT_TRUE(reflection_generation_module().index_table.empty());

    // n = 0: a list of another size becomes absent, an absent one stays so.
    fill_phase_reflection_list(list);
    EXPECT_EQ(reflection_list_size(list), 0);
    reflection_list absent;
    fill_phase_reflection_list(absent);
    EXPECT_EQ(reflection_list_size(absent), 0);
}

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
