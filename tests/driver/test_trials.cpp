// The direct-methods trials: the alltrials directives, the trial runner on a
// small job (every stored set completed, the best installed, failures
// named), the best trial after a selection, the grouping thresholds, the
// systematic decomposition's best model, the recycling into the extraction
// and the map grid of the set-up.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "base/errormod.h"
#include "common/test_support.h"
#include "crystal/atomi.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "crystal/structure_factors.h"
#include "crystal/unit_cell.h"
#include "driver/commandsmod.h"
#include "driver/engine_driver.h"
#include "driver/engine_reset.h"
#include "driver/instruction_stack.h"
#include "driver/map_grid.h"
#include "driver/menu_command.h"
#include "driver/support_files.h"
#include "driver/trials.h"
#include "reciprocal/fourier_options.h"
#include "reciprocal/trial_store.h"
#include "store/data_modules.h"
#include "store/list_store.h"
#include "store/phase_set_list.h"
#include "store/riflessi.h"
#include "driver_test_support.h"

namespace zarn {
namespace {

// Trial models of the stand-in procedure: trial 2 is the true structure,
// the others have one atom moved; trials in `failing` fail.
std::vector<int> failing;
const std::vector<std::array<float, 3>> truth = {{0.10f, 0.20f, 0.30f}, {0.40f, 0.15f, 0.70f}, {0.75f, 0.60f, 0.05f}};

void put_model(int trial) {
    atomi_state& w = atomi_module();
    w.work_atom_count = 3;
    for (int i = 0; i < 3; ++i) {
        auto p = truth[static_cast<std::size_t>(i)];
        if (trial != 2 && i == 1) p[0] += 0.05f * static_cast<float>(trial);
        w.work_coords[static_cast<std::size_t>(i)] = {p[0], p[1], p[2], 1.0f, trial == 2 ? 0.9f : 0.5f};
        w.work_b[static_cast<std::size_t>(i)] = trial == 2 ? 2.5f : 7.0f;
        w.work_site[static_cast<std::size_t>(i)] = 1.0f;
        w.work_element_code[static_cast<std::size_t>(i)] = 101;
        w.work_label[static_cast<std::size_t>(i)] = "C" + std::to_string(i + 1);
    }
}

void stand_in_procedure(int, int& status, int& stop) {
    const int trial = fourier_trial_drive_module().set_number;
    stop = 0;
    for (int f : failing)
        if (f == trial) {
            status = -1;
            return;
        }
    put_model(trial);
    status = 0;
}

class Trials : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ERROR_TYPE status;
        load_support_files(testing::support_dir().string() + "/", status);
        ASSERT_FALSE(status.error) << status.message;
    }
    void SetUp() override {
        reset_engine_for_new_job();
        failing.clear();
        trials_module().fourier_procedure = stand_in_procedure;
        set_run_file_name(1, (testing::fresh_temp_dir("trials") / "job.bin").string());
        current_crystal_state& cc = current_crystal();
        set_current_space_group(make_space_group_by_symbol("P 1"));
        cc.current_cell = {6.0f, 7.0f, 8.0f, 90.0f, 90.0f, 90.0f};
        cc.job_species.release();
        add_element_to_content(cc.job_species, 6, 1.5406f, 0);
        atomi_state& w = atomi_module();
        w.work_atom_capacity = 600;
        alloc_atomi_arrays(1);
        // Reflections with Fo of the true structure.
        reflection_list& r = cc.current_reflections;
        std::vector<std::array<int, 3>> hkl;
        for (int h = 0; h <= 2; ++h)
            for (int k = -2; k <= 2; ++k)
                for (int l = -2; l <= 2; ++l)
                    if (h > 0 || k > 0 || (k == 0 && l > 0)) hkl.push_back({h, k, l});
        reflection_list_allocate(r, static_cast<int>(hkl.size()));
        for (int i = 1; i <= r.size(); ++i) {
            const auto& m = hkl[static_cast<std::size_t>(i - 1)];
            r(i).h = m[0];
            r(i).k = m[1];
            r(i).l = m[2];
            const float s = m[0] * m[0] / 36.0f + m[1] * m[1] / 49.0f + m[2] * m[2] / 64.0f;
            r(i).stol2 = s / 4.0f;
        }
        put_model(2);
        atom_list atoms;
        work_list_to_atoms(atoms);
        structure_factors_of_model(r, atoms, cc.current_space_group, cc.job_species, 0, false);
        for (int i = 1; i <= r.size(); ++i) r(i).f_obs = r(i).f_calc;
        w.work_atom_count = 0;
    }
    void TearDown() override { reset_engine_for_new_job(); }

