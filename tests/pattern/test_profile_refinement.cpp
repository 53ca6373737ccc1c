// The objective and agreement factors, the parameter vector written into the
// model, the calculated pattern over an active range, the gradient checks,
// the refinement checks, and a scale and background fit on the real PbSO4
// pattern.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "pbso4_fixture.h"
#include "refinement_fixture.h"

using namespace zarn;
using namespace zarn::testing;

namespace {

class ProfileRefinement : public ::testing::Test {
protected:
    void SetUp() override { load_crystal_tables(); }
    void TearDown() override {
        engine_datasets().clear();
        crystal_phase_release();
        rietveld_model_release();
        profile_release();
        profile_refinement_release();
        allocate_lsq(2, 0, 0);
        allocate_funcls(2, 0);
        set_show_message_handler(nullptr);
    }
};

/// Four points with hand-computed factors.
void four_point_model() {
    DATASET_TYPE ds;
    const float x[] = {10.0f, 11.0f, 12.0f, 13.0f}, y[] = {10.0f, 20.0f, 30.0f, 40.0f};
    set_dataset_pattern(ds, x, y, 4, "four", 1);
    ds.background_curve = {2.0f, 2.0f, 2.0f, 2.0f};
    ds.calculated = {7.0f, 19.0f, 27.0f, 35.0f};
    engine_datasets().clear();
    engine_datasets().push_back(ds);
    crystal_phase_module().phases = phase_list(std::vector<CRYSTAL_PHASE_T>(1));
    allocate_funcls(1, 4);
    refinement_point_weights(2);
}

}  // namespace

TEST_F(ProfileRefinement, AgreementFactorsOnAHandComputedFixture) {
    four_point_model();
    const float dw = rietveld_restraint_terms(1);
    const auto& f = rietveld_model().figures;
    EXPECT_NEAR(lsq_module().lsq_cost, 0.4083333, 1e-6);
    EXPECT_NEAR(f.r[0], 6.0, 1e-4);       // Rp
    EXPECT_NEAR(f.r[2], 6.5217391, 1e-4);  // Rp'
    EXPECT_NEAR(f.r[1], 6.3900965, 1e-4);  // Rwp
    EXPECT_NEAR(f.r[3], 6.9378551, 1e-4);  // Rwp'
    EXPECT_NEAR(f.r[4], 17.320508, 1e-3);  // Rexp
    EXPECT_NEAR(f.r[5], 18.805227, 1e-3);  // Rexp'
    EXPECT_NEAR(f.r[6], 0.1361111, 1e-6);  // χ²
    EXPECT_NEAR(f.r[7], std::sqrt(0.4083333 / 3.0), 1e-6);
    EXPECT_NEAR(dw, 0.0311806 / 0.0192361, 1e-4);
    EXPECT_NEAR(lsq_module().funcls_residuals(4), 3.0 * std::sqrt(0.025), 1e-7);

    // No degree of freedom left, or no counts at all: factors of 0, never infinite.
    rietveld_restraint_terms(4);
    EXPECT_EQ(f.r[4], 0.0f);
    EXPECT_EQ(f.r[6], 0.0f);
    EXPECT_TRUE(std::isfinite(f.r[7]));
    DATASET_TYPE& ds = engine_datasets().front();
    ds.counts = {0.0f, 0.0f, 0.0f, 0.0f};
    ds.calculated = {0.0f, 0.0f, 0.0f, 0.0f};
    ds.background_curve = {0.0f, 0.0f, 0.0f, 0.0f};
    refinement_point_weights(2);
    rietveld_restraint_terms(1);
    for (float r : f.r) EXPECT_TRUE(std::isfinite(r));
    EXPECT_EQ(f.r[0], 0.0f);
    EXPECT_TRUE(std::isfinite(f.dw));
}

