// The direct-methods trials: the alltrials command (restart of every stored
// phase set), the trial runner with its timing and best-trial report, the
// front end's trial explorer, the trial selection ("dmap": residuals,
// pairwise comparison of the trial models, groups of equivalent trials,
// ranking) and the systematic decomposition of the ranked trials, the
// direct-methods dialog's engine entries, the recycling of a structure into
// the extraction and the map set-up from the current phase.
//
// The trial-model store itself is reciprocal/trial_store.h. Trials are
// addressed by their trial number (info word 1) wherever the store may have
// been reordered by a selection.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/frontend_bridge.h"

namespace zarn {

struct COMMAND_TYPE;

/// Capacities of the trial selection and the systematic decomposition.
inline constexpr int TRIAL_TABLE_CAPACITY = 50;
inline constexpr int SELECTED_TRIAL_CAPACITY = 560;
inline constexpr int TRIAL_MODEL_ATOM_CAPACITY = 500;

/// The procedure of an alltrials command: its code and number of Fourier cycles.
struct trial_procedure_choice {
    int code = 0;
    int cycles = 20;
    bool selection = false;  // a "dmap" line: the trial selection follows
};
/// Reads the directive lines (sets explore_procedure and shift_and_fix as it goes).
trial_procedure_choice read_trial_procedure(const std::vector<std::string>& lines);

struct trials_state {
    // The procedure that runs one trial: the Fourier/least-squares procedure
    // by default (a test may put its own in its place).
    void (*fourier_procedure)(int code, int& status, int& stop) = nullptr;
    std::vector<int> failed_trials;  // of the last run_trials, in increasing order
    std::string last_error_text;     // "Error at trial..." of the last run (empty: none)
    int trials_attempted = 0, trials_completed = 0;  // of the last run_trials
    trial_procedure_choice last_choice;  // of the last alltrials command
    // Systematic decomposition: the selected trials and the best model.
    std::vector<int> selected_trials;
    // Trial selection tables (1-based, TRIAL_TABLE_CAPACITY + 1 entries).
    std::vector<float> residual, cfom, trial_key, trial_fom, fom_damping;
    std::vector<int> trial_order, ranked_trials, trial_atom_count;
    std::vector<float> match_fraction;  // (a, b) at a * 51 + b
    std::vector<int> group_leader, group_size, first_pass_size, member_rank, first_pass_member;
    std::vector<float> group_r_sum, group_cfom_sum;
    std::vector<int> marks;  // deleted-model marks of the selection
    int groups = 0, isolated = 0, position = 0;
    int atom_matching_switch = 1;
    int reference_compare_switch = 0;
    int match_record_switch = 0;
    std::string scratch_reference_name;
    // Explorer: the selected trial's figures and the last best index.
    std::array<float, 5> selected_figures{};
    int selected_best = 0;
};
trials_state& trials_module();
void trials_release();

// --- alltrials and the trial runner ------------------------------------

/// Handler of the alltrials command (the command's directive lines).
void restart_trials(const COMMAND_TYPE* command);
/// One trial's Fourier run with its listing header and error box.
void run_trial_fourier(int code, int trial, int cycles, int& stop, int& status);
/// The working atoms of the last run as the model of trial number `trial`.
void store_trial_model(int trial);
/// Runs the trials whose flag is 1 (flags[h - 1] for trial h), stores their
/// models, and makes the best trial the current structure.
void run_trials(int code, const std::vector<int>& flags, int cycles);
/// Index of the best done trial (done exactly 1 when exact, else done > 0); 0 for an empty store.
int best_trial_index(bool exact_done);

// --- the explorer -------------------------------------------------------

void open_trial_explorer();
void explore_ticked_trials(int procedure, int shift_and_fix, int* flags, trial_row* rows, int* best);
void keep_explore_options(int procedure, int shift_and_fix);
void select_trial(int n);

// --- trial selection and systematic decomposition -------------------------

void select_trials(int& status);
void compare_trial_models();
void group_equivalent_trials();
/// Means and variances of the first n residuals and figures of merit; the
/// variances are 0 for n <= 1 (no spread).
void trial_residual_statistics(int n, float& mean_r, float& mean_c, float& var_r, float& var_c);
void report_systematic_decomposition(int code, int count, const std::vector<int>& list, int& limit, int& status);

// --- dialog entries, recycling, map set-up --------------------------------

int phase_content_text_length();
void copy_phase_content_text(char* buffer);
/// Returns the run's status (-1 when nothing could be run: a bad space group or content).
int run_direct_methods_from_dialog(const char* content, int content_length, const char* space_group,
                                   int space_group_length, const double* cell, int explore_all);
/// Returns run_directives' status when a run started, else 0 (-1 when nothing was run).
int recycle_in_varno();
void prepare_fourier_cell_from_phase();

}  // namespace zarn