    /// A trial store of n entries, as a restart builds it from n stored sets.
    static void store_of(int n) {
        trial_store_state& s = trial_store_module();
        model_array_resize(s.trial_models, n);
        for (int i = 1; i <= n; ++i) trial_word(s.trial_models(i), TRIAL_NUMBER) = static_cast<float>(i);
        s.trial_count = n;
    }
};

TEST(TrialDirectives, ProcedureCodesAndSwitches) {
    struct directive_case {
        std::vector<std::string> lines;
        int code, cycles, explore;
        bool shift, selection;
    } cases[] = {
        {{}, 0, 20, 0, false, false},
        {{"rbm", "edmo"}, 5, 20, 0, false, false},
        {{"emap", "edmo"}, 6, 0, 1, false, false},
        {{"EMAP", "fourier"}, 2, 0, 1, false, false},
        {{"Shift and fix"}, 0, 20, 0, true, false},
        {{"cov"}, 4, 20, 0, false, false},
        {{"dmap"}, 3, 0, 1, false, true},
        {{"xyz", "fou123"}, 2, 20, 0, false, false},
    };
    for (const auto& c : cases) {
        trial_store_release();
        const trial_procedure_choice p = read_trial_procedure(c.lines);
        const std::string what = c.lines.empty() ? "(none)" : c.lines.front();
        EXPECT_EQ(p.code, c.code) << what;
        EXPECT_EQ(p.cycles, c.cycles) << what;
        EXPECT_EQ(trial_store_module().explore_procedure, c.explore) << what;
        EXPECT_EQ(trial_store_module().shift_and_fix, c.shift ? 1 : 0) << what;
        EXPECT_EQ(p.selection, c.selection) << what;
    }
}

TEST_F(Trials, EveryFlaggedTrialIsRunAndTheBestInstalled) {
    store_of(4);
    run_trials(0, {1, 1, 1, 1}, 20);
    const trial_store_state& s = trial_store_module();
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(trial_word(s.trial_models(i), TRIAL_DONE), 1.0f) << i;
    EXPECT_NEAR(trial_word(s.trial_models(2), TRIAL_RF), 0.0f, 1e-3);
    EXPECT_GT(trial_word(s.trial_models(3), TRIAL_RF), 1.0f);
    EXPECT_EQ(s.best_trial_info[0], 2.0f);
    const atom_list& cur = current_crystal().current_atoms;
    ASSERT_EQ(cur.size(), 3);
    EXPECT_NEAR(cur(2).x, truth[1][0], 1e-6);
    EXPECT_TRUE(trials_module().last_error_text.empty());
}

TEST_F(Trials, AlltrialsCompletesEveryStoredSetAndInstallsTheBest) {
    const auto dir = testing::fresh_temp_dir("trials_store");
    list_store_release();
    data_modules().workspace_words = STORE_WORKSPACE_WORDS;
    std::int32_t mode = 2;
    allocate_workspace(mode);
    mode = 1;
    allocate_workspace(mode);
    int status = 0;
    open_fresh_list_store(dir / "job.bin", status);
    ASSERT_EQ(status, 0);
    // Three stored phase sets whose heading word 5 holds the CFOM.
    ASSERT_TRUE(store_phase_set_list(4, 3));
    std::vector<float> figures(3);
    std::vector<std::int32_t> numbers(3);
    int ranked = 0;
    ASSERT_TRUE(open_phase_set_list(figures, numbers, ranked));
    std::vector<float> weights(4, 1.0f);
    const std::vector<std::int32_t> phases{0, 90, 180, 270};
    for (int k = 1; k <= 3; ++k) {
        std::array<std::int32_t, SET_HEADER_WORDS> header{};
        header[4] = std::bit_cast<std::int32_t>(0.25f * static_cast<float>(k));
        ASSERT_TRUE(write_phase_set(k, header, weights, phases));
    }
    COMMAND_TYPE alltrials;
    command_init(alltrials, "alltrials");
    restart_trials(&alltrials);
    const trial_store_state& s = trial_store_module();
    ASSERT_EQ(model_count(s.trial_models), 3);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(trial_word(s.trial_models(i), TRIAL_NUMBER), static_cast<float>(i));
        EXPECT_EQ(trial_word(s.trial_models(i), TRIAL_DONE), 1.0f) << i;
        EXPECT_FLOAT_EQ(trial_word(s.trial_models(i), TRIAL_SET_CFOM), 0.25f * static_cast<float>(i));
    }
    EXPECT_EQ(trials_module().trials_completed, 3);
    EXPECT_EQ(s.best_trial_info[0], 2.0f);
    EXPECT_NEAR(current_crystal().current_atoms(2).x, truth[1][0], 1e-6);
    close_list_store(true);
    list_store_release();
}

