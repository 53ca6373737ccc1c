// Peak fitting before indexing on synthetic patterns: positions, widths and
// intensities come back from displaced starting values; unmarked peaks and
// empty lists are left alone; the zero-point correction is applied.
#include <gtest/gtest.h>

#include <cmath>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "common/test_support.h"
#include "pattern/indexing/indexing_peak_fit.h"
#include "pattern/peak_util.h"
#include "store/data_modules.h"

namespace {

using namespace zarn;

struct true_peak {
    double position, fwhm, area;
};

/// A pattern of Gaussian peaks on a flat background of 100 counts.
void make_pattern(const std::vector<true_peak>& peaks, double t0, double t1, double step) {
    auto& d = data_modules();
    const int n = static_cast<int>(std::lround((t1 - t0) / step)) + 1;
    d.pattern_point_count = n;
    d.pattern_count_table.assign(static_cast<std::size_t>(7 * n), 0.0f);
    d.conteggi_2.release();
    d.graphicapp.release();
    for (int i = 0; i < n; ++i) {
        const double t = t0 + i * step;
        double y = 100.0;
        for (const auto& p : peaks) {
            const double s = p.fwhm / 2.35482;
            y += p.area / (s * std::sqrt(2 * 3.14159265)) * std::exp(-0.5 * (t - p.position) * (t - p.position) / (s * s));
        }
        d.pattern_count_table[static_cast<std::size_t>(i)] = static_cast<float>(t);
        d.pattern_count_table[static_cast<std::size_t>(n + i)] = static_cast<float>(y);
        d.pattern_count_table[static_cast<std::size_t>(6 * n + i)] = static_cast<float>(t);
    }
    auto& st = peak_fit_module().settings;
    st = peak_fit_settings{};
    st.two_theta_min = static_cast<float>(t0);
    st.two_theta_max = static_cast<float>(t1);
    st.step = static_cast<float>(step);
    st.kind = 2;
}

class PeakFit : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = zarn::testing::fresh_temp_dir("peakfit");
        fio::open_unit(engine_listing().listing_unit, dir_ / "list.out", fio::open_mode::replace);
        peak_fit_release();
    }
    void TearDown() override {
        fio::close_unit(engine_listing().listing_unit);
        peak_util_release();
        auto& d = data_modules();
        d.pattern_count_table.clear();
        d.conteggi_2.release();
        d.graphicapp.release();
        d.pattern_point_count = 0;
        std::filesystem::remove_all(dir_);
    }
    void start_peaks(const std::vector<float>& positions, float fwhm) {
        peak_array& list = peak_util_module().peak_list;
        list.allocate(static_cast<std::int32_t>(positions.size()));
        for (std::size_t i = 0; i < positions.size(); ++i) {
            list[i].two_theta = positions[i];
            list[i].fwhm = fwhm;
            list[i].refine_flag = 1;
        }
    }
    std::filesystem::path dir_;
};

TEST_F(PeakFit, RefinesDisplacedPeaksAndSharesOneWidthLaw) {
    // an isolated peak and an overlapping pair
    make_pattern({{15.0, 0.10, 500.0}, {25.0, 0.10, 800.0}, {25.18, 0.10, 400.0}}, 10.0, 30.0, 0.01);
    start_peaks({15.03f, 24.97f, 25.21f}, 0.14f);
    ERROR_TYPE status;
    search_peaks(status);
    ASSERT_FALSE(status.error);
    const peak_array& list = peak_util_module().peak_list;
    EXPECT_NEAR(list(1).two_theta, 15.0, 0.004);
    EXPECT_NEAR(list(2).two_theta, 25.0, 0.004);
    EXPECT_NEAR(list(3).two_theta, 25.18, 0.006);
    EXPECT_NEAR(list(1).fwhm, 0.10, 0.01);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(list(i).refine_flag, 0);
    // the larger of the pair keeps the larger fitted intensity
    EXPECT_GT(list(2).area, list(3).area);
    EXPECT_NEAR(list(2).d_spacing, 1.54056 / (2 * std::sin(list(2).two_theta * 3.14159265 / 360)), 1e-4);
}

TEST_F(PeakFit, EmptyListIsAnErrorAndUnmarkedPeaksStay) {
    make_pattern({{15.0, 0.10, 500.0}}, 10.0, 20.0, 0.01);
    ERROR_TYPE status;
    search_peaks(status);
    EXPECT_TRUE(status.error);
    EXPECT_EQ(status.message, "Peak search can't find peaks");
    start_peaks({15.05f}, 0.2f);
    peak_util_module().peak_list(1).refine_flag = 0;
    search_peaks(status);
    EXPECT_FALSE(status.error);
    EXPECT_FLOAT_EQ(peak_util_module().peak_list(1).two_theta, 15.05f);
}

TEST_F(PeakFit, ZeroPointIsSubtractedTwice) {
    make_pattern({{20.0, 0.10, 500.0}}, 15.0, 25.0, 0.01);
    peak_fit_module().settings.zero = 0.01f;
    start_peaks({20.02f}, 0.12f);
    ERROR_TYPE status;
    search_peaks(status);
    EXPECT_NEAR(peak_util_module().peak_list(1).two_theta, 20.0 - 0.02, 0.004);
}

TEST(PeakShapes, PseudoVoigtSpansGaussianAndLorentzian) {
    for (double x : {0.0, 0.03, -0.07, 0.2}) {
        EXPECT_NEAR(peak_shape_value(4, x, 0.1, 0.0, 0.0, 0.3), peak_shape_value(2, x, 0.1, 0.0, 0.0, 0.3), 1e-9);
        EXPECT_NEAR(peak_shape_value(4, x, 0.1, 1.0, 0.0, 0.3), peak_shape_value(3, x, 0.1, 0.0, 0.0, 0.3), 1e-9);
    }
    // unit area and half height at half width
    double area = 0.0;
    for (int i = -4000; i <= 4000; ++i) area += 0.0005 * peak_shape_value(1, i * 0.0005, 0.1, 1.5, 0.0, 0.3);
    EXPECT_NEAR(area, 1.0, 2e-3);
    EXPECT_NEAR(peak_shape_value(2, 0.05, 0.1, 0, 0, 0.3) / peak_shape_value(2, 0.0, 0.1, 0, 0, 0.3), 0.5, 1e-6);
}

}  // namespace
