// The completion refinement: the model Jacobian against finite differences,
// the displacement-factor rule, the cycle report, and the staged refinement
// step on PbSO4's published structure against its own error-free amplitudes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/lsq.h"
#include "base/number_text.h"
#include "base/user_request.h"
#include "crystal/atom_basic_ops.h"
#include "crystal/atom_lists.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/molecular_geometry.h"
#include "crystal/structure_factors.h"
#include "crystal/unit_cell.h"
#include "reciprocal/completion_refinement.h"
#include "reciprocal/completion_state.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal_test_support.h"
#include "store/riflessi.h"

namespace zarn {
namespace {

struct refine_published_site {
    std::string label, symbol;
    float x, y, z, b;
};

/// PbSO4's published sites read from its CIF by gemmi (B = 8π² Uiso).
const std::vector<refine_published_site>& refine_pbso4_sites() {
    static const std::vector<refine_published_site> sites = [] {
        const std::string cif = (testing::shared_data() / "powder/pbso4/PbSO4-Wyckoff.cif").string();
        const std::string out = testing::run_python(R"(
import gemmi, math
st = gemmi.read_small_structure(')" + cif + R"(')
for s in st.sites:
    print(s.label, s.element.name, s.fract.x, s.fract.y, s.fract.z, 8 * math.pi**2 * s.u_iso)
)");
        std::vector<refine_published_site> v;
        std::istringstream in(out);
        refine_published_site s;
        while (in >> s.label >> s.symbol >> s.x >> s.y >> s.z >> s.b) v.push_back(s);
        return v;
    }();
    return sites;
}

int refine_species_position(const std::string& symbol) {
    const element_list& sp = current_crystal().job_species;
    for (int s = sp.lower; s <= sp.upper(); ++s)
        if (sp(s).symbol_text() == symbol) return s - sp.lower + 1;
    return 0;
}

ATOM_TYPE refine_site_atom(const refine_published_site& p) {
    ATOM_TYPE a;
    a.x = p.x;
    a.y = p.y;
    a.z = p.z;
    a.b_iso = p.b;
    a.set_label(p.label);
    atom_set_element_code(a, 100 * refine_species_position(p.symbol), current_crystal().job_species);
    return a;
}

std::vector<std::string>& refine_info_rows() {
    static std::vector<std::string> rows;
    return rows;
}

std::string refine_read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

/// PbSO4's published model, its reflections to d = 1.25 Å with the model's
/// own amplitudes as observations (mode 1, unit weights), scale refined.
class CompletionRefinement : public ::testing::Test {
protected:
    void SetUp() override {
        testing::install_crystal({8.48f, 5.398f, 6.958f, 90, 90, 90}, "P n m a", "Pb4 S4 O16");
        ASSERT_EQ(refine_pbso4_sites().size(), 5u);
        completion_release();
        crystal_phase_release();
        phase_array_allocate(crystal_phase_module().phases, 1);
        refine_info_rows().clear();
        dm_link_hooks_type& h = dm_link_hooks();
        h.put_info_row = [](std::string_view text, int row, int) {
            refine_info_rows().push_back(std::to_string(row) + ":" + std::string(text));
        };
        fourier_stage_hooks().write_model_files = [](int) {};
        user_request_module() = user_request_state{};

        completion_state& s = completion_module();
        current_crystal_state& c = current_crystal();
        std::int32_t count = 0;
        std::array<std::int32_t, 3> imax{};
        const float wl[1] = {1.54056f};
        generate_reflections_to_d(1.25f, c.current_cell, c.current_space_group, wl, s.work_reflections, count, imax);
        ASSERT_GT(count, 80);
        reflection_list_two_theta(s.work_reflections, c.current_cell, wl);
        for (const refine_published_site& p : refine_pbso4_sites()) append_atom_to_list(truth, refine_site_atom(p));
        set_site_multiplicities(truth, c.current_space_group, cell_from_parameters(c.current_cell), false);
        structure_factors_dispatch(s.work_reflections, truth, c.current_space_group, c.job_species, 0, false);
        for (REFLECTION_TYPE& r : s.work_reflections) r.f_obs = r.f_calc;
        s.observation_mode = 1;
        s.reflection_count = s.work_reflections.size();
        s.observation_row_count = s.reflection_count;
        s.scale = completion_scale_record{};
        s.scale.index = 1;
        s.lsq_settings.method = 1;
        s.lsq_settings.max_cycles = 100;
        s.lsq_settings.option_letters = "S     ";
        set_model(truth);
    }
    void TearDown() override {
        allocate_lsq(0, 0, 0);
        allocate_funcls(0, 0);
        engine_listing().listing_unit = 6;
        completion_release();
        crystal_phase_release();
        user_request_module() = user_request_state{};
    }

