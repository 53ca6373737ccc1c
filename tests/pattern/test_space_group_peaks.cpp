// The peaks the space-group survey trusts: well-shaped peaks that stand
// clear of their neighbours, found on a synthetic pattern whose peaks are
// known.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pattern/space_group_peaks.h"
#include "store/data_modules.h"

namespace zarn {
namespace {

struct gaussian_line {
    float position, height, fwhm;
};

/// A pattern from 10° to 30° in steps of 0.01° on a flat background of 100
/// counts with the given Gaussian lines; the working background is 100.
void synthetic_pattern(const std::vector<gaussian_line>& lines) {
    auto& dm = data_modules();
    alloc_conteggi_arrays(2);
    const int n = 2001;
    dm.pattern_point_count = n;
    alloc_conteggi_arrays(1);
    for (int i = 1; i <= n; ++i) {
        const float x = 10.0f + 0.01f * static_cast<float>(i - 1);
        float y = 100.0f;
        for (const auto& g : lines) {
            const float d = x - g.position;
            y += g.height * std::exp(-2.7725887f * d * d / (g.fwhm * g.fwhm));
        }
        dm.pattern_count_table[static_cast<std::size_t>(4 * n + i - 1)] = y;  // column 5
        dm.pattern_count_table[static_cast<std::size_t>(6 * n + i - 1)] = x;  // column 7
        dm.conteggi_2(i, 1) = i == 5 ? 500.0f : 100.0f;  // one point above the counts
    }
}

class SpaceGroupPeaks : public ::testing::Test {
protected:
    void TearDown() override {
        alloc_conteggi_arrays(2);
        data_modules().pattern_point_count = 0;
    }
};

TEST_F(SpaceGroupPeaks, AnIsolatedGaussianIsFoundWithItsHeightAndWidth) {
    synthetic_pattern({{20.0f, 1000.0f, 0.1f}});
    const std::vector<float> reflections{20.0f};
    const auto peaks = peak_search_for_space_group(reflections, 0.01f, false);
    ASSERT_EQ(peaks.size(), 1u);
    EXPECT_NEAR(peaks[0].two_theta, 20.0f, 0.006f);
    EXPECT_NEAR(peaks[0].height, 1100.0f, 1.0f);
    // Measured between the last points above half height: within a step.
    EXPECT_NEAR(peaks[0].fwhm, 0.1f, 0.02f);
    EXPECT_EQ(peaks[0].strong, 1);
    // The working background never stands above the counts.
    EXPECT_FLOAT_EQ(data_modules().conteggi_2(5, 1), 100.0f);
}

TEST_F(SpaceGroupPeaks, PeaksThatDoNotStandClearAreLeftOut) {
    struct peaks_case {
        const char* name;
        std::vector<gaussian_line> lines;
        std::vector<float> reflections;
        std::vector<float> found;  // positions returned, ascending
    } cases[] = {
        // Two clear peaks, each with its reflection.
        {"two clear", {{15.0f, 800.0f, 0.1f}, {25.0f, 400.0f, 0.1f}}, {15.0f, 25.0f}, {15.0f, 25.0f}},
        // Barely resolved (0.08° apart): no dip below 90 % of the lower one
        // towards the higher one; only the higher one stays.
        {"unresolved pair", {{20.0f, 1000.0f, 0.1f}, {20.08f, 600.0f, 0.1f}}, {20.0f, 20.08f}, {20.0f}},
        // No reflections: nothing is looked for.
        {"no reflections", {{20.0f, 1000.0f, 0.1f}}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        synthetic_pattern(c.lines);
        const auto peaks = peak_search_for_space_group(c.reflections, 0.01f, false);
        ASSERT_EQ(peaks.size(), c.found.size());
        for (std::size_t i = 0; i < peaks.size(); ++i) EXPECT_NEAR(peaks[i].two_theta, c.found[i], 0.011f);
    }
}

}  // namespace
}  // namespace zarn
