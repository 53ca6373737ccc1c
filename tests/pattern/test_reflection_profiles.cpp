#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "pattern/extraction/extraction_state.h"
#include "pattern/profile/reflection_profiles.h"
#include "pattern_job_fixture.h"
#include "store/data_modules.h"
#include "store/riflessi.h"

using namespace zarn;
using namespace zarn::testing;

namespace {

class ReflectionProfiles : public ::testing::Test {
protected:
    void SetUp() override {
        install_fake_job();
        extraction_release();
        riflessi_release();
        alloc_calcprofile_arrays(2);
        alloc_conteggi_arrays(2);
        data_modules().pattern_point_count = 0;
        data_modules().max_profile_points = 0;
    }
    void TearDown() override {
        alloc_calcprofile_arrays(2);
        alloc_conteggi_arrays(2);
        data_modules().pattern_point_count = 0;
        engine_datasets().clear();
        riflessi_release();
        extraction_release();
        remove_fake_job();
    }

    /// A flat pattern from 10° to 60° in steps of 0.02°.
    static void pattern() {
        std::vector<float> x, y;
        for (int i = 0; i <= 2500; ++i) {
            x.push_back(10.0f + 0.02f * static_cast<float>(i));
            y.push_back(100.0f);
        }
        install_working_pattern(x, y);
    }
    static void reflections(const std::vector<float>& tt) {
        auto& r = riflessi_module();
        r.refl_count = static_cast<std::int32_t>(tt.size());
        alloc_riflessi_arrays(1);
        for (std::size_t i = 0; i < tt.size(); ++i) r.refl_two_theta(static_cast<std::int32_t>(i + 1)) = tt[i];
    }
    static void model(int kind, std::array<float, 3> w, std::array<float, 3> s, float a = 0.0f, float f = 20.0f) {
        auto& ex = extraction_module();
        ex.profile_kind = kind;
        ex.fwhm_coeff = w;
        ex.shape_coeff = s;
        ex.asymmetry = a;
        ex.peak_width_factor = f;
    }
    /// Σ row × step over reflection k's window.
    static double area(std::int32_t k) {
        const auto& ex = extraction_module();
        double sum = 0.0;
        for (std::int32_t j = ex.refl_window_first[k - 1]; j <= ex.refl_window_last[k - 1]; ++j)
            sum += data_modules().calcprofile(k, j);
        return sum * 0.02;
    }
};

}  // namespace

TEST_F(ReflectionProfiles, LorentzPolarisationBySourceInBothArrays) {
    struct Case {
        int radiation, synchrotron;
        float two_theta, lp;
    };
    const float d60 = std::sin(0.5236f) * std::sin(1.0472f);
    const Case cases[] = {{0, 0, 90.0f, std::sqrt(2.0f)},
                          {0, 0, 60.0f, 1.2f / d60},
                          {1, 0, 60.0f, 1.0f / d60},
                          {2, 0, 60.0f, 1.0f / d60},
                          {0, 1, 60.0f, 1.0f / d60},
                          {0, 0, 0.0f, 1.0f}};
    for (const Case& c : cases) {
        job().radiation = c.radiation;
        job().synchrotron = c.synchrotron;
        reflections({c.two_theta});
        prepare_reflection_peak_terms();  // no pattern: LP only
        EXPECT_NEAR(riflessi_module().refl_lp(1), c.lp, 1e-4f * c.lp) << c.two_theta << " " << c.radiation;
        EXPECT_EQ(extraction_module().refl_lp.at(0), riflessi_module().refl_lp(1));
        EXPECT_TRUE(extraction_module().peak_coeff.empty());
    }
}

TEST_F(ReflectionProfiles, CoefficientLimitsStayForLaterReflections) {
    pattern();
    reflections({30.0f, 40.0f});
    struct Case {
        int kind, radiation;
        std::array<float, 3> w, s;
        std::array<float, 3> w_after, s_after;
        float h;
    };
    const float hmin = 0.04f;
    const Case cases[] = {
        // Pearson VII exponent above 20: 0.8 for X-rays, 1.6 for neutrons; below 0.51: 0.51.
        {1, 0, {0.01f, 0, 0}, {25, 0, 0}, {0.01f, 0, 0}, {0.8f, 0, 0}, 0.1f},
        {1, 1, {0.01f, 0, 0}, {25, 0, 0}, {0.01f, 0, 0}, {1.6f, 0, 0}, 0.1f},
        {1, 0, {0.01f, 0, 0}, {0.2f, 1, 1}, {0.01f, 0, 0}, {0.51f, 0, 0}, 0.1f},
        // Width below twice the step, above 2°, and vanishing.
        {2, 0, {0.0004f, 0, 0}, {0, 0, 0}, {hmin * hmin, 0, 0}, {0, 0, 0}, hmin},
        {2, 0, {9.0f, 1, 1}, {0, 0, 0}, {4.0f, 0, 0}, {0, 0, 0}, 2.0f},
        {4, 0, {0.0f, 0, 0}, {0.5f, 0, 0}, {hmin * hmin, 0, 0}, {0.5f, 0, 0}, hmin},
    };
    for (const Case& c : cases) {
        job().radiation = c.radiation;
        model(c.kind, c.w, c.s, 0.0f, 20.0f);
        prepare_reflection_peak_terms();
        const auto& ex = extraction_module();
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(ex.fwhm_coeff[i], c.w_after[i], 1e-6f) << c.kind << " w" << i;
            EXPECT_NEAR(ex.shape_coeff[i], c.s_after[i], 1e-6f) << c.kind << " s" << i;
        }
        for (const auto& row : ex.peak_coeff) {
            EXPECT_NEAR(row[5], c.h, 1e-4f);
            EXPECT_NEAR(row[4], std::min(3.0f, 20.0f * c.h), 1e-4f);
        }
    }
}

