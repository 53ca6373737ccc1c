#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/frontend_bridge.h"
#include "base/user_request.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "pattern/datasetmod.h"
#include "pattern/extraction/extraction.h"
#include "pattern/extraction/extraction_internal.h"
#include "pattern/extraction/extraction_state.h"
#include "pattern/normalisation.h"
#include "crystal/symmetry_area.h"
#include "pattern/peaks/extraction_peak_search.h"
#include "pattern/plot/pattern_plot.h"
#include "pattern/profile/profile_kernel.h"
#include "pattern/extraction/ramm_extraction.h"
#include "pattern_job_fixture.h"
#include "pbso4_fixture.h"
#include "store/data_modules.h"
#include "store/pattern_peaks.h"
#include "store/riflessi.h"

using namespace zarn;
using namespace zarn::testing;

namespace {

std::vector<std::string>& shown() {
    static std::vector<std::string> m;
    return m;
}

int record_message(std::string_view title, std::string_view text, int) {
    shown().push_back(std::string(title) + "|" + std::string(text));
    return 1;
}

std::vector<std::string>& directive_lines_given() {
    static std::vector<std::string> d;
    return d;
}

class Extraction : public ::testing::Test {
protected:
    void SetUp() override {
        install_fake_job();
        extraction_release();
        riflessi_release();
        shown().clear();
        directive_lines_given().clear();
        set_show_message_handler(record_message);
        extraction_hooks().directive_lines = [] { return directive_lines_given(); };
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        hkl_path() = (std::filesystem::temp_directory_path() /
                      ("zarn_extraction_" + std::to_string(::getpid()) + "_" + name + ".hkl"))
                         .string();
        std::filesystem::remove(hkl_path());
        extraction_hooks().hkl_file_name = [] { return hkl_path(); };
    }
    static std::string& hkl_path() {
        static std::string path;
        return path;
    }
    void TearDown() override {
        std::filesystem::remove(hkl_path());
        extraction_hooks() = extraction_hooks_type{};
        set_show_message_handler(nullptr);
        alloc_conteggi_arrays(2);
        alloc_graphicapp_arrays(2);
        alloc_varnoindix_arrays(2);
        data_modules().pattern_point_count = 0;
        engine_datasets().clear();
        riflessi_release();
        extraction_release();
        current_crystal() = current_crystal_state{};
        normalisation_release();
        symmetry_area() = symmetry_area_type{};
        remove_fake_job();
    }
};

// ---------------------------------------------------------------------------
// Peak shapes: unit area and the analytic partial derivatives.
// ---------------------------------------------------------------------------

TEST_F(Extraction, PeakShapesHaveUnitAreaAndExactPartials) {
    struct shape_case {
        int kind;
        float width, shape, asym;
    };
    const shape_case cases[] = {
        {1, 0.12f, 1.7f, 0.0f}, {1, 0.2f, 3.5f, 0.05f}, {2, 0.1f, 0.0f, 0.02f},
        {3, 0.15f, 0.0f, -0.03f}, {4, 0.1f, 0.4f, 0.02f},
    };
    for (const auto& c : cases) {
        // Area over ±40 FWHM without asymmetry.
        double area = 0.0;
        const float step = c.width / 200.0f;
        for (float d = -40.0f * c.width; d <= 40.0f * c.width; d += step)
            area += peak_shape_partials(c.kind, d, c.width, c.shape, 0.0f, 0.3f).y * step;
        EXPECT_NEAR(area, 1.0, c.kind == 2 ? 1e-3 : 2e-2) << "kind " << c.kind;
        for (float delta : {-0.13f, -0.05f, 0.02f, 0.09f}) {
            const auto p = peak_shape_partials(c.kind, delta, c.width, c.shape, c.asym, 0.3f);
            auto y = [&](float d, float h, float s, float a) {
                return static_cast<double>(peak_shape_partials(c.kind, d, h, s, a, 0.3f).y);
            };
            const float e = 1e-3f;
            const double dd = (y(delta + e * 0.01f, c.width, c.shape, c.asym) - y(delta - e * 0.01f, c.width, c.shape, c.asym)) /
                              (2.0 * e * 0.01f);
            const double dh = (y(delta, c.width * (1 + e), c.shape, c.asym) - y(delta, c.width * (1 - e), c.shape, c.asym)) /
                              (2.0 * e * c.width);
            // The value is linear in the asymmetry: a wide step is exact.
            const double da = (y(delta, c.width, c.shape, c.asym + 0.05f) - y(delta, c.width, c.shape, c.asym - 0.05f)) / 0.1;
            const double scale = std::fabs(p.y) / c.width + 1e-3;
            EXPECT_NEAR(p.d_delta, dd, 2e-2 * scale * 10) << c.kind << " Δ " << delta;
            EXPECT_NEAR(p.d_width, dh, 2e-2 * scale * 10) << c.kind << " H " << delta;
            EXPECT_NEAR(p.d_asym, da, 1e-2 * (std::fabs(da) + 1e-2)) << c.kind << " a " << delta;
            if (c.kind == 1 || c.kind == 4) {
                const double ds = (y(delta, c.width, c.shape + e, c.asym) - y(delta, c.width, c.shape - e, c.asym)) / (2.0 * e);
                EXPECT_NEAR(p.d_shape, ds, 2e-2 * (std::fabs(ds) + 0.1)) << c.kind << " shape " << delta;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The weighted polynomial fit of the background.
// ---------------------------------------------------------------------------

TEST_F(Extraction, PolynomialFitRecoversTheBackgroundAndReportsSingularFits) {
    auto& ex = extraction_module();
    auto& fp = fit_points();
    fp.two_theta.assign(EXTRACTION_BACKGROUND_POINTS, 0.0f);
    fp.counts = fp.weight = fp.background = fp.two_theta;
    ex.background_origin = 40.0f;
    // A quadratic in τ = 2θ/40 − 1 through 30 points.
    int n = 30;
    for (int i = 0; i < n; ++i) {
        const float x = 20.0f + static_cast<float>(i) * 1.5f, t = x / 40.0f - 1.0f;
        fp.two_theta[static_cast<std::size_t>(i)] = x;
        fp.counts[static_cast<std::size_t>(i)] = 200.0f + 80.0f * t + 150.0f * t * t;
    }
    ex.interval_background_terms.fill(11);
    ex.interval_background_terms_chosen.fill(11);
    int terms = 0, status = 0;
    fit_interpolation_points(n, terms, 1, 2, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(n, 30);
    for (float x : {22.0f, 40.0f, 61.0f}) {
        const float t = x / 40.0f - 1.0f;
        EXPECT_NEAR(background_polynomial(ex.background_coeff, ex.interval_background_terms[1], 40.0f, x),
                    200.0f + 80.0f * t + 150.0f * t * t, 0.5f);
    }
    // The spike filter: counts 10, 100, 30 lose the 100, then the 30.
    n = 3;
    fp.two_theta[0] = 20, fp.two_theta[1] = 30, fp.two_theta[2] = 40;
    fp.counts[0] = 10, fp.counts[1] = 100, fp.counts[2] = 30;
    ex.background_terms_fixed = 1;
    ex.interval_background_terms[1] = 1;
    fit_interpolation_points(n, terms, 1, 2, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(n, 2);
    EXPECT_FLOAT_EQ(fp.counts[1], 30.0f);
    // Three terms through two points: the fit is refused with its interval named.
    const auto kept = ex.background_coeff;
    n = 2;
    ex.interval_background_terms[1] = 3;
    fit_interpolation_points(n, terms, 1, 2, status);
    EXPECT_EQ(status, -1);
    ASSERT_FALSE(shown().empty());
    EXPECT_NE(shown().back().find("Singular background fit of interval 1"), std::string::npos);
    EXPECT_EQ(ex.background_coeff, kept);
}

// ---------------------------------------------------------------------------
// Directives.
// ---------------------------------------------------------------------------

TEST_F(Extraction, DirectivesAreCheckedLineByLine) {
    auto& ex = extraction_module();
    ex.twotheta_min = 10.0f;
    ex.twotheta_max = 100.0f;
    struct directive_case {
        std::string line;
        int status;
        std::string message;  // start of the message shown, if any
    };
    const directive_case cases[] = {
        {"ncyc 0", -1, "ERROR|Forbidden value in directive (cycle number"},
        {"ncyc 1", 0, ""},
        {"ncyc 50", 0, ""},
        {"ncyc 51", -1, "ERROR|Forbidden value in directive (cycle number"},
        {"poly 0", 0, ""},
        {"poly 11", -1, "ERROR|Forbidden value in directive (pol. back degree"},
        {"zero 1.0", 0, ""},
        {"zero 1.01", -1, "ERROR|Supplied 2-theta shift could be large"},
        {"inte 9", -1, "ERROR|Forbidden value in directive (interval number"},
        {"widt -2", -1, "ERROR|Error in extrac directive : widt -2"},
        {"damp", -1, "ERROR|Error in extrac directive : damp"},
        {"bogus", -1, "ERROR|Wrong directive in extrac modulus: bogus"},
        {"GAUSsian", 0, ""},
        {"pseudo 1 0 0 2 0.4", 0, ""},
        {"pseudo 1 0 0 2 0 1 0 2 0 0 1 2 0.4", 0, ""},
        {"pseudo 1 0 0 2", -1, "ERROR|Error in extrac directive : pseudo 1 0 0 2"},
        {"pseudo 1 0 0 2 0 1 0 0.4", -1, "ERROR|Error in extrac directive"},
        {"pseudo 1 0 0 0 0.4", -1, "ERROR|Error in extrac directive"},
        {"pseudo 1 0 0 2 0 1 0 2 0 0 1 2 1 1 0 2 0.4", -1, "ERROR|The pseudo-translation holds at most three"},
        {"pror 0 0 1 0.8", 0, ""},
        {"pror 0 0 1", -1, "ERROR|Error in extrac directive : pror 0 0 1"},
        {"frec", -1, "ERROR|Error in extrac directive : frec"},
        {"form 3i4", -1, "ERROR|Error in extrac directive : form 3i4"},
        {"fval", -1, "ERROR|Directive fstarting is not in input"},
        {"rand 0", -1, "ERROR|Error in extrac directive : rand 0"},
        {"dif1 1.0", -1, "ERROR|Dif must be used with command restart "},
    };
    for (const auto& c : cases) {
        shown().clear();
        int bkgs = 0, lowb = 0, status = 0;
        parse_extraction_directives({c.line}, 1, 0, bkgs, lowb, status);
        EXPECT_EQ(status, c.status) << c.line;
        if (!c.message.empty()) {
            ASSERT_FALSE(shown().empty()) << c.line;
            EXPECT_EQ(shown().back().rfind(c.message, 0), 0u) << shown().back();
        }
    }
    int bkgs = 0, lowb = 0, status = 0;
    parse_extraction_directives({"poly 0"}, 1, 0, bkgs, lowb, status);
    EXPECT_EQ(ex.interval_background_terms[3], 1);
    parse_extraction_directives({"gaus", "bkgs"}, 1, 0, bkgs, lowb, status);
    EXPECT_EQ(ex.profile_kind, 2);
    EXPECT_EQ(bkgs, 1);
    // An interval count on a pattern too short for it is reduced with a warning.
    shown().clear();
    ex.twotheta_max = 40.0f;
    parse_extraction_directives({"inte 8"}, 1, 0, bkgs, lowb, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ex.interval_entries, 4);
    // Supplied intensities: the file and its format, amplitudes; a second
    // frec line is not a directive.
    parse_extraction_directives({"frec given.fo", "form (3i4,f10.2)", "fval", "calc model.cif"}, 1, 0, bkgs, lowb,
                                status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ex.intensity_input_mode, 2);
    EXPECT_EQ(ex.intensity_file, "given.fo");
    EXPECT_EQ(ex.read_format, "(3i4,f10.2)");
    EXPECT_EQ(ex.amplitudes_given, 1);
    EXPECT_EQ(ex.calc_file_given, 1);
    EXPECT_EQ(ex.calc_file, "model.cif");
    parse_extraction_directives({"frec a.fo", "frec b.fo"}, 1, 0, bkgs, lowb, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(shown().back(), "ERROR|Wrong directive in extrac modulus: frec b.fo");
    // With quiet no line is read.
    parse_extraction_directives({"bogus"}, 1, 1, bkgs, lowb, status);
    EXPECT_EQ(status, 0);
    // A repeat needs an earlier extraction.
    ex.restart_flag = 0;
    parse_extraction_directives({}, 2, 0, bkgs, lowb, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(shown().back(), "ERROR|No previous default run ");
}

// The pseudo-translation line of the normalisation's offer: its groups and
// value, the passes of the offer, and the factor on the start intensities.
TEST_F(Extraction, PseudoTranslationLineWeighsTheReflectionsItMakesStrong) {
    auto& ex = extraction_module();
    auto& nm = normalisation_module();
    int bkgs = 0, lowb = 0, status = 0;
    parse_extraction_directives({"pseudo    1   0   0   2   0 1 0 2   0.600"}, 1, 0, bkgs, lowb, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ex.pseudo_info_given, 1);
    EXPECT_EQ(ex.pseudo_group_count, 2);
    EXPECT_EQ(ex.intensities_renormalized, 2);
    EXPECT_FLOAT_EQ(ex.pseudo_multiplicity, 4.0f);
    EXPECT_FLOAT_EQ(ex.pseudo_value, 0.6f);
    // Without a group the identity alone decides: weight 4 for h, k even, 0
    // otherwise; the factor is 1 + (weight − 1)·value.
    symmetry_area().op_count = 0;
    EXPECT_FLOAT_EQ(extraction_pseudo_factor(2, 4, 1), 1.0f + 3.0f * 0.6f);
    EXPECT_FLOAT_EQ(extraction_pseudo_factor(1, 4, 1), 1.0f - 0.6f);
    // In a group the weight is the fraction of operators under which the
    // image obeys: P 1 2 1 (x, y, z and -x, y, -z) with the condition h + l = 2n.
    symmetry_area().op_count = 2;
    symmetry_area().sg_rotations[0] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    symmetry_area().sg_rotations[1] = {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};
    parse_extraction_directives({"pseudo 1 0 1 2 0.5"}, 1, 0, bkgs, lowb, status);
    ASSERT_EQ(status, 0);
    EXPECT_FLOAT_EQ(extraction_pseudo_factor(1, 0, 1), 1.0f + 1.0f * 0.5f);
    EXPECT_FLOAT_EQ(extraction_pseudo_factor(1, 0, 2), 1.0f - 0.5f);
    symmetry_area() = symmetry_area_type{};
    // The second pass moves half-way from the value of the first; a third
    // pass is refused.
    nm.pseudo_passes = 2;
    parse_extraction_directives({"pseudo 1 0 0 2 0.9"}, 1, 0, bkgs, lowb, status);
    ASSERT_EQ(status, 0);
    EXPECT_FLOAT_EQ(ex.pseudo_value, 0.5f + 0.5f * (0.9f - 0.5f));
    nm.pseudo_passes = 3;
    parse_extraction_directives({"pseudo 1 0 0 2 0.9"}, 1, 0, bkgs, lowb, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(shown().back(), "ERROR|Pseudo information cannot be used more than twice");
    nm.pseudo_passes = 0;
    // Without the line no factor applies.
    parse_extraction_directives({}, 1, 0, bkgs, lowb, status);
    EXPECT_FLOAT_EQ(extraction_pseudo_factor(1, 0, 0), 1.0f);
}

// ---------------------------------------------------------------------------
// Decomposition of a simulated pattern.
// ---------------------------------------------------------------------------

struct simulated_reflection {
    int h, k, l, m;
    float two_theta, intensity;
};

// X-ray Lorentz-polarisation factor at 2θ (degrees).
double lp_factor(double two_theta) {
    const double t = two_theta * 0.5 * 0.017453292519943295;
    const double c2 = std::cos(2.0 * t);
    return (1.0 + 0.8 * c2 * c2) / (std::sin(t) * std::sin(2.0 * t));
}

// An orthorhombic cell 7.1 × 5.3 × 4.9 Å at 1.5406 Å, 15-75° 2θ, Gaussian
// peaks of FWHM² = 0.004 + 0.003 tan θ, a quadratic background and Poisson
// noise; returns the reflections with their true integrated intensities (of
// the first line). With a doublet every reflection has a second line at
// 1.5444 Å carrying half its |F|² (times the LP factor at its own angle).
std::vector<simulated_reflection> simulate_pattern(bool noise, bool doublet = false) {
    const float a = 7.1f, b = 5.3f, c = 4.9f, lam = 1.5406f;
    std::vector<simulated_reflection> refl;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.2f, 1.0f);
    for (int h = 0; h <= 6; ++h)
        for (int k = 0; k <= 5; ++k)
            for (int l = 0; l <= 4; ++l) {
                if (h + k + l == 0) continue;
                const float s = 0.5f * std::sqrt(h * h / (a * a) + k * k / (b * b) + l * l / (c * c));
                if (s * lam >= 1.0f) continue;
                const float tt = 2.0f * std::asin(s * lam) * 57.29578f;
                if (tt < 16.0f || tt > 74.0f) continue;
                const int m = (h ? 2 : 1) * (k ? 2 : 1) * (l ? 2 : 1);
                refl.push_back({h, k, l, m, tt, 0.0f});
            }
    std::sort(refl.begin(), refl.end(), [](auto& x, auto& y) { return x.two_theta < y.two_theta; });
    for (auto& r : refl) r.intensity = 4000.0f * u(rng) * static_cast<float>(r.m);
    std::vector<float> x, y;
    std::poisson_distribution<int> dummy(1.0);
    for (int i = 0; i <= 3000; ++i) {
        const float t = 15.0f + 0.02f * static_cast<float>(i);
        const float tau = t / 45.0f - 1.0f;
        double v = 150.0 + 40.0 * tau + 60.0 * tau * tau;
        for (const auto& r : refl) {
            const float th = r.two_theta * 0.5f * 0.017453292f;
            const float H = std::sqrt(0.004f + 0.003f * std::tan(th));
            const float d = t - r.two_theta;
            if (std::fabs(d) > 10.0f * H) continue;
            v += r.intensity * 0.93943727 / H * std::exp(-2.7725887 * d * d / (H * H));
            if (!doublet) continue;
            const double s2 = std::sin(th) * 1.5444 / lam;
            const double tt2 = 2.0 * std::asin(s2) * 57.29577951308232;
            const double d2 = t - tt2;
            v += 0.5 * r.intensity * lp_factor(tt2) / lp_factor(r.two_theta) * 0.93943727 / H *
                 std::exp(-2.7725887 * d2 * d2 / (H * H));
        }
        if (noise) {
            std::poisson_distribution<int> pois(v);
            v = pois(rng);
        }
        x.push_back(t);
        y.push_back(static_cast<float>(v));
    }
    install_working_pattern(x, y);
    auto& rf = riflessi_module();
    rf.refl_count = static_cast<int>(refl.size());
    alloc_riflessi_arrays(1);
    for (std::size_t i = 0; i < refl.size(); ++i) {
        const int j = static_cast<int>(i + 1);
        rf.refl_hkl_codes(j, 1) = refl[i].h;
        rf.refl_hkl_codes(j, 2) = refl[i].k;
        rf.refl_hkl_codes(j, 3) = refl[i].l;
        rf.refl_hkl_codes(j, 4) = 1;
        rf.refl_multiplicity(j) = refl[i].m;
    }
    current_crystal().current_cell = {a, b, c, 90.0f, 90.0f, 90.0f};
    current_crystal().current_space_group.crystal_system_code = 3;
    riflessi_module().working_wavelength = lam;
    engine_datasets().clear();
    if (doublet) {
        DATASET_TYPE set;
        const std::vector<float> w{lam, 1.5444f}, ratios{1.0f, 0.5f};
        set_dataset_wavelengths(set, 2, w, ratios);
        engine_datasets().push_back(set);
    }
    return refl;
}

class ExtractionOfLines : public Extraction, public ::testing::WithParamInterface<bool> {};

// One wavelength, and a Kα1/Kα2 doublet whose second line the profile carries.
TEST_P(ExtractionOfLines, SimulatedPatternGivesTheTrueIntensities) {
    const auto truth = simulate_pattern(true, GetParam());
    directive_lines_given() = {"gaus"};
    int stop = 0, status = 0;
    extract_intensities(1, 0, stop, status);
    ASSERT_EQ(status, 0) << (shown().empty() ? "" : shown().back());
    const auto& ex = extraction_module();
    EXPECT_TRUE(ex.intensities_extracted);
    EXPECT_LT(ex.r_profile, 4.0f);
    const auto& rf = riflessi_module();
    ASSERT_EQ(rf.refl_count, static_cast<int>(truth.size()));
    // Resolved reflections (no neighbour within 0.25°) within 3 %; the sum
    // of every overlap group keeps its total within 3 %.
    int resolved = 0;
    for (std::size_t i = 0; i < truth.size(); ++i) {
        const int j = static_cast<int>(i + 1);
        const float extracted =
            rf.refl_intensities(j, 4) * static_cast<float>(rf.refl_multiplicity(j)) * rf.refl_lp(j);
        const bool alone = (i == 0 || truth[i].two_theta - truth[i - 1].two_theta > 0.25f) &&
                           (i + 1 == truth.size() || truth[i + 1].two_theta - truth[i].two_theta > 0.25f);
        EXPECT_EQ(rf.refl_hkl_codes(j, 1), truth[i].h);
        if (!alone || truth[i].two_theta < 17.0f || truth[i].two_theta > 73.0f) continue;
        ++resolved;
        EXPECT_NEAR(extracted, truth[i].intensity, 0.03f * truth[i].intensity)
            << truth[i].h << " " << truth[i].k << " " << truth[i].l << " at " << truth[i].two_theta;
    }
    EXPECT_GT(resolved, 20);
    for (std::size_t i = 0; i + 1 < truth.size(); ++i) {
        if (truth[i + 1].two_theta - truth[i].two_theta > 0.01f || truth[i].two_theta < 17.0f) continue;
        const int j = static_cast<int>(i + 1);
        const float sum_true = truth[i].intensity + truth[i + 1].intensity;
        const float sum = rf.refl_intensities(j, 4) * static_cast<float>(rf.refl_multiplicity(j)) * rf.refl_lp(j) +
                          rf.refl_intensities(j + 1, 4) * static_cast<float>(rf.refl_multiplicity(j + 1)) * rf.refl_lp(j + 1);
        EXPECT_NEAR(sum, sum_true, 0.03f * sum_true) << "group at " << truth[i].two_theta;
    }
}

INSTANTIATE_TEST_SUITE_P(Wavelengths, ExtractionOfLines, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Doublet" : "SingleLine"; });

// The extraction of the random-model road on the same simulated pattern:
// the true intensities come back, the measured counts are untouched, and
// the reflections go to the first crystal phase; a failed step or a Stop
// at a window's pause hands over nothing or the reflections as they stand.
class RammExtraction : public Extraction {
protected:
    void SetUp() override {
        Extraction::SetUp();
        saved_hooks_ = ramm_extraction_hooks();
        ramm_extraction_hooks() = ramm_extraction_hooks_type{};
        phase_array_free(crystal_phase_module().phases);
        phase_array_allocate(crystal_phase_module().phases, 1);
    }
    void TearDown() override {
        ramm_extraction_hooks() = saved_hooks_;
        phase_array_free(crystal_phase_module().phases);
        Extraction::TearDown();
    }
    static ramm_extraction_job road() {
        ramm_extraction_job job;
        job.peak_width_factor = 2.0f;
        job.fwhm_squared = 0.01f;
        return job;
    }
    static int handed_over() { return crystal_phase_module().phases[0].phase_reflection_count(); }
    ramm_extraction_hooks_type saved_hooks_;
};

TEST_F(RammExtraction, TheDefaultRoadExtractsAndHandsTheReflectionsOver) {
    const auto truth = simulate_pattern(true);
    directive_lines_given() = {"gaus"};
    const std::vector<float> measured = data_modules().pattern_count_table;
    ramm_extraction_job job = road();
    ASSERT_EQ(extract_intensities_for_ramm(job), 0) << (shown().empty() ? "" : shown().back());
    EXPECT_TRUE(job.done);
    EXPECT_FALSE(job.in_progress);
    EXPECT_TRUE(extraction_module().intensities_extracted);
    const auto& rf = riflessi_module();
    ASSERT_EQ(rf.refl_count, static_cast<int>(truth.size()));
    EXPECT_EQ(handed_over(), rf.refl_count);
    // The measured 2θ and counts are back after the background road.
    const std::size_t n = static_cast<std::size_t>(data_modules().pattern_point_count);
    const auto& table = data_modules().pattern_count_table;
    EXPECT_TRUE(std::equal(measured.begin(), measured.begin() + static_cast<std::ptrdiff_t>(2 * n), table.begin()));
    int resolved = 0;
    for (std::size_t i = 1; i + 1 < truth.size(); ++i) {
        if (truth[i].two_theta - truth[i - 1].two_theta <= 0.25f || truth[i + 1].two_theta - truth[i].two_theta <= 0.25f ||
            truth[i].two_theta < 17.0f || truth[i].two_theta > 73.0f)
            continue;
        const int j = static_cast<int>(i + 1);
        ++resolved;
        EXPECT_NEAR(rf.refl_intensities(j, 4) * static_cast<float>(rf.refl_multiplicity(j)) * rf.refl_lp(j),
                    truth[i].intensity, 0.03f * truth[i].intensity)
            << truth[i].h << " " << truth[i].k << " " << truth[i].l;
    }
    EXPECT_GT(resolved, 20);
}

TEST_F(RammExtraction, AFailedStepHandsNothingOverAndClearsTheFlag) {
    simulate_pattern(false);
    directive_lines_given() = {"bogus"};
    ramm_extraction_job job = road();
    EXPECT_EQ(extract_intensities_for_ramm(job), -1);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back(), "ERROR|Wrong directive in extrac modulus: bogus");
    EXPECT_EQ(handed_over(), 0);
    EXPECT_FALSE(extraction_module().intensities_extracted);
    EXPECT_FALSE(job.done);
    EXPECT_FALSE(job.in_progress);
}

TEST_F(RammExtraction, StopAtAPauseAndPriorInformation) {
    simulate_pattern(false);
    directive_lines_given() = {"gaus"};
    std::vector<int> pauses;
    static std::vector<int>* seen = nullptr;
    seen = &pauses;
    ramm_extraction_hooks().pause_for_user = [](int state) {
        seen->push_back(state);
        return 1;  // Stop
    };
    ramm_extraction_job job = road();
    job.gui = true;
    EXPECT_EQ(extract_intensities_for_ramm(job), 0);
    EXPECT_EQ(pauses, std::vector<int>{11});
    EXPECT_FALSE(extraction_module().intensities_extracted);  // no cycle ran
    EXPECT_EQ(handed_over(), riflessi_module().refl_count);   // the reflections as they stand
    EXPECT_FALSE(job.done);
    // With prior information: no pause, and the cycle runs.
    pauses.clear();
    job.prior_information = 1;
    EXPECT_EQ(extract_intensities_for_ramm(job), 0);
    EXPECT_TRUE(pauses.empty());
    EXPECT_TRUE(extraction_module().intensities_extracted);
    EXPECT_TRUE(job.done);
}

TEST_F(Extraction, SecondLineFollowsBraggsLawAndCarriesTheRatio) {
    simulate_pattern(false, true);
    int status = 0;
    float width = 0.0f;
    int bkgs = 0;
    extraction_setup(1, 1, 1, width, bkgs, status);
    ASSERT_EQ(status, 0);
    // At 2θ = 60° the Kα2 line of 1.5444 Å lies 0.163° higher (Bragg's law
    // with the same d), carries half the |F|² times the LP ratio and moves
    // with θ of the first line by dθ₂/dθ₁.
    const second_line l = second_line_of(60.0f);
    const double th2 = std::asin(std::sin(30.0 * 0.017453292519943295) * 1.5444 / 1.5406);
    EXPECT_NEAR(l.two_theta, 2.0 * th2 * 57.29577951308232, 2e-4);
    EXPECT_NEAR(l.ratio, 0.5 * lp_factor(l.two_theta) / lp_factor(60.0), 1e-5);
    EXPECT_NEAR(l.position_factor, 1.5444 / 1.5406 * std::cos(0.5235987755982988) / std::cos(th2), 1e-5);
    // Both lines are in the unit peak, and the position partial is the sum
    // of the lines' slopes weighted by how they follow θ.
    const float x = 60.1f, H = 0.08f;
    const auto p = reflection_peak(2, x, 60.0f, l, H, 0.0f, 0.0f, 0.5f);
    const auto a = peak_shape_partials(2, x - 60.0f, H, 0.0f, 0.0f, 0.5f);
    const auto b = peak_shape_partials(2, x - l.two_theta, H, 0.0f, 0.0f, l.tan_theta);
    EXPECT_FLOAT_EQ(p.y, a.y + l.ratio * b.y);
    EXPECT_FLOAT_EQ(p.d_delta, a.d_delta + l.ratio * b.d_delta);
    EXPECT_FLOAT_EQ(p.d_position, a.d_delta + l.ratio * l.position_factor * b.d_delta);
    // A single wavelength has no second line.
    engine_datasets().clear();
    extraction_setup(1, 1, 1, width, bkgs, status);
    EXPECT_EQ(second_line_of(60.0f).ratio, 0.0f);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Intervals and the clipping estimate on the simulated pattern.
// ---------------------------------------------------------------------------

void set_up_without_directives(int& status) {
    float width = 0.0f;
    int bkgs = 0;
    extraction_setup(0, 1, 0, width, bkgs, status);
}

// Supplied intensities: records in the fixed columns of the read format,
// values squared with fval, reading stopped by the first unreadable record;
// with fvek the list's own |F|² are the start values.
TEST_F(Extraction, SuppliedIntensitiesAreTheStartValues) {
    const auto truth = simulate_pattern(false);
    const std::string file = hkl_path() + ".fo";
    {
        std::ofstream out(file);
        out << "title\n";
        auto record = [&](int h, int k, int l, float v) {
            char line[64];
            std::snprintf(line, sizeof line, "%4d%4d%4d%15s%15.4f\n", h, k, l, "", v);
            out << line;
        };
        record(truth[0].h, truth[0].k, truth[0].l, 12.0f);
        record(9, 9, 9, 5.0f);  // no such reflection
        record(truth[1].h, truth[1].k, truth[1].l, 3.0f);
        out << "   x   1   0 garbage\n";
        record(truth[2].h, truth[2].k, truth[2].l, 7.0f);
    }
    directive_lines_given() = {"frec " + file, "fval"};
    int status = 0;
    set_up_without_directives(status);
    ASSERT_EQ(status, 0) << (shown().empty() ? "" : shown().back());
    const auto& ex = extraction_module();
    EXPECT_FLOAT_EQ(ex.refl_supplied_intensity[0], 144.0f);
    EXPECT_FLOAT_EQ(ex.refl_supplied_intensity[1], 9.0f);
    EXPECT_FLOAT_EQ(ex.refl_supplied_intensity[2], 0.0f);
    // A missing file fails the set-up with its name.
    directive_lines_given() = {"frec " + file + ".none"};
    set_up_without_directives(status);
    EXPECT_EQ(status, -1);
    EXPECT_NE(shown().back().find(file + ".none"), std::string::npos);
    std::filesystem::remove(file);
    // fvek: the working list's |F|² start the fit, which still converges.
    auto& rf = riflessi_module();
    simulate_pattern(false);
    for (std::size_t i = 0; i < truth.size(); ++i) {
        const int j = static_cast<int>(i + 1);
        rf.refl_intensities(j, 4) = truth[i].intensity / static_cast<float>(truth[i].m) /
                                    static_cast<float>(lp_factor(truth[i].two_theta));
    }
    // Prior intensities the list carries come first.
    directive_lines_given() = {"fvek"};
    ASSERT_TRUE(rf.refl_prior.allocated());
    for (int j = 1; j <= rf.refl_count; ++j) rf.refl_prior(j) = static_cast<float>(j);
    set_up_without_directives(status);
    ASSERT_EQ(status, 0);
    EXPECT_FLOAT_EQ(extraction_module().refl_supplied_intensity[4], 5.0f);
    for (int j = 1; j <= rf.refl_count; ++j) rf.refl_prior(j) = 0.0f;
    directive_lines_given() = {"fvek", "gaus"};
    int stop = 0;
    extract_intensities(1, 0, stop, status);
    ASSERT_EQ(status, 0) << (shown().empty() ? "" : shown().back());
    EXPECT_LT(extraction_module().r_profile, 2.0f);
}

// Clumps: two reflections 0.2° apart with FWHM 0.5° overlap for an overlap
// parameter of 0.5 (0.2 ≤ 0.25) and not for 0.3 (0.2 > 0.15); a third far
// away stays alone. The window of the clump runs from background to
// background around the pair.
TEST_F(Extraction, CloseReflectionsFormAClumpForTheOverlapParameter) {
    std::vector<float> x, y;
    for (int i = 0; i <= 1000; ++i) {
        const float t = 10.0f + 0.01f * static_cast<float>(i);
        float v = 100.0f;
        for (const float c : {13.0f, 13.2f, 17.0f}) v += 1000.0f * std::exp(-2.7725887f * (t - c) * (t - c) / 0.25f);
        x.push_back(t);
        y.push_back(v);
    }
    install_working_pattern(x, y);
    auto& ex = extraction_module();
    struct clump_case {
        float value;
        int clumps, size_of_first;
    };
    for (const clump_case c : {clump_case{0.5f, 1, 2}, clump_case{0.3f, 0, 1}, clump_case{2.0f, 1, 2}}) {
        ex.n_points = 1001;
        ex.twotheta_min = 10.0f;
        ex.twotheta_max = 20.0f;
        ex.n_reflections = 3;
        resize_extraction_arrays(3);
        ex.reflection_2theta = {13.0f, 13.2f, 17.0f};
        ex.refl_intensity = {500.0f, 500.0f, 500.0f};
        for (auto& pc : ex.peak_coeff) pc[4] = 0.5f, pc[5] = 0.5f;
        ex.interval_entries = 3;
        ex.current_entry = 2;
        ex.interval_wide_first_reflection[1] = 1;
        ex.interval_wide_last_reflection[1] = 3;
        ex.interval_wide_first_point[1] = 1;
        ex.interval_wide_last_point[1] = 1001;
        for (int p = 1; p <= 1001; ++p) background_at(p, 1) = 100.0f;
        ex.random_decomposition_value = c.value;
        find_overlap_clumps(1);
        EXPECT_EQ(static_cast<int>(ex.clump_first_reflection.size()), c.clumps) << c.value;
        EXPECT_EQ(ex.clump_size[0], c.size_of_first) << c.value;
        EXPECT_EQ(ex.clump_size[2], 1);
        if (c.clumps != 1) continue;
        EXPECT_EQ(ex.clump_first_reflection[0], 1);
        EXPECT_EQ(ex.clump_last_reflection[0], 2);
        // The window starts 0.8 half-ranges below the first reflection (the
        // first clump's start is not moved) and its end, which falls inside
        // the peak, moves out to where the counts are back within 10 % of
        // the background.
        EXPECT_NEAR(pattern_at(ex.clump_first_point[0], 1), 12.6f, 0.006f);
        const int q2 = ex.clump_last_point[0];
        EXPECT_LE(pattern_at(q2, 2), 110.0f);
        EXPECT_GT(pattern_at(q2 - 1, 2), 110.0f);
    }
    // A strong reflection beside one of less than half its intensity is no
    // overlap of like reflections: the clump stays, with no group in it.
    ex.refl_intensity = {500.0f, 200.0f, 500.0f};
    ex.random_decomposition_value = 0.5f;
    find_overlap_clumps(1);
    ASSERT_EQ(ex.clump_first_reflection.size(), 1u);
    EXPECT_EQ(ex.clump_size[0], 1);
    EXPECT_EQ(ex.clump_size[1], 1);
}

// With rand the odd cycles 11 to 29 of every interval split the groups of
// overlapping reflections at random: the fit still converges, every group
// keeps its total, and the same seed gives the same intensities.
TEST_F(Extraction, RandomDecompositionKeepsGroupTotalsAndRepeats) {
    std::vector<float> first;
    for (int run = 0; run < 2; ++run) {
        const auto truth = simulate_pattern(true);
        directive_lines_given() = {"gaus", "rand 0.5"};
        int stop = 0, status = 0;
        extract_intensities(1, 0, stop, status);
        ASSERT_EQ(status, 0) << (shown().empty() ? "" : shown().back());
        EXPECT_LT(extraction_module().r_profile, 4.0f);
        const auto& rf = riflessi_module();
        std::vector<float> intensities;
        for (int j = 1; j <= rf.refl_count; ++j)
            intensities.push_back(rf.refl_intensities(j, 4) * static_cast<float>(rf.refl_multiplicity(j)) * rf.refl_lp(j));
        for (std::size_t i = 0; i + 1 < truth.size(); ++i) {
            if (truth[i + 1].two_theta - truth[i].two_theta > 0.01f || truth[i].two_theta < 17.0f) continue;
            const float sum_true = truth[i].intensity + truth[i + 1].intensity;
            EXPECT_NEAR(intensities[i] + intensities[i + 1], sum_true, 0.03f * sum_true) << "group at " << truth[i].two_theta;
        }
        if (run == 0) first = intensities;
        else EXPECT_EQ(intensities, first);
        extraction_release();
        riflessi_release();
    }
}

// The whole range's width law from interval widths that grow in steps: a
// three-term law that dips below zero at low angle is fitted again without
// one term, and the law kept stays positive and follows the widths better
// than one width for all.
TEST_F(Extraction, WholeRangeWidthLawStaysPositive) {
    simulate_pattern(false);
    directive_lines_given() = {"inte 4"};
    int status = 0;
    set_up_without_directives(status);
    ASSERT_EQ(status, 0);
    auto& ex = extraction_module();
    const int N = ex.interval_entries;
    ASSERT_EQ(N, 6);
    for (int e = 3; e <= N; ++e) {
        auto& rec = ex.entry_records[static_cast<std::size_t>(e - 1)];
        rec = {};
        for (int k = 0; k < 6; ++k) {
            rec[static_cast<std::size_t>(9 + k)] = ex.recip_cell[static_cast<std::size_t>(k)];
            rec[static_cast<std::size_t>(26 + k)] = ex.extraction_metric[static_cast<std::size_t>(k)];
        }
    }
    // Each interval's reflections share one width, which jumps from interval to interval.
    const float step_width[4] = {0.02f, 0.03f, 0.09f, 0.16f};
    for (int e = 2; e <= N - 1; ++e)
        for (int i = ex.interval_first_reflection[static_cast<std::size_t>(e - 1)];
             i <= ex.interval_last_reflection[static_cast<std::size_t>(e - 1)]; ++i)
            ex.refl_width_shape[static_cast<std::size_t>(i - 1)] = {step_width[e - 2], 0.0f};
    ex.profile_kind = 2;
    whole_range_starting_values(status);
    ASSERT_EQ(status, 0);
    const auto W = ex.fwhm_coeff;
    double dev = 0.0, dev_constant = 0.0, sum_w2 = 0.0;
    int n = 0;
    const int a = ex.interval_first_reflection[1], b = ex.interval_last_reflection[static_cast<std::size_t>(N - 2)];
    for (int i = a; i <= b; ++i) sum_w2 += std::pow(ex.refl_width_shape[static_cast<std::size_t>(i - 1)][0], 2), ++n;
    for (int i = a; i <= b; ++i) {
        const float t = std::tan(ex.reflection_2theta[static_cast<std::size_t>(i - 1)] * 0.008726646f);
        const float h2 = W[0] + W[1] * t + W[2] * t * t;
        ASSERT_GE(h2, 0.0f) << "at " << ex.reflection_2theta[static_cast<std::size_t>(i - 1)];
        const float w = ex.refl_width_shape[static_cast<std::size_t>(i - 1)][0];
        dev += std::fabs(w - std::sqrt(h2));
        dev_constant += std::fabs(w - std::sqrt(sum_w2 / n));
    }
    EXPECT_LT(dev, 0.6 * dev_constant) << W[0] << " " << W[1] << " " << W[2];
}

// Impurity peaks: a peak-search peak 0.3° from its nearest reflection of
// FWHM 0.2° is a suspect, one 0.15° away is not; the highest maximum
// between two reflections 1.0° apart, well away from both, is a suspect
// too. Both are taken out of the counts down to the smallest count of their
// range, never below the background.
TEST_F(Extraction, PeaksNoReflectionExplainsAreTakenOut) {
    std::vector<float> x, y;
    auto gauss = [](float t, float c, float h, float w) { return h * std::exp(-2.7725887f * (t - c) * (t - c) / (w * w)); };
    for (int i = 0; i <= 2000; ++i) {
        const float t = 15.0f + 0.01f * static_cast<float>(i);
        x.push_back(t);
        y.push_back(100.0f + gauss(t, 20.0f, 1000.0f, 0.2f) + gauss(t, 21.0f, 1000.0f, 0.2f) +
                    gauss(t, 20.5f, 1500.0f, 0.2f) + gauss(t, 26.0f, 1000.0f, 0.2f) + gauss(t, 30.3f, 500.0f, 0.2f));
    }
    install_working_pattern(x, y);
    auto& ex = extraction_module();
    ex.n_points = 2001;
    ex.twotheta_step = 0.01f;
    ex.n_reflections = 5;
    resize_extraction_arrays(5);
    ex.reflection_2theta = {20.0f, 21.0f, 26.15f, 30.0f, 33.0f};
    for (int p = 1; p <= 2001; ++p) background_at(p, 1) = 100.0f;
    auto& pk = pattern_peak_module();
    pk.found_peak_count = 2;
    pk.found_peak_2theta[0] = 26.0f, pk.found_peak_height[0] = 1000.0f, pk.found_peak_fwhm[0] = 0.2f;
    pk.found_peak_2theta[1] = 30.3f, pk.found_peak_height[1] = 500.0f, pk.found_peak_fwhm[1] = 0.2f;
    std::vector<float> widths(5, 0.2f);
    remove_impurity_peaks(widths);
    ASSERT_EQ(ex.suspect_peak_reflection.size(), 1u);
    EXPECT_EQ(ex.suspect_peak_reflection[0], 4);
    auto at = [&](float t) { return pattern_at(nearest_point(t), 2); };
    EXPECT_LT(at(30.3f), 140.0f);
    EXPECT_LT(at(20.5f), 300.0f);
    EXPECT_GT(at(26.0f), 1000.0f);  // explained by the reflection at 26.15
    EXPECT_GT(at(20.0f), 1000.0f);
    for (int p = 1; p <= 2001; ++p) ASSERT_GE(pattern_at(p, 2), 100.0f);
    EXPECT_EQ(pattern_at(nearest_point(30.3f), 5), at(30.3f));
}

// The interval dialog's checks on the simulated pattern (15-75°, 0.02°
// steps, X-rays: intervals wider than 8°, a single peak of at most 3°).
TEST_F(Extraction, IntervalChangesAreCheckedAndPutBack) {
    simulate_pattern(false);
    directive_lines_given() = {"inte 3"};
    std::int32_t found = 0;
    extraction_peak_search(found);
    int status = 0;
    set_up_without_directives(status);
    ASSERT_EQ(status, 0);
    auto& ex = extraction_module();
    ASSERT_EQ(ex.interval_entries, 5);
    ASSERT_EQ(ex.no_single_peak, 0);
    const auto x = [&](int e, bool last) {
        return pattern_at(last ? ex.interval_last_point[static_cast<std::size_t>(e - 1)]
                               : ex.interval_first_point[static_cast<std::size_t>(e - 1)], 7);
    };
    // The table as the set-up made it: single peak, three intervals.
    std::vector<float> s0, e0;
    for (int e = 1; e <= 4; ++e) s0.push_back(x(e, false)), e0.push_back(x(e, true));
    struct interval_case {
        const char* what;
        int entry;  // 1-based entry to change
        float start, end;
        std::string message;  // start of the warning, empty when accepted
    };
    const float peak = s0[0];
    const interval_case cases[] = {
        {"nothing changed", 1, s0[0], e0[0], ""},
        {"interval of exactly 8°", 3, s0[2], s0[2] + 8.0f, "warning|You have selected the interval   2 whose range is less than    8.00"},
        {"single peak of 3.06°", 1, peak, peak + 3.06f, "Warning|You selected a single peak whose range is greater than 3.000"},
        {"gap of one point", 3, e0[1] + 0.04f, e0[2], "warning|The selected intervals  1  2 are not in overlapping"},
        {"shared boundary point", 3, e0[1], e0[2], ""},
    };
    for (const auto& c : cases) {
        std::vector<float> s = s0, e = e0;
        s[static_cast<std::size_t>(c.entry - 1)] = c.start;
        e[static_cast<std::size_t>(c.entry - 1)] = c.end;
        shown().clear();
        apply_interval_limits(s, e);
        if (c.message.empty()) {
            EXPECT_TRUE(shown().empty()) << c.what << ": " << shown().front();
            EXPECT_NEAR(x(c.entry, false), c.start, 0.011f) << c.what;
            EXPECT_FLOAT_EQ(ex.accepted_single_peak[0], x(1, false)) << c.what;
        } else {
            ASSERT_FALSE(shown().empty()) << c.what;
            EXPECT_EQ(shown().back().rfind(c.message, 0), 0u) << c.what << ": " << shown().back();
            // The offending entry is back where it was.
            EXPECT_FLOAT_EQ(x(c.entry, false), s0[static_cast<std::size_t>(c.entry - 1)]) << c.what;
            EXPECT_FLOAT_EQ(x(c.entry, true), e0[static_cast<std::size_t>(c.entry - 1)]) << c.what;
        }
        // Put the set-up's table back for the next case.
        apply_interval_limits(s0, e0);
    }
    // A single peak moved onto another peak is measured again: the width
    // law restarts from the half-maximum width found there.
    shown().clear();
    std::vector<float> s = s0, e = e0;
    const float target = riflessi_module().refl_two_theta(5);
    s[0] = target - 0.6f, e[0] = target + 0.6f;
    apply_interval_limits(s, e);
    EXPECT_TRUE(shown().empty()) << shown().front();
    EXPECT_GT(ex.single_peak_fwhm, 0.03f);
    EXPECT_LT(ex.single_peak_fwhm, 0.15f);
    EXPECT_FLOAT_EQ(ex.fwhm_coeff[0], ex.single_peak_fwhm * ex.single_peak_fwhm);
    EXPECT_NEAR(ex.accepted_single_peak[0], target - 0.6f, 0.011f);
}

TEST_F(Extraction, GivenIntervalCountGivesThatManyOverlappingPieces) {
    simulate_pattern(false);
    directive_lines_given() = {"inte 3"};
    int status = 0;
    set_up_without_directives(status);
    ASSERT_EQ(status, 0);
    const auto& ex = extraction_module();
    ASSERT_EQ(ex.interval_entries, 5);  // standard peak, 3 intervals, whole range
    EXPECT_EQ(ex.interval_first_point[1], 1);
    EXPECT_EQ(ex.interval_last_point[3], ex.n_points);
    for (int e = 2; e <= 4; ++e) {
        const std::size_t u = static_cast<std::size_t>(e - 1);
        EXPECT_LT(ex.interval_first_point[u], ex.interval_last_point[u]);
        EXPECT_GE(ex.interval_first_reflection[u], 1) << e;
        EXPECT_LE(ex.interval_first_reflection[u], ex.interval_last_reflection[u]) << e;
        if (e > 2) {
            // Each piece starts inside the previous one (two degrees of overlap,
            // moved to a count minimum).
            EXPECT_LT(ex.interval_first_point[u], ex.interval_last_point[u - 1]) << e;
        }
    }
    EXPECT_EQ(ex.interval_first_point[4], ex.interval_first_point[1]);
    EXPECT_EQ(ex.interval_last_point[4], ex.interval_last_point[3]);
    EXPECT_EQ(ex.interval_last_reflection[4], riflessi_module().refl_count);
}

TEST_F(Extraction, IntervalWithoutReflectionsGivesOneInterval) {
    simulate_pattern(false);
    // Keep only the reflections above 50°: the first interval holds none.
    auto& rf = riflessi_module();
    int keep = 0;
    for (int i = 1; i <= rf.refl_count; ++i) {
        const int h = rf.refl_hkl_codes(i, 1), k = rf.refl_hkl_codes(i, 2), l = rf.refl_hkl_codes(i, 3);
        const float s = 0.5f * std::sqrt(h * h / (7.1f * 7.1f) + k * k / (5.3f * 5.3f) + l * l / (4.9f * 4.9f));
        if (2.0f * std::asin(s * 1.5406f) * 57.29578f < 50.0f) continue;
        ++keep;
        for (int c = 1; c <= 5; ++c) rf.refl_hkl_codes(keep, c) = rf.refl_hkl_codes(i, c);
        rf.refl_multiplicity(keep) = rf.refl_multiplicity(i);
    }
    rf.refl_count = keep;
    directive_lines_given() = {"inte 3"};
    int status = 0;
    set_up_without_directives(status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(extraction_module().interval_entries, 3);
    bool warned = false;
    for (const auto& m : shown()) warned = warned || m.find("no subdivision into intervals is made") != std::string::npos;
    EXPECT_TRUE(warned);
}

TEST_F(Extraction, ClippingStaysUnderTheCountsAndFollowsTheBackground) {
    simulate_pattern(false);
    auto& dm = data_modules();
    const std::vector<float> before = dm.pattern_count_table;
    estimate_background_by_clipping(0.6f);
    const int n = dm.pattern_point_count;
    int checked = 0;
    for (int p = 1; p <= n; ++p) {
        const float y = dm.pattern_count_table[static_cast<std::size_t>(n + p - 1)];
        const float b = dm.conteggi_2(p, 1);
        EXPECT_LE(b, y) << p;
        const float x = dm.pattern_count_table[static_cast<std::size_t>(p - 1)], tau = x / 45.0f - 1.0f;
        const float truth = 150.0f + 40.0f * tau + 60.0f * tau * tau;
        if (std::fabs(y - truth) < 1.0f) {  // between the peaks
            ++checked;
            EXPECT_NEAR(b, truth, 0.1f * truth) << x;
        }
    }
    EXPECT_GT(checked, 100);
    // The counts themselves are left as they were.
    EXPECT_EQ(dm.pattern_count_table, before);
    EXPECT_EQ(extraction_module().background_fixed, 1);
}

}  // namespace

namespace {

TEST_F(Extraction, ShapeTrialsKeepTheBestShapeOfTheStandardPeak) {
    simulate_pattern(true);
    directive_lines_given() = {"stan", "ncyc 12"};
    int stop = 0, status = 0;
    extract_intensities(1, 0, stop, status);
    ASSERT_EQ(status, 0);
    const auto& ex = extraction_module();
    // Gaussian peaks: a Lorentzian never fits them best.
    EXPECT_NE(ex.profile_kind, 3);
    EXPECT_TRUE(ex.intensities_extracted);
    EXPECT_LT(ex.r_profile, 5.0f);
}

}  // namespace

namespace {

TEST_F(Extraction, FftSmoothingKeepsSlowShapesAndRemovesNoise) {
    // A straight line plus a slow sine passes; a fast alternation is removed.
    const int n = 100;
    std::vector<float> y(300), clean(n);
    for (int j = 0; j < n; ++j) {
        clean[static_cast<std::size_t>(j)] = 50.0f + 0.5f * static_cast<float>(j) +
                                              10.0f * std::sin(2.0f * 3.14159265f * static_cast<float>(j) / 100.0f);
        y[static_cast<std::size_t>(j)] = clean[static_cast<std::size_t>(j)] + (j % 2 ? 3.0f : -3.0f);
    }
    ASSERT_TRUE(smooth_by_fft(y, n, 4.0f));
    for (int j = 5; j < n - 5; ++j) EXPECT_NEAR(y[static_cast<std::size_t>(j)], clean[static_cast<std::size_t>(j)], 1.0f) << j;
    // n = 100 with a window of 4 needs 128 values: 120 are too few.
    std::vector<float> small(120, 1.0f);
    EXPECT_FALSE(smooth_by_fft(small, 100, 4.0f));
    EXPECT_EQ(shown().back(), "Warning|MMAX too small");
    EXPECT_EQ(small[5], 1.0f);
}

}  // namespace

namespace {

TEST_F(Extraction, PointAddedOnThePlotWeighsAsItsNeighboursAndIsFitted) {
    // Interval 1 (entry 2) over a flat pattern with a straight-line background
    // through five stored points; the user adds a point well above the line.
    std::vector<float> x, y;
    for (int i = 0; i <= 1000; ++i) {
        x.push_back(20.0f + 0.02f * static_cast<float>(i));
        y.push_back(100.0f + static_cast<float>(i) * 0.01f);
    }
    install_working_pattern(x, y);
    alloc_conteggi_arrays(1);
    auto& ex = extraction_module();
    ex.interval_entries = 3;
    ex.interval_first_point[1] = 1;
    ex.interval_last_point[1] = 1001;
    ex.interval_background_origin[1] = 30.0f;
    ex.background_terms_fixed = 1;
    ex.interval_background_terms[1] = 2;
    ex.current_entry = 2;
    ex.n_background_points = 5;
    for (int i = 0; i < 5; ++i) {
        const float t = 22.0f + 4.0f * static_cast<float>(i);
        ex.background_point_2theta[static_cast<std::size_t>(i)] = t;
        ex.background_point_counts[static_cast<std::size_t>(i)] = 100.0f + (t - 20.0f) * 0.5f;
        ex.background_point_weight[static_cast<std::size_t>(i)] = std::array<float, 5>{2.5f, 1.0f, 3.0f, 1.0f, 2.5f}[static_cast<std::size_t>(i)];
        ex.background_point_entry[static_cast<std::size_t>(i)] = 2;
    }
    // A stale weight of 0 where the new point lands must not survive.
    ex.background_point_weight[5] = 0.0f;
    add_extraction_background_point(0, 29.0f, 200.0f);
    ASSERT_EQ(ex.n_background_points, 6);
    EXPECT_FLOAT_EQ(ex.background_point_2theta[2], 29.0f);
    EXPECT_FLOAT_EQ(ex.background_point_weight[2], 2.0f);  // the mean of 1.0 and 3.0
    EXPECT_FLOAT_EQ(ex.background_point_weight[5], 2.5f);  // moved with its point
    // The refit is pulled up by the new point (a line through the five alone
    // gives 104.5 at 29°).
    EXPECT_GT(background_polynomial(ex.interval_background_coeff[1], 2, 30.0f, 29.0f), 110.0f);
    // Deleting it brings the line back.
    delete_extraction_background_point(0, 29.0f, 200.0f);
    EXPECT_EQ(ex.n_background_points, 5);
    EXPECT_NEAR(background_polynomial(ex.interval_background_coeff[1], 2, 30.0f, 29.0f), 104.5f, 0.01f);
}

}  // namespace

namespace {

TEST_F(Extraction, QuietRunsRepeatOnTheSamePattern) {
    // The space-group ranking runs the extraction quietly once per group: a
    // second run on the same reflections finds the same intensities and the
    // counts stay as loaded.
    simulate_pattern(true);
    const std::vector<float> counts = data_modules().pattern_count_table;
    const auto& rf = riflessi_module();
    std::vector<std::int32_t> h;
    for (int i = 1; i <= rf.refl_count; ++i) h.push_back(rf.refl_hkl_codes(i, 1));
    int stop = 0, status = 0;
    extract_intensities(1, 1, stop, status);
    ASSERT_EQ(status, 0);
    std::vector<float> first;
    for (int i = 1; i <= rf.refl_count; ++i) first.push_back(rf.refl_intensities(i, 4));
    const std::size_t n = static_cast<std::size_t>(data_modules().pattern_point_count);
    for (std::size_t i = 0; i < 2 * n; ++i) ASSERT_EQ(data_modules().pattern_count_table[i], counts[i]) << i;
    extraction_release();
    extract_intensities(1, 1, stop, status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(static_cast<std::size_t>(rf.refl_count), first.size());
    for (int i = 1; i <= rf.refl_count; ++i)
        EXPECT_NEAR(rf.refl_intensities(i, 4), first[static_cast<std::size_t>(i - 1)],
                    1e-3f * (std::fabs(first[static_cast<std::size_t>(i - 1)]) + 1.0f))
            << i;
    // Nothing was written: no listing lines of the cycle, no reflection file.
    EXPECT_FALSE(std::filesystem::exists(extraction_hooks().hkl_file_name()));
}

}  // namespace

namespace {

TEST_F(Extraction, IntervalBackgroundRecoversThePolynomialUnderThePeaks) {
    simulate_pattern(false);
    int status = 0;
    set_up_without_directives(status);
    ASSERT_EQ(status, 0);
    const auto& ex = extraction_module();
    const float h = 0.5f * ex.peak_width_factor * std::sqrt(ex.fwhm_coeff[0]);
    estimate_interval_background(h, status);
    ASSERT_EQ(status, 0);
    EXPECT_GT(ex.n_background_points, 10);
    // Every extraction interval's polynomial follows the true background,
    // also under the peaks, and the points are stored entry by entry.
    for (int e = 2; e <= ex.interval_entries - 1; ++e) {
        const std::size_t u = static_cast<std::size_t>(e - 1);
        for (int p = ex.interval_first_point[u] + 20; p <= ex.interval_last_point[u] - 20; p += 7) {
            const float x = data_modules().pattern_count_table[static_cast<std::size_t>(p - 1)];
            const float tau = x / 45.0f - 1.0f, truth = 150.0f + 40.0f * tau + 60.0f * tau * tau;
            const float b = background_polynomial(ex.interval_background_coeff[u], ex.interval_background_terms[u],
                                                  ex.interval_background_origin[u], x);
            EXPECT_NEAR(b, truth, 0.04f * truth) << "interval " << e - 1 << " at " << x;
        }
    }
    for (int i = 1; i < ex.n_background_points; ++i)
        EXPECT_LE(ex.background_point_entry[static_cast<std::size_t>(i - 1)],
                  ex.background_point_entry[static_cast<std::size_t>(i)]);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Automatic background of the intervals: valleys, choice of terms, level.
// ---------------------------------------------------------------------------

TEST_F(Extraction, AutomaticBackgroundFollowsTheTruePolynomial) {
    simulate_pattern(false);
    int status = 0;
    set_up_without_directives(status);
    ASSERT_EQ(status, 0);
    auto& ex = extraction_module();
    const float h = 0.5f * ex.peak_width_factor * std::sqrt(ex.fwhm_coeff[0]);
    estimate_interval_background(h, status);
    ASSERT_EQ(status, 0);
    auto_interval_background(status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(shown().empty()) << shown().front();
    ASSERT_GT(ex.n_background_points, 10);
    for (int e = 2; e <= ex.interval_entries - 1; ++e) {
        const std::size_t u = static_cast<std::size_t>(e - 1);
        EXPECT_GE(ex.interval_background_terms[u], 5);
        EXPECT_EQ(ex.interval_background_terms[u], ex.interval_background_terms_chosen[u]);
        for (int p = ex.interval_first_point[u] + 20; p <= ex.interval_last_point[u] - 20; p += 7) {
            const float x = data_modules().pattern_count_table[static_cast<std::size_t>(p - 1)];
            const float tau = x / 45.0f - 1.0f, truth = 150.0f + 40.0f * tau + 60.0f * tau * tau;
            const float b = background_polynomial(ex.interval_background_coeff[u], ex.interval_background_terms[u],
                                                  ex.interval_background_origin[u], x);
            EXPECT_NEAR(b, truth, 0.05f * truth) << "interval " << e - 1 << " at " << x;
        }
    }
    // The points come interval by interval, ascending in 2θ within each.
    for (int i = 1; i < ex.n_background_points; ++i) {
        const std::size_t a = static_cast<std::size_t>(i - 1), b = static_cast<std::size_t>(i);
        ASSERT_LE(ex.background_point_entry[a], ex.background_point_entry[b]);
        if (ex.background_point_entry[a] == ex.background_point_entry[b]) {
            EXPECT_LE(ex.background_point_2theta[a], ex.background_point_2theta[b]);
        }
    }
}

// On counts with Poisson noise the automatic background stays near the true
// level under the peaks, not one and a half noise widths below it (a curve
// held under nearly every count): on average within three quarters of a
// noise width below and half a width above.
TEST_F(Extraction, AutomaticBackgroundOfNoisyCountsIsNotBiasedLow) {
    simulate_pattern(true);
    int status = 0;
    set_up_without_directives(status);
    ASSERT_EQ(status, 0);
    auto& ex = extraction_module();
    estimate_interval_background(0.5f * ex.peak_width_factor * std::sqrt(ex.fwhm_coeff[0]), status);
    ASSERT_EQ(status, 0);
    auto_interval_background(status);
    ASSERT_EQ(status, 0);
    double bias = 0.0, noise = 0.0;
    int n = 0;
    for (int e = 2; e <= ex.interval_entries - 1; ++e) {
        const std::size_t u = static_cast<std::size_t>(e - 1);
        for (int p = ex.interval_first_point[u] + 20; p <= ex.interval_last_point[u] - 20; ++p, ++n) {
            const float x = data_modules().pattern_count_table[static_cast<std::size_t>(p - 1)];
            const float tau = x / 45.0f - 1.0f, truth = 150.0f + 40.0f * tau + 60.0f * tau * tau;
            bias += background_polynomial(ex.interval_background_coeff[u], ex.interval_background_terms[u],
                                          ex.interval_background_origin[u], x) - truth;
            noise += std::sqrt(truth);
        }
    }
    ASSERT_GT(n, 1000);
    EXPECT_GT(bias / n, -0.75 * noise / n) << "noise " << noise / n;
    EXPECT_LT(bias / n, 0.5 * noise / n) << "noise " << noise / n;
}

TEST_F(Extraction, IntervalWithoutValleysKeepsItsEstimateAndItsPoints) {
    simulate_pattern(false);
    int status = 0;
    set_up_without_directives(status);
    auto& ex = extraction_module();
    const float h = 0.5f * ex.peak_width_factor * std::sqrt(ex.fwhm_coeff[0]);
    estimate_interval_background(h, status);
    ASSERT_EQ(status, 0);
    ASSERT_GE(ex.interval_entries, 4);
    // The second interval loses its points: it and the later ones keep the
    // estimate's polynomial and points; the first gets its valleys.
    const auto coeff = ex.interval_background_coeff;
    int later = 0;
    for (int i = 0; i < ex.n_background_points; ++i) later += ex.background_point_entry[static_cast<std::size_t>(i)] >= 3;
    ex.interval_wide_last_point[2] = ex.interval_wide_first_point[2] - 1;
    auto_interval_background(status);
    EXPECT_EQ(status, 0);
    for (int e = 3; e <= ex.interval_entries - 1; ++e)
        EXPECT_EQ(ex.interval_background_coeff[static_cast<std::size_t>(e - 1)], coeff[static_cast<std::size_t>(e - 1)]);
    int kept = 0, first = 0;
    for (int i = 0; i < ex.n_background_points; ++i) {
        kept += ex.background_point_entry[static_cast<std::size_t>(i)] >= 3;
        first += ex.background_point_entry[static_cast<std::size_t>(i)] == 2;
    }
    EXPECT_EQ(kept, later);
    EXPECT_GT(first, 0);
}

// Inverted counts: a flat line with Gaussian dips (valleys become peaks).
std::vector<float> dips(const std::vector<float>& x, std::initializer_list<std::array<float, 3>> d) {
    std::vector<float> u(x.size(), 0.0f);
    for (std::size_t i = 0; i < x.size(); ++i)
        for (const auto& v : d) u[i] += v[1] * std::exp(-2.7725887f * (x[i] - v[0]) * (x[i] - v[0]) / (v[2] * v[2]));
    return u;
}

TEST_F(Extraction, ValleySearchKeepsDeepSeparateValleysInOrder) {
    std::vector<float> x;
    for (int i = 0; i <= 500; ++i) x.push_back(20.0f + 0.02f * static_cast<float>(i));
    struct valley_case {
        const char* what;
        std::vector<float> u;
        std::vector<float> expected;
    };
    const std::vector<valley_case> cases = {
        {"two valleys, ordered by 2θ", dips(x, {{{26.0f, 100.0f, 0.3f}}, {{22.0f, 60.0f, 0.3f}}}), {22.0f, 26.0f}},
        {"a shallow valley (10 % of the deepest) is dropped", dips(x, {{{24.0f, 100.0f, 0.3f}}, {{28.0f, 9.0f, 0.3f}}}),
         {24.0f}},
        {"a valley within half the width of a deeper one goes", dips(x, {{{24.0f, 100.0f, 0.6f}}, {{24.2f, 80.0f, 0.2f}}}),
         {24.1f}},
        {"too few points", {}, {}},
    };
    for (const auto& c : cases) {
        const std::span<const float> xs = c.u.empty() ? std::span<const float>(x.data(), 2) : std::span<const float>(x);
        const std::vector<float> u = c.u.empty() ? std::vector<float>{1.0f, 2.0f} : c.u;
        const auto v = find_valleys(xs, u, 0.02f);
        ASSERT_EQ(v.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < v.size(); ++i) {
            EXPECT_NEAR(v[i].two_theta, c.expected[i], 0.1f) << c.what;
            EXPECT_GE(v[i].fwhm, 3.0f * 0.02f) << c.what;
            EXPECT_LE(v[i].fwhm, 3.0f) << c.what;
        }
    }
    // The width of an isolated valley is its Gaussian FWHM.
    const auto one = find_valleys(x, dips(x, {{{25.0f, 100.0f, 0.4f}}}), 0.02f);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NEAR(one[0].fwhm, 0.4f, 0.02f);
    EXPECT_NEAR(one[0].asymmetry, 0.0f, 1e-3f);
}

TEST_F(Extraction, BackgroundPointsAreTheLowValleys) {
    auto& fp = fit_points();
    fp.two_theta.assign(EXTRACTION_BACKGROUND_POINTS, 0.0f);
    fp.counts.assign(EXTRACTION_BACKGROUND_POINTS, 0.0f);
    fp.weight.assign(EXTRACTION_BACKGROUND_POINTS, 0.0f);
    // Counts at the valleys: ymax_int − height, against 1000 × f.
    const std::vector<valley> v = {{10.0f, 900.0f, 0.1f, 0.0f}, {11.0f, 800.0f, 0.1f, 0.0f},
                                   {12.0f, 500.0f, 0.1f, 0.0f}, {13.0f, 100.0f, 0.1f, 0.0f}};
    // 100, 200, 500, 900: at f = 0.30 two of four (not above half), at 0.35 too,
    // ... at 0.50 three: the points up to 500.
    ASSERT_EQ(select_background_points(v, 1000.0f, 1000.0f), 3);
    EXPECT_FLOAT_EQ(fp.counts[2], 500.0f);
    // None at or below half the pattern's largest count: every valley is taken.
    const std::vector<valley> high = {{10.0f, 400.0f, 0.1f, 0.0f}, {11.0f, 300.0f, 0.1f, 0.0f},
                                      {12.0f, 200.0f, 0.1f, 0.0f}};
    EXPECT_EQ(select_background_points(high, 1000.0f, 1000.0f), 3);
    // Weights: the ends 1, a point above 1.1 times a neighbour gets the low weight.
    fp.counts[0] = 10, fp.counts[1] = 20, fp.counts[2] = 10, fp.counts[3] = 10.5f;
    weight_background_points(4, 0.1f);
    EXPECT_EQ(std::vector<float>(fp.weight.begin(), fp.weight.begin() + 4), (std::vector<float>{1.0f, 0.1f, 1.0f, 1.0f}));
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Difference procedures: a repeat of the extraction with a model.
// ---------------------------------------------------------------------------

// The model's |F|² of every reflection: the true one, except that the model
// lacks `missing` of the reflection at `lacking`.
float model_f2(const std::vector<simulated_reflection>& truth, std::size_t i, std::size_t lacking, float missing) {
    const float f2 = truth[i].intensity / static_cast<float>(truth[i].m) / static_cast<float>(lp_factor(truth[i].two_theta));
    return i == lacking ? (1.0f - missing) * f2 : f2;
}

// A difference file: one title line, then h k l, the structure's expected
// |F|², the fraction the model accounts for and the model's |F|² (zeros
// with `empty`).
void write_difference_file(const std::string& name, const std::vector<simulated_reflection>& truth,
                           std::size_t lacking, float fraction, bool empty = false) {
    std::ofstream out(name);
    out << " Differenza\n";
    for (std::size_t i = 0; i < truth.size(); ++i) {
        const float y = empty ? 0.0f : model_f2(truth, i, lacking, 0.3f);
        char line[96];
        std::snprintf(line, sizeof line, "%4d%4d%4d%18s%15.4f%15.4f%15.4f\n", truth[i].h, truth[i].k, truth[i].l, "",
                      y, empty ? 0.0f : fraction, y);
        out << line;
    }
}

// A directive line holds 80 characters: the file name is kept short.
std::string short_difference_name() {
    return (std::filesystem::temp_directory_path() / ("zd" + std::to_string(::getpid()) + ".fstar")).string();
}

// Resolved reflections (no neighbour within 0.5°) well inside the pattern.
std::vector<std::size_t> lone_reflections(const std::vector<simulated_reflection>& truth) {
    std::vector<std::size_t> lone;
    for (std::size_t i = 1; i + 1 < truth.size(); ++i)
        if (truth[i].two_theta > 20.0f && truth[i].two_theta < 70.0f &&
            truth[i].two_theta - truth[i - 1].two_theta > 0.5f && truth[i + 1].two_theta - truth[i].two_theta > 0.5f)
            lone.push_back(i);
    return lone;
}

// Index (0-based, extraction order) of the reflection h k l.
std::size_t extraction_index(const simulated_reflection& t) {
    const auto& rf = riflessi_module();
    for (int i = 1; i <= rf.refl_count; ++i)
        if (rf.refl_hkl_codes(i, 1) == t.h && rf.refl_hkl_codes(i, 2) == t.k && rf.refl_hkl_codes(i, 3) == t.l)
            return static_cast<std::size_t>(i - 1);
    return static_cast<std::size_t>(-1);
}

// The list carries the model's amplitudes, as a known structure gives them.
void attach_model_amplitudes(const std::vector<simulated_reflection>& truth, std::size_t lacking) {
    auto& rf = riflessi_module();
    ASSERT_TRUE(rf.refl_ref_amplitude.allocated());
    for (std::size_t i = 0; i < truth.size(); ++i) {
        const std::size_t k = extraction_index(truth[i]);
        ASSERT_LT(k, static_cast<std::size_t>(rf.refl_count));
        rf.refl_ref_amplitude(static_cast<int>(k + 1)) = std::sqrt(model_f2(truth, i, lacking, 0.3f));
    }
}

// First cycle of the whole range in a repeat with the given directives.
void first_difference_cycle(const std::vector<std::string>& lines, int& status) {
    directive_lines_given() = lines;
    float width = 0.0f;
    int bkgs = 0;
    extraction_setup(0, 2, 0, width, bkgs, status);
    if (status < 0) return;
    auto& ex = extraction_module();
    ex.current_entry = ex.interval_entries;
    int state = 0;
    set_up_interval_peaks(1, ex.interval_entries, state);
    partition_entry_intensities(1, 0, 0);
}

// After an extraction of the simulated pattern, a model that lacks 30 % of
// one resolved reflection: dif2 finds that lack as the reflection's
// increment (and nothing elsewhere) with the model's part kept apart; dif1
// puts the whole intensities back from the model's part, the difference and
// the counts shared by the model's and the expected profiles, gives the
// counts back and rescales the profile of the increments.
TEST_F(Extraction, DifferenceProceduresFindWhatTheModelLacks) {
    const auto truth = simulate_pattern(false);
    const auto lone = lone_reflections(truth);
    ASSERT_GE(lone.size(), 10u);
    const std::size_t lacking = lone[lone.size() / 2];
    directive_lines_given() = {"gaus"};
    int stop = 0, status = 0;
    extract_intensities(1, 0, stop, status);
    ASSERT_EQ(status, 0);
    const std::string file = short_difference_name();
    write_difference_file(file, truth, lacking, 0.25f);
    attach_model_amplitudes(truth, lacking);
    const std::size_t np = static_cast<std::size_t>(data_modules().pattern_point_count);
    std::vector<float> counts(np), background(np);
    for (std::size_t p = 0; p < np; ++p) {
        counts[p] = pattern_at(static_cast<int>(p + 1), 5);
        background[p] = background_at(static_cast<int>(p + 1), 2);
    }
    auto& ex = extraction_module();
    auto true_intensity = [&](std::size_t i) { return truth[i].intensity; };
    std::vector<float> earlier_f2;
    for (int i = 1; i <= riflessi_module().refl_count; ++i) earlier_f2.push_back(riflessi_module().refl_intensities(i, 4));

    // dif2: the increments are what the model lacks.
    first_difference_cycle({"gaus", "dif2 1.0", "frec " + file}, status);
    ASSERT_EQ(status, 0) << (shown().empty() ? "" : shown().back());
    EXPECT_EQ(ex.calc_file_given, 1);
    for (const std::size_t i : lone) {
        const std::size_t k = extraction_index(truth[i]);
        const float lack = i == lacking ? 0.3f * true_intensity(i) : 0.0f;
        EXPECT_NEAR(ex.refl_intensity[k], lack, 0.03f * true_intensity(i)) << truth[i].two_theta;
        EXPECT_NEAR(ex.refl_combined_intensity[k], true_intensity(i), 0.03f * true_intensity(i)) << truth[i].two_theta;
    }
    // dif2 leaves the difference pattern to its later cycles.
    EXPECT_LT(std::fabs(pattern_at(static_cast<int>(np / 2), 2)), 0.2f * counts[np / 2]);

    // dif1: whole intensities, counts and background back, scale of the
    // increments (the run that ended dif2 gave the pattern back as here).
    for (std::size_t p = 0; p < np; ++p) {
        pattern_at(static_cast<int>(p + 1), 2) = counts[p];
        background_at(static_cast<int>(p + 1), 2) = background[p];
    }
    for (int i = 1; i <= riflessi_module().refl_count; ++i)
        riflessi_module().refl_intensities(i, 4) = earlier_f2[static_cast<std::size_t>(i - 1)];
    ex.restart_flag = 1;
    first_difference_cycle({"gaus", "dif1 1.0", "frec " + file}, status);
    ASSERT_EQ(status, 0) << (shown().empty() ? "" : shown().back());
    for (const std::size_t i : lone) {
        const std::size_t k = extraction_index(truth[i]);
        EXPECT_NEAR(ex.refl_intensity[k], true_intensity(i), 0.03f * true_intensity(i)) << truth[i].two_theta;
    }
    for (std::size_t p = 0; p < np; ++p) {
        ASSERT_EQ(pattern_at(static_cast<int>(p + 1), 2), counts[p]) << p;
        ASSERT_EQ(background_at(static_cast<int>(p + 1), 2), background[p]) << p;
    }
    EXPECT_NEAR(ex.scale_factor, 1.0f, 0.05f);
    EXPECT_EQ(ex.interval_background_terms[static_cast<std::size_t>(ex.interval_entries - 1)], 3);

    // Sums that vanish (no model, no supplied values) leave every value finite.
    write_difference_file(file, truth, lacking, 0.25f, true);
    for (int i = 1; i <= riflessi_module().refl_count; ++i) riflessi_module().refl_ref_amplitude(i) = 0.0f;
    for (const char* procedure : {"dif1 1.0", "dif2 1.0"}) {
        ex.restart_flag = 1;
        const float scale = ex.scale_factor;
        first_difference_cycle({"gaus", procedure, "frec " + file}, status);
        ASSERT_EQ(status, 0) << procedure;
        EXPECT_EQ(ex.scale_factor, scale) << procedure;
        for (int i = 0; i < ex.n_reflections; ++i)
            ASSERT_TRUE(std::isfinite(ex.refl_intensity[static_cast<std::size_t>(i)])) << procedure << " " << i;
    }
    // The width of the difference is a sigma: it must be positive.
    shown().clear();
    ex.restart_flag = 1;
    first_difference_cycle({"dif2 0"}, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(shown().back(), "ERROR|Sigma must be positive ");
    std::filesystem::remove(file);
}

// A whole repeat with dif1 and the model's amplitudes ends ok: the first
// cycle starts from the difference, the others refine as usual; the pattern
// is the measured one afterwards and R-effe compares the result with the model.
TEST_F(Extraction, RepeatWithTheFirstDifferenceProcedureEndsOk) {
    const auto truth = simulate_pattern(false);
    const std::size_t lacking = lone_reflections(truth).front();
    directive_lines_given() = {"gaus"};
    int stop = 0, status = 0;
    extract_intensities(1, 0, stop, status);
    ASSERT_EQ(status, 0);
    const float rp_before = extraction_module().r_profile;
    const std::string file = short_difference_name();
    write_difference_file(file, truth, lacking, 0.5f);
    attach_model_amplitudes(truth, lacking);
    directive_lines_given() = {"gaus", "dif1 1.0", "frec " + file};
    extract_intensities(2, 0, stop, status);
    ASSERT_EQ(status, 0) << (shown().empty() ? "" : shown().back());
    const auto& ex = extraction_module();
    EXPECT_EQ(ex.difference_mode, 0);
    EXPECT_LT(ex.r_profile, rp_before + 1.0f);
    // R-effe against amplitudes that lack 30 % of one |F|²: small, not zero.
    EXPECT_GT(ex.r_factor, 0.0f);
    EXPECT_LT(ex.r_factor, 5.0f);
    const std::size_t np = static_cast<std::size_t>(data_modules().pattern_point_count);
    for (std::size_t p = 1; p <= np; ++p)
        ASSERT_EQ(pattern_at(static_cast<int>(p), 2), pattern_at(static_cast<int>(p), 5)) << p;
    std::filesystem::remove(file);
}

}  // namespace

namespace {

// The overlap diagnostic after an extraction of the simulated pattern with
// the true amplitudes as the model: two reflections at the same angle
// overlap each other as much as themselves
// (nearly: 0.01° apart), a lone one overlaps nothing, and the resolved
// intensities on the model's scale match it.
TEST_F(Extraction, OverlapDiagnosticSeesCoincidentProfilesAndTheModel) {
    const auto truth = simulate_pattern(false);
    directive_lines_given() = {"gaus"};
    int stop = 0, status = 0;
    extract_intensities(1, 0, stop, status);
    ASSERT_EQ(status, 0);
    auto& ex = extraction_module();
    for (std::size_t i = 0; i < truth.size(); ++i)
        ex.refl_calc_f[extraction_index(truth[i])] = std::sqrt(model_f2(truth, i, truth.size(), 0.0f));
    const auto rows = intensity_overlap_diagnostic();
    ASSERT_EQ(rows.size(), truth.size());
    auto row_of = [&](std::size_t i) { return rows[extraction_index(truth[i]) - static_cast<std::size_t>(rows.front().reflection - 1)]; };
    int coincident = 0;
    for (std::size_t i = 0; i + 1 < truth.size(); ++i) {
        if (truth[i + 1].two_theta - truth[i].two_theta > 0.01f) continue;
        ++coincident;
        const auto a = row_of(i), b = row_of(i + 1);
        EXPECT_GT(a.neighbour_overlap, 0.9f * std::sqrt(a.self_overlap * b.self_overlap)) << truth[i].two_theta;
        EXPECT_NEAR(a.self_overlap, b.self_overlap, 0.05f * b.self_overlap);
    }
    EXPECT_GT(coincident, 0);
    int isolated = 0;
    for (const std::size_t i : lone_reflections(truth)) {
        const auto r = row_of(i);
        EXPECT_GT(r.self_overlap, 0.0f);
        EXPECT_NEAR(r.inverse_self_overlap * r.self_overlap, 1.0f, 1e-5f);
        if (truth[i].two_theta - truth[i - 1].two_theta > 1.5f && truth[i + 1].two_theta - truth[i].two_theta > 1.5f) {
            ++isolated;
            EXPECT_EQ(r.neighbour_overlap, 0.0f) << truth[i].two_theta;
        }
        EXPECT_LT(r.relative_difference, 0.03f) << truth[i].two_theta;
    }
    EXPECT_GT(isolated, 0);
    // A reflection of no intensity has no inverse overlap.
    const std::size_t k = extraction_index(truth[lone_reflections(truth).front()]);
    ex.refl_intensity[k] = 0.0f;
    const auto again = intensity_overlap_diagnostic();
    EXPECT_EQ(again[k - static_cast<std::size_t>(again.front().reflection - 1)].inverse_self_overlap, 0.0f);
    EXPECT_EQ(again[k - static_cast<std::size_t>(again.front().reflection - 1)].self_overlap, 0.0f);
}

}  // namespace

namespace {

// Later runs on the same pattern: a recycle goes on from the earlier
// profile, scale and intervals (the pattern as loaded survives the peak
// search), and a run with prior information keeps the background the
// earlier extraction fitted; without one to keep it estimates its own.
TEST_F(Extraction, LaterRunsGoOnFromTheEarlierExtraction) {
    simulate_pattern(true);
    directive_lines_given() = {"gaus"};
    int stop = 0, status = 0;
    extract_intensities(1, 0, stop, status);
    ASSERT_EQ(status, 0);
    auto& ex = extraction_module();
    const float rp0 = ex.r_profile;
    const int entries = ex.interval_entries;
    const int np = data_modules().pattern_point_count;
    // The pattern as loaded (column 5); the working counts (column 2) may
    // have been clipped where they stood far above the profile.
    std::vector<float> counts, background;
    for (int p = 1; p <= np; ++p) {
        counts.push_back(pattern_at(p, 5));
        background.push_back(background_at(p, 2));
    }
    extract_intensities(2, 0, stop, status);
    ASSERT_EQ(status, 0) << (shown().empty() ? "" : shown().back());
    EXPECT_EQ(ex.interval_entries, entries);
    EXPECT_LT(ex.r_profile, rp0 + 0.3f);
    for (int p = 1; p <= np; ++p) ASSERT_EQ(pattern_at(p, 5), counts[static_cast<std::size_t>(p - 1)]) << p;

    ex.prior_info_counters[PRIOR_PATTERSON] = 1;
    extract_intensities(1, 0, stop, status);
    ASSERT_EQ(status, 0) << (shown().empty() ? "" : shown().back());
    EXPECT_EQ(ex.background_kept, 1);
    EXPECT_LT(ex.r_profile, rp0 + 1.0f);
    for (int p = 1; p <= np; ++p)
        ASSERT_NEAR(background_at(p, 2), background[static_cast<std::size_t>(p - 1)],
                    1e-4f * background[static_cast<std::size_t>(p - 1)])
            << p;
    for (int p = 1; p <= np; ++p) background_at(p, 2) = 0.0f;
    extract_intensities(1, 0, stop, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ex.background_kept, 0);
    EXPECT_GT(background_at(np / 2, 2), 0.5f * background[static_cast<std::size_t>(np / 2)]);
}

}  // namespace

namespace {

// A pattern of PbSO4 simulated from gemmi's intensities of the published
// structure with the peak shape of the profile code (its pseudo-Voigt at
// η = 0, FWHM² = 0.004 + 0.003 tan θ), a sloping background and counting
// noise: the resolved reflections above 4 % of the strongest come back
// within 3 % and every pair of reflections closer than 0.05° keeps its
// total.
TEST_F(Extraction, GemmiIntensitiesOfASimulatedPbSO4PatternComeBack) {
    auto truth = pbso4_strongest_reflections(0);
    truth.erase(std::remove_if(truth.begin(), truth.end(),
                               [](const reference_reflection& r) { return r.two_theta < 16.0f || r.two_theta > 74.0f; }),
                truth.end());
    std::sort(truth.begin(), truth.end(), [](const auto& a, const auto& b) { return a.two_theta < b.two_theta; });
    ASSERT_GT(truth.size(), 60u);
    double strongest = 0.0;
    for (const auto& r : truth) strongest = std::max(strongest, r.intensity);
    std::vector<double> area(truth.size());
    for (std::size_t i = 0; i < truth.size(); ++i) area[i] = 4000.0 * truth[i].intensity / strongest;
    std::vector<float> x, y;
    std::mt19937 rng(11);
    profile_detail::work_arrays w;
    for (int i = 0; i <= 3000; ++i) x.push_back(15.0f + 0.02f * static_cast<float>(i));
    std::vector<double> counts(x.size());
    for (std::size_t p = 0; p < x.size(); ++p) counts[p] = 150.0 + 30.0 * (x[p] / 45.0 - 1.0);
    w.x.resize(x.size());
    w.shape.resize(x.size());
    for (std::size_t i = 0; i < truth.size(); ++i) {
        const float H = std::sqrt(0.004f + 0.003f * std::tan(truth[i].two_theta * 0.5f * 0.017453292f));
        for (std::size_t p = 0; p < x.size(); ++p) w.x[p] = x[p] - truth[i].two_theta;
        profile_detail::pseudo_voigt_shape(w, x.size(), H, 0.0f);
        for (std::size_t p = 0; p < x.size(); ++p) counts[p] += area[i] * w.shape[p];
    }
    for (const double v : counts) y.push_back(static_cast<float>(std::poisson_distribution<int>(v)(rng)));
    install_working_pattern(x, y);
    auto& rf = riflessi_module();
    rf.refl_count = static_cast<int>(truth.size());
    alloc_riflessi_arrays(1);
    for (std::size_t i = 0; i < truth.size(); ++i) {
        const int j = static_cast<int>(i + 1);
        rf.refl_hkl_codes(j, 1) = truth[i].h;
        rf.refl_hkl_codes(j, 2) = truth[i].k;
        rf.refl_hkl_codes(j, 3) = truth[i].l;
        rf.refl_hkl_codes(j, 4) = 1;
        rf.refl_multiplicity(j) = 1;
    }
    current_crystal().current_cell = {8.48237f, 5.40005f, 6.96198f, 90.0f, 90.0f, 90.0f};
    current_crystal().current_space_group.crystal_system_code = 3;
    riflessi_module().working_wavelength = 1.5405f;
    engine_datasets().clear();
    directive_lines_given() = {"gaus"};
    int stop = 0, status = 0;
    extract_intensities(1, 0, stop, status);
    ASSERT_EQ(status, 0) << (shown().empty() ? "" : shown().back());
    auto extracted = [&](std::size_t i) {
        for (int j = 1; j <= rf.refl_count; ++j)
            if (rf.refl_hkl_codes(j, 1) == truth[i].h && rf.refl_hkl_codes(j, 2) == truth[i].k &&
                rf.refl_hkl_codes(j, 3) == truth[i].l)
                return static_cast<double>(rf.refl_intensities(j, 4)) * rf.refl_lp(j);
        return -1.0;
    };
    int resolved = 0, groups = 0;
    for (std::size_t i = 0; i < truth.size(); ++i) {
        const bool alone = (i == 0 || truth[i].two_theta - truth[i - 1].two_theta > 0.25f) &&
                           (i + 1 == truth.size() || truth[i + 1].two_theta - truth[i].two_theta > 0.25f);
        if (!alone || area[i] < 160.0 || truth[i].two_theta < 17.0f || truth[i].two_theta > 73.0f) continue;
        ++resolved;
        EXPECT_NEAR(extracted(i), area[i], 0.03 * area[i]) << truth[i].h << truth[i].k << truth[i].l << " at "
                                                            << truth[i].two_theta;
    }
    for (std::size_t i = 0; i + 1 < truth.size(); ++i) {
        if (truth[i + 1].two_theta - truth[i].two_theta > 0.05f || area[i] + area[i + 1] < 160.0) continue;
        ++groups;
        EXPECT_NEAR(extracted(i) + extracted(i + 1), area[i] + area[i + 1], 0.03 * (area[i] + area[i + 1]))
            << "pair at " << truth[i].two_theta;
    }
    EXPECT_GT(resolved, 15);
    EXPECT_GT(groups, 0);
    EXPECT_LT(extraction_module().r_profile, 3.0f);
    // The reflection file reads back through frec's default format to the
    // |F|² of the working arrays, to its four decimals.
    std::vector<float> f2(static_cast<std::size_t>(rf.refl_count));
    for (int j = 1; j <= rf.refl_count; ++j) f2[static_cast<std::size_t>(j - 1)] = rf.refl_intensities(j, 4);
    // A directive line holds 80 characters: the file is read under a short name.
    const auto short_name = std::filesystem::temp_directory_path() / ("zx" + std::to_string(::getpid()) + ".hkl");
    std::filesystem::copy_file(hkl_path(), short_name, std::filesystem::copy_options::overwrite_existing);
    int bkgs = 0, lowb = 0;
    parse_extraction_directives({"frec " + short_name.string()}, 1, 0, bkgs, lowb, status);
    ASSERT_EQ(status, 0);
    auto& ex = extraction_module();
    std::fill(ex.refl_supplied_intensity.begin(), ex.refl_supplied_intensity.end(), -1.0f);
    read_supplied_intensities(status);
    ASSERT_EQ(status, 0) << (shown().empty() ? "" : shown().back());
    ASSERT_EQ(ex.n_reflections, rf.refl_count);
    int positive = 0;
    for (std::size_t u = 0; u < f2.size(); ++u) {
        EXPECT_GE(f2[u], 0.0f) << u;
        EXPECT_NEAR(ex.refl_supplied_intensity[u], f2[u], 5e-5f + 1e-6f * f2[u]) << u;
        positive += f2[u] > 0.0f;
    }
    std::filesystem::remove(short_name);
    EXPECT_GT(positive, 60);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Background of the whole pattern raised region by region (space-group run).
// ---------------------------------------------------------------------------

// Puts counts, 2θ and a fitted background in place; background column 2 gets
// a marker so that its copy from column 1 shows.
void install_region_pattern(const std::vector<float>& x, const std::vector<float>& y, const std::vector<float>& b) {
    install_working_pattern(x, y);
    extraction_module().n_points = static_cast<std::int32_t>(x.size());
    for (int p = 1; p <= static_cast<int>(x.size()); ++p) {
        background_at(p, 1) = b[static_cast<std::size_t>(p - 1)];
        background_at(p, 2) = -1.0f;
    }
}

// Profile statistics: strong peaks below 30°, counts of pure noise on the
// background above. The reflections where the pattern holds only noise are
// critical; a pattern shorter than one zone forms no zone and flags none.
TEST_F(Extraction, ProfileStatisticsFlagTheReflectionsWhereThePatternIsNoise) {
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 10.0f);
    const std::vector<float> peaks{12.0f, 16.0f, 20.0f, 24.0f}, quiet{35.0f, 40.0f, 45.0f};
    std::vector<float> x, y, b;
    for (int i = 0; i <= 2000; ++i) {
        const float t = 10.0f + 0.02f * static_cast<float>(i);
        float v = 100.0f + noise(rng);
        for (const float c : peaks) v += 2000.0f * std::exp(-2.7725887f * (t - c) * (t - c) / 0.01f);
        x.push_back(t), y.push_back(v), b.push_back(100.0f);
    }
    auto run = [&](std::size_t points) {
        const std::vector<float> xs(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(points));
        const std::vector<float> ys(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(points));
        install_region_pattern(xs, ys, std::vector<float>(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(points)));
        for (int p = 1; p <= static_cast<int>(points); ++p) pattern_at(p, 5) = pattern_at(p, 2);
        auto& ex = extraction_module();
        ex.twotheta_step = 0.02f;
        ex.twotheta_min = xs.front();
        ex.twotheta_max = xs.back();
        std::vector<float> all(peaks);
        all.insert(all.end(), quiet.begin(), quiet.end());
        auto& rf = riflessi_module();
        rf.refl_count = ex.n_reflections = static_cast<int>(all.size());
        alloc_riflessi_arrays(1);
        ex.reflection_2theta = all;
        ex.refl_intensity.assign(all.size(), 100.0f);
        ex.refl_lp.assign(all.size(), 1.0f);
        for (int j = 1; j <= rf.refl_count; ++j) {
            rf.refl_hkl_codes(j, 1) = j;
            rf.refl_multiplicity(j) = 2;
        }
        analyse_profile_statistics();
        return ex.refl_critical;
    };
    const std::vector<std::int32_t> flags = run(x.size());
    ASSERT_EQ(flags.size(), 7u);
    for (std::size_t j = 4; j < 7; ++j) EXPECT_EQ(flags[j], 1) << quiet[j - 4];
    EXPECT_LT(std::accumulate(flags.begin(), flags.begin() + 4, 0), 4);
    for (const std::int32_t f : run(11)) EXPECT_EQ(f, 0);
}

std::vector<float> adjusted_region_background() {
    std::vector<float> b;
    for (int p = 1; p <= extraction_module().n_points; ++p) {
        EXPECT_EQ(background_at(p, 2), background_at(p, 1)) << p;
        b.push_back(background_at(p, 1));
    }
    return b;
}

// Counts that change direction at every point: 100, 104, 100, ...
std::vector<float> zigzag_counts(int n) {
    std::vector<float> y;
    for (int i = 0; i < n; ++i) y.push_back(i % 2 ? 104.0f : 100.0f);
    return y;
}

std::vector<float> tenth_degree_steps(int n) {
    std::vector<float> x;
    for (int i = 0; i < n; ++i) x.push_back(0.1f * static_cast<float>(i));
    return x;
}

TEST_F(Extraction, RegionAdjustmentRaisesALowBackgroundToTheTrueOneUnderThePeaks) {
    // 20-50° at 0.02°: a sloping background of about 200 counts, four sharp
    // peaks and Poisson noise; the fitted background came out at 6 % of the
    // true one. The counts never come back to it: one region.
    std::mt19937 rng(11);
    const float peaks[][2] = {{24.0f, 1500.0f}, {31.3f, 800.0f}, {38.7f, 2500.0f}, {45.2f, 600.0f}};
    std::vector<float> x, y, truth, fitted;
    for (int i = 0; i <= 1500; ++i) {
        const float t = 20.0f + 0.02f * static_cast<float>(i);
        const double bg = 180.0 + 1.5 * (t - 20.0f);
        double v = bg;
        for (const auto& pk : peaks) v += pk[1] * std::exp(-2.7725887 * (t - pk[0]) * (t - pk[0]) / 0.01);
        std::poisson_distribution<int> pois(v);
        x.push_back(t);
        y.push_back(static_cast<float>(pois(rng)));
        truth.push_back(static_cast<float>(bg));
        fitted.push_back(0.06f * static_cast<float>(bg));
    }
    install_region_pattern(x, y, fitted);
    adjust_background_by_regions();
    const auto b = adjusted_region_background();
    int at_or_below = 0, under_peaks = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        ASSERT_LE(b[i], y[i]) << x[i];
        at_or_below += b[i] >= y[i] ? 1 : 0;
        const float sigma = std::sqrt(truth[i]);
        if (y[i] < truth[i] + 5.0f * sigma) continue;
        // Under a peak the counts leave the raised background alone: one factor
        // of the series 1.5, 2.0, .. for the whole region, and the true
        // background within the noise (10-20 % of the counts lie lower).
        ++under_peaks;
        const float factor = b[i] / fitted[i];
        EXPECT_NEAR(2.0f * factor, std::round(2.0f * factor), 1e-3f) << x[i];
        EXPECT_NEAR(factor, b.front() / fitted.front(), 1e-3f) << x[i];
        EXPECT_GE(b[i], truth[i] - 2.0f * sigma) << x[i];
        EXPECT_LE(b[i], truth[i]) << x[i];
    }
    EXPECT_GT(under_peaks, 25);
    const float fraction = static_cast<float>(at_or_below) / static_cast<float>(b.size());
    EXPECT_GE(fraction, 0.1f);
    EXPECT_LT(fraction, 0.2f);
}

TEST_F(Extraction, RegionAdjustmentDecidesOnEachRegionAsAWhole) {
    // Twenty points over 1.9° with a fitted background of 10 and no count
    // near it: a single region. Levels of 40 sit at or below the raised
    // background from the factor 4.0 on.
    auto with_level = [](std::vector<float> y, std::initializer_list<int> at, float v) {
        for (int i : at) y[static_cast<std::size_t>(i)] = v;
        return y;
    };
    // Counts that rise steadily over the first `run` points, then zigzag,
    // with three points at 40.
    auto rising_then_zigzag = [](int run) {
        std::vector<float> y;
        for (int i = 0; i < 20; ++i)
            y.push_back(i < run ? 100.0f + 5.0f * static_cast<float>(i)
                                : 100.0f + 5.0f * static_cast<float>(run) + ((i - run) % 2 ? 0.0f : 4.0f));
        for (int k : {3, 5, 7}) y[static_cast<std::size_t>(run + k)] = 40.0f;
        return y;
    };
    struct region_case {
        const char* what;
        std::vector<float> x, y;
        float fitted, level;  // expected background: min(counts, level)
    };
    const auto x = tenth_degree_steps(20);
    std::vector<float> high = zigzag_counts(20);
    for (auto& v : high) v += 200.0f;
    std::vector<float> narrow;
    for (int i = 0; i < 20; ++i) narrow.push_back(30.0f + 0.04f * static_cast<float>(i));
    const std::vector<region_case> cases = {
        {"3 of 20 at 40: raised by 4.0, the first factor that leaves 10-20 % at or below",
         x, with_level(zigzag_counts(20), {5, 10, 15}, 40.0f), 10.0f, 40.0f},
        {"4 of 20 at 40: every factor leaves none or 20 % and more, kept",
         x, with_level(zigzag_counts(20), {3, 6, 12, 15}, 40.0f), 10.0f, 10.0f},
        {"3 of 20 at 260: the last factor, 26.0", x, with_level(high, {5, 10, 15}, 260.0f), 10.0f, 260.0f},
        {"3 of 20 at 265: beyond the last factor, kept", x, with_level(high, {5, 10, 15}, 265.0f), 10.0f, 10.0f},
        {"2 of 20 (10 %) already at or below: unchanged, though 1.5 would do",
         x, with_level(with_level(zigzag_counts(20), {3, 7}, 10.0f), {12}, 40.0f), 10.0f, 10.0f},
        {"counts keep their direction at 9 of 20 points (45 %): unchanged", x, rising_then_zigzag(8), 10.0f, 10.0f},
        {"counts keep their direction at 8 of 20 points: raised", x, rising_then_zigzag(7), 10.0f, 40.0f},
        {"a background above the counts comes down to them and nowhere else", x, zigzag_counts(20), 102.0f, 102.0f},
        {"a pattern narrower than 1° is one region", narrow, with_level(zigzag_counts(20), {5, 10, 15}, 40.0f), 10.0f,
         40.0f},
        {"a single point", {25.0f}, {7.0f}, 10.0f, 10.0f},
    };
    for (const auto& c : cases) {
        install_region_pattern(c.x, c.y, std::vector<float>(c.x.size(), c.fitted));
        adjust_background_by_regions();
        std::vector<float> expected;
        for (float v : c.y) expected.push_back(std::min(v, c.level));
        EXPECT_EQ(adjusted_region_background(), expected) << c.what;
    }
    // An empty pattern is left alone.
    extraction_module().n_points = 0;
    adjust_background_by_regions();
}

TEST_F(Extraction, RegionsEndWhereTheCountsComeBackAfterAtLeastOneDegree) {
    // 0-5° at 0.1°, fitted background 10. Counts of 10.3 come back to it
    // (within 5 %) without lying at or below it: at 0.5 and 2.0 (less than
    // 1° into their region) and at 1.2, 3.3 and 4.5, which end the regions
    // [0, 1.2), [1.2, 3.3) and [3.3, 4.5); the stretch from 4.5 to 5.0 is
    // too short and joins the last. One low point per region picks that
    // region's factor: 30 in the first (2 of 12), 50 in the second (3 of
    // 21); the third counts two returns in 18 points and takes 1.5 at
    // once. Cut at 4.5 it would give 7.0 (the point at 70) and 1.5.
    const auto x = tenth_degree_steps(51);
    auto y = zigzag_counts(51);
    for (int i : {5, 12, 20, 33, 45}) y[static_cast<std::size_t>(i)] = 10.3f;
    y[8] = 30.0f, y[26] = 50.0f, y[38] = 70.0f;
    install_region_pattern(x, y, std::vector<float>(x.size(), 10.0f));
    adjust_background_by_regions();
    const auto b = adjusted_region_background();
    for (std::size_t i = 0; i < b.size(); ++i) {
        const float level = i < 12 ? 30.0f : i < 33 ? 50.0f : 15.0f;
        EXPECT_EQ(b[i], std::min(y[i], level)) << "at " << x[i];
    }
}

TEST_F(Extraction, RegionAdjustmentHandlesMoreRegionsThanA500EntryTable) {
    // 600 regions of 1.2° (a wide non-angular axis): each opens with a return
    // to the background and holds one point at 20, so each is raised by 2.0.
    const int regions = 600, per = 12;
    const auto x = tenth_degree_steps(regions * per);
    auto y = zigzag_counts(regions * per);
    for (int k = 0; k < regions; ++k) {
        y[static_cast<std::size_t>(k * per)] = 10.3f;
        y[static_cast<std::size_t>(k * per + 6)] = 20.0f;
    }
    install_region_pattern(x, y, std::vector<float>(x.size(), 10.0f));
    adjust_background_by_regions();
    const auto b = adjusted_region_background();
    int raised = 0;
    for (std::size_t i = 0; i < b.size(); ++i) raised += b[i] == std::min(y[i], 20.0f) ? 1 : 0;
    EXPECT_EQ(raised, regions * per);
}

}  // namespace

namespace {

// The measured PbSO4 pattern (Cu Kα1/Kα2) between lo and hi degrees as the
// working pattern, with every reflection Pnma allows in the indexed cell.
void install_measured_pbso4(float lo, float hi) {
    const DATASET_TYPE ds = load_pbso4_xray();
    std::vector<float> x, y;
    for (std::size_t p = 0; p < ds.two_theta.size() && p < ds.counts.size(); ++p)
        if (ds.two_theta[p] >= lo && ds.two_theta[p] <= hi) {
            x.push_back(ds.two_theta[p]);
            y.push_back(ds.counts[p]);
        }
    install_working_pattern(x, y);
    const float a = 8.48f, b = 5.40f, c = 6.96f, lam = 1.5405f;
    auto& rf = riflessi_module();
    struct hkl_m {
        int h, k, l, m;
        float tt;
    };
    std::vector<hkl_m> refl;
    for (int h = 0; h <= 10; ++h)
        for (int k = 0; k <= 7; ++k)
            for (int l = 0; l <= 9; ++l) {
                if (h + k + l == 0) continue;
                if (h == 0 && (k + l) % 2 != 0) continue;  // 0kl: k + l = 2n
                if (l == 0 && h % 2 != 0) continue;        // hk0: h = 2n
                if (k == 0 && l == 0 && h % 2 != 0) continue;
                if (h == 0 && l == 0 && k % 2 != 0) continue;
                if (h == 0 && k == 0 && l % 2 != 0) continue;
                const float s = 0.5f * std::sqrt(h * h / (a * a) + k * k / (b * b) + l * l / (c * c));
                if (s * lam >= 1.0f) continue;
                const float tt = 2.0f * std::asin(s * lam) * 57.29578f;
                if (tt < lo + 1.0f || tt > hi - 1.0f) continue;
                refl.push_back({h, k, l, (h ? 2 : 1) * (k ? 2 : 1) * (l ? 2 : 1), tt});
            }
    std::sort(refl.begin(), refl.end(), [](const hkl_m& p, const hkl_m& q) { return p.tt < q.tt; });
    rf.refl_count = static_cast<int>(refl.size());
    alloc_riflessi_arrays(1);
    for (std::size_t i = 0; i < refl.size(); ++i) {
        const int j = static_cast<int>(i + 1);
        rf.refl_hkl_codes(j, 1) = refl[i].h;
        rf.refl_hkl_codes(j, 2) = refl[i].k;
        rf.refl_hkl_codes(j, 3) = refl[i].l;
        rf.refl_hkl_codes(j, 4) = 1;
        rf.refl_multiplicity(j) = refl[i].m;
    }
    current_crystal().current_cell = {a, b, c, 90.0f, 90.0f, 90.0f};
    current_crystal().current_space_group.crystal_system_code = 3;
    riflessi_module().working_wavelength = lam;
}

}  // namespace

namespace {

struct drawn_curve {
    std::vector<float> x, y;
    int kind = 0;
};

std::vector<drawn_curve>& drawn_curves() {
    static std::vector<drawn_curve> c;
    return c;
}

void record_curve(const float* x, const float* y, int n, int kind, int, float, std::string_view) {
    drawn_curve c;
    c.x.assign(x, x + n);
    c.y.assign(y, y + n);
    c.kind = kind;
    drawn_curves().push_back(c);
}

TEST_F(Extraction, ReflectionCurvesOfTheMeasuredPbSO4PatternCarryTheExtractedIntensities) {
    install_measured_pbso4(15.0f, 60.0f);
    int stop = 0, status = 0;
    extract_intensities(1, 0, stop, status);
    ASSERT_EQ(status, 0) << (shown().empty() ? "" : shown().back());
    auto& ex = extraction_module();
    const int N = ex.interval_entries;
    ASSERT_GE(N, 4);
    frontend().plotPatternCurve = record_curve;
    // A range inside the second interval: its reflections there, one
    // additional curve each, in ascending order.
    const float lo = ex.interval_start_2theta[2] + 0.5f, hi = ex.interval_end_2theta[2] - 0.5f;
    std::vector<int> inside;
    for (int j = ex.interval_first_reflection[2]; j <= ex.interval_last_reflection[2]; ++j) {
        const float tt = ex.reflection_2theta[static_cast<std::size_t>(j - 1)];
        if (tt >= lo && tt < hi) inside.push_back(j);
    }
    ASSERT_GE(inside.size(), 3u);
    drawn_curves().clear();
    plot_reflection_profiles(lo, hi);
    ASSERT_EQ(drawn_curves().size(), inside.size());
    for (std::size_t k = 0; k < inside.size(); ++k) {
        const drawn_curve& c = drawn_curves()[k];
        const std::size_t u = static_cast<std::size_t>(inside[k] - 1);
        EXPECT_EQ(c.kind, 14);
        // The curve stands on the background; what lies above it integrates
        // to the scaled intensity of the reflection (the first line's).
        double area = 0.0;
        for (std::size_t m = 0; m < c.x.size(); ++m) {
            const int p = nearest_point(c.x[m]);
            ASSERT_FLOAT_EQ(c.x[m], pattern_at(p, 7));
            area += (c.y[m] - background_at(p, 1)) * ex.twotheta_step;
        }
        const double expected = ex.scale_factor * ex.refl_intensity[u];
        EXPECT_NEAR(area, expected, 0.06 * std::fabs(expected) + 1e-3) << inside[k];
        EXPECT_LT(c.x.front(), ex.reflection_2theta[u]);
        EXPECT_GT(c.x.back(), ex.reflection_2theta[u]);
    }
    // The upper end is exclusive, the lower one inclusive.
    const float at = ex.reflection_2theta[static_cast<std::size_t>(inside[1] - 1)];
    drawn_curves().clear();
    plot_reflection_profiles(at, hi);
    EXPECT_EQ(drawn_curves().size(), inside.size() - 1);
    drawn_curves().clear();
    plot_reflection_profiles(lo, at);
    EXPECT_EQ(drawn_curves().size(), 1u);
    // A range across two intervals takes the whole range's reflections.
    drawn_curves().clear();
    plot_reflection_profiles(ex.interval_start_2theta[2] + 0.5f, ex.interval_end_2theta[3] - 0.5f);
    int whole = 0;
    for (int j = ex.interval_first_reflection[N - 1]; j <= ex.interval_last_reflection[N - 1]; ++j) {
        const float tt = ex.reflection_2theta[static_cast<std::size_t>(j - 1)];
        if (tt >= ex.interval_start_2theta[2] + 0.5f && tt < ex.interval_end_2theta[3] - 0.5f) ++whole;
    }
    EXPECT_EQ(static_cast<int>(drawn_curves().size()), whole);
    // One reflection without a width suppresses every curve of the call.
    ex.peak_coeff[static_cast<std::size_t>(inside[0] - 1)][5] = 0.0f;
    drawn_curves().clear();
    plot_reflection_profiles(lo, hi);
    EXPECT_TRUE(drawn_curves().empty());
    frontend().plotPatternCurve = nullptr;
}

}  // namespace

namespace {

// A window that answers every pause of the cycle: the request it leaves at
// pause k (1-based) is answers[k - 1], none beyond.
struct pause_window {
    static std::vector<int>& answers() {
        static std::vector<int> a;
        return a;
    }
    static int& waits() {
        static int n = 0;
        return n;
    }
    static void wait() {
        const std::size_t k = static_cast<std::size_t>(waits()++);
        if (k < answers().size()) user_request_module().user_request = answers()[k];
    }
    pause_window(std::vector<int> a) {
        answers() = std::move(a);
        waits() = 0;
        user_request_module().gui_present = 1;
        frontend().waitForNext = wait;
    }
    ~pause_window() {
        user_request_module() = user_request_state{};
        frontend().waitForNext = nullptr;
    }
};

struct speed_case {
    const char* directive;
    int pauses;  // -1: one at every entry
};

TEST_F(Extraction, SpeedDirectivesDecideWhereTheCycleOfTheMeasuredPbSO4PatternPauses) {
    // By default the cycle pauses once, after the whole range; fast never;
    // opti and slow after every entry. Each pause leaves the extraction whole.
    for (const speed_case& c : {speed_case{"", 1}, speed_case{"fast", 0}, speed_case{"opti", -1},
                                speed_case{"slow", -1}}) {
        SCOPED_TRACE(c.directive);
        extraction_release();
        install_measured_pbso4(15.0f, 45.0f);
        directive_lines_given() = {"ncyc 6"};
        if (*c.directive) directive_lines_given().push_back(c.directive);
        pause_window window({});
        int stop = 0, status = 0;
        extract_intensities(1, 0, stop, status);
        ASSERT_EQ(status, 0) << (shown().empty() ? "" : shown().back());
        const auto& ex = extraction_module();
        EXPECT_EQ(stop, 0);
        EXPECT_TRUE(ex.intensities_extracted);
        EXPECT_EQ(pause_window::waits(), c.pauses < 0 ? ex.interval_entries : c.pauses);
        EXPECT_TRUE(std::filesystem::exists(hkl_path()));
        std::filesystem::remove(hkl_path());
    }
}

TEST_F(Extraction, StopAtAPauseEndsTheCycleWithoutResultsAndAnotherCycleRefitsTheEntry) {
    install_measured_pbso4(15.0f, 45.0f);
    directive_lines_given() = {"ncyc 6", "opti"};
    {
        // Another cycle after the standard peak, then Stop after it.
        pause_window window({REQUEST_NEXT_CYCLE, REQUEST_STOP});
        int stop = 0, status = 0;
        const auto dir = fresh_temp_dir("extraction_pause");
        ASSERT_TRUE(fio::open_unit(engine_listing().listing_unit, dir / "l.out", fio::open_mode::replace));
        extract_intensities(1, 0, stop, status);
        fio::close_unit(engine_listing().listing_unit);
        std::ifstream in(dir / "l.out");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::filesystem::remove_all(dir);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(stop, 1);
        EXPECT_EQ(pause_window::waits(), 2);
        const auto& ex = extraction_module();
        EXPECT_FALSE(ex.intensities_extracted);
        EXPECT_EQ(ex.exit_requested, 1);
        EXPECT_EQ(ex.step_mode, 1);
        // The standard peak was fitted twice, the second time from cycle 2;
        // no interval was fitted and nothing was written.
        std::size_t peaks = 0;
        for (std::size_t at = text.find("  Standard peak\n"); at != std::string::npos;
             at = text.find("  Standard peak\n", at + 1))
            ++peaks;
        EXPECT_EQ(peaks, 2u);
        EXPECT_EQ(text.find("  Interval 1\n"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(hkl_path()));
    }
}

}  // namespace