TEST_F(Trials, FailedTrialsKeepTheirEntriesAndAreNamed) {
    store_of(5);
    failing = {3, 5};
    run_trials(0, {1, 1, 1, 1, 1}, 20);
    const trial_store_state& s = trial_store_module();
    EXPECT_EQ(trials_module().last_error_text, "Error at trials 3, 5");
    EXPECT_EQ(trial_word(s.trial_models(3), TRIAL_DONE), 0.0f);
    EXPECT_EQ(trial_word(s.trial_models(4), TRIAL_DONE), 1.0f);
    failing = {3};
    run_trials(0, {0, 0, 1, 0, 0}, 20);
    EXPECT_EQ(trials_module().last_error_text, "Error at trial 3");
    // Earlier runs still count for the best trial.
    EXPECT_EQ(s.best_trial_info[0], 2.0f);
}

TEST_F(Trials, TrialsAreAddressedByNumberInAReorderedStore) {
    store_of(3);
    trial_store_state& s = trial_store_module();
    std::swap(s.trial_models(1), s.trial_models(3));  // as a ranking leaves it
    run_trials(0, {0, 1, 1}, 20);
    // Trial 3's model went to the entry holding trial 3, now entry 1.
    EXPECT_EQ(trial_word(s.trial_models(1), TRIAL_NUMBER), 3.0f);
    EXPECT_EQ(trial_word(s.trial_models(1), TRIAL_DONE), 1.0f);
    EXPECT_EQ(trial_word(s.trial_models(3), TRIAL_DONE), 0.0f);
    EXPECT_GT(trial_word(s.trial_models(1), TRIAL_RF), 1.0f);
}

TEST_F(Trials, AnUnrankedDoneEntryIsNotTheRankOneTrial) {
    store_of(3);
    trial_store_state& s = trial_store_module();
    // After a selection: entry 1 rank 1, entry 2 rank 2, entry 3 done but left out.
    const float done[] = {1.0f, 2.0f, 1.0f}, rf[] = {40.0f, 30.0f, 10.0f}, ranked[] = {1.0f, 1.0f, -1.0f};
    for (int i = 1; i <= 3; ++i) {
        trial_word(s.trial_models(i), TRIAL_DONE) = done[i - 1];
        trial_word(s.trial_models(i), TRIAL_RF) = rf[i - 1];
        trial_word(s.trial_models(i), TRIAL_RANKED) = ranked[i - 1];
    }
    EXPECT_EQ(best_trial_index(true), 1);
    EXPECT_EQ(best_trial_index(false), 3);
}

TEST_F(Trials, SystematicDecompositionInstallsTheWholeBestModel) {
    store_of(5);
    int limit = 3, status = 0;
    report_systematic_decomposition(0, 3, {2, 0, 5}, limit, status);
    EXPECT_EQ(limit, 2);
    EXPECT_EQ(trials_module().selected_trials, (std::vector<int>{2, 5}));
    // Trial 5 ran last; the installed model is trial 2's, B and occupancy included.
    const atomi_state& w = atomi_module();
    ASSERT_EQ(w.work_atom_count, 3);
    EXPECT_FLOAT_EQ(w.work_b[0], 2.5f);
    EXPECT_FLOAT_EQ(w.work_coords[0][4], 0.9f);
    EXPECT_NEAR(current_crystal().current_atoms(2).x, truth[1][0], 1e-6);
}

