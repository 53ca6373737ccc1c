// A stored trial model is compared with the reference model of phase 1: the
// phase comparison finds the origin shift, and the trial's info words take
// the matches and the mean distance of that comparison.
#include <gtest/gtest.h>
#include <array>
#include <cmath>
#include <vector>
#include "base/errormod.h"
#include "crystal/atomi.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/reflection_type_util.h"
#include "crystal/spginfom.h"
#include "crystal/structure_factors.h"
#include "driver/data_command.h"
#include "driver/editor_comparison.h"
#include "driver/engine_reset.h"
#include "driver/engine_setup.h"
#include "driver/support_files.h"
#include "driver/trials.h"
#include "reciprocal/compare_struct.h"
#include "reciprocal/trial_store.h"
#include "driver_test_support.h"

namespace zarn {
namespace {

const std::vector<std::array<float, 3>> reference_sites = {
    {0.10f, 0.20f, 0.30f}, {0.40f, 0.15f, 0.70f}, {0.75f, 0.60f, 0.05f}, {0.30f, 0.80f, 0.45f}};

void put_work_model(const std::array<float, 3>& shift) {
    atomi_state& w = atomi_module();
    w.work_atom_count = static_cast<int>(reference_sites.size());
    for (std::size_t i = 0; i < reference_sites.size(); ++i) {
        const auto& p = reference_sites[i];
        w.work_coords[i] = {p[0] + shift[0], p[1] + shift[1], p[2] + shift[2], 1.0f, 1.0f};
        w.work_b[i] = 2.5f;
        w.work_site[i] = 1.0f;
        w.work_element_code[i] = 101;
        w.work_label[i] = "C" + std::to_string(i + 1);
    }
}

/// A P1 job of one carbon species whose reflections carry the phases of the
/// four reference sites; returns the reference model.
atom_list set_up_p1_job() {
    register_engine_hooks();
    reset_engine_for_new_job();
    ERROR_TYPE status;
    load_support_files(testing::support_dir().string() + "/", status);
    EXPECT_FALSE(status.error) << status.message;
    current_crystal_state& cc = current_crystal();
    set_current_space_group(make_space_group_by_symbol("P 1"));
    cc.current_cell = {6.0f, 7.0f, 8.0f, 90.0f, 90.0f, 90.0f};
    cc.job_species.release();
    add_element_to_content(cc.job_species, 6, 1.5406f, 0);
    atomi_state& w = atomi_module();
    w.work_atom_capacity = 600;
    alloc_atomi_arrays(1);
    // The reflections carry the reference model's phases.
    reflection_list& r = cc.current_reflections;
    std::vector<std::array<int, 3>> hkl;
    for (int h = 0; h <= 3; ++h)
        for (int k = -3; k <= 3; ++k)
            for (int l = -3; l <= 3; ++l)
                if (h > 0 || k > 0 || (k == 0 && l > 0)) hkl.push_back({h, k, l});
    reflection_list_allocate(r, static_cast<int>(hkl.size()));
    for (int i = 1; i <= r.size(); ++i) {
        const auto& m = hkl[static_cast<std::size_t>(i - 1)];
        r(i).h = m[0], r(i).k = m[1], r(i).l = m[2];
        r(i).stol2 = (m[0] * m[0] / 36.0f + m[1] * m[1] / 49.0f + m[2] * m[2] / 64.0f) / 4.0f;
    }
    put_work_model({0, 0, 0});
    atom_list reference;
    work_list_to_atoms(reference);
    structure_factors_of_model(r, reference, cc.current_space_group, cc.job_species, 0, false);
    for (int i = 1; i <= r.size(); ++i) {
        r(i).f_obs = r(i).f_calc;
        r(i).phase_ref = r(i).phase_calc;
    }
    return reference;
}

TEST(ReferenceComparison, StoredTrialTakesTheMatchesOfTheComparison) {
    const atom_list reference = set_up_p1_job();
    atomi_state& w = atomi_module();
    CRYSTAL_PHASE_T& phase = job_phase();
    phase.model_atoms = reference;
    phase.model_present = true;
    data_settings().known_structure_flag = 1;
    trial_store_state& s = trial_store_module();
    model_array_resize(s.trial_models, 1);
    trial_word(s.trial_models(1), TRIAL_NUMBER) = 1.0f;
    s.trial_count = 1;

    // The trial's model sits at another origin of P1.
    put_work_model({0.5f, 0.5f, 0.0f});
    store_trial_model(1);
    const compare_struct_state& m = compare_struct_module();
    EXPECT_EQ(m.cmp_matches, 4.0f);
    EXPECT_EQ(m.cmp_model_atoms, 4.0f);
    EXPECT_NEAR(m.cmp_rmsd, 0.0f, 1e-3f);
    EXPECT_EQ(trial_word(s.trial_models(1), TRIAL_ATOMS_FOUND), 4.0f);
    EXPECT_NEAR(trial_word(s.trial_models(1), TRIAL_MEAN_DISTANCE), 0.0f, 1e-3f);
    EXPECT_NEAR(trial_word(s.trial_models(1), TRIAL_RF), 0.0f, 1e-2f);

    // Without a known structure no comparison is made: the last results stand.
    put_work_model({0.5f, 0.5f, 0.0f});
    w.work_coords[0][0] += 0.2f;
    data_settings().known_structure_flag = 0;
    store_trial_model(1);
    EXPECT_EQ(trial_word(s.trial_models(1), TRIAL_ATOMS_FOUND), 4.0f);
    EXPECT_GT(trial_word(s.trial_models(1), TRIAL_RF), 1.0f);
    reset_engine_for_new_job();
}

TEST(ReferenceComparison, EditorRecordHoldsTheLastTwoModelComparison) {
    const atom_list reference = set_up_p1_job();
    // Model 2: the reference at another origin of P1, its last atom missing.
    put_work_model({0.5f, 0.5f, 0.0f});
    atomi_module().work_atom_count = 3;
    atom_list moved;
    work_list_to_atoms(moved);
    const overlay_comparison_figures f = compare_editor_models(reference, moved, 0.0f);
    EXPECT_EQ(f.pairs, 3);
    EXPECT_EQ(f.matches, 3);
    EXPECT_EQ(f.atoms1, 4);
    EXPECT_EQ(f.atoms2, 3);
    EXPECT_FLOAT_EQ(f.distance_limit, 0.6f);
    EXPECT_NEAR(f.mean_distance, 0.0f, 1e-3f);
    EXPECT_EQ(f.reflections, reflection_list_size(current_crystal().current_reflections));
    const COMPARE_INFO_TYPE& r = editor_comparison_module().record;
    ASSERT_GE(r.pair_atom1.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(r.pair_atom1[static_cast<std::size_t>(k)], r.pair_atom2[static_cast<std::size_t>(k)]);
        EXPECT_NEAR(r.pair_distance[static_cast<std::size_t>(k)], 0.0f, 1e-3f);
    }
    EXPECT_FLOAT_EQ(std::fabs(r.shift[0]), 0.5f);
    // A copy keeps its arrays when the record is emptied by the job reset.
    const COMPARE_INFO_TYPE copy = r;
    reset_engine_for_new_job();
    EXPECT_EQ(editor_comparison_module().record.n_pairs, 0);
    EXPECT_TRUE(editor_comparison_module().record.pair_atom1.empty());
    EXPECT_EQ(copy.n_pairs, 3);
    EXPECT_EQ(atom_count(copy.atoms1), 4);
}

}  // namespace
}  // namespace zarn
