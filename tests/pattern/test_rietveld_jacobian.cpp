// The analytic Jacobian of the weighted residuals against central
// differences of the residuals, for every kind of parameter and each profile
// family, on the PbSO4 model.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "refinement_fixture.h"

using namespace zarn;
using namespace zarn::testing;

namespace {

struct column_check {
    std::string name;
    double error = 0.0;  // |J_fd - J| / |J_fd|
    double norm = 0.0;
};

/// Compares every column of the analytic Jacobian with central differences
/// of the residuals, step h_k = rel × max(|x_k|, 0.05); cell lengths move
/// the peaks fastest and take a tenth of that.
std::vector<column_check> compare_columns(double rel = 2e-3) {
    auto& lsq = lsq_module();
    const int n = lsq.lsq_params.size();
    std::vector<double> x(lsq.lsq_params.begin(), lsq.lsq_params.end());
    residuals_at(x);
    std::int32_t status = 0;
    RIETJACOBIAN(rietveld_model().control, status);
    const auto analytic = lsq.lsq_jacobian;
    const int rows = analytic.extent(1);
    std::vector<column_check> out;
    for (int k = 1; k <= n; ++k) {
        const std::string name = lsq.lsq_param_names.size() >= k ? lsq.lsq_param_names(k) : std::string();
        const bool cell_length = name == "a" || name == "b" || name == "c";
        const double h = (cell_length ? 0.1 * rel : rel) * std::max(std::fabs(x[static_cast<std::size_t>(k - 1)]), 0.05);
        std::vector<double> up = x, down = x;
        up[static_cast<std::size_t>(k - 1)] += h;
        down[static_cast<std::size_t>(k - 1)] -= h;
        const float hu = static_cast<float>(up[static_cast<std::size_t>(k - 1)]);
        const float hd = static_cast<float>(down[static_cast<std::size_t>(k - 1)]);
        const std::vector<double> rp = residuals_at(up);
        const std::vector<double> rm = residuals_at(down);
        double diff = 0.0, norm = 0.0;
        for (int i = 1; i <= rows; ++i) {
            const double fd = (rp[static_cast<std::size_t>(i - 1)] - rm[static_cast<std::size_t>(i - 1)]) /
                              (static_cast<double>(hu) - static_cast<double>(hd));
            diff += (fd - analytic(i, k)) * (fd - analytic(i, k));
            norm += fd * fd;
        }
        column_check c;
        c.name = lsq.lsq_param_names.size() >= k ? lsq.lsq_param_names(k) : "intensity " + std::to_string(k);
        c.norm = std::sqrt(norm);
        c.error = std::sqrt(diff) / std::max(c.norm, 1e-30);
        out.push_back(c);
    }
    residuals_at(x);
    return out;
}

class RietveldJacobian : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { load_crystal_tables(); }
    void TearDown() override {
        engine_datasets().clear();
        crystal_phase_release();
        rietveld_model_release();
        profile_release();
        allocate_lsq(2, 0, 0);
        allocate_funcls(2, 0);
    }
    /// The PbSO4 model with the family under test, asymmetry switched on.
    void build(float t0, float t1, bool absorption = false) {
        DATASET_TYPE ds = model_dataset(t0, t1, 0.02f, 1);
        ds.profile_kinds[0] = GetParam();
        PROFILE_FUNCTION_T& rec = ds.profile_functions[static_cast<std::size_t>(GetParam())](1);
        rec.slot(1).value = 0.002f;
        rec.slot(2).value = -0.001f;
        rec.slot(7).value = 0.02f;
        rec.slot(8).value = 0.01f;
        rec.slot(9).value = 0.005f;
        rec.slot(10).value = 0.004f;
        if (GetParam() == PROFILE_PEARSON_VII) {
            rec.slot(5).value = 6.0f;
            rec.slot(6).value = 20.0f;
        } else if (GetParam() == PROFILE_PSEUDO_VOIGT) {
            rec.slot(5).value = 0.2f;
            rec.slot(6).value = 0.1f;
        } else {
            rec.slot(4).value = 0.001f;
            rec.slot(6).value = 0.01f;
        }
        CRYSTAL_PHASE_T phase = pbso4_phase({8.48237f, 5.40005f, 6.96198f, 90, 90, 90}, 1.5405f);
        phase.scale = 5.0e-4f;  // strongest calculated point about 2e4 counts
        phase.po_direction = {1, 0, 1};
        phase.po_parameter = 0.9f;
        if (absorption) {
            phase.absorption_kind = 3;
            phase.absorption_params = {0.4f, 0.6f};
        }
        install_model(std::move(ds), {phase});
        // Windows wide enough that the tails cut off at their ends do not
        // show in the differences (a window edge moves with the width).
        for (REFLECTION_TYPE& r : crystal_phase_module().phases(1).reflections) r.range_widths = 400.0f;
        std::int32_t status = 0;
        calc_dataset_profile(rietveld_model().control, engine_datasets(), crystal_phase_module().phases, status);
        observe_model(1.03f);

    }
    void expect_consistent(const std::vector<column_check>& checks, double tolerance = 1e-2) {
        ASSERT_FALSE(checks.empty());
        for (const column_check& c : checks) {
            EXPECT_GT(c.norm, 0.0) << c.name;
            EXPECT_LT(c.error, tolerance) << "family " << GetParam() << ": " << c.name;
        }
    }
};

}  // namespace

