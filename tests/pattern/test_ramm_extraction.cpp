#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/engine_stop.h"
#include "pattern/extraction/ramm_extraction.h"
#include "store/data_modules.h"

namespace zarn {
namespace {

class RammExtraction : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = ramm_extraction_hooks();
        auto& h = ramm_extraction_hooks();
        h = {};
        h.search_pattern_peaks = [this](int& s) { calls_.push_back("peaks"); s = peak_status_; };
        h.resize_reflection_work_arrays = [this] { calls_.push_back("resize"); };
        h.read_extraction_directives = [this](int, int mode, int quiet, int& n, int& smooth, int& s) {
            calls_.push_back("directives " + std::to_string(mode) + std::to_string(quiet));
            n = 3;
            smooth = smooth_;
            s = directive_status_;
        };
        h.smooth_by_fft = [this](std::span<float> c, float) {
            calls_.push_back("smooth");
            for (float& v : c) v = 5.0f;
        };
        h.estimate_interval_backgrounds = [this](float, int& s) {
            auto& t = data_modules().pattern_count_table;
            seen_counts_ = {t[3], t[4], t[5]};
            t[3] = -1.0f;  // a service that scribbles on the counts
            calls_.push_back("backgrounds");
            s = 0;
        };
        h.fit_interval_profiles = [this] { calls_.push_back("fit"); };
        h.run_decomposition_cycle = [this](int, int, int n, int& s) {
            calls_.push_back("cycle " + std::to_string(n));
            s = cycle_status_;
        };
        h.hand_reflections_to_phase = [this] { calls_.push_back("hand over"); };
        auto& dm = data_modules();
        saved_points_ = dm.pattern_point_count;
        saved_table_ = dm.pattern_count_table;
        dm.pattern_point_count = 3;
        dm.pattern_count_table.assign(21, 0.0f);
        for (int i = 0; i < 3; ++i) {
            dm.pattern_count_table[static_cast<std::size_t>(i)] = 10.0f + static_cast<float>(i);
            dm.pattern_count_table[static_cast<std::size_t>(3 + i)] = 100.0f + static_cast<float>(i);
        }
    }
    void TearDown() override {
        ramm_extraction_hooks() = saved_;
        data_modules().pattern_point_count = saved_points_;
        data_modules().pattern_count_table = saved_table_;
    }
    bool called(const std::string& what) const {
        for (const auto& c : calls_)
            if (c == what) return true;
        return false;
    }

    ramm_extraction_hooks_type saved_;
    int saved_points_ = 0;
    std::vector<float> saved_table_;
    std::vector<std::string> calls_;
    std::vector<float> seen_counts_;
    int peak_status_ = 0, directive_status_ = 0, cycle_status_ = 0, smooth_ = 0;
};

TEST_F(RammExtraction, RunsTheDefaultRoadAndHandsTheReflectionsOver) {
    smooth_ = 1;
    ramm_extraction_job job;
    job.peak_width_factor = 2.0f;
    job.fwhm_squared = 0.01f;
    EXPECT_EQ(extract_intensities_for_ramm(job), 0);
    EXPECT_EQ(calls_, (std::vector<std::string>{"peaks", "resize", "directives 10", "smooth", "backgrounds", "fit",
                                                 "cycle 3", "hand over"}));
    EXPECT_TRUE(job.done);
    EXPECT_FALSE(job.in_progress);
    // The backgrounds saw the smoothed counts; the measured counts are back.
    EXPECT_EQ(seen_counts_, (std::vector<float>{5.0f, 5.0f, 5.0f}));
    const auto& t = data_modules().pattern_count_table;
    EXPECT_EQ((std::vector<float>{t[3], t[4], t[5]}), (std::vector<float>{100.0f, 101.0f, 102.0f}));
}

TEST_F(RammExtraction, FailuresHandNothingOverAndClearTheFlag) {
    struct row {
        int peaks, directives, cycle, expected;
        bool cycle_run;
    };
    for (const row& r : std::vector<row>{{7, 0, 0, 7, false}, {0, -1, 0, -1, false}, {0, 0, -2, -2, true}}) {
        calls_.clear();
        peak_status_ = r.peaks;
        directive_status_ = r.directives;
        cycle_status_ = r.cycle;
        ramm_extraction_job job;
        EXPECT_EQ(extract_intensities_for_ramm(job), r.expected);
        EXPECT_FALSE(called("hand over"));
        EXPECT_EQ(called("cycle 3"), r.cycle_run);
        EXPECT_FALSE(job.done);
        EXPECT_FALSE(job.in_progress);
    }
}

TEST_F(RammExtraction, StopAtAPauseAndPriorInformation) {
    ramm_extraction_hooks().pause_for_user = [this](int state) {
        calls_.push_back("pause " + std::to_string(state));
        return 1;  // Stop
    };
    ramm_extraction_job job;
    job.gui = true;
    EXPECT_EQ(extract_intensities_for_ramm(job), 0);
    EXPECT_FALSE(called("cycle 3"));
    EXPECT_TRUE(called("pause 11"));
    EXPECT_TRUE(called("hand over"));  // the reflections as they stand
    EXPECT_FALSE(job.done);

    // With prior information: no pause and no background road.
    calls_.clear();
    job.prior_information = 1;
    EXPECT_EQ(extract_intensities_for_ramm(job), 0);
    EXPECT_FALSE(called("pause 11"));
    EXPECT_FALSE(called("backgrounds"));
    EXPECT_TRUE(job.done);
}

TEST_F(RammExtraction, AMissingServiceIsAnErrorNotANoOp) {
    ramm_extraction_hooks().run_decomposition_cycle = nullptr;
    ramm_extraction_job job;
    try {
        extract_intensities_for_ramm(job);
        FAIL() << "no stop";
    } catch (const EngineStop& e) {
        EXPECT_NE(std::string(e.what()).find("is not available in this build"), std::string::npos);
    }
    EXPECT_FALSE(job.in_progress);
    EXPECT_FALSE(called("hand over"));
}

}  // namespace
}  // namespace zarn
