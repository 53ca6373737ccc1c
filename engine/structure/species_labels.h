// Labels of the working atoms by species: the species symbol and a running
// number per species ("C1", "Cl3"), "Q" and a running number for peaks
// without a species.
#pragma once

namespace zarn {

/// Relabels working atoms first to last (1-based); the counters start at 1
/// on every call. A peak of species code 0 is "Q<n>"; species 41 gets a bare
/// number that continues the Q count.
void label_atoms_by_species(int first, int last);

}  // namespace zarn
