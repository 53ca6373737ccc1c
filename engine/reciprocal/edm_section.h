// The electron density modification section and the E-map interpretation
// that runs inside it: stages of density-modification cycles on one phase
// set, the reflection choice after marked stages (weighted E-maps of a
// growing set of the most reliable reflections, their peaks weighted,
// rejected and evaluated against the powder intensities), the final passes
// that give every reflection a new weight from the peak model, and the final
// table of the interpreted peaks.
//
// Two index spaces meet here: the reflection list (the job's reflection
// arrays, with the groups of overlapping reflections) and the phasing table
// (edm_state's arrays and the recycling state's phases and weights);
// edm_state::refl_table_index links the first to the second.
#pragma once

#include <array>
#include <vector>

namespace zarn {

/// cos and sin sums of 2 pi (h'_j . x_p + t_j) over the operators for peak p
/// (0-based) from the 0.01-degree sine table; equivalents: per operator
/// h'_j (three values) and t_j . h in cycles. Centric groups: 2 sum cos, 0.
void peak_phase_sums(const std::vector<std::array<double, 4>>& equivalents, int p, float& a, float& b);

/// The agreement of the E-map's peak model: structure factors of the peaks
/// for every reflection of the list that the phasing table carries, the
/// groups' intensities divided by the calculated ones, R(f) as one row of
/// the interpretation table, and for phasing indices 1..n the figures of
/// merit, their argument (edm_work) and the next synthesis amplitude.
/// mode 2: each peak scatters as its species, else as the last species.
/// status -1 when sum |Fc| vanishes (or the input is unusable).
void emap_r_evaluation(int& status, int n, float& fc_fo_ratio, int mode);

/// The interpretation's cycle step (cycle -1 after a failed evaluation).
void emap_cycle_step(int& cycle, int n);

/// The final-pass step (pass number from the recycling stage): species by
/// sign, reference matching, weak peaks, evaluation, new weights.
void emap_final_pass(int cycle, int n);

/// The reflection targets of the reflection choice's cycles (entry C + 1
/// repeats entry C): asym_atoms N, phased reflections M, reflections R.
std::vector<float> reflection_choice_targets(int asym_atoms, int nrefl_phased, int nrefl, int choice_pass);

/// The reflection choice with its E-map interpretation on `map` (the map
/// grid's shape). refl_count becomes the density modification's count.
void sceltaref(int& refl_count, int& status, float* map, int choice_pass);

/// The section on one phase set (phases and weights in the recycling
/// state, phasing order). status -1 when the data are refused.
void edm_section(int set_number, int& status);

}  // namespace zarn
