// Fourier recycling of a partial structure: the loader that brings the
// working model and reflections up to date, the merge of map peaks into the
// working model, the 2Fo - Fc map step, the model step (least squares, or
// eight cycles of restrained refinement and maps with the best model kept)
// and the two entries that start it on the current model.
//
// Everything works on completion_module() (reciprocal/completion_state.h),
// the working atom arrays (crystal/atomi.h) and the current crystal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crystal/atom_basic.h"

namespace zarn {

/// Rebuilds work_atoms from the working atom arrays (atoms without an element
/// dropped from both), then refreshes the reflections' profile terms, the
/// overlap-group sizes and work_reflections from the job's reflection arrays,
/// the current cell and the working wavelength. `mode` is only stored.
void load_model_for_r_statistics(int mode);

/// The peaks of the last map search (working atom arrays) become the new
/// working model. mode 2 matches them with the previous model (kind 1: the
/// Fourier recycling, tolerance 0.6 A; kind 2: the map corrections, 0.8 A);
/// mode 4 keeps the first `count` atoms of the previous model and appends the
/// peaks after them. work_atoms, the working arrays and work_bonds are rebuilt.
void compare_models(int mode, int count, int kind);

/// One 2Fo - Fc map of the current model and its strongest peaks as the new
/// model with n atoms more (fewer when n < 0): kind 2; nobs reflections enter
/// the map; cluster_flag 1 re-divides the observed amplitudes of overlap
/// clusters first; own_scale_flag 1 scales Fc by sum Fo / sum Fc, else by
/// `scale`; cycle is the recycling cycle (listing and re-partition).
void recycling_map_step(int kind, int n, int nobs, int cluster_flag, int own_scale_flag, int cycle, float scale);

/// The model step of the completion procedures: least-squares refinement of
/// the scale and the refinable parameters, or with recycling_requested = 1
/// the Fourier recycling of the current set. status > 0 on return: Stop (1)
/// or Skip (2) reached the least squares; < 0 an error ended the step.
void refine_or_recycle_model(int& status);

/// The Fourier recycling of the current model for the fourier command and
/// the density-modification cycle control: load, set-up, recycling, release.
/// The status comes back as the recycling leaves it.
void recycle_fourier_on_current_model(int& status);
/// The same for the main window's action (viewer prepared first).
void recycle_fourier_from_main_window();

// --- pieces of the recycling, exposed for their callers' checks ---------------

/// Peaks to add in a recycling cycle: d = nint((1.2 Ncell - s S) / s), then
/// sign(d) ceil(|d| / (cycle_count - cycle + 1)). ncell: atoms of the cell
/// content (hydrogen left out for X-rays); site_sum S: the site factors of
/// the model summed; s: the symmetry operators of the map data.
int recycling_peak_increment(int ncell, float site_sum, int operator_count, int cycle_count, int cycle);

/// The best-model check: when the current RF(obs-calc) is strictly below
/// best_r, it becomes best_r, the label becomes "<label> n.<cycle>" (or the
/// label alone for cycle <= 0) and best_atoms a copy of work_atoms.
/// Returns true when the model was taken.
bool recycling_best_model_check(std::string_view label, int cycle);

/// "  Best model: <best_label> R = <best_r>" as the listing shows it.
std::string recycling_best_model_line();

/// Marks (1) the atoms of the second half of the list that have no other
/// atom, over the symmetry images, at a distance inside a standard bond
/// window of their two elements and whose B exceeds three times the
/// reference B (the mean B of the list); 0 for the others.
void mark_isolated_atoms(const atom_list& atoms, std::vector<std::int32_t>& marks);

}  // namespace zarn
