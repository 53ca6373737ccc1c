// Direct methods end to end on PbSO4 (Pnma): invariants and phases from
// gemmi's |F|, then the fourier command with its recycling sections A and B
// through the engine's own hooks; the model's heavy atom and its phases are
// checked against the published structure over the permissible origins.
#include <algorithm>
#include <cmath>

#include "crystal/atomi.h"
#include "base/frontend_bridge.h"
#include "reciprocal/map_scratch.h"
#include "reciprocal/model_publishing.h"
#include "reciprocal/recycling_driver.h"
#include "reciprocal/edm_state.h"
#include "store/counts_list.h"
#include "store/model_lists.h"
#include "store/phase_set_list.h"
#include "driver/commandsmod.h"
#include "driver/engine_setup.h"
#include "driver/trials.h"
#include "reciprocal/dm_test_support.h"
#include "reciprocal/fourier_options.h"
#include "reciprocal/fourier_procedure.h"
#include "reciprocal/invariants.h"
#include "reciprocal/phasing.h"
#include "reciprocal/recycling_state.h"
#include "store/riflessi.h"

namespace zarn {
namespace {

using testing::driver;

class DirectMethodsRoad : public testing::DirectMethodsJob {
protected:
    void SetUp() override {
        DirectMethodsJob::SetUp();
        register_engine_hooks();
        testing::install_fake_driver();
        recycling_release();
        fourier_options_release();
        fourier_procedure_release();
    }

    /// The powder data of the job: every reflection its own group, observed
    /// intensity |F|^2, no peak widths.
    void observed_intensities() {
        riflessi_state& r = riflessi_module();
        for (int i = 1; i <= r.refl_count; ++i) {
            const float f = r.refl_f(i);
            r.refl_intensities(i, 4) = f * f;
            r.refl_intensities(i, 1) = r.refl_multiplicity(i) * f * f;
            r.refl_hkl_codes(i, 4) = 1;
            r.refl_width(i) = -1.0f;
        }
        ASSERT_TRUE(create_reflection_list());
    }

