#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <numeric>
#include <vector>

#include "base/base2_capture.h"
#include "base/fortran_io.h"
#include "common/test_support.h"
#include "pattern/profile/absorption_correction.h"
#include "pattern/profile/peak_asymmetry.h"
#include "pattern/profile/profile_dispatch.h"
#include "pattern/profile/profile_family.h"

using namespace zarn;

namespace {

constexpr double PI = 3.14159265358979323846;

/// One reflection at 2θ = 40° with every intensity factor 1, sampled on a
/// grid of step h that holds the peak centre and ±H/2.
struct single_peak {
    std::vector<float> tt, profile;
    reflection_list refl;
    float step = 0.0f;
    single_peak(float H, float window_widths) {
        step = H / 50.0f;
        const int half = static_cast<int>(std::lround(window_widths * H / step));
        for (int i = -half; i <= half; ++i) tt.push_back(40.0f + static_cast<float>(i) * step);
        profile.assign(tt.size(), 0.0f);
        REFLECTION_TYPE r;
        r.two_theta = {40.0f, 40.0f};
        r.range_widths = window_widths;
        refl = reflection_list{r};
    }
    std::size_t centre() const { return tt.size() / 2; }
    double area() const { return std::accumulate(profile.begin(), profile.end(), 0.0) * step; }
};

void evaluate(int kind, const PROFILE_FUNCTION_T& rec, single_peak& p) {
    allocate_phase_peak_tables(1);
    resize_phase_peak_table(1, 1, 1);
    const float modulus[] = {1.0f}, ratio[] = {1.0f};
    std::int32_t status = -1;
    calc_phase_profile(modulus, p.tt, p.profile, p.refl.values(), 1, ratio, rec, rec, rec, kind, 1, status);
    EXPECT_EQ(status, 0);
}

}  // namespace

TEST(ProfileFamilies, EachIntegratesToOneAndIsHalfHeightAtHalfTheWidth) {
    struct Case {
        int kind;
        PROFILE_FUNCTION_T rec;
        float window;
        double area_tolerance;
    } cases[] = {
        {PROFILE_PEARSON_VII, pearson_vii::profile_defaults(), 400.0f, 2e-3},
        {PROFILE_PSEUDO_VOIGT, pseudo_voigt::profile_defaults(), 800.0f, 2e-3},
        {PROFILE_TCH, tch_pseudo_voigt::profile_defaults(), 800.0f, 2e-3},
    };
    for (Case& c : cases) {
        float H = 0.1f, eta = 0.0f;
        if (c.kind == PROFILE_TCH) tch_pseudo_voigt::widths(c.rec, 40.0f, H, eta);
        single_peak p(H, c.window);
        evaluate(c.kind, c.rec, p);
        EXPECT_NEAR(p.refl(1).width[0], H, 1e-6f) << c.kind;
        EXPECT_NEAR(p.area(), 1.0, c.area_tolerance) << c.kind;
        const float top = p.profile[p.centre()];
        EXPECT_NEAR(p.profile[p.centre() + 25] / top, 0.5f, 2e-4f) << c.kind;
        EXPECT_NEAR(p.profile[p.centre() - 25] / top, 0.5f, 2e-4f) << c.kind;
    }
}

TEST(ProfileFamilies, ClosedForms) {
    // Pearson VII at m = 2: Γ(2)/Γ(1.5) · 2√((√2 - 1)/π)/H · (1 + 4(√2 - 1)x²/H²)^-2.
    {
        single_peak p(0.1f, 20.0f);
        evaluate(PROFILE_PEARSON_VII, pearson_vii::profile_defaults(), p);
        for (int off : {0, 7, 25, 60, 300}) {
            const double x = p.tt[p.centre() + static_cast<std::size_t>(off)] - 40.0;
            const double u = std::sqrt(2.0) - 1.0;
            const double expect = (1.0 / std::tgamma(1.5)) * 2.0 * std::sqrt(u / PI) / 0.1 *
                                  std::pow(1.0 + 4.0 * u * x * x / 0.01, -2.0);
            EXPECT_NEAR(p.profile[p.centre() + static_cast<std::size_t>(off)], expect, 2e-5 * expect + 1e-7) << off;
        }
    }
    // Pseudo-Voigt with η = 0 and 1: the normalised Gaussian and Lorentzian.
    for (float eta : {0.0f, 1.0f}) {
        PROFILE_FUNCTION_T rec = pseudo_voigt::profile_defaults();
        rec.slot(4).value = eta;
        single_peak p(0.1f, 20.0f);
        evaluate(PROFILE_PSEUDO_VOIGT, rec, p);
        for (int off : {0, 10, 25, 80}) {
            const double x = p.tt[p.centre() + static_cast<std::size_t>(off)] - 40.0, H = 0.1;
            const double g = 2.0 * std::sqrt(std::log(2.0) / PI) / H * std::exp(-4.0 * std::log(2.0) * x * x / (H * H));
            const double l = 2.0 / (PI * H) / (1.0 + 4.0 * x * x / (H * H));
            const double expect = eta == 0.0f ? g : l;
            EXPECT_NEAR(p.profile[p.centre() + static_cast<std::size_t>(off)], expect, 2e-5 * expect + 1e-7);
        }
    }
}

