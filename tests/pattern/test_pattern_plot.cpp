#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/plot_recorder.h"
#include "crystal/crystal_phase.h"
#include "pattern/extraction/extraction_state.h"
#include "pattern/plot/pattern_plot.h"
#include "pattern_job_fixture.h"
#include "store/riflessi.h"

using namespace zarn;
using namespace zarn::testing;

namespace {

class PatternPlot : public ::testing::Test {
protected:
    void SetUp() override {
        peak_util_release();  // the peak list holds exactly the four peaks below
        install_fake_job();
        std::vector<float> x, y;
        for (int i = 0; i < 101; ++i) {
            x.push_back(10.0f + 0.1f * static_cast<float>(i));
            y.push_back(100.0f + static_cast<float>(i));
        }
        install_working_pattern(x, y);
        DATASET_TYPE& ds = engine_datasets().front();
        ds.background_curve.assign(x.size(), 50.0f);
        ds.calculated.assign(x.size(), 20.0f);
        ds.background_points = {POINT_TYPE{10.0f, 50.0f}, POINT_TYPE{20.0f, 50.0f}};
        auto& peaks = peak_util_module().peak_list;
        for (float t : {9.0f, 12.0f, 15.0f, 25.0f}) {
            PEAK_TYPE p;
            p.two_theta = t;
            add_peak(peaks, p, 1);
        }
        pattern_plot_release();
        crystal_phase_release();
        riflessi_module().refl_count = 0;
    }
    void TearDown() override {
        peak_util_release();
        engine_datasets().clear();
        extraction_release();
        pattern_plot_release();
        remove_fake_job();
    }
};

}  // namespace

TEST_F(PatternPlot, ModeFiveSendsTheDataSetItsBackgroundAndThePeaksInsideThePlotRange) {
    scoped_plot_recorder plot;
    publish_request r;
    r.mode = 5;
    r.plot_first = 11;  // 11.0° .. 20.0°
    r.plot_last = 101;
    r.calc_first = 21;
    r.calc_last = 51;
    publish_pattern(r);
    EXPECT_EQ(plot.sequence(), (std::vector<std::string>{"flag 1", "clear", "curve 0", "curve 2", "curve 3",
                                                         "curve 7", "refresh"}));
    const auto& e = plot.events();
    EXPECT_EQ(e[2].name, "sample");
    EXPECT_FLOAT_EQ(e[2].wavelength, 1.5405f);
    EXPECT_EQ(e[2].x.size(), 91u);
    EXPECT_FLOAT_EQ(e[2].x.front(), 11.0f);
    EXPECT_EQ(e[3].x.size(), 31u);  // the working range
    EXPECT_FLOAT_EQ(e[3].x.front(), 12.0f);
    EXPECT_EQ(e[5].x, (std::vector<float>{12.0f, 15.0f}));   // 9° and 25° lie outside 11..20
    EXPECT_FLOAT_EQ(e[5].y[1], 150.0f);                      // counts at the nearest point
    EXPECT_EQ(pattern_plot_module().last_view_mode, 5);
    EXPECT_EQ(pattern_plot_module().flags.show_peaks, 1);

    // No argument: the same view again with the stored range; rescale 0 only
    // changes the flag of the refresh.
    plot_events().clear();
    publish_request keep;
    keep.rescale = 0;
    publish_pattern(keep);
    EXPECT_EQ(plot.sequence().front(), "flag 0");
    EXPECT_EQ(plot.events()[2].x.size(), 91u);

    // A mode given without applying its view keeps the caller's flags.
    pattern_plot_module().flags.show_peaks = 1;
    publish_request mode1;
    mode1.mode = 1;
    mode1.apply_view = false;
    plot_events().clear();
    publish_pattern(mode1);
    EXPECT_EQ(pattern_plot_module().flags.show_peaks, 1);
    // A mode outside 1..8 sends nothing but still sets the flag and the last mode.
    plot_events().clear();
    publish_request nine;
    nine.mode = 9;
    publish_pattern(nine);
    EXPECT_EQ(plot.sequence(), (std::vector<std::string>{"flag 1"}));
    EXPECT_EQ(pattern_plot_module().last_view_mode, 9);
}