TEST_F(ReflectionProfiles, PeakTermsByKind) {
    pattern();
    reflections({40.0f});
    const float h = 0.1f;
    model(1, {h * h, 0, 0}, {1.5f, 0, 0});
    prepare_reflection_peak_terms();
    auto row = extraction_module().peak_coeff[0];
    const float e = std::pow(2.0f, 1.0f / 1.5f) - 1.0f;
    EXPECT_NEAR(row[0], 2.0f * std::sqrt(e / 3.1415927f) / h, 1e-3f);
    EXPECT_NEAR(row[1], 4.0f * e / (h * h), 1e-2f);
    EXPECT_FLOAT_EQ(row[2], 1.5f);
    EXPECT_NEAR(row[3], std::tgamma(1.5) / std::tgamma(1.0), 1e-5);
    model(4, {h * h, 0, 0}, {0.5f, 0, 0});
    prepare_reflection_peak_terms();
    row = extraction_module().peak_coeff[0];
    EXPECT_NEAR(row[0], 0.63661975f / h, 1e-4f);
    EXPECT_NEAR(row[3], 2.7725887f / (h * h), 1e-2f);
    // Lorentzian width law H = p1 tan θ + p2 / cos θ.
    model(3, {0.05f, 0.08f, 0}, {0, 0, 0});
    prepare_reflection_peak_terms();
    const float th = 20.0f * 0.017453294f;
    EXPECT_NEAR(extraction_module().peak_coeff[0][5], 0.05f * std::tan(th) + 0.08f / std::cos(th), 1e-6f);
}

TEST_F(ReflectionProfiles, UnitProfilesOverTheirWindows) {
    pattern();
    reflections({25.0f, 40.0f, 5.0f, 50.0f});
    for (int kind = 1; kind <= 4; ++kind) {
        model(kind, {0.0225f, 0, 0}, {kind == 1 ? 8.0f : 0.5f, 0, 0}, 0.0f, 20.0f);
        if (kind == 3) model(3, {0.0f, 0.15f, 0}, {0, 0, 0}, 0.0f, 20.0f);
        build_reflection_profiles();
        const auto& cp = data_modules().calcprofile;
        ASSERT_EQ(cp.rows, 4);
        ASSERT_GE(cp.cols, 2501);
        const auto& ex = extraction_module();
        // Window ±3° (H·f capped) around 25°: points 751 ± 150.
        EXPECT_EQ(ex.refl_window_first[0], 751 - 150) << kind;
        EXPECT_EQ(ex.refl_window_last[0], 751 + 150) << kind;
        // Normalised: the Lorentzian tails beyond ±3° hold about 1 %.
        EXPECT_NEAR(area(1), 1.0, kind == 3 || kind == 4 ? 0.02 : 2e-3) << kind;
        EXPECT_NEAR(area(2), 1.0, kind == 3 || kind == 4 ? 0.02 : 2e-3) << kind;
        // Symmetric without asymmetry, zero outside the window.
        EXPECT_NEAR(cp(1, 751 - 5), cp(1, 751 + 5), 1e-4f * cp(1, 751));
        EXPECT_EQ(cp(1, 751 - 151), 0.0f);
        // 5° lies below the pattern: its clipped window is one point, its row stays zero.
        for (std::int32_t j = 1; j <= 2501; ++j) ASSERT_EQ(cp(3, j), 0.0f);
    }
}

TEST_F(ReflectionProfiles, CollapsedWindowKeepsFormerLimits) {
    pattern();
    reflections({30.0f, 8.0f});
    model(2, {0.01f, 0, 0}, {0, 0, 0}, 0.0f, 5.0f);
    auto& ex = extraction_module();
    ex.refl_window_first = {7, 11};
    ex.refl_window_last = {8, 12};
    build_reflection_profiles();
    EXPECT_EQ(ex.refl_window_first[1], 11);
    EXPECT_EQ(ex.refl_window_last[1], 12);
    EXPECT_EQ(ex.refl_window_first[0], 1001 - 25);
}

TEST_F(ReflectionProfiles, AsymmetryRaisesTheLowAngleSide) {
    pattern();
    reflections({30.0f});
    const float a = 0.02f;
    model(2, {0.04f, 0, 0}, {0, 0, 0}, a, 20.0f);
    build_reflection_profiles();
    const auto& cp = data_modules().calcprofile;
    const float d = 0.1f, t = std::tan(15.0f * 0.017453294f);
    const float ratio = cp(1, 1001 - 5) / cp(1, 1001 + 5);
    EXPECT_NEAR(ratio, (1.0f + a * d * d / t) / (1.0f - a * d * d / t), 1e-4f);
    model(1, {0.04f, 0, 0}, {2.0f, 0, 0}, a, 20.0f);
    build_reflection_profiles();
    EXPECT_GT(cp(1, 1001 + 5), cp(1, 1001 - 5));  // the cubic skew term raises the high side for a > 0
}

TEST_F(ReflectionProfiles, NoPatternPointsChangesNothing) {
    reflections({30.0f});
    model(2, {9.0f, 1, 1}, {0, 0, 0});
    build_reflection_profiles();
    EXPECT_FALSE(data_modules().calcprofile.allocated());
    EXPECT_EQ(extraction_module().fwhm_coeff[0], 9.0f);
    EXPECT_TRUE(extraction_module().refl_lp.empty());
    EXPECT_EQ(riflessi_module().refl_lp(1), 0.0f);
}