TEST_F(ProfileRefinement, CalculatedPatternOfAnActiveRangeThatDoesNotStartAtPointOne) {
    DATASET_TYPE ds = model_dataset(20.0f, 30.0f, 0.02f, 1, false);
    install_model(ds, {pbso4_phase({8.48237f, 5.40005f, 6.96198f, 90, 90, 90}, 1.5405f)});
    const std::vector<float> whole = engine_datasets().front().calculated;
    DATASET_TYPE& d = engine_datasets().front();
    set_dataset_range(d, 101, 400);
    d.calculated.assign(300, 0.0f);
    std::int32_t status = 0;
    calc_dataset_profile(rietveld_model().control, engine_datasets(), crystal_phase_module().phases, status);
    ASSERT_EQ(d.calculated.size(), 300u);
    // Element i belongs to point 100 + i: the same values as the whole pattern there.
    for (std::size_t i = 0; i < 300; i += 37) EXPECT_NEAR(d.calculated[i], whole[100 + i], 1e-3f * whole[100 + i] + 1e-4f);
}

TEST_F(ProfileRefinement, ParameterVectorOrderConstraintsAndTies) {
    DATASET_TYPE ds = model_dataset(20.0f, 24.0f, 0.05f, 1);
    CRYSTAL_PHASE_T phase = pbso4_phase({8.48237f, 5.40005f, 6.96198f, 90, 90, 90}, 1.5405f);
    install_model(ds, {phase});
    rietveld_model().control.profile_mode = 2;
    CRYSTAL_PHASE_T& p = crystal_phase_module().phases(1);
    for (int i = 1; i <= 3; ++i) p.reflections(i).mark = 1;
    engine_datasets().front().zero_shift_code = 1;
    // Occupancies of O1, O2, O3 with a fixed sum of 1.0 (one constraint of kind 3).
    CONSTRAINT_TYPE con;
    con.kind = 3;
    con.term_count = 3;
    con.atom_indices = int_array{3, 4, 5};
    con.param_codes = int_array{5, 5, 5};
    con.coefficients = real_array{1, 1, 1};
    con.known_term = 1.0f;
    con.parameter_count = 2;
    con.active = 1;
    p.shift_constraints = constraint_list{con};
    const int n = prepare_refinement();
    ASSERT_EQ(n, 3 + 1 + 2);
    EXPECT_EQ(engine_datasets().front().zero_shift_code, 4);  // after the three Pawley intensities
    std::vector<double> x(lsq_module().lsq_params.begin(), lsq_module().lsq_params.end());
    x[4] = 0.25;
    x[5] = 0.35;
    x[0] = 123.0;
    apply_refinement_parameters(x, 1.0);
    EXPECT_FLOAT_EQ(p.reflections(1).f_obs, 123.0f);
    EXPECT_FLOAT_EQ(p.atoms(3).occupancy, 0.25f);
    EXPECT_FLOAT_EQ(p.atoms(4).occupancy, 0.35f);
    EXPECT_FLOAT_EQ(p.atoms(5).occupancy, 0.4f);
    EXPECT_EQ(con.active, 1);
    EXPECT_EQ(p.shift_constraints(1).active, 6);  // the last of its two numbers
}