TEST_F(PatternPlot, ModeEightPublishesEachDataSetAndDataSetOnesOwnCurves) {
    DATASET_TYPE second = engine_datasets().front();
    for (float& t : second.corrected_two_theta) t += 50.0f;  // other abscissae
    second.calculated.assign(second.counts.size(), 999.0f);
    engine_datasets().push_back(second);
    std::vector<CRYSTAL_PHASE_T> phases(3);
    REFLECTION_TYPE r;
    r.two_theta = {12.5f, 12.5f};
    phases[0].reflections = reflection_list{r};
    phases[2].reflections = reflection_list{r, r};
    crystal_phase_module().phases = phase_list(phases);
    scoped_plot_recorder plot;
    publish_request q;
    q.mode = 8;
    publish_pattern(q);
    EXPECT_EQ(plot.sequence(), (std::vector<std::string>{"flag 1", "clear", "curve 0", "curve 0", "curve 1", "curve 2",
                                                         "curve 4", "ticks 6", "ticks 6", "refresh"}));
    const auto& e = plot.events();
    // The calculated curve: data set 1's sums against data set 1's 2θ.
    EXPECT_FLOAT_EQ(e[4].x.front(), 10.0f);
    EXPECT_FLOAT_EQ(e[4].y.front(), 70.0f);
    EXPECT_FLOAT_EQ(e[6].y.front(), 100.0f - 70.0f);
    EXPECT_EQ(e[8].x.size(), 2u);  // the third phase's row; the second has no reflections

    // A data set that is not shown loses its observed curve only.
    engine_datasets()[1].style.values[8] = 0;
    pattern_plot_module().flags.show_calculated = 1;
    plot_events().clear();
    publish_request again;
    again.apply_view = false;
    publish_pattern(again);
    EXPECT_EQ(plot.sequence()[3], "curve 1");
}

TEST_F(PatternPlot, ExtractionViewsSendIntervalTicksAndScaledCalculatedCounts) {
    auto& ex = extraction_module();
    ex.interval_entries = 3;
    ex.interval_first_point = {1, 11, 51, 0, 0, 0, 0, 0, 0, 0};
    ex.interval_last_point = {101, 40, 90, 0, 0, 0, 0, 0, 0, 0};
    ex.entry_scale = {2.0f, 3.0f, 0, 0, 0, 0, 0, 0, 0, 0};
    ex.current_entry = 2;
    auto& dm = data_modules();
    const std::size_t n = static_cast<std::size_t>(dm.pattern_point_count);
    for (std::size_t i = 0; i < n; ++i) dm.pattern_count_table[2 * n + i] = 10.0f;  // column 3
    scoped_plot_recorder plot;
    publish_request two;
    two.mode = 2;
    two.plot_first = 1;
    two.plot_last = 101;
    publish_pattern(two);
    EXPECT_EQ(plot.sequence(), (std::vector<std::string>{"flag 1", "clear", "curve 0", "ticks 13", "refresh"}));
    // Entries 1 .. m - 1 of the stored count m: the single peak and the first interval.
    EXPECT_EQ(plot.events()[3].x, (std::vector<float>{10.0f, 20.0f, 11.0f, 13.9f}));

    plot_events().clear();
    publish_request four;
    four.mode = 4;
    publish_pattern(four);
    const auto seq = plot.sequence();
    ASSERT_GE(seq.size(), 4u);
    EXPECT_EQ(seq[3], "curve 1");
    EXPECT_FLOAT_EQ(plot.events()[3].y.front(), 10.0f * 3.0f);  // column 3 × the current entry's scale
}