    /// The model becomes the working atoms; rows are sized for the observations and restraints.
    void set_model(const atom_list& atoms) {
        completion_state& s = completion_module();
        s.work_atoms = atoms;
        atoms_to_work_list(s.work_atoms);
        const std::int32_t m = s.observation_row_count + restraint_count(s.work_restraints);
        allocate_funcls(1, m);
        for (double& w : lsq_module().funcls_weights) w = 1.0;
        current_crystal_state& c = current_crystal();
        structure_factors_dispatch(s.work_reflections, s.work_atoms, c.current_space_group, c.job_species, 0, false);
    }

    /// Distance from the atom to the nearest symmetry image of the site (Å).
    static float distance_to_site(const ATOM_TYPE& a, const ATOM_TYPE& site) {
        current_crystal_state& c = current_crystal();
        const mat3 g = metric_tensor_from_parameters(c.current_cell);
        float d = std::numeric_limits<float>::max();
        for (int k = 1; k <= c.current_space_group.n_operators; ++k)
            d = std::min(d, min_image_distance({a.x, a.y, a.z},
                                               apply_symmetry_operator({site.x, site.y, site.z},
                                                                       c.current_space_group.operators[static_cast<std::size_t>(k - 1)]),
                                               g));
        return d;
    }

    /// The published model with every coordinate not on the mirror shifted
    /// by about 0.1 Å, B raised by 0.4 Å², the scale started at 0.8.
    atom_list shifted_model() const {
        atom_list m = truth;
        const float dx[5] = {0.012f, -0.010f, 0.015f, -0.012f, 0.010f};
        for (std::int32_t i = 1; i <= m.size(); ++i) {
            ATOM_TYPE& a = m(i);
            a.x += dx[i - 1];
            a.z -= 0.8f * dx[i - 1];
            if (i == 5) a.y += 0.012f;
            a.b_iso += 0.4f;
        }
        return m;
    }