TEST(ProfileFamilies, ThompsonCoxHastingsWidthAndMixing) {
    // The published combination: H⁵ = Σ c_j H_G^(5-j) H_L^j, η = 1.36603 q − 0.47719 q² + 0.11116 q³.
    auto reference = [](double hg, double hl, double& H, double& eta) {
        const double c[6] = {1.0, 2.69269, 2.42843, 4.47163, 0.07842, 1.0};
        double s = 0.0;
        for (int j = 0; j <= 5; ++j) s += c[j] * std::pow(hg, 5 - j) * std::pow(hl, j);
        H = std::pow(s, 0.2);
        const double q = hl / H;
        eta = 1.36603 * q - 0.47719 * q * q + 0.11116 * q * q * q;
    };
    const double theta = 30.0 * PI / 360.0, t = std::tan(theta), c = std::cos(theta);
    PROFILE_FUNCTION_T rec = tch_pseudo_voigt::profile_defaults();
    rec.slot(1).value = 0.004f;
    rec.slot(2).value = -0.002f;
    rec.slot(4).value = 0.001f;
    rec.slot(5).value = 0.05f;
    rec.slot(6).value = 0.02f;
    float H = 0, eta = 0;
    tch_pseudo_voigt::widths(rec, 30.0f, H, eta);
    double h_ref = 0, eta_ref = 0;
    reference(std::sqrt(0.004 * t * t - 0.002 * t + 0.01 + 0.001 / (c * c)), 0.05 * t + 0.02 / c, h_ref, eta_ref);
    EXPECT_NEAR(H, h_ref, 1e-5);
    EXPECT_NEAR(eta, eta_ref, 1e-5);
    // X = Y = 0: pure Gaussian; U = V = W = Z = 0: H_G² = 1e-7, η ≈ 1.
    PROFILE_FUNCTION_T gauss = tch_pseudo_voigt::profile_defaults();
    gauss.slot(5).value = 0.0f;
    tch_pseudo_voigt::widths(gauss, 30.0f, H, eta);
    EXPECT_NEAR(H, 0.1f, 1e-6f);
    EXPECT_EQ(eta, 0.0f);
    PROFILE_FUNCTION_T lorentz = tch_pseudo_voigt::profile_defaults();
    lorentz.slot(3).value = 0.0f;
    lorentz.slot(5).value = 0.3f;
    tch_pseudo_voigt::widths(lorentz, 30.0f, H, eta);
    EXPECT_NEAR(H, 0.3 * t, 2e-3 * 0.3 * t);
    EXPECT_NEAR(eta, 1.0f, 3e-3f);
}

TEST(ProfileFamilies, LimitsAndStatus) {
    // m above 20 and a vanishing width are limited and reported with status 1.
    PROFILE_FUNCTION_T rec = pearson_vii::profile_defaults();
    rec.slot(5).value = 1000.0f;  // beta1: m = 2 + 1000/2θ
    rec.slot(3).value = 0.0f;     // W = 0: H² below the limit
    single_peak p(0.01f, 20.0f);
    allocate_phase_peak_tables(1);
    resize_phase_peak_table(1, 1, 1);
    const float modulus[] = {1.0f}, ratio[] = {1.0f};
    std::int32_t status = 0;
    pearson_vii::phase_pattern(rec, p.refl.values(), p.tt, modulus, p.profile, 1, ratio, 1, status);
    EXPECT_EQ(status, 1);
    EXPECT_FLOAT_EQ(phase_peak_table(1)(1, 1, 4), 20.0f);
    EXPECT_FLOAT_EQ(p.refl(1).width[0], 0.01f);
    PROFILE_FUNCTION_T pv = pseudo_voigt::profile_defaults();
    pv.slot(3).value = 0.0f;
    pseudo_voigt::phase_pattern(pv, p.refl.values(), p.tt, modulus, p.profile, 1, ratio, 1, status);
    EXPECT_EQ(status, 1);  // one counted pair of one reflection: above 0.4
    EXPECT_FLOAT_EQ(p.refl(1).width[0], 0.01f);
    std::int32_t kind_status = 0;
    calc_phase_profile(modulus, p.tt, p.profile, p.refl.values(), 1, ratio, rec, pv, rec, 7, 1, kind_status);
    EXPECT_EQ(kind_status, 1);
}

