// The E-map and Fourier recycling driver: the Fourier coefficients of every
// map of the fourier command (from a phase set, or from the peak model of
// the previous map), the passes of recycling section A (peak weights, one
// structure-factor cycle, the best model kept) and the cycle control of
// step B (species, reference matching, weak peaks, labelling, completion
// hand-over or refinement), with the recycling information box that opens
// section A.
#pragma once

#include <functional>
#include <vector>

#include "crystal/atomi.h"

namespace zarn {

/// Grows a per-peak vector of the recycling state to n entries (new ones 0).
template <typename T>
std::vector<T>& recycling_peaks_sized(std::vector<T>& v, int n) {
    if (static_cast<int>(v.size()) < n) v.resize(static_cast<std::size_t>(n), T{});
    return v;
}

/// The working peaks before a height-weighted structure-factor pass (the
/// E-map interpretation's cycle, recycling section A): a first peak without
/// a code gets the last of `species_count` species, the per-peak arrays of
/// the recycling state are sized to the n peaks, each peak's code and
/// occupancy are kept (saved_peak_species, saved_peak_occupancy), and its
/// height and code are made non-negative.
void prepare_weighted_peaks(atomi_state& at, int n, int species_count);

/// Atoms of the job's cell content (hydrogens left out for X-rays).
float recycling_content_atoms();

/// The peaks 1..N that fill the cell content (general multiplicity x site
/// occupancy of every peak with a species, counted while the sum stays
/// within 1/12 of the content; with limit_sum no peak adds once the sum
/// passed the content), at least the number of species, and the cut-off
/// peak f (1-based): the last of them, the last assigned peak when fewer,
/// N when none is assigned.
void recycling_filling_cut(const atomi_state& at, int N, float content, bool limit_sum, int& f);

/// How the peaks are weighted by their heights before a structure-factor
/// pass of the E-map interpretation or of recycling section A.
struct peak_height_weighting {
    float threshold = 0.0f;      // t: the height ratio below which the reference is taken
    float last_power = 0.0f;     // scattering power of the last species of the content
    int species_count = 0;       // S
    bool hold = false;           // only reduce the codes to species indices
    bool keep_occupancy = false; // leave occupancies and species as they are
    float reject_below = -1.0f;  // the code is cleared when r P(S) m falls below; negative: never
};

/// Weighs peaks 1..N (the working atoms) by height. For every peak with a
/// nonzero code, in order: the height ratio r = height / height of peak 1
/// until the first peak falls below the threshold t (that peak takes r = t
/// and its height becomes the reference), t sqrt(height / reference) after
/// it; ratio[i] = r, weight_prev[i] = weight[i] = m. Unless `hold`: the site
/// occupancy is multiplied by r m and a positive species becomes the last
/// species (unless `keep_occupancy`), and the code is cleared when r P(S) m
/// falls below `reject_below`. Every code left becomes its species index.
/// on_reject (may be empty) hears each rejected peak: its index (0-based),
/// r, m and r P(S) m.
void weigh_peaks_by_height(atomi_state& at, int N, const peak_height_weighting& w, std::vector<float>& ratio,
                           const std::vector<float>& weight, std::vector<float>& weight_prev,
                           const std::function<void(int, float, float, float)>& on_reject = {});

/// Moves peaks 1..N onto the atoms of the reference set (the recycling's
/// reference_atom_count atoms of the model block's density-modification
/// set): the nearest symmetry image within the match distance, each peak at
/// most once, the first reference atom first. new_b: a matched peak of the
/// reference's species takes its B; another species the default B, or with
/// mean_b_rule the mean of the default and the reference B scaled by Z.
void recycling_match_reference(atomi_state& at, int N, std::vector<float>& new_b, bool mean_b_rule);

/// Section A's opening: the reflection arrays reloaded from the reflections
/// list, the intensity threshold, the groups of overlapping reflections that
/// take part (moved, group by group, to the front of the reflection arrays)
/// and the "Fourier recycling information" box. nrefl_map: reflections of
/// the used groups; groups_used; status -1 when the reflections list cannot
/// be read.
void report_recycling_information(int& nrefl_map, int& groups_used, int& status);

/// One step-B cycle of the recycling. cycle: the driver's state word, -1111
/// after a failed R evaluation; reflection_count: reflections of the R
/// evaluation; completion_choice: 0 automatic, 1 resolution-bias
/// minimisation, 2 Fourier recycling of the model, 4 the minimisation's
/// second mode, other values none; completion_status: set by the completion.
void recycling_cycle_control(int& cycle, int reflection_count, int completion_choice, int& completion_status);

/// The driver. state 1: a new map from the phases of a set; 2 and above:
/// one recycling pass (section A while recycling_stage is 1, else the cycle
/// control). loop_flag < 1: the next map is prepared at once. status: 0, -1
/// on failure, 1111 when the cycle control ended the recycling.
void fourier_recycling_driver(int& nrefl_out, float& cfom_out, int& state, int loop_flag, int completion_choice,
                              int& completion_status, int& status);

/// The map code's density-modification step of one E-map: the driver with
/// the fourier command's settings (option2: 0 for the set's first map, else
/// the recycling state word 2..11). option1 becomes 1 when nothing more is
/// to be done for the set; status 1111 when the recycling ended.
void edm_procedure(int p, int q, int print_option, int& option1, int& option2, int mode, int& output, int& status);

/// 1 once the recycling handed its model to a completion procedure.
int edm_stop_switch();

}  // namespace zarn