TEST_P(RietveldJacobian, DataSetProfileAndScaleColumns) {
    build(20.0f, 34.0f);
    DATASET_TYPE& ds = engine_datasets().front();
    ds.zero_shift_code = 1;
    ds.background_refine_flags = {1, 1, 1};
    PROFILE_FUNCTION_T& rec = ds.profile_functions[static_cast<std::size_t>(GetParam())](1);
    for (int slot = 1; slot <= 10; ++slot) rec.slot(slot).refine_code = 1;
    crystal_phase_module().phases(1).scale_code = 1;
    const int n = prepare_refinement();
    EXPECT_EQ(n, 1 + 3 + 10 + 1);
    expect_consistent(compare_columns(), 1.5e-2);
}

TEST_P(RietveldJacobian, BackgroundColumnsFollowTheCorrectedAbscissaOfTheCurve) {
    build(20.0f, 34.0f);
    DATASET_TYPE& ds = engine_datasets().front();
    // A zero shift large enough that the corrected 2θ, on which the background
    // curve is evaluated, differs visibly from the measured one.
    ds.zero_shift = 0.1f;
    ds.zero_shift_code = 1;
    ds.background_settings.n_coefficients = 4;
    ds.background_coefficients = {200.0f, -20.0f, 8.0f, 5.0f};
    ds.background_refine_flags = {1, 1, 1, 1};
    const int n = prepare_refinement();
    EXPECT_EQ(n, 1 + 4);
    expect_consistent(compare_columns(), 1e-2);
}

TEST_P(RietveldJacobian, CellAtomOrientationAndAbsorptionColumns) {
    build(18.0f, 32.0f, true);
    CRYSTAL_PHASE_T& phase = crystal_phase_module().phases(1);
    for (int j = 1; j <= 3; ++j) phase.phase_set_cell_constraint_code(j, 1);
    phase.atoms(1).param_codes = {1, 0, 1, 1, 0};  // Pb x, z, B
    phase.atoms(3).param_codes = {0, 0, 0, 0, 1};  // O1 occupancy
    phase.atoms(5).param_codes = {0, 1, 0, 0, 0};  // O3 y
    phase.po_code = 1;
    phase.absorption_codes = {1, 1};
    const int n = prepare_refinement();
    EXPECT_EQ(n, 3 + 5 + 1 + 2);
    expect_consistent(compare_columns(1e-3), 1e-2);
}

TEST_P(RietveldJacobian, PawleyIntensityColumnsComeFromTheFamilyOfThePhase) {
    build(20.0f, 30.0f);
    rietveld_model().control.profile_mode = 2;
    CRYSTAL_PHASE_T& phase = crystal_phase_module().phases(1);
    int marked = 0;
    for (REFLECTION_TYPE& r : phase.reflections)
        if (r.f_obs > 20.0f && marked < 6) {
            r.mark = 1;
            ++marked;
        }
    engine_datasets().front().background_refine_flags = {1, 1, 1};
    const int n = prepare_refinement();
    ASSERT_EQ(n, marked + 3);
    expect_consistent(compare_columns());
}

INSTANTIATE_TEST_SUITE_P(Families, RietveldJacobian,
                         ::testing::Values(PROFILE_PEARSON_VII, PROFILE_PSEUDO_VOIGT, PROFILE_TCH));