    /// Distance (A) of the nearest working atom to (x, y, z) over the
    /// operators of Pnma, lattice translations and the eight half shifts of
    /// the origin (the same shift for the whole model).
    static float nearest_over_origins(const std::array<float, 3>& site, std::array<int, 3>& best_shift) {
        const atomi_state& at = atomi_module();
        const auto& cell = current_crystal().current_cell;
        // Pnma: x,y,z; -x+1/2,-y,z+1/2; -x,y+1/2,-z; x+1/2,-y+1/2,-z+1/2 and the inverses.
        const auto images = [&](const std::array<float, 3>& p) {
            std::vector<std::array<float, 3>> v;
            const float x = p[0], y = p[1], z = p[2];
            const std::array<std::array<float, 3>, 4> ops{{{x, y, z},
                                                           {-x + 0.5f, -y, z + 0.5f},
                                                           {-x, y + 0.5f, -z},
                                                           {x + 0.5f, -y + 0.5f, -z + 0.5f}}};
            for (const auto& o : ops) {
                v.push_back(o);
                v.push_back({-o[0], -o[1], -o[2]});
            }
            return v;
        };
        float best = 1e9f;
        for (int s = 0; s < 8; ++s) {
            const std::array<float, 3> shift{0.5f * (s & 1), 0.5f * ((s >> 1) & 1), 0.5f * ((s >> 2) & 1)};
            for (int i = 0; i < at.work_atom_count; ++i) {
                const auto& w = at.work_coords[static_cast<std::size_t>(i)];
                for (const auto& im : images({w[0] + shift[0], w[1] + shift[1], w[2] + shift[2]})) {
                    double d2 = 0.0;
                    for (int q = 0; q < 3; ++q) {
                        double d = im[static_cast<std::size_t>(q)] - site[static_cast<std::size_t>(q)];
                        d -= std::round(d);
                        d *= cell[static_cast<std::size_t>(q)];
                        d2 += d * d;
                    }
                    if (std::sqrt(d2) < best) {
                        best = static_cast<float>(std::sqrt(d2));
                        best_shift = {s & 1, (s >> 1) & 1, (s >> 2) & 1};
                    }
                }
            }
        }
        return best;
    }
};

TEST_F(DirectMethodsRoad, PbSO4PhasesBecomeARecycledModel) {
    make_job(testing::pbso4(), 0.95, 90, 40);
    observed_intensities();
    driver().lines = {};
    int status = 1;
    compute_invariants(status);
    ASSERT_EQ(status, 0);
    assign_phases(status);
    ASSERT_EQ(status, 0);
    // The fourier command: the best set, recycling sections A and B, no
    // completion procedure at the hand-over.
    int output = 0;
    status = 0;
    fourier_ls_procedure({"recyfo"}, status, 0, output);
    ASSERT_EQ(status, 0);
    const recycling_state& rs = recycling_module();
    EXPECT_GE(rs.set_requested, 1);
    EXPECT_LT(rs.best_r, 0.25f);
    // The heavy atom of the recycled model sits on Pb, at a permissible origin.
    std::array<int, 3> shift{};
    const float d = nearest_over_origins({0.1882f, 0.25f, 0.167f}, shift);
    EXPECT_LT(d, 0.25f);
    // The model's phases against the published ones at that origin.
    const riflessi_state& r = riflessi_module();
    double sum = 0.0;
    int n = 0;
    for (int i = 1; i <= rs.nrefl_map; ++i) {
        const int ref = r.refl_hkl_codes(i, 5) / 32;
        const int h = r.refl_hkl_codes(i, 1), k = r.refl_hkl_codes(i, 2), l = r.refl_hkl_codes(i, 3);
        const int origin = 180 * (h * shift[0] + k * shift[1] + l * shift[2]);
        int e = std::abs(rs.phase_deg[static_cast<std::size_t>(i - 1)] + origin - ref) % 360;
        sum += std::min(e, 360 - e);
        ++n;
    }
    ASSERT_GT(n, 100);
    EXPECT_LT(sum / n, 15.0);
    // Step B refined the model below section A's best R.
    EXPECT_LT(rs.recycling_r, rs.best_r);
}

TEST_F(DirectMethodsRoad, PbSO4PhasesImprovedByDensityModification) {
    make_job(testing::pbso4(), 0.95, 90, 40);
    observed_intensities();
    ASSERT_TRUE(store_counts_list(0));
    driver().lines = {};
    int status = 1;
    compute_invariants(status);
    ASSERT_EQ(status, 0);
    assign_phases(status);
    ASSERT_EQ(status, 0);
    // Density modification of the best set with its E-map interpretation;
    // no recycling and so no completion procedure afterwards.
    int output = 0;
    status = 0;
    ::testing::internal::CaptureStdout();
    fourier_ls_procedure({"edmo", "recy 0"}, status, 0, output);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
    EXPECT_NE(out.find("E-map  interpretation"), std::string::npos);
    EXPECT_NE(out.find("Fourier cycle   R(f)"), std::string::npos);
    const edm_state& e = edm_module();
    EXPECT_EQ(e.edm_only, 1);
    EXPECT_EQ(e.final_passes_started, 1);
    const recycling_state& rs = recycling_module();
    EXPECT_LT(rs.best_r, 0.30f);
    std::array<int, 3> shift{};
    EXPECT_LT(nearest_over_origins({0.1882f, 0.25f, 0.167f}, shift), 0.3f);
    // The phases of the strongest reflections after the density modification.
    double sum = 0.0;
    int n = 0;
    for (int c = 0; c < e.nrefl_total; ++c) {
        if (!(rs.fom_m[static_cast<std::size_t>(c)] > 0.0f)) continue;
        const int h = e.hkl[static_cast<std::size_t>(3 * c)], k = e.hkl[static_cast<std::size_t>(3 * c + 1)],
                  l = e.hkl[static_cast<std::size_t>(3 * c + 2)];
        const int origin = 180 * (h * shift[0] + k * shift[1] + l * shift[2]);
        const int d = std::abs(rs.model_phase_deg[static_cast<std::size_t>(c)] + origin -
                               e.reference_phase_deg[static_cast<std::size_t>(c)]) % 360;
        sum += std::min(d, 360 - d);
        ++n;
    }
    ASSERT_GT(n, 50);
    EXPECT_LT(sum / n, 20.0);
}

class RecyclingDriver : public DirectMethodsRoad {
protected:
    void SetUp() override {
        DirectMethodsRoad::SetUp();
        make_job(testing::pbso4(), 0.95, 90, 40);
        observed_intensities();
        int status = 0;
        open_map_scratch_files(status);
        ASSERT_EQ(status, 0);
    }
};

TEST_F(RecyclingDriver, ASetIsChosenOnceAndARequestBeyondTheListFails) {
    // Three sets of figures 0.3, 0.7, 0.7: without a request the first of
    // the best is taken and marked used, then the other one.
    const int m = 40;
    ASSERT_TRUE(store_phase_set_list(m, 3));
    ASSERT_TRUE(store_phase_set_ranking(std::vector<float>{0.3f, 0.7f, 0.7f}, std::vector<std::int32_t>{1, 2, 3}, 3));
    recycling_state& rs = recycling_module();
    rs.nrefl_phased = m;
    int nrefl = 0, cs = 0, status = 0;
    float cfom = 0.0f;
    for (int expected : {2, 3}) {
        rs.set_requested = 0;
        int state = 1;
        fourier_recycling_driver(nrefl, cfom, state, 0, 3, cs, status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(rs.set_requested, expected);
        EXPECT_EQ(nrefl, m);
    }
    std::vector<float> figures(10);
    std::vector<std::int32_t> numbers(10);
    int n = 0;
    ASSERT_TRUE(open_phase_set_list(figures, numbers, n));
    EXPECT_FLOAT_EQ(figures[0], 0.3f);
    EXPECT_FLOAT_EQ(figures[1], -0.7f);
    EXPECT_FLOAT_EQ(figures[2], -0.7f);
    // A set beyond the list.
    rs.set_requested = 5;
    int state = 1;
    ::testing::internal::CaptureStdout();
    fourier_recycling_driver(nrefl, cfom, state, 0, 3, cs, status);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, -1);
    EXPECT_NE(out.find(" *** error ***  set   5 has been required"), std::string::npos) << out;
    EXPECT_NE(out.find("but only   3 sets are available"), std::string::npos) << out;
}

TEST_F(RecyclingDriver, TheThresholdFractionStepsDownPastNegativeIntensities) {
    // The weakest fifth of the reflections has intensity -0.5: the fraction
    // 1.0 drops by 0.05, 0.10 and 0.15 to 0.70, where the intensity is positive.
    riflessi_state& r = riflessi_module();
    const int n = r.refl_count;
    std::vector<float> values;
    for (int i = 1; i <= n; ++i) {
        if (i > n - n / 5) r.refl_intensities(i, 4) = -0.5f;
        values.push_back(r.refl_intensities(i, 4));
    }
    ASSERT_TRUE(create_reflection_list());
    std::sort(values.begin(), values.end(), std::greater<float>());
    recycling_state& rs = recycling_module();
    rs.threshold_on = 1;
    rs.threshold_fraction = 1.0f;
    rs.edm_requested = 1;  // no box
    int nrefl_map = 0, groups = 0, status = 0;
    ::testing::internal::CaptureStdout();
    report_recycling_information(nrefl_map, groups, status);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0);
    EXPECT_EQ(out.find("Fourier recycling information"), std::string::npos);
    EXPECT_NEAR(rs.threshold_fraction, 0.70f, 1e-5f);
    // The groups chosen stand first, each with its count on its first member.
    ASSERT_GT(nrefl_map, 0);
    EXPECT_GE(static_cast<float>(groups), 0.25f * n);
    int members = 0;
    for (int i = 1; i <= nrefl_map;) {
        const int count = r.refl_hkl_codes(i, 4);
        ASSERT_GE(count, 1) << i;
        members += count;
        i += count;
    }
    EXPECT_EQ(members, nrefl_map);
    for (int i = 1; i <= nrefl_map; ++i)
        EXPECT_EQ(rs.refl_packed[static_cast<std::size_t>(i - 1)],
                  r.refl_hkl_codes(i, 1) * 262144 + (r.refl_hkl_codes(i, 2) + 256) * 512 + r.refl_hkl_codes(i, 3) + 256);
}

TEST_F(RecyclingDriver, TheCycleControlKeepsBetweenTheCutOffAndEveryPeak) {
    // 20 peaks of decreasing height, all assigned; three fill the content
    // (8 x 3 = 24 atoms), so f = 3 and N' = f + R^0.2 (N - f): R = 0 keeps
    // 3, R = 1 all 20, and an R above 1 no more than all 20.
    struct row {
        float r;
        int kept;
    };
    for (const row& c : {row{0.0f, 3}, row{1.0f, 20}, row{1.5f, 20}}) {
        SCOPED_TRACE(c.r);
        atomi_state& at = atomi_module();
        alloc_atomi_arrays(1);
        at.work_atom_count = 20;
        for (int i = 0; i < 20; ++i) {
            at.work_coords[static_cast<std::size_t>(i)] = {0.05f * i, 0.11f + 0.013f * i, 0.07f * i, 1000.0f - 40.0f * i, 1.0f};
            at.work_element_code[static_cast<std::size_t>(i)] = 101;
            at.work_b[static_cast<std::size_t>(i)] = 3.0f;
        }
        ASSERT_TRUE(store_current_atoms(20, 1));
        ASSERT_TRUE(save_atom_set_copy());
        recycling_state& rs = recycling_module();
        rs.recycling_stage = 2;
        rs.recycling_mode = 2;
        rs.recycling_r = c.r;
        rs.stop_switch = 0;
        int cycle = 2, cs = 7;
        ::testing::internal::CaptureStdout();
        recycling_cycle_control(cycle, 0, 3, cs);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(cycle, 2);
        EXPECT_EQ(at.work_atom_count, c.kept);
        // Choice 3: the model files only, no completion procedure.
        EXPECT_EQ(cs, 0);
        EXPECT_EQ(rs.stop_switch, 0);
        EXPECT_EQ(rs.recycling_mode, 1);
        EXPECT_EQ(rs.completion_method_used, 3);
    }
}

}  // namespace
}  // namespace zarn

