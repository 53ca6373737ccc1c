// The trial-model store of the direct-methods trials: one structure model
// per stored phase set (its atoms and six info words), the E-map model that
// a trial run of the Fourier procedure leaves for every set, and the small
// values that the trial runner, the explorer and the Fourier procedures
// share. The store is emptied by every phasing (reset_trial_models).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "crystal/model_util.h"

namespace zarn {

/// Info words of a trial model (1-based positions in MODEL_TYPE::values).
enum trial_info_word : int {
    TRIAL_NUMBER = 1,
    TRIAL_RF = 2,
    TRIAL_ATOMS_FOUND = 3,
    TRIAL_MEAN_DISTANCE = 4,
    TRIAL_DONE = 5,
    TRIAL_SET_CFOM = 6,
    TRIAL_RANKED = 7,  // 1 once the trial selection has given the entry a rank
};

/// Procedure codes of a trial run.
enum trial_procedure : int {
    TRIAL_DEFAULT = 0,
    TRIAL_RBM = 1,
    TRIAL_FOURIER_RECYCLING = 2,
    TRIAL_EMAP = 3,
    TRIAL_COVMAP = 4,
    TRIAL_WITH_EDM = 5,
    TRIAL_EMAP_WITH_EDM = 6,
};

/// Fragments recorded per trial.
inline constexpr int TRIAL_FRAGMENT_ROW = 50;
/// Highest trial number that gets a fragment row.
inline constexpr int TRIAL_FRAGMENT_TRIALS = 10000;

struct trial_store_state {
    model_list trial_models;  // entry i: the model of trial values(1)
    int trial_count = 0;
    int chosen_trial = 0;  // the trial the Fourier procedure works on or last stored
    int current_trial = 0;  // index of the model shown as the current structure
    int explore_procedure = 0;
    int shift_and_fix = 0;
    std::array<std::int32_t, 11> set_heading{};  // heading of the phase set last read
    // E-map models of a trial run of the Fourier procedure, one per set;
    // values(1) holds the number of its atoms to use.
    model_list fourier_trial_models;
    bool trials_running = false;
    std::array<float, 5> best_trial_info{};
    // Fragment statistics of the peak labelling, per trial number t (row t - 1):
    // the peak count of each of the first 50 fragments and the number of
    // non-empty fragments. Recorded while frag_stats_switch is 1.
    int frag_stats_switch = 0;
    std::vector<std::array<int, TRIAL_FRAGMENT_ROW>> trial_frag_sizes;
    std::vector<int> trial_frag_count;
};
trial_store_state& trial_store_module();
/// Frees both model arrays and every shared value (the job reset).
void trial_store_release();

/// Empties the store at the start of a phasing: frees the trial models and
/// clears the explorer's procedure and the shown trial.
void reset_trial_models();

/// The trial entry's value word w (1-based) as a float reference.
inline float& trial_word(MODEL_TYPE& m, int w) { return m.values[static_cast<std::size_t>(w - 1)]; }
inline float trial_word(const MODEL_TYPE& m, int w) { return m.values[static_cast<std::size_t>(w - 1)]; }

/// Index (1-based) of the entry whose trial number is n; 0 when none.
int trial_index_of_number(const model_list& models, int n);

/// The fragment row of trial t (created on first use); nullptr for a trial
/// number outside 1..TRIAL_FRAGMENT_TRIALS.
std::array<int, TRIAL_FRAGMENT_ROW>* trial_fragment_row(int t);

/// The E-map model of a trial run of the Fourier procedure for set k: the
/// working peaks as an atom list, of which the first max(1, 0.7 n) (nearest
/// integer) are the ones to use.
void store_emap_trial_model(int set_number);

}  // namespace zarn