TEST(PeakAsymmetry, LawsAndDerivatives) {
    const std::vector<float> x = {-0.3f, -0.1f, -0.02f, 0.0f, 0.02f, 0.1f, 0.3f};
    const std::array<float, 4> a = {0.05f, -0.02f, 0.01f, 0.03f};
    std::vector<float> A(x.size()), D(x.size() * 7);
    const column_block block{D.data(), x.size(), 7};
    peak_asymmetry(2, A, x, 25.0f, 0.12f, a, 0.0f, &block);
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(A[i] - 1.0f, -(A[x.size() - 1 - i] - 1.0f), 1e-6f);
    EXPECT_FLOAT_EQ(A[3], 1.0f);
    // The columns against central differences in the peak position, the
    // offset, the width and the four parameters.
    auto value = [&](float xi, float tk, float H, std::array<float, 4> q) {
        float out = 0.0f;
        const float xs[] = {xi};
        peak_asymmetry(2, std::span<float>(&out, 1), xs, tk, H, q, 0.0f);
        return static_cast<double>(out);
    };
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double h = 1e-3;
        // Column 1 is per radian of θ_k: moving the peak by dθ moves it by 114.59 dθ degrees 2θ,
        // the offset falling by as much.
        const double d1 = (value(x[i] - 0.5 * static_cast<float>(h), 25.0f + 0.5f * static_cast<float>(h), 0.12f, a) -
                           value(x[i] + 0.5 * static_cast<float>(h), 25.0f - 0.5f * static_cast<float>(h), 0.12f, a)) /
                          h * 114.59156;
        EXPECT_NEAR(block(static_cast<std::int32_t>(i + 1), 1), d1, 2e-3 * std::fabs(d1) + 2e-3) << i;
        const double dx = (value(x[i] + 1e-3f, 25.0f, 0.12f, a) - value(x[i] - 1e-3f, 25.0f, 0.12f, a)) / 2e-3;
        EXPECT_NEAR(block(static_cast<std::int32_t>(i + 1), 2), dx, 2e-3 * std::fabs(dx) + 2e-3) << i;
        const double dh = (value(x[i], 25.0f, 0.121f, a) - value(x[i], 25.0f, 0.119f, a)) / 2e-3;
        EXPECT_NEAR(block(static_cast<std::int32_t>(i + 1), 3), dh, 2e-3 * std::fabs(dh) + 2e-3) << i;
        for (int p = 0; p < 4; ++p) {
            auto up = a, down = a;
            up[static_cast<std::size_t>(p)] += 1e-3f;
            down[static_cast<std::size_t>(p)] -= 1e-3f;
            const double dp = (value(x[i], 25.0f, 0.12f, up) - value(x[i], 25.0f, 0.12f, down)) / 2e-3;
            EXPECT_NEAR(block(static_cast<std::int32_t>(i + 1), 4 + p), dp, 1e-3 * std::fabs(dp) + 1e-4) << i << p;
        }
    }
    // Zero parameters: A = 1, and the parameter columns still carry Fa cotθ etc.
    std::fill(D.begin(), D.end(), 0.0f);
    peak_asymmetry(2, A, x, 25.0f, 0.12f, {0, 0, 0, 0}, 0.0f, &block);
    for (float v : A) EXPECT_EQ(v, 1.0f);
    EXPECT_NE(block(1, 4), 0.0f);
    // Mode 1 at x = 0; mode 3 clears D; other modes leave A untouched.
    const float zero[] = {0.0f};
    float one = 7.0f;
    std::vector<float> d7(7, 5.0f);
    const column_block b1{d7.data(), 1, 7};
    peak_asymmetry(1, std::span<float>(&one, 1), zero, 30.0f, 0.1f, a, 0.0f, &b1);
    EXPECT_EQ(one, 1.0f);
    EXPECT_EQ(d7[0], 0.0f);
    EXPECT_EQ(d7[1], 0.0f);
    EXPECT_EQ(d7[3], 0.0f);
    std::fill(d7.begin(), d7.end(), 5.0f);
    peak_asymmetry(3, std::span<float>(), std::span<const float>(), 30.0f, 0.1f, a, 2.0f, &b1);
    for (float v : d7) EXPECT_EQ(v, 0.0f);
    one = 7.0f;
    peak_asymmetry(4, std::span<float>(&one, 1), zero, 30.0f, 0.1f, a, 0.0f);
    EXPECT_EQ(one, 7.0f);
}

