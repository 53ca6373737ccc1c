// What other stages do differently for two-wavelength data: the peaks of a
// map take the species of the anomalous scatterers (as many as the cell
// content holds), and the E statistics order the reflections by the MAD
// selection value.
#pragma once

#include <span>
#include <vector>

#include "crystal/elements.h"
#include "store/model_lists.h"

namespace zarn {

/// Gives the block's peaks the anomalous species, filled from the last one
/// backwards, each peak counting M × site factor atoms; peaks beyond the
/// expected number get their site factor scaled by their height over the
/// first peak's, and beyond 1.3 times that number lose their species. The
/// second code (fragment) receives 100 (n − l + 1) + 1 for species l.
/// general_positions: M, the equivalent positions of the cell.
void label_peaks_by_anomalous_species(const element_list& species, int general_positions, atom_block& block);
/// The same on the working peak list (atomi_module(): coordinates, element
/// codes) with the job's species and the equivalent positions of the
/// current group: what the E-map peak report of two-wavelength data calls
/// in place of its ordinary labelling. The second codes go to the peak
/// labelling's result (`maincl_module().izpk`), 0 for a peak left without
/// an anomalous species; the fragment numbers are not touched.
void label_work_peaks_by_anomalous_species();

/// Sorts the first n entries of `mad_selection_values_a` into descending
/// order (diminishing increments; equal keys may change order), moving the
/// entries of every passed array alike.
void sort_by_mad_selection_value(std::vector<std::span<std::int32_t>> integer_arrays,
                                 std::vector<std::span<float>> real_arrays, int n);

}  // namespace zarn