TEST_F(Trials, GroupingThresholds) {
    store_of(4);
    trials_state& t = trials_module();
    auto reset = [&] {
        t.trial_order.assign(TRIAL_TABLE_CAPACITY + 1, 0);
        t.residual.assign(TRIAL_TABLE_CAPACITY + 1, 0.5f);
        t.cfom.assign(TRIAL_TABLE_CAPACITY + 1, 0.5f);
        t.match_fraction.assign((TRIAL_TABLE_CAPACITY + 1) * (TRIAL_TABLE_CAPACITY + 1), 0.0f);
        t.marks.assign(TRIAL_TABLE_CAPACITY + 1, 0);
        t.group_leader.assign(TRIAL_TABLE_CAPACITY + 1, 0);
        t.group_size = t.first_pass_size = t.group_leader;
        t.member_rank.assign(t.match_fraction.size(), 0);
        t.first_pass_member = t.member_rank;
        t.group_r_sum = t.residual;
        t.group_cfom_sum = t.residual;
        for (int p = 1; p <= 4; ++p) t.trial_order[static_cast<std::size_t>(p)] = p;
    };
    auto g = [&](int a, int b) -> float& { return t.match_fraction[static_cast<std::size_t>(a * 51 + b)]; };
    // Exactly 0.7 joins in the first pass (and is marked); 0.85 of a member joins in the second.
    reset();
    g(1, 2) = 0.7f;
    g(2, 3) = 0.85f;
    group_equivalent_trials();
    EXPECT_EQ(t.group_leader[2], 1);
    EXPECT_EQ(t.group_leader[3], 1);
    EXPECT_EQ(t.group_size[1], 3);
    EXPECT_EQ(t.first_pass_size[1], 2);
    EXPECT_EQ(t.marks[2], 2);
    EXPECT_EQ(t.group_size[4], 1);  // isolated
    EXPECT_EQ(t.groups, 1);
    EXPECT_EQ(t.isolated, 1);
    // Exactly 0.6 joins in the third pass, unmarked; below 0.6 nobody joins.
    reset();
    g(1, 2) = 0.6f;
    g(3, 4) = 0.59f;
    group_equivalent_trials();
    EXPECT_EQ(t.group_leader[2], 1);
    EXPECT_EQ(t.marks[2], 0);
    EXPECT_EQ(t.first_pass_size[1], 1);
    EXPECT_EQ(t.group_leader[4], 4);
    EXPECT_EQ(t.groups, 1);
    EXPECT_EQ(t.isolated, 2);
}

TEST_F(Trials, SelectionRanksGroupsAndCompletesTheRankedTrials) {
    store_of(4);
    trial_store_state& s = trial_store_module();
    // E-map models: trials 2 and 4 are the true structure, 1 and 3 are not.
    model_array_resize(s.fourier_trial_models, 4);
    for (int i = 1; i <= 4; ++i) {
        put_model(i == 4 ? 2 : i);
        work_list_to_atoms(s.fourier_trial_models(i).atoms);
        s.fourier_trial_models(i).values[0] = 3.0f;
        trial_word(s.trial_models(i), TRIAL_SET_CFOM) = 0.5f;
        trial_word(s.trial_models(i), TRIAL_DONE) = 1.0f;
    }
    s.chosen_trial = 4;
    int status = 0;
    select_trials(status);
    const trials_state& t = trials_module();
    // 2 and 4 hold the same atoms: one group, led by the first of them.
    EXPECT_FLOAT_EQ(t.match_fraction[2 * 51 + 4], 1.0f);
    EXPECT_EQ(t.group_leader[4], 2);
    EXPECT_EQ(t.groups, 1);
    EXPECT_EQ(t.ranked_trials[1], 2);
    // The store follows the ranking; only the rank-1 trial has done 1.
    EXPECT_EQ(trial_word(s.trial_models(1), TRIAL_NUMBER), 2.0f);
    EXPECT_EQ(trial_word(s.trial_models(1), TRIAL_DONE), 1.0f);
    for (int i = 2; i <= 4; ++i) EXPECT_NE(trial_word(s.trial_models(i), TRIAL_DONE), 1.0f) << i;
    EXPECT_EQ(best_trial_index(true), 1);
    // The completion ran the ranked trials and installed an R = 0 model.
    EXPECT_FALSE(t.selected_trials.empty());
    EXPECT_NEAR(current_crystal().current_atoms(2).x, truth[1][0], 1e-6);
    EXPECT_EQ(std::filesystem::path(t.scratch_reference_name).filename(), "job_random.fra");
    EXPECT_FALSE(std::filesystem::exists(t.scratch_reference_name));
}