TEST(AbsorptionCorrection, LawsDerivativesAndListing) {
    const std::vector<float> tt = {20.0f, 60.0f, 120.0f, 180.0f};
    std::vector<float> f(tt.size());
    for (std::int32_t kind : {ABSORPTION_SUORTTI, ABSORPTION_PITSCHKE}) {
        absorption_correction_factors(f, tt, kind, {0.3f, 0.4f});
        EXPECT_NEAR(f[3], 1.0f, 1e-6f);
        std::vector<float> dp(tt.size()), dq(tt.size()), dt(tt.size());
        absorption_correction_derivatives(tt, kind, {0.3f, 0.4f}, dp, dq, dt);
        for (std::size_t i = 0; i + 1 < tt.size(); ++i) {
            std::vector<float> up(1), down(1);
            const float t[] = {tt[i]};
            auto diff = [&](std::array<float, 2> a, std::array<float, 2> b, float ta, float tb, double h) {
                const float t1[] = {ta}, t2[] = {tb};
                absorption_correction_factors(up, t1, kind, a);
                absorption_correction_factors(down, t2, kind, b);
                return (up[0] - down[0]) / h;
            };
            (void)t;
            EXPECT_NEAR(dp[i], diff({0.301f, 0.4f}, {0.299f, 0.4f}, tt[i], tt[i], 0.002), 2e-3) << kind;
            EXPECT_NEAR(dq[i], diff({0.3f, 0.401f}, {0.3f, 0.399f}, tt[i], tt[i], 0.002), 2e-3) << kind;
            EXPECT_NEAR(dt[i], diff({0.3f, 0.4f}, {0.3f, 0.4f}, tt[i] + 0.05f, tt[i] - 0.05f, 0.1), 2e-4) << kind;
        }
    }
    absorption_correction_factors(f, tt, ABSORPTION_PITSCHKE, {0.0f, 0.7f});
    for (float v : f) EXPECT_FLOAT_EQ(v, 1.0f);
    absorption_correction_factors(f, tt, ABSORPTION_SUORTTI, {0.0f, 0.5f});
    EXPECT_NEAR(f[0], std::exp(0.5 * (1.0 - 1.0 / std::sin(10.0 * PI / 180.0))), 1e-5);
    std::vector<float> untouched = {9.0f};
    absorption_correction_derivatives(tt, 0, {0.1f, 0.2f}, untouched, untouched, untouched);
    EXPECT_EQ(untouched[0], 9.0f);

    const auto dir = zarn::testing::fresh_temp_dir("absorption_listing");
    ASSERT_TRUE(fio::open_unit(41, dir / "l.txt", fio::open_mode::replace));
    print_absorption_correction(41, ABSORPTION_SUORTTI, {0.5f, 0.25f});
    print_absorption_correction(41, 2, {0.1f, 0.2f});
    print_absorption_correction(41, 0, {0.1f, 0.2f});
    fio::close_unit(41);
    std::ifstream in(dir / "l.txt");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "Absorption correction, Suortti formula\na1             0.500\na2             0.250\n"
                          "a1             0.100\na2             0.200\n");
    std::filesystem::remove_all(dir);
}

// The Le Bail pass of every family: a reflection whose window holds only
// counts on the background gets intensity 0 and is counted on the console;
// counts that follow the calculated profile keep it and print nothing.
TEST(ProfileFamilies, LeBailPassCountsTheIntensitiesItSetsToZero) {
    struct Case {
        int kind;
        PROFILE_FUNCTION_T rec;
        decltype(&pearson_vii::le_bail_step) step;
    } cases[] = {
        {PROFILE_PEARSON_VII, pearson_vii::profile_defaults(), &pearson_vii::le_bail_step},
        {PROFILE_PSEUDO_VOIGT, pseudo_voigt::profile_defaults(), &pseudo_voigt::le_bail_step},
        {PROFILE_TCH, tch_pseudo_voigt::profile_defaults(), &tch_pseudo_voigt::le_bail_step},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.kind);
        single_peak p(0.1f, 20.0f);
        evaluate(c.kind, c.rec, p);
        const std::vector<float> current{5.0f}, background(p.tt.size(), 10.0f);
        std::vector<float> updated{-1.0f};
        const std::vector<float> flat(p.tt.size(), 10.0f);
        auto lines = zarn::testing::capture_unit(6, [&] {
            c.step(p.refl.values(), 1, 1, current, updated, c.rec, 1.0f, flat, p.profile, p.tt, background, 1);
        });
        EXPECT_EQ(updated[0], 0.0f);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("IOBS NEGATIVI n="), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find('1'), std::string::npos) << lines[0];
        // Counts of the calculated profile over the background: the share of
        // a lone reflection is its whole window, Σ Ω over the points.
        std::vector<float> peak(p.tt.size());
        for (std::size_t i = 0; i < peak.size(); ++i) peak[i] = background[i] + p.profile[i];
        lines = zarn::testing::capture_unit(6, [&] {
            c.step(p.refl.values(), 1, 1, current, updated, c.rec, 1.0f, peak, p.profile, p.tt, background, 1);
        });
        EXPECT_TRUE(lines.empty());
        EXPECT_NEAR(updated[0] * p.step, 5.0f * p.area(), 1e-3f);
    }
}
