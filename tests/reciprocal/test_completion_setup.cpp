// The model-optimisation set-up of structure completion and the bookkeeping
// it shares: scale, overlap groups and clusters, observation weights, the
// re-partition of overlapped amplitudes, agreement factors, the iteration
// update and the geometric restraints; PbSO4 against gemmi's amplitudes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/engine_stop.h"
#include "base/fortran_io.h"
#include "base/lsq.h"
#include "crystal/atomi.h"
#include "crystal/crystal_phase.h"
#include "reciprocal/completion_setup.h"
#include "reciprocal/completion_state.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal/maincl.h"
#include "reciprocal/reciprocal_test_support.h"
#include "store/data_modules.h"

namespace zarn {
namespace {

REFLECTION_TYPE reflection_at(float two_theta, float width, float fo, float fc = 0.0f, std::int32_t m = 1,
                              float lp = 1.0f, float stol2 = 0.0f) {
    REFLECTION_TYPE r;
    r.two_theta = {two_theta, two_theta};
    r.width = {width, width};
    r.f_obs = fo;
    r.f_calc = fc;
    r.multiplicity = m;
    r.lp = {lp, lp};
    r.stol2 = stol2;
    return r;
}

/// Reflections at the given 2θ values, width 0.1 each.
void install_reflections(const std::vector<float>& two_theta, float width = 0.1f) {
    completion_state& s = completion_module();
    s.work_reflections = reflection_list();
    s.work_reflections.allocate(0);
    for (float t : two_theta) s.work_reflections.values().push_back(reflection_at(t, width, 10.0f, 10.0f));
}

/// 1-based position of a species in the job's list; 0 when absent.
int species_position(const std::string& symbol) {
    const element_list& sp = current_crystal().job_species;
    for (int k = sp.lower; k <= sp.upper(); ++k)
        if (sp(k).symbol_text() == symbol) return k - sp.lower + 1;
    return 0;
}

class CompletionSetup : public ::testing::Test {
protected:
    void SetUp() override {
        completion_release();
        lsq_module() = lsq_state{};
        testing::install_fake_job();
        dm_link_hooks().put_info_row = [](std::string_view text, int row, int) {
            info_rows().push_back(std::to_string(row) + ":" + std::string(text));
        };
        info_rows().clear();
    }
    void TearDown() override {
        completion_release();
        dm_link_hooks().put_info_row = nullptr;
        fourier_stage_hooks().write_model_files = nullptr;
    }
    static std::vector<std::string>& info_rows() {
        static std::vector<std::string> rows;
        return rows;
    }
};

// ------------------------------------------------------------ groups and clusters

TEST_F(CompletionSetup, OverlapClustersFollowTheChainAndStopAtSeven) {
    struct cluster_case {
        const char* name;
        std::vector<float> two_theta;
        float tolerance;
        std::vector<std::int32_t> flags;
        float width = 0.1f;
    };
    const std::vector<cluster_case> cases = {
        {"eight close reflections", {10, 10.05f, 10.1f, 10.15f, 10.2f, 10.25f, 10.3f, 10.35f}, 0.7f,
         {7, 0, 0, 0, 0, 0, 0, 1}},
        // Each within 0.07 of the one before, the third 0.12 from the first.
        {"chain of three", {10, 10.06f, 10.12f, 12}, 0.7f, {3, 0, 0, 1}},
        // 0.5 x 0.25 = 0.125, exact in binary: the test is >=.
        {"boundary joins", {10, 10.125f, 20}, 0.5f, {2, 0, 1}, 0.25f},
        {"just beyond", {10, 10.1875f, 20}, 0.5f, {1, 1, 1}, 0.25f},
        {"one reflection", {10}, 0.7f, {1}},
        {"none", {}, 0.7f, {}},
    };
    for (const auto& c : cases) {
        install_reflections(c.two_theta, c.width);
        std::vector<std::int32_t> flags(c.two_theta.size(), -1);
        mark_overlap_clusters(flags, c.tolerance);
        EXPECT_EQ(flags, c.flags) << c.name;
    }
}

TEST_F(CompletionSetup, OverlapGroupsGiveEveryMemberItsRunSize) {
    install_reflections({10, 10.05f, 10.1f, 12, 14});
    std::vector<std::int32_t> sizes(5, 0);
    group_overlapping_reflections(sizes);
    EXPECT_EQ(sizes, (std::vector<std::int32_t>{3, 3, 3, 1, 1}));
    install_reflections({10, 11, 12});
    sizes.assign(3, 0);
    group_overlapping_reflections(sizes);
    EXPECT_EQ(sizes, (std::vector<std::int32_t>{1, 1, 1}));
}

// ------------------------------------------------------------ scale

TEST_F(CompletionSetup, ScaleFollowsTheObservationMode) {
    const std::vector<float> fo{2, 4}, fc{1, 1}, lp{1, 0.5f};
    const std::vector<std::int32_t> m{2, 1};
    struct mode_case {
        int mode;
        float k;
    };
    // Mode 1: (4*2*1 + 16*1*0.5) / (1*2*1 + 1*1*0.5) = 16 / 2.5; mode 3: 6 / 2.
    for (const mode_case c : {mode_case{1, 6.4f}, {4, 6.4f}, {3, 3.0f}, {0, 0.0f}, {5, 0.0f}}) {
        completion_module().observation_mode = c.mode;
        EXPECT_FLOAT_EQ(observed_calculated_scale(fo, fc, m, lp), c.k) << "mode " << c.mode;
    }
}

TEST_F(CompletionSetup, ProfileAgreementWithoutAPatternIsZero) {
    completion_module().model_rwp = 12.0f;
    data_modules().pattern_point_count = 0;
    const std::vector<float> fc{1, 2};
    model_profile_r(fc, 150.0f);
    EXPECT_EQ(completion_module().model_rwp, 0.0f);
    data_modules().pattern_point_count = 10;
    EXPECT_THROW(model_profile_r(fc, 150.0f), EngineStop);
    data_modules().pattern_point_count = 0;
}

// ------------------------------------------------------------ weights

TEST_F(CompletionSetup, ObservationWeightsOfIsolatedOverlappedAndAbsentReflections) {
    completion_state& s = completion_module();
    s.work_reflections.allocate(0);
    auto& v = s.work_reflections.values();
    v.push_back(reflection_at(10.0f, 0.1f, 3.0f, 0, 2, 0.5f, 0.2f));   // isolated
    v.push_back(reflection_at(20.0f, 0.1f, 1.0f, 0, 1, 1.0f, 0.0f));   // weak, beside a strong one
    v.push_back(reflection_at(20.05f, 0.1f, 30.0f, 0, 1, 1.0f, 0.0f));
    v.push_back(reflection_at(30.0f, 0.1f, 0.0f, 0, 1, 1.0f, 0.1f));   // Fo = 0
    s.reflection_count = 4;
    allocate_funcls(1, 6);
    for (int i = 1; i <= 6; ++i) lsq_module().funcls_weights(i) = -1.0;

    // Before a set-up: every reliability weight 1, W untouched.
    s.observation_mode = 0;
    compute_observation_weights();
    EXPECT_EQ(s.reliability_weights, std::vector<float>(4, 1.0f));
    EXPECT_EQ(lsq_module().funcls_weights(1), -1.0);

    s.observation_mode = 1;
    compute_observation_weights();
    const double a1 = std::exp(-0.1);
    EXPECT_NEAR(s.reliability_weights[0], a1, 1e-6);
    const double k1 = 2 * 0.5 * 3.0;
    EXPECT_NEAR(lsq_module().funcls_weights(1), std::sqrt(a1 / (1 + 4 * k1 * k1)), 1e-9);
    // The weak reflection: sqrt(1 / (1 + 900 (1 - 0.25))) is below 0.2, the floor holds.
    EXPECT_NEAR(s.reliability_weights[1], 0.2, 1e-6);
    // The strong one: sqrt(900 / (900 + 1 * (1 - 0.25))).
    EXPECT_NEAR(s.reliability_weights[2], std::sqrt(900.0 / 900.75), 1e-6);
    EXPECT_EQ(s.reliability_weights[3], 0.0f);
    EXPECT_EQ(lsq_module().funcls_weights(4), 0.0);
    // Restraint rows behind the observations are left alone.
    EXPECT_EQ(lsq_module().funcls_weights(5), -1.0);
}

// ------------------------------------------------------------ re-partition

TEST_F(CompletionSetup, RepartitionSharesAClusterByCalculatedIntensity) {
    completion_state& s = completion_module();
    s.reflection_count = 2;
    s.cycle_count = 8;
    s.reliability_weights = {1.0f, 1.0f};
    const std::vector<std::int32_t> flags{2, 0}, m{1, 1};
    const std::vector<float> fo{10, 10}, fo_ref{10, 10}, fc{std::sqrt(3.0f), 1.0f}, lp{1, 1};
    std::vector<float> fo_new(2);
    // Second half of the cycles: t = 0, the pooled 200 is shared 150 : 50.
    repartition_overlapped_amplitudes(flags, fo, fo_ref, fc, m, lp, fo_new, 8);
    EXPECT_NEAR(fo_new[0], std::sqrt(150.0f), 1e-4);
    EXPECT_NEAR(fo_new[1], std::sqrt(50.0f), 1e-4);
}

TEST_F(CompletionSetup, RepartitionOfLoneReflectionsAndTheBestR) {
    completion_state& s = completion_module();
    s.reflection_count = 3;
    s.cycle_count = 8;
    s.reliability_weights = {0.5f, 0.5f, 1.0f};
    const std::vector<std::int32_t> flags{1, 1, 1}, m{1, 2, 1};
    const std::vector<float> fo{5, 6, 7}, fo_ref{4, 8, 9}, fc{1, 2, 4}, lp{1, 1, 1};
    std::vector<float> fo_new(3);
    // Cycle 1: f = 1.15 clamped to 1, t = A; members with t < 1 get Fo_ref,
    // the one with t = 1 keeps its current Fo.
    repartition_overlapped_amplitudes(flags, fo, fo_ref, fc, m, lp, fo_new, 1);
    EXPECT_NEAR(fo_new[0], 4.0f, 1e-5);
    EXPECT_NEAR(fo_new[1], 8.0f, 1e-5);
    EXPECT_EQ(fo_new[2], 7.0f);
    const float k = 18.0f / 7.0f;
    const float r = (std::fabs(5 - k) + std::fabs(6 - 2 * k) + std::fabs(7 - 4 * k)) / 18.0f;
    EXPECT_NEAR(s.best_amplitude_r, r, 1e-6);
    // A later call with a better model lowers the best R.
    const std::vector<float> fc_good{5, 6, 7};
    repartition_overlapped_amplitudes(flags, fo, fo_ref, fc_good, m, lp, fo_new, 2);
    EXPECT_NEAR(s.best_amplitude_r, 0.0f, 1e-6);
}

// ------------------------------------------------------------ agreement

TEST_F(CompletionSetup, AgreementFactorsAndTheirListing) {
    completion_state& s = completion_module();
    install_reflections({10, 10.05f, 12, 14});
    auto& r = s.work_reflections;
    const float fo[] = {10, 20, 30, 40}, fc[] = {5, 10, 18, 20};
    for (int i = 1; i <= 4; ++i) {
        r(i).f_obs = fo[i - 1];
        r(i).f_calc = fc[i - 1];
        r(i).f_ref = fo[i - 1];
    }
    s.reflection_count = 4;
    s.cluster_flags = {2, 0, 1, 1};
    s.observation_mode = 1;
    s.scale.value = 4.0f;
    allocate_funcls(1, 4);
    for (int i = 1; i <= 4; ++i) lsq_module().funcls_weights(i) = 0.01;

    ::testing::internal::CaptureStdout();
    model_r_factors(4, 1, 0.0f);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // Own scale: (5+10+... ) ΣFo/ΣFc = 100/53.
    const float k = 100.0f / 53.0f;
    float dev = 0;
    for (int i = 0; i < 4; ++i) dev += std::fabs(fo[i] - k * fc[i]);
    EXPECT_NEAR(s.model_rf, dev / 100.0f, 1e-6);
    // Isolated reflections only (30, 40 against 18, 20): the 2-member cluster is out.
    const float ki = 70.0f / 38.0f;
    EXPECT_NEAR(s.model_rf_single, (std::fabs(30 - ki * 18) + std::fabs(40 - ki * 20)) / 70.0f, 1e-6);
    // Residuals (Fo² - k Fc²) m LP W with the module's k = 4 and S over them.
    EXPECT_NEAR(lsq_module().funcls_residuals(3), (900.0 - 4 * 324.0) * 0.01, 1e-9);
    double sum = 0, den = 0;
    for (int i = 0; i < 4; ++i) {
        sum += std::pow((fo[i] * fo[i] - 4 * fc[i] * fc[i]) * 0.01, 2);
        den += std::pow(fo[i] * fo[i] * 0.01, 2);
    }
    EXPECT_NEAR(s.weighted_residual_sum, sum, 1e-6 * sum);
    EXPECT_NEAR(s.model_rw, std::sqrt(sum / den), 1e-6);

    // Fo proportional to Fc: RF 0 with the own scale, not with a wrong outside scale.
    for (int i = 1; i <= 4; ++i) r(i).f_calc = 0.5f * r(i).f_obs;
    model_r_factors(4, 1, 0.0f);
    EXPECT_NEAR(s.model_rf, 0.0f, 1e-7);
    model_r_factors(4, 0, 1.0f);
    EXPECT_NEAR(s.model_rf, 0.5f, 1e-6);
    model_r_factors(4, 0, 2.0f);
    EXPECT_NEAR(s.model_rf, 0.0f, 1e-7);

    // Printed: the RF line only, and with a known structure the true line first.
    ::testing::internal::CaptureStdout();
    model_r_factors(4, 1, 0.0f, 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "   RF(obs-calc) = 0.0000   RFw(obs-calc) = " +
                                                           fio::fmt_f(s.model_rw, 0, 4) + "\n");
    testing::job().known = 1;
    ::testing::internal::CaptureStdout();
    model_r_factors(4, 1, 0.0f, 1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("   R(true-calc) = 0.0000   R(true-obs) =0.0000\n   RF(obs-calc) = ", 0), 0u) << out;
}

TEST_F(CompletionSetup, IterationUpdateWritesBackScaleAndAtoms) {
    completion_state& s = completion_module();
    testing::install_crystal({5, 6, 7, 90, 90, 90}, "P -1", "C2");
    crystal_phase_module().phases = phase_list();
    crystal_phase_module().phases.allocate(1);
    crystal_phase_module().phases(1).refinement_flag = true;
    alloc_atomi_arrays(1);
    s.work_atoms.allocate(2);
    for (int a = 1; a <= 2; ++a) s.work_atoms(a).element_code = 101;
    s.work_atoms(1).param_codes = {2, 0, 3, 0, 0};  // x and z refined
    s.work_atoms(2).param_codes = {0, 4, 0, 0, 0};  // y refined
    atomi_module().work_atom_count = 2;
    install_reflections({10, 20});
    for (auto& r : s.work_reflections) r.stol2 = 0.01f;
    s.reflection_count = 2;
    s.scale.index = 1;
    s.lsq_iteration_count = 0;

    const double p[] = {2.5, 0.1, 0.2, 0.3};
    lsq_iteration_update(0, 4, p);
    EXPECT_EQ(s.lsq_iteration_count, 0);
    EXPECT_EQ(s.scale.value, 1.0f);
    EXPECT_TRUE(info_rows().empty());

    s.model_rf = 0.25f;
    lsq_iteration_update(1, 4, p);
    EXPECT_EQ(s.lsq_iteration_count, 1);
    EXPECT_FLOAT_EQ(s.scale.value, 2.5f);
    EXPECT_FLOAT_EQ(s.work_atoms(1).x, 0.1f);
    EXPECT_FLOAT_EQ(s.work_atoms(1).z, 0.2f);
    EXPECT_FLOAT_EQ(s.work_atoms(2).y, 0.3f);
    EXPECT_FLOAT_EQ(atomi_module().work_coords[1][1], 0.3f);
    EXPECT_GT(s.work_reflections(1).f_calc, 0.0f);
    EXPECT_EQ(info_rows(), std::vector<std::string>{"5:RF:25.000"});
    const double q[] = {2.0, 0.1, 0.25, 0.3};
    lsq_iteration_update(1, 4, q);
    EXPECT_NEAR(lsq_module().lsq_shift(1), -0.5, 1e-12);
    EXPECT_NEAR(lsq_module().lsq_shift(3), 0.05, 1e-12);
    crystal_phase_module().phases = phase_list();
}

// ------------------------------------------------------------ atoms

TEST_F(CompletionSetup, DiscardKeepsUnmarkedAtomsInOrder) {
    completion_state& s = completion_module();
    testing::install_crystal({5, 6, 7, 90, 90, 90}, "P -1", "C5");
    alloc_atomi_arrays(1);
    s.work_atoms.allocate(5);
    for (int a = 1; a <= 5; ++a) {
        s.work_atoms(a).x = 0.1f * static_cast<float>(a);
        s.work_atoms(a).element_code = 101;
    }
    atomi_module().work_atom_count = 5;
    install_reflections({10, 20});
    for (auto& r : s.work_reflections) r.stol2 = 0.01f, r.f_calc = -1.0f;

    const std::vector<std::int32_t> all(5, 1);
    discard_marked_atoms(all);
    EXPECT_EQ(s.work_atoms.size(), 5);
    EXPECT_EQ(s.work_reflections(1).f_calc, -1.0f);  // nothing recomputed

    discard_marked_atoms(std::vector<std::int32_t>{0, 1, 0, 1, 0});
    ASSERT_EQ(s.work_atoms.size(), 3);
    EXPECT_EQ(atomi_module().work_atom_count, 3);
    for (int a = 1; a <= 3; ++a) EXPECT_FLOAT_EQ(s.work_atoms(a).x, 0.1f * static_cast<float>(2 * a - 1));
    EXPECT_FLOAT_EQ(atomi_module().work_coords[2][0], 0.5f);
    EXPECT_GT(s.work_reflections(1).f_calc, 0.0f);
}

// ------------------------------------------------------------ restraints

/// A model of n atoms on a line 1.5 Å apart along a (10 Å cell) with the
/// given bonds and angles in the map-interpretation tables; species code s
/// per atom.
void install_bonded_model(const std::vector<std::int32_t>& species_codes,
                          const std::vector<std::array<int, 2>>& bonds,
                          const std::vector<std::array<int, 3>>& angles) {
    completion_state& s = completion_module();
    alloc_atomi_arrays(1);
    const auto n = static_cast<std::int32_t>(species_codes.size());
    s.work_atoms = atom_list();
    s.work_atoms.allocate(n);
    for (std::int32_t a = 1; a <= n; ++a) {
        s.work_atoms(a).x = 0.15f * static_cast<float>(a);
        s.work_atoms(a).y = 0.02f * static_cast<float>(a * a % 5);
        s.work_atoms(a).element_code = species_codes[static_cast<std::size_t>(a - 1)];
    }
    atomi_module().work_atom_count = n;
    auto& packed = atomi_module().work_bond_pairs;
    auto& tables = maincl_module().assembly;
    tables.tabconn.clear();
    tables.tabang.clear();
    packed[0] = static_cast<std::int32_t>(bonds.size());
    for (std::size_t k = 0; k < bonds.size(); ++k) {
        packed[3 * k + 1] = bonds[k][0];
        packed[3 * k + 2] = bonds[k][1];
        packed[3 * k + 3] = 1;
        tables.tabconn.push_back({static_cast<float>(bonds[k][0]), static_cast<float>(bonds[k][1]), 1.54f, 1.40f, 0, 0});
    }
    for (const auto& t : angles)
        tables.tabang.push_back({static_cast<float>(t[0]), 1.5f, static_cast<float>(t[1]), 1.5f,
                                 static_cast<float>(t[2]), 109.5f, 0, 0});
}

TEST_F(CompletionSetup, RestraintsOfALightModel) {
    completion_state& s = completion_module();
    testing::install_crystal({10, 10, 10, 90, 90, 90}, "P 1", "C6");
    // Atom 2 has four neighbours (1, 3, 4, 5); 1 is terminal.
    install_bonded_model({101, 101, 101, 101, 101, 101}, {{1, 2}, {2, 3}, {2, 4}, {2, 5}, {5, 6}},
                         {{1, 2, 3},    // centre with four neighbours, terminal end: dropped
                          {3, 2, 4},    // ends 3 and 4 are terminal as well: dropped
                          {2, 5, 6},    // centre with two neighbours: kept
                          {2, 5, 6},    // the same triple again: one restraint
                          {6, 5, 2}});  // reversed: a restraint of its own
    build_model_restraints();
    EXPECT_EQ(s.distance_restraint_count, 5);
    EXPECT_EQ(s.angle_restraint_count, 2);
    ASSERT_EQ(restraint_count(s.work_restraints), 7);
    EXPECT_EQ(s.work_restraints(1).target, 1.54f);
    EXPECT_EQ(s.work_restraints(6).kind, 2);
    EXPECT_EQ(s.work_restraints(6).target, 120.0f);
    EXPECT_EQ(s.work_restraints(7).atoms, (int_array{6, 5, 2}));
    EXPECT_EQ(s.work_restraints(1).sigma, 0.01f);
    EXPECT_EQ(s.restraint_class_weights, (std::array<float, 3>{1.0e4f, 1.0e4f, 1000.0f}));

    // While sdirect runs: no filter, targets from the tables.
    s.sdirect_running = 1;
    build_model_restraints();
    EXPECT_EQ(s.angle_restraint_count, 5);
    EXPECT_EQ(s.work_restraints(1).target, 1.40f);
    EXPECT_EQ(s.work_restraints(6).target, 109.5f);
}

TEST_F(CompletionSetup, AHeavySpeciesDropsAnglesAndLightPairs) {
    completion_state& s = completion_module();
    testing::install_crystal({10, 10, 10, 90, 90, 90}, "P 1", "C3Br");
    const std::int32_t br = 100 * species_position("Br") + 1;
    const std::int32_t c = 100 * species_position("C") + 1;
    install_bonded_model({c, c, br, c}, {{1, 2}, {2, 3}, {3, 4}}, {{1, 2, 3}, {2, 3, 4}});
    build_model_restraints();
    EXPECT_EQ(s.distance_restraint_count, 2);
    EXPECT_EQ(s.angle_restraint_count, 0);
    EXPECT_EQ(s.work_restraints(1).atoms, (int_array{2, 3}));
    EXPECT_EQ(s.work_restraints(2).atoms, (int_array{3, 4}));
}

TEST_F(CompletionSetup, RestraintWeightsBySizeAndBalance) {
    completion_state& s = completion_module();
    testing::install_crystal({10, 10, 10, 90, 90, 90}, "P 1", "C30");
    std::vector<std::array<int, 2>> bonds;
    for (int a = 1; a <= 25; ++a) bonds.push_back({a, a + 1});
    install_bonded_model(std::vector<std::int32_t>(26, 101), bonds, {});
    build_model_restraints();
    EXPECT_EQ(s.restraint_class_weights[0], 1.0e4f);
    bonds.push_back({26, 27});
    install_bonded_model(std::vector<std::int32_t>(27, 101), bonds, {{1, 2, 3}, {2, 3, 4}});
    build_model_restraints();
    EXPECT_EQ(restraint_count(s.work_restraints), 28);
    EXPECT_EQ(s.restraint_class_weights[0], 1.0e6f);
    EXPECT_EQ(s.restraint_class_weights[1], 1.0e6f);

    // Balance: each kind's weighted sum of squares becomes a third of the observations'.
    s.observation_row_count = 3;
    allocate_funcls(1, 3);
    lsq_module().funcls_residuals(1) = 3.0;
    lsq_module().funcls_residuals(2) = 4.0;
    lsq_module().funcls_residuals(3) = 12.0;
    balance_restraint_weights();
    auto sum_rows = [](int first, int count) {
        double sum = 0;
        for (int i = first; i < first + count; ++i) sum += std::pow(lsq_module().funcls_residuals(i), 2);
        return sum;
    };
    EXPECT_NEAR(sum_rows(4, 26), 169.0 / 3, 1e-3);
    EXPECT_NEAR(sum_rows(30, 2), 169.0 / 3, 1e-3);
    EXPECT_EQ(s.secondary_restraint_weights[0], s.restraint_class_weights[0]);
    EXPECT_NEAR(sum_rows(1, 3), 169.0, 1e-12);

    // No angle rows: the angle weight keeps its remembered value.
    install_bonded_model(std::vector<std::int32_t>(27, 101), bonds, {});
    build_model_restraints();
    s.secondary_restraint_weights[1] = 7.0f;
    balance_restraint_weights();
    EXPECT_EQ(s.restraint_class_weights[1], 7.0f);
    EXPECT_NEAR(sum_rows(4, 26), 169.0 / 3, 1e-3);
}

// ------------------------------------------------------------ critical distances

TEST_F(CompletionSetup, CriticalDistancesFlagTheLaterAtomOfEachClosePair) {
    testing::install_crystal({10, 12, 20, 90, 90, 90}, "P 1 21 1", "C4");
    const std::int32_t c = 100 * species_position("C") + 1;
    auto model = [&](const std::vector<vec3>& sites) {
        atom_list atoms;
        atoms.allocate(static_cast<std::int32_t>(sites.size()));
        for (std::int32_t a = 1; a <= atoms.size(); ++a) {
            const vec3& p = sites[static_cast<std::size_t>(a - 1)];
            atoms(a).x = p[0];
            atoms(a).y = p[1];
            atoms(a).z = p[2];
            atoms(a).element_code = c;
            atoms(a).element_index = 6;
            atoms(a).set_label("C" + std::to_string(a));
        }
        return atoms;
    };
    std::vector<std::int32_t> flags(4, 9);

    // Three atoms within 0.8 Å of each other, a fourth close only through the
    // screw axis (-x, y + 1/2, -z) and a lattice translation along z.
    const atom_list close = model({{0.1f, 0.1f, 0.1f}, {0.12f, 0.1f, 0.1f}, {0.11f, 0.11f, 0.1f}, {0.9f, 0.62f, 0.903f}});
    ::testing::internal::CaptureStdout();
    check_critical_distances(close, flags, 0.8f, 1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(flags, (std::vector<std::int32_t>{0, 1, 1, 1}));
    EXPECT_EQ(out.rfind(" CRITICAL DISTANCES \n   C1-C2=   0.200 < DMIN =    0.800\n", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1 + 3 + 1 + 2);

    // Silent: the same flags, nothing written.
    flags.assign(4, 9);
    ::testing::internal::CaptureStdout();
    check_critical_distances(close, flags, 0.8f, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(flags, (std::vector<std::int32_t>{0, 1, 1, 1}));

    // The limit is strict: 2 Å apart with a limit of 2 Å is not flagged.
    flags.assign(2, 9);
    check_critical_distances(model({{0.1f, 0.25f, 0.5f}, {0.3f, 0.25f, 0.5f}}), flags, 2.0f, 0);
    EXPECT_EQ(flags, (std::vector<std::int32_t>{0, 0}));

    // Element radii: the carbon limit is 0.3 × 2 × 0.77 = 0.462 Å; 0.5 Å is far
    // enough, 0.44 Å is not.
    EXPECT_NEAR(atom_element_radius(close(1)), 0.77f, 0.01f);
    flags.assign(3, 9);
    check_critical_distances(model({{0.1f, 0.1f, 0.1f}, {0.15f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.122f}}), flags,
                             std::nullopt, 0);
    EXPECT_EQ(flags, (std::vector<std::int32_t>{0, 0, 1}));

    // One atom: nothing to compare, every flag 0.
    flags.assign(3, 9);
    check_critical_distances(model({{0.1f, 0.1f, 0.1f}}), flags, 0.8f, 1);
    EXPECT_EQ(flags, (std::vector<std::int32_t>{0, 0, 0}));
}

// ------------------------------------------------------------ set-up

TEST_F(CompletionSetup, OverlapToleranceSearch) {
    struct tolerance_case {
        const char* name;
        std::vector<float> two_theta;
        float tolerance;
    };
    std::vector<float> isolated, dense, pairs;
    for (int i = 0; i < 20; ++i) isolated.push_back(10.0f + static_cast<float>(i));
    for (int i = 0; i < 60; ++i) dense.push_back(10.0f + 0.06f * static_cast<float>(i));
    // Pairs 0.085 apart: isolated up to x = 0.8, joined from x = 0.9.
    for (int i = 0; i < 10; ++i) {
        pairs.push_back(10.0f + static_cast<float>(i));
        pairs.push_back(10.085f + static_cast<float>(i));
    }
    const std::vector<tolerance_case> cases = {
        {"all isolated", isolated, 1.0f}, {"sixty overlapping", dense, 0.7f}, {"pairs", pairs, 0.9f}};
    for (const auto& c : cases) {
        completion_release();
        install_reflections(c.two_theta);
        ::testing::internal::CaptureStdout();
        setup_model_optimisation();
        ::testing::internal::GetCapturedStdout();
        EXPECT_FLOAT_EQ(completion_module().overlap_width_factor, c.tolerance) << c.name;
    }
}

TEST_F(CompletionSetup, SetUpOfAnEmptyModel) {
    completion_state& s = completion_module();
    install_reflections({10, 10.05f, 20});
    s.lsq_settings.max_cycles = 7;
    s.own_scale_flag = 0;
    ::testing::internal::CaptureStdout();
    setup_model_optimisation();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string stars = "     " + std::string(69, '*');
    EXPECT_EQ(out, "\n" + stars + "\n\n" + std::string(23, ' ') + "Structure Model Optimization\n\n" + stars + "\n");
    EXPECT_EQ(s.lsq_settings.method, 1);
    EXPECT_EQ(s.lsq_settings.max_cycles, 100);
    EXPECT_EQ(s.lsq_settings.option_letters, "S     ");
    EXPECT_EQ(s.scale.name, "scale     ");
    EXPECT_EQ(s.scale.index, 1);
    EXPECT_EQ(s.observation_mode, 1);
    EXPECT_EQ(s.reflection_count, 3);
    EXPECT_EQ(s.observation_row_count, 3);
    EXPECT_EQ(s.own_scale_flag, 1);
    EXPECT_EQ(s.cluster_flags, (std::vector<std::int32_t>{2, 0, 1}));
    EXPECT_EQ(s.saved_observed_amplitudes, std::vector<float>(3, 10.0f));
    EXPECT_EQ(s.weighted_observed_intensities, std::vector<float>(3, 100.0f));
    EXPECT_EQ(lsq_module().funcls_weights.size(), 3);
    EXPECT_FLOAT_EQ(s.scale.value, 1.0f);
    EXPECT_EQ(s.reliability_weights.size(), 3u);

    release_rbm_work_arrays();
    EXPECT_TRUE(s.saved_observed_amplitudes.empty());
    EXPECT_TRUE(s.reliability_weights.empty());
    EXPECT_TRUE(s.weighted_observed_intensities.empty());
}

/// PbSO4 (Pnma) from its Wyckoff CIF: the sites, and h k l, multiplicity,
/// 2θ (Cu Kα1), (sin θ/λ)² and |F| of every reflection to d = 1.2 Å by gemmi.
struct pbso4_data {
    std::vector<std::array<float, 4>> sites;  // species position, x, y, z (B from Uiso follows)
    std::vector<REFLECTION_TYPE> reflections;
};

const pbso4_data& pbso4() {
    static const pbso4_data data = [] {
        const std::string cif = (testing::shared_data() / "powder/pbso4/PbSO4-Wyckoff.cif").string();
        const std::string out = testing::run_python(R"(
import gemmi, math
st = gemmi.read_small_structure(')" + cif + R"(')
st.change_occupancies_to_crystallographic()
sg = gemmi.SpaceGroup(st.spacegroup_hm)
ops = sg.operations()
print(len(st.sites))
for s in st.sites:
    print({'Pb': 1, 'S': 2, 'O': 3}[s.element.name], s.fract.x, s.fract.y, s.fract.z, s.u_iso, s.occ)
hkl = gemmi.make_miller_array(st.cell, sg, 1.2)
calc = gemmi.StructureFactorCalculatorX(st.cell)
print(len(hkl))
for h in hkl:
    h = tuple(int(x) for x in h)
    d = st.cell.calculate_d(h)
    tt = 2 * math.degrees(math.asin(1.54056 / (2 * d)))
    m = len(set(tuple(o.apply_to_hkl(h)) for o in ops.sym_ops) | set(tuple(-x for x in o.apply_to_hkl(h)) for o in ops.sym_ops))
    print(h[0], h[1], h[2], m, tt, 1 / (2 * d)**2, abs(calc.calculate_sf_from_small_structure(st, h)))
)");
        const auto v = testing::numbers_of(out);
        pbso4_data d;
        std::size_t p = 0;
        const auto ns = static_cast<std::size_t>(v[p++]);
        for (std::size_t i = 0; i < ns; ++i, p += 6)
            d.sites.push_back({static_cast<float>(v[p]), static_cast<float>(v[p + 1]), static_cast<float>(v[p + 2]),
                               static_cast<float>(v[p + 3])});
        const auto nr = static_cast<std::size_t>(v[p++]);
        for (std::size_t i = 0; i < nr; ++i, p += 7) {
            REFLECTION_TYPE r = reflection_at(static_cast<float>(v[p + 4]), 0.1f, static_cast<float>(v[p + 6]), 0,
                                              static_cast<std::int32_t>(v[p + 3]), 1.0f, static_cast<float>(v[p + 5]));
            r.h = static_cast<int>(v[p]);
            r.k = static_cast<int>(v[p + 1]);
            r.l = static_cast<int>(v[p + 2]);
            d.reflections.push_back(r);
        }
        return d;
    }();
    return data;
}

TEST_F(CompletionSetup, PbSO4TrueModelAgainstGemmiAmplitudes) {
    completion_state& s = completion_module();
    const pbso4_data& data = pbso4();
    ASSERT_EQ(data.sites.size(), 5u);
    ASSERT_GT(data.reflections.size(), 100u);
    testing::install_crystal({8.48f, 5.398f, 6.958f, 90, 90, 90}, "P n m a", "Pb4S4O16");
    alloc_atomi_arrays(1);
    s.work_atoms.allocate(5);
    for (int a = 1; a <= 5; ++a) {
        const auto& site = data.sites[static_cast<std::size_t>(a - 1)];
        ATOM_TYPE& atom = s.work_atoms(a);
        atom.element_code = 100 * species_position(site[0] == 1 ? "Pb" : site[0] == 2 ? "S" : "O") + 1;
        atom.x = site[1];
        atom.y = site[2];
        atom.z = site[3];
        atom.b_iso = 8.0f * 3.14159265f * 3.14159265f * 0.01f;
        atom.occupancy = std::fabs(atom.y - 0.25f) < 1e-3f ? 0.5f : 1.0f;
    }
    atomi_module().work_atom_count = 5;
    s.work_reflections = reflection_list(data.reflections);
    int written = -1;
    static int* written_at = nullptr;
    written_at = &written;
    fourier_stage_hooks().write_model_files = [](int option) { *written_at = option; };

    ::testing::internal::CaptureStdout();
    setup_model_optimisation();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Structure Model Optimization"), std::string::npos);
    const auto at_model = out.find("Starting model");
    const auto at_rf = out.find("   RF(obs-calc) = ");
    EXPECT_NE(at_model, std::string::npos) << out;
    EXPECT_LT(at_model, at_rf);
    EXPECT_EQ(written, 0);
    // The engine's amplitudes of the true model against gemmi's.
    EXPECT_NEAR(s.scale.value, 1.0f, 0.02f);
    EXPECT_LT(s.model_rf, 0.02f);

    // Against its own error-free amplitudes: scale 1, RF 0.
    for (auto& r : s.work_reflections) r.f_obs = r.f_calc;
    completion_module().cluster_flags.clear();
    ::testing::internal::CaptureStdout();
    setup_model_optimisation();
    ::testing::internal::GetCapturedStdout();
    EXPECT_FLOAT_EQ(s.scale.value, 1.0f);
    EXPECT_NEAR(s.model_rf, 0.0f, 1e-6);
    EXPECT_NEAR(s.weighted_residual_sum, 0.0, 1e-6);
}

}  // namespace
}  // namespace zarn
