// Labels of the working atoms: the element symbol followed by a running
// number counted separately for each element ("C1", "Cl3"), and "Q" with a
// running number for peaks that have no element.
#pragma once

namespace zarn {

/// Relabels working atoms first to last (1-based); the counters start at 1
/// on every call. A peak of species code 0 is "Q<n>"; species 41 gets a bare
/// number that continues the Q count.
void label_atoms_by_species(int first, int last);

}  // namespace zarn