TEST_F(ProfileRefinement, GradientChecksAgreeWithTheAnalyticGradientAndRestoreThePointExactly) {
    DATASET_TYPE ds = model_dataset(20.0f, 26.0f, 0.02f, 1);
    CRYSTAL_PHASE_T phase = pbso4_phase({8.48237f, 5.40005f, 6.96198f, 90, 90, 90}, 1.5405f);
    phase.scale = 5.0e-4f;
    install_model(ds, {phase});
    observe_model(1.1f);
    engine_datasets().front().background_refine_flags = {1, 1, 1};
    crystal_phase_module().phases(1).scale_code = 1;
    const int n = prepare_refinement();
    auto& lsq = lsq_module();
    lsq.lsq_params(2) = 0.1000000000000000055;  // a value with more than single precision
    std::vector<double> x(lsq.lsq_params.begin(), lsq.lsq_params.end());
    residuals_at(x);
    std::int32_t status = 0;
    RIETJACOBIAN(rietveld_model().control, status);
    // The gradient of χ² = Σr²: 2 Jᵀr.
    for (int k = 1; k <= n; ++k) {
        double g = 0.0;
        for (int i = 1; i <= lsq.lsq_jacobian.extent(1); ++i) g += 2.0 * lsq.lsq_jacobian(i, k) * lsq.funcls_residuals(i);
        lsq.lsq_gradient(k) = g;
    }
    const double chi2 = lsq.lsq_cost;
    profile_refinement_module().check_count = n;
    profile_refinement_module().check_index = 4;  // the scale
    lsq.lsq_step_factor = 1.0;
    const float h = 1e-6f;
    const double numeric = (chi2_at_parameter_value(static_cast<float>(x[3]) + h) -
                            chi2_at_parameter_value(static_cast<float>(x[3]) - h)) /
                           (2.0 * h);
    EXPECT_NEAR(numeric, lsq.lsq_gradient(4), 2e-2 * std::fabs(lsq.lsq_gradient(4)));
    std::vector<double> check = x;
    EXPECT_TRUE(gradient_check_ridders(n, check, 1e-6f));
    EXPECT_TRUE(gradient_check_chebyshev(n, check, 1e-8));
    EXPECT_EQ(check, x);  // every parameter exactly as it was
    EXPECT_EQ(lsq.lsq_params(2), 0.1000000000000000055);
    EXPECT_NEAR(lsq.lsq_cost, chi2, 1e-6 * chi2);
    EXPECT_FALSE(gradient_check_ridders(n, check, 0.0f));
    EXPECT_FALSE(gradient_check_chebyshev(n, check, 0.0));
}

TEST_F(ProfileRefinement, ThermalFactorsAndTermination) {
    crystal_phase_module().phases = phase_list(std::vector<CRYSTAL_PHASE_T>(1));
    CRYSTAL_PHASE_T& p = crystal_phase_module().phases(1);
    ATOM_TYPE a, b;
    a.set_label("Pb1");
    a.b_iso = 6.2f;
    a.param_codes = {0, 0, 0, 2, 0};
    b.set_label("S1");
    b.b_iso = 6.2f;
    p.atoms = atom_list{a, b};
    const auto dir = zarn::testing::fresh_temp_dir("thermal");
    ASSERT_TRUE(fio::open_unit(engine_listing().listing_unit, dir / "l.out", fio::open_mode::replace));
    std::vector<std::int32_t> flags(4, 9);
    std::int32_t count = 0;
    check_thermal_factors(flags, 0.0f, 5.0f, true, count);
    fio::close_unit(engine_listing().listing_unit);
    engine_listing().listing_unit = 6;
    EXPECT_EQ(count, 1);
    EXPECT_EQ(flags, (std::vector<std::int32_t>{0, -1, 0, 0}));
    std::ifstream in(dir / "l.out");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, " WARNING: for atom Pb1(1) thermal factor 6.20 is out of range 0.00-5.00");

    static std::vector<std::string> boxes;
    static int answer = 0;
    boxes.clear();
    set_show_message_handler([](std::string_view t, std::string_view m, int k) {
        boxes.push_back(std::string(t) + "|" + std::string(m) + "|" + std::to_string(k));
        return answer;
    });
    bool go_on = true, converged = false;
    lsq_module().lsq_status = 2;
    report_termination(go_on, converged);
    EXPECT_TRUE(converged);
    EXPECT_FALSE(go_on);
    EXPECT_EQ(boxes.back(), "Termination criteria  2|Refinement completed.\nConvergence reached|7");
    lsq_module().lsq_status = 0;
    answer = 1;
    report_termination(go_on, converged);
    EXPECT_TRUE(go_on);
    answer = 0;
    report_termination(go_on, converged);
    EXPECT_FALSE(go_on);
    std::filesystem::remove_all(dir);
}

