// Interpretation of the peak model: provisional species from the sign and
// height of the peak density, the output section of an interpretation (the
// labelled peak table with the final R line and the special positions), the
// electrons carried by each peak and the final interpretation of the
// recycling's best model.
#pragma once

#include <string>
#include <vector>

namespace zarn {

/// Species from the sign of every assigned peak's density, then by height
/// for peaks 1..n against the cell content, heaviest first. powers receives
/// the scattering power of each species (Z, or |b| for neutron data).
void assign_species_by_peak_sign(int n, std::vector<float>& powers);

/// The output section; mode 0 first gives the peaks species and labels
/// them, mode 1 writes the model files at the end.
void report_emap_peaks(int mode);

/// Electrons per peak from its height, scaled so that the peaks that fill
/// the cell content carry its electrons; 0 for a peak without species.
std::vector<int> electrons_per_peak();
/// The table "Nr. of electrons estimated for each Atom".
void report_electrons_per_atom();

/// The recycling's best model back from the store, labelled, reported and
/// stored as the current model.
void final_interpretation();

/// Equivalent positions in the cell of the current group.
int current_general_multiplicity();

}  // namespace zarn