namespace zarn {
namespace {

TEST(ModelPublishing, BondPairsAndTheFragmentDirective) {
    testing::install_fake_driver();
    register_engine_hooks();
    current_crystal_release();
    current_crystal().current_cell = {6, 6, 6, 90, 90, 90};
    atom_list atoms;
    atoms.allocate(3);
    for (int i = 1; i <= 3; ++i) {
        atoms(i).x = 0.1f * i;
        atoms(i).y = 0.0f;
        atoms(i).z = 0.0f;
    }
    MODEL_TYPE model;
    // With a front end: the published structure becomes the current one;
    // the bond of negative flag is left out.
    frontend_bridge saved = frontend();
    static int shown = 0;
    shown = 0;
    frontend().showCurrentStructureInViewer = [] { ++shown; };
    const std::int32_t pairs[] = {2, 1, 2, 1, 2, 3, -1};
    publish_current_structure(atoms, model, pairs);
    EXPECT_EQ(shown, 1);
    ASSERT_EQ(bond_count(current_crystal().current_bonds), 1);
    EXPECT_EQ(current_crystal().current_bonds(1).atom1, 1);
    EXPECT_EQ(current_crystal().current_bonds(1).atom2, 2);
    EXPECT_NEAR(current_crystal().current_bonds(1).length, 0.6f, 1e-4f);
    // Fragment shapes that cannot be built: status -1, phase unchanged.
    const std::int32_t before = current_crystal().current_atoms.size();
    int status = 0;
    ::testing::internal::CaptureStdout();
    run_fragment_directive("frag C6H6", atoms, model, status, false);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, -1);
    EXPECT_NE(out.find("The fragment shapes is not available in this build"), std::string::npos) << out;
    EXPECT_EQ(current_crystal().current_atoms.size(), before);
    frontend() = saved;
}

}  // namespace
}  // namespace zarn

namespace zarn {
namespace {

TEST_F(DirectMethodsRoad, AlltrialsRunsTheFourierProcedureOnEverySet) {
    make_job(testing::pbso4(), 0.95, 90, 40);
    observed_intensities();
    driver().lines = {};
    int status = 1;
    compute_invariants(status);
    ASSERT_EQ(status, 0);
    assign_phases(status);
    ASSERT_EQ(status, 0);
    // Every stored set through the real Fourier procedure (E-maps only).
    const std::vector<std::string> lines{"ema"};
    COMMAND_TYPE alltrials;
    command_init(alltrials, "alltrials", &lines);
    ::testing::internal::CaptureStdout();
    restart_trials(&alltrials);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const trials_state& t = trials_module();
    EXPECT_GT(t.trials_attempted, 1);
    EXPECT_EQ(t.trials_completed, t.trials_attempted) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    EXPECT_TRUE(t.last_error_text.empty()) << t.last_error_text;
    // The best trial installed: its heavy atom on Pb.
    atoms_to_work_list(current_crystal().current_atoms);
    std::array<int, 3> shift{};
    EXPECT_LT(nearest_over_origins({0.1882f, 0.25f, 0.167f}, shift), 0.3f);
}

}  // namespace
}  // namespace zarn