TEST_F(ProfileRefinement, ScaleAndBackgroundFitOfThePbSO4PatternPutsTheCalculatedPeaksOnTheMeasuredOnes) {
    DATASET_TYPE ds = load_pbso4_xray();
    set_dataset_range(ds, 1, 2001);  // 10°..60°
    ds.calculated.assign(2001, 0.0f);
    ds.background_curve.resize(2001);
    ds.background_settings.kind = 0;
    ds.background_settings.n_coefficients = 6;
    ds.background_coefficients.assign(6, 0.0f);
    ds.background_coefficients[0] = 2.0f * 150.0f;
    ds.background_refine_flags.assign(6, 1);
    setup_dataset_profiles(ds, 1);
    ds.profile_kinds[0] = PROFILE_PSEUDO_VOIGT;
    PROFILE_FUNCTION_T& rec = ds.profile_functions[1](1);
    rec.slot(3).value = 0.0064f;  // FWHM about 0.08° at low angle
    // The reference structure in the round robin's cell.
    CRYSTAL_PHASE_T phase = pbso4_phase({8.48237f, 5.40005f, 6.96198f, 90, 90, 90}, 1.5405f);
    phase.scale = 1.0e-3f;
    phase.scale_code = 1;
    engine_datasets().clear();
    engine_datasets().push_back(std::move(ds));
    crystal_phase_module().phases = phase_list(std::vector<CRYSTAL_PHASE_T>{phase});
    {
        CRYSTAL_PHASE_T& p = crystal_phase_module().phases(1);
        const DATASET_TYPE& d = engine_datasets().front();
        p.phase_generate_reflections(9.0f, 61.0f, d.wavelengths);
        p.phase_lp_factors(0, false, d.wavelength_count);
        p.phase_compute_structure_factors(0, false);
    }
    const int n = prepare_refinement();
    ASSERT_EQ(n, 7);
    auto& lsq = lsq_module();
    const int m = lsq.funcls_residuals.size();
    rietveld_model().control.cycles = 30;
    lsq_minimise_lmder(
        [](int mm, int nn, const double* x, double* fvec, double* fjac, int ld, int& iflag) {
            rietveld_lmder_callback(mm, nn, x, fvec, fjac, ld, iflag);
        },
        n, m, 1);
    EXPECT_LT(rietveld_model().figures.r[1], 40.0f);  // Rwp of a textbook structure, profile not refined
    // The 20 strongest calculated peaks against the measured maxima: each within
    // 0.02° once the pattern's common zero offset is taken off.
    const DATASET_TYPE& d = engine_datasets().front();
    auto top = [&](const std::vector<float>& v, std::size_t i) {
        // The maximum of the parabola through the three points around i.
        const double a = v[i - 1], b = v[i], c = v[i + 1];
        const double den = a - 2 * b + c;
        return d.two_theta[i] + (den != 0 ? 0.5 * (a - c) / den * 0.025 : 0.0);
    };
    std::vector<std::pair<float, std::size_t>> maxima;
    for (std::size_t i = 2; i + 2 < d.calculated.size(); ++i)
        if (d.calculated[i] > d.calculated[i - 1] && d.calculated[i] >= d.calculated[i + 1])
            maxima.push_back({d.calculated[i], i});
    std::sort(maxima.rbegin(), maxima.rend());
    ASSERT_GE(maxima.size(), 20u);
    std::vector<double> offsets;
    for (std::size_t k = 0; k < 20; ++k) {
        const std::size_t i = maxima[k].second;
        std::size_t j = i;  // the measured maximum nearest
        for (std::size_t q = i - 2; q <= i + 2; ++q)
            if (d.counts[q] > d.counts[j]) j = q;
        offsets.push_back(top(d.counts, j) - top(d.calculated, i));
    }
    std::vector<double> sorted = offsets;
    std::nth_element(sorted.begin(), sorted.begin() + 10, sorted.end());
    const double zero = sorted[10];
    EXPECT_LT(std::fabs(zero), 0.06);
    // The textbook model makes 200 (20.92°) and one peak of the 44.5° group
    // stronger than the sample does: the measured pattern has only a shoulder
    // there, so at most two peaks may miss.
    int within = 0;
    for (std::size_t k = 0; k < 20; ++k) within += std::fabs(offsets[k] - zero) <= 0.02;
    EXPECT_GE(within, 18);
}