TEST(TrialStatistics, NoSpreadFromOneTrial) {
    trials_state& t = trials_module();
    t.residual = {0.0f, 0.3f, 0.5f};
    t.cfom = {0.0f, 1.0f, 2.0f};
    float mr, mc, vr, vc;
    trial_residual_statistics(1, mr, mc, vr, vc);
    EXPECT_FLOAT_EQ(mr, 0.3f);
    EXPECT_EQ(vr, 0.0f);
    EXPECT_EQ(vc, 0.0f);
    trial_residual_statistics(2, mr, mc, vr, vc);
    EXPECT_NEAR(vr, 0.02f, 1e-6);
    EXPECT_NEAR(vc, 0.5f, 1e-6);
    trials_release();
}

TEST_F(Trials, RecyclingNeedsAnExtractionCommandAndAddsItsLinesOnce) {
    put_model(2);
    build_current_model();
    auto& list = command_list();
    list.clear();
    list.resize(2);
    command_init(list[0], "normal");
    command_init(list[1], "end");
    instruction_stack().entry_pos = 0;
    EXPECT_EQ(recycle_in_varno(), -1);
    EXPECT_EQ(list[0].code, CMD_NORMAL);  // unchanged
    EXPECT_EQ(instruction_stack().entry_pos, 0);
    list.resize(3);
    command_init(list[0], "extraction");
    command_init(list[1], "normal");
    command_init(list[2], "end");
    for (int pass = 0; pass < 2; ++pass) {
        list[1].code = CMD_END;  // the run stops at once after the extraction
        instruction_stack().entry_pos = 3;
        (void)recycle_in_varno();
    }
    EXPECT_EQ(list[0].line_count, 2);
    EXPECT_EQ(command_find_directive(list[0], "fvek"), 1);
    list.clear();
}

TEST_F(Trials, DialogRunBuildsTheChainOrRunsNothing) {
    auto& list = command_list();
    list.clear();
    list.resize(3);
    command_init(list[0], "data");
    command_init(list[1], "fourier");
    command_init(list[2], "end");
    spg_data_file_path() = (testing::support_dir() / "zarn.spg").string();
    const double cell[6] = {6.0, 7.0, 8.0, 90.0, 90.0, 90.0};
    // An unknown group changes nothing and runs nothing.
    EXPECT_EQ(run_direct_methods_from_dialog("C8", 2, "Q 99", 4, cell, 1), -1);
    ASSERT_EQ(command_count(), 3);
    EXPECT_EQ(list[1].code, CMD_FOURIER);
    // Explore all: the chain after data ends with alltrials instead of fourier.
    (void)run_direct_methods_from_dialog("C8", 2, "P 1", 3, cell, 1);
    std::vector<int> codes;
    for (int p = 0; p < command_count(); ++p) codes.push_back(command_code_at(p));
    EXPECT_EQ(codes, (std::vector<int>{CMD_DATA, CMD_EXTRACTION, CMD_NORMAL, CMD_INVARIANTS, CMD_PHASE,
                                       CMD_ALLTRIALS, CMD_MENU, CMD_END}));
    list.clear();
}

TEST_F(Trials, MenuWithoutAModelEndsInError) {
    COMMAND_TYPE menu;
    command_init(menu, "menu");
    int status = 0;
    menu_directive(menu, status);
    EXPECT_EQ(status, -1);
}

TEST(TrialMapGrid, DivisionsFromTheStepAndTheIndexLimits) {
    struct grid_case {
        float edge, step;
        std::array<int, 3> expected;
    } cases[] = {
        {10.0f, 1.0f / 6.0f, {60, 60, 60}},
        {7.0f, 1.0f, {8, 8, 8}},
        {14.0f, 1.0f, {15, 15, 16}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(grid_sizes_for({c.edge, c.edge, c.edge}, {1, 1, 1}, c.step, false), c.expected) << c.edge;
    // 2h at or above B: N starts at 2h + 1.
    EXPECT_EQ(grid_sizes_for({7.0f, 7.0f, 7.0f}, {4, 4, 4}, 1.0f, false), (std::array<int, 3>{9, 9, 10}));
}

}  // namespace
}  // namespace zarn