    atom_list truth;
};

TEST_F(CompletionRefinement, ModeOneJacobianMatchesFiniteDifferencesOfTheResiduals) {
    completion_state& s = completion_module();
    set_model(shifted_model());
    s.scale.value = 0.9f;
    // Unequal weights: every column must carry the row's weight.
    lsq_state& lsq = lsq_module();
    for (std::int32_t i = 1; i <= lsq.funcls_weights.size(); ++i) lsq.funcls_weights(i) = 1.0 / (1.0 + 0.05 * i);
    // Scale, then x, y, z, B of every atom.
    std::int32_t n = 1;
    for (ATOM_TYPE& a : s.work_atoms)
        for (std::size_t p = 0; p < 4; ++p) a.param_codes[p] = ++n;
    crystal_phase_module().phases(1).refinement_flag = true;
    const std::int32_t m = s.observation_row_count;
    allocate_lsq(1, n, m);
    std::vector<double> x(static_cast<std::size_t>(n));
    x[0] = s.scale.value;
    for (const ATOM_TYPE& a : s.work_atoms) {
        const double v[4] = {a.x, a.y, a.z, a.b_iso};
        for (std::size_t p = 0; p < 4; ++p) x[static_cast<std::size_t>(a.param_codes[p] - 1)] = v[p];
    }
    std::vector<double> r0(static_cast<std::size_t>(m)), rp(r0), rm(r0);
    std::int32_t nf = 1, status = 0;
    model_residuals_nl2sol(m, n, x.data(), nf, r0.data(), status);
    ASSERT_EQ(status, 0);
    std::vector<double> jac(static_cast<std::size_t>(m) * static_cast<std::size_t>(n));
    model_jacobian_nl2sol(m, n, x.data(), nf, jac.data(), status);

    double largest = 0.0;
    for (double v : jac) largest = std::max(largest, std::fabs(v));
    for (std::int32_t c = 1; c <= n; ++c) {
        const bool is_b = c > 1 && (c - 2) % 4 == 3;
        const bool on_mirror = c > 1 && (c - 2) % 4 == 1 && (c - 2) / 4 < 4;
        const double h = c == 1 ? 1e-3 : is_b ? 2e-2 : 2e-4;
        std::vector<double> xp = x, xm = x;
        xp[static_cast<std::size_t>(c - 1)] += h;
        xm[static_cast<std::size_t>(c - 1)] -= h;
        model_residuals_nl2sol(m, n, xp.data(), nf, rp.data(), status);
        model_residuals_nl2sol(m, n, xm.data(), nf, rm.data(), status);
        double norm = 0.0, err = 0.0, analytic = 0.0;
        for (std::int32_t i = 0; i < m; ++i) {
            const double fd = (rp[static_cast<std::size_t>(i)] - rm[static_cast<std::size_t>(i)]) / (2 * h);
            const double an = jac[static_cast<std::size_t>(c - 1) * static_cast<std::size_t>(m) + static_cast<std::size_t>(i)];
            norm = std::max(norm, std::fabs(fd));
            err = std::max(err, std::fabs(fd - an));
            analytic = std::max(analytic, std::fabs(an));
        }
        if (on_mirror) {
            // A coordinate fixed by the mirror has no derivative: what the
            // column holds is single-precision rounding.
            EXPECT_LT(analytic, 1e-4 * largest) << "column " << c;
            EXPECT_LT(norm, 1e-4 * largest) << "column " << c;
        } else {
            EXPECT_GT(norm, 1e-5 * largest) << "column " << c;
            EXPECT_LT(err, 2e-3 * norm) << "column " << c;
        }
    }
}

TEST_F(CompletionRefinement, DisplacementFactorOutOfRangeIsTakenOutWithItsWarning) {
    completion_state& s = completion_module();
    s.lsq_settings.option_letters = "V     ";
    const auto path = testing::fresh_temp_dir("completion_b") / "listing.txt";
    ASSERT_TRUE(fio::open_unit(77, path, fio::open_mode::replace));
    engine_listing().listing_unit = 77;
    // Parameters: scale, then B of atoms 1 to 5.
    for (std::int32_t i = 1; i <= 5; ++i) s.work_atoms(i).param_codes[3] = i + 1;
    crystal_phase_module().phases(1).refinement_flag = true;
    const std::int32_t m = s.observation_row_count, n = 6;
    allocate_lsq(1, n, m);
    std::vector<double> x = {1.0, 1.0, 1.0, 1234.5, 1.0, -1.0};  // atom 3 out, atom 5 at the bound
    std::vector<double> r(static_cast<std::size_t>(m), 7.0);
    std::int32_t nf = 3, status = 0;
    model_residuals_nl2sol(m, n, x.data(), nf, r.data(), status);
    fio::close_unit(77);
    EXPECT_EQ(nf, 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(s.work_atoms(3).param_codes[3], 0);
    EXPECT_EQ(s.work_atoms(5).param_codes[3], 6);
    EXPECT_EQ(s.work_atoms(3).b_iso, truth(3).b_iso);  // the model is not touched
    EXPECT_EQ(r[0], 7.0);
    EXPECT_EQ(refine_read_text(path), " WARNING: for atom 3 thermal factor 1234.50 is out of range (-1.00<-->1000.00)\n");

    // Through NL2SOL the same point ends the run with a restart request.
    for (std::int32_t i = 1; i <= 5; ++i) s.work_atoms(i).param_codes[3] = i + 1;
    engine_listing().listing_unit = 6;
    s.lsq_settings.option_letters = "S     ";
    lsq_state& lsq = lsq_module();
    for (std::int32_t k = 1; k <= n; ++k) lsq.lsq_params(k) = x[static_cast<std::size_t>(k - 1)];
    std::int32_t request = -1, restart = 0;
    least_squares_solve(
        1, m, n, 10, 1e-4f, nullptr, nullptr,
        [](int mm, int np, const double* xx, int& f, double* rr, int* ui) { model_residuals_nl2sol(mm, np, xx, f, rr, ui[0]); },
        [](int mm, int np, const double* xx, int& f, double* j, int* ui) { model_jacobian_nl2sol(mm, np, xx, f, j, ui[0]); },
        0, request, restart);
    EXPECT_EQ(restart, 1);
    EXPECT_EQ(s.work_atoms(3).param_codes[3], 0);
}

TEST_F(CompletionRefinement, OwnMinimiserJobsAndTheMinpackProgressCall) {
    completion_state& s = completion_module();
    // Parameters: scale, then B of atoms 1 to 5.
    for (std::int32_t i = 1; i <= 5; ++i) s.work_atoms(i).param_codes[3] = i + 1;
    crystal_phase_module().phases(1).refinement_flag = true;
    const std::int32_t n = 6;
    allocate_lsq(1, n, s.observation_row_count);
    lsq_state& lsq = lsq_module();
    s.lsq_last_parameters = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
    const std::vector<double> trial = {1.1, 2.5, 1500.0, 4.0, 5.0, 1000.0};
    for (std::int32_t k = 1; k <= n; ++k) lsq.lsq_params(k) = trial[static_cast<std::size_t>(k - 1)];
    std::int32_t changed = -1;
    lsq_job_objective(n, 7, nullptr, &changed);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(lsq.lsq_params(3), 1500.0);

    // Job 4: back to the saved vector, then the rejected trial's B of atom 2 is fixed.
    s.lsq_settings.option_letters = "V     ";
    const auto path = testing::fresh_temp_dir("completion_job4") / "listing.txt";
    ASSERT_TRUE(fio::open_unit(76, path, fio::open_mode::replace));
    engine_listing().listing_unit = 76;
    lsq.lsq_step_factor = 0.5;
    lsq_job_objective(n, 4, nullptr, &changed);
    fio::close_unit(76);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(lsq.lsq_step_factor, 0.0);
    for (std::int32_t k = 1; k <= n; ++k) EXPECT_EQ(lsq.lsq_params(k), static_cast<double>(k));
    EXPECT_EQ(s.scale.value, 1.0f);
    for (std::int32_t i = 1; i <= 5; ++i) EXPECT_EQ(s.work_atoms(i).b_iso, static_cast<float>(i + 1));
    EXPECT_EQ(s.work_atoms(2).param_codes[3], 0);
    EXPECT_EQ(s.work_atoms(5).param_codes[3], 6);  // 1000.0 is inside
    EXPECT_EQ(refine_read_text(path), " WARNING: for atom 2 thermal factor 1500.00 is out of range (-1.00<-->1000.00)\n");

    // The progress call: nothing on the first call of a run, a cycle on
    // each later one, the end of the run at the maximum.
    s.lsq_settings.option_letters = "S     ";
    s.lsq_settings.max_cycles = 100;
    s.lsq_cycle_count = 0;
    lsq.lsq_lmder_cycle = -1;
    lsq.lsq_params(3) = 3.5;
    refine_info_rows().clear();
    std::int32_t flag = 0, ended_at = 0;
    for (std::int32_t call = 1; call <= 101 && flag == 0; ++call) {
        lsq_residuals_and_jacobian(s.observation_row_count, n, nullptr, nullptr, nullptr, 0, flag);
        if (call == 1) {
            EXPECT_EQ(s.lsq_cycle_count, 0);
        }
        ended_at = call;
    }
    EXPECT_EQ(flag, -1);
    EXPECT_EQ(ended_at, 101);
    EXPECT_EQ(s.lsq_cycle_count, 100);
    EXPECT_EQ(refine_info_rows().size(), 100u);
    EXPECT_EQ(lsq.lsq_shift(3), 0.5);  // the accepted vector against the saved one
    EXPECT_EQ(refine_info_rows().back(), "5:RF:" + real_to_text(100.0f * s.model_rf));
}

TEST_F(CompletionRefinement, RefinementRecoversThePublishedSitesAndScale) {
    for (const std::int32_t method : {1, 2, 3}) {
        SCOPED_TRACE(method);
        completion_state& s = completion_module();
        set_model(shifted_model());
        s.scale.value = 0.8f;
        s.lsq_settings.method = method;
        refine_info_rows().clear();
        std::int32_t status = -5;
        run_refinement_step(status);
        EXPECT_EQ(status, 0);
        ASSERT_EQ(s.work_atoms.size(), 5);
        EXPECT_NEAR(s.scale.value, 1.0f, 2e-3f);
        for (std::int32_t i = 1; i <= 5; ++i) {
            EXPECT_LT(distance_to_site(s.work_atoms(i), truth(i)), 2e-3f) << s.work_atoms(i).label;
            EXPECT_NEAR(s.work_atoms(i).b_iso, truth(i).b_iso, 0.05f) << s.work_atoms(i).label;
        }
        // The atoms on the mirror never leave it.
        for (std::int32_t i = 1; i <= 4; ++i) {
            const float y = s.work_atoms(i).y;
            EXPECT_NEAR(std::fabs(y - std::round(y - 0.25f) - 0.25f) < 0.5f ? y - std::round(y - 0.25f) : y, 0.25f, 1e-6f)
                << s.work_atoms(i).label;
        }
        EXPECT_EQ(atomi_module().work_atom_count, 5);
        EXPECT_LT(s.model_rf, 2e-3f);
        // No restraints: coordinates first, then coordinates and displacement factors.
        EXPECT_EQ(refine_info_rows().front(), "4:Refinement Step:1/2 (X,Y,Z)");
        EXPECT_NE(std::find(refine_info_rows().begin(), refine_info_rows().end(), "4:Refinement Step:2/2 (X,Y,Z,B)"),
                  refine_info_rows().end());
        EXPECT_EQ(s.current_stage, 3);
        EXPECT_EQ(s.stage_count, 2);
    }
}

TEST_F(CompletionRefinement, RestrainedModelIsRefinedInOneStageOfCoordinatesAndDisplacementFactors) {
    completion_state& s = completion_module();
    // The S-O1 distance of the published model, restrained.
    RESTRAINT_TYPE d;
    d.kind = 1;
    d.atoms = int_array{2, 3};
    d.target = 1.49f;
    d.sigma = 0.01f;
    insert_restraint(s.work_restraints, d);
    set_model(shifted_model());
    std::int32_t status = -5;
    run_refinement_step(status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(s.stage_count, 1);
    ASSERT_FALSE(refine_info_rows().empty());
    EXPECT_EQ(refine_info_rows().front(), "4:Refinement Step:1/1 (X,Y,Z,B)");
    EXPECT_EQ(std::count_if(refine_info_rows().begin(), refine_info_rows().end(),
                            [](const std::string& r) { return r.rfind("4:", 0) == 0; }),
              1);
    EXPECT_LT(distance_to_site(s.work_atoms(1), truth(1)), 5e-3f);
}

TEST_F(CompletionRefinement, FarAndCloseAtomsAreRemovedAfterTheLastStage) {
    completion_state& s = completion_module();
    atom_list model = truth;
    ATOM_TYPE far = truth(5), close = truth(5);
    far.x = 3.2f;  // a lattice translation from O3 would not bring it back into the cell
    far.y += 0.3f;
    far.occupancy = 0.05f;
    far.param_codes = {0, 0, 0, -1, -1};  // its B is never refined
    far.set_label("Ofar");
    close.x += 0.02f;  // 0.17 Å from O3, below 0.3 of twice the O radius
    close.occupancy = 0.05f;
    close.param_codes = {0, 0, 0, -1, -1};
    close.set_label("Oclose");
    append_atom_to_list(model, far);
    append_atom_to_list(model, close);
    set_model(model);
    std::int32_t status = -5;
    // Without fragment assembly, which would bring the far atom back into the cell.
    run_refinement_step(status, false);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(s.work_atoms.size(), 5);
    EXPECT_EQ(atomi_module().work_atom_count, 5);
    for (std::int32_t i = 1; i <= 5; ++i) EXPECT_EQ(s.work_atoms(i).label, truth(i).label);

    std::vector<std::int32_t> marks = {0, 7, 0};
    atom_list three;
    for (float x : {0.5f, 2.9f, -3.01f}) {
        ATOM_TYPE a;
        a.x = x;
        append_atom_to_list(three, a);
    }
    mark_distant_atoms(three, marks);
    EXPECT_EQ(marks, (std::vector<std::int32_t>{0, 7, 1}));
}

TEST_F(CompletionRefinement, StopRequestInTheFirstStageSkipsTheSecond) {
    completion_state& s = completion_module();
    atom_list model = shifted_model();
    ATOM_TYPE far = truth(2);
    far.x = -3.3f;
    far.occupancy = 0.05f;
    far.param_codes = {0, 0, 0, -1, -1};
    append_atom_to_list(model, far);
    set_model(model);
    user_request_module().gui_present = 1;
    user_request_module().user_request = REQUEST_STOP;
    std::int32_t status = -5;
    run_refinement_step(status, false);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(s.current_stage, 1);
    EXPECT_EQ(refine_info_rows(), (std::vector<std::string>{"4:Refinement Step:1/2 (X,Y,Z)"}));
    EXPECT_EQ(s.work_atoms.size(), 5);  // the removal still runs
}

TEST_F(CompletionRefinement, CycleReportLayout) {
    completion_state& s = completion_module();
    const auto dir = testing::fresh_temp_dir("completion_report");
    ASSERT_TRUE(fio::open_unit(78, dir / "report.txt", fio::open_mode::replace));
    ASSERT_TRUE(fio::open_unit(79, dir / "listing.txt", fio::open_mode::replace));
    engine_listing().listing_unit = 79;
    allocate_lsq(1, 7, s.observation_row_count);
    lsq_state& lsq = lsq_module();
    s.lsq_last_parameters.assign(7, 0.0);
    for (std::int32_t k = 1; k <= 7; ++k) {
        lsq.lsq_params(k) = 0.5 * k;
        s.lsq_last_parameters[static_cast<std::size_t>(k - 1)] = 0.5 * k - 0.001 * k;
        lsq.lsq_param_names.put(k, "x" + std::to_string(k) + " (O" + std::to_string(k) + ")");
    }
    lsq.lsq_cost = 1234.5;
    s.lsq_cycle_count = 3;
    s.current_stage = 1;
    s.stage_count = 2;
    s.model_rf = 0.1234f;
    completion_lsq_settings settings;
    settings.method = 1;
    settings.step_mode = true;
    report_refinement_cycle(78, 7, settings);
    fio::close_unit(78);
    fio::close_unit(79);
    std::vector<std::string> lines;
    std::istringstream in(refine_read_text(dir / "report.txt"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "  " + std::string(76, '='));
    EXPECT_EQ(lines[1], std::string(16, ' ') + "  Cycle #    3       Step refinement:    1/   2");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "                  Parameter      Shift                   Parameter      Shift");
    // Seven parameters, two to a line: four lines, the last with one entry.
    EXPECT_EQ(lines[5], "  x1 (O1)           0.50000     0.00100  x2 (O2)           1.00000     0.00200");
    EXPECT_EQ(lines[8].size(), 39u);
    EXPECT_EQ(lines[8], "  x7 (O7)           3.50000     0.00700");
    EXPECT_EQ(lines[9], "");
    EXPECT_EQ(lines[10], "  Chisquared =       1.23450E+03");
    // The agreement goes to the engine's listing, not to the report's unit.
    EXPECT_EQ(refine_read_text(dir / "listing.txt"), "  R(obs-calc) =   0.123\n");
}

}  // namespace
}  // namespace zarn
