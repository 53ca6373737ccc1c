// Selection of the two-wavelength reflections from which the anomalous
// substructure is solved: the sigma factor p is searched so that the
// fraction of E0a ≥ 2 matches the acentric Wilson value (0.016 .. 0.02),
// improbable estimates are rejected, the kept reflections are compacted and
// handed to the job's reflection arrays with E0a as |E| and the expected
// substructure amplitude F_A as |F|.
#pragma once

#include "crystal/elements.h"

namespace zarn {

/// The sigma-factor search, the rejections and the compaction on the MAD
/// module's reflections (known_structure 1: the check against "<stem>.fra"
/// and its R factors). Returns the number of reflections kept; status -1
/// when E0a cannot be estimated.
int select_anomalous_reflections(const element_list& species, int known_structure, int& status);

/// The number of reflections to phase for n_atoms anomalous atoms in the
/// asymmetric unit, `wavelengths` wavelengths and a cell of `volume` Å³;
/// patterson_mode becomes 4 for very large substructures in large cells.
int anomalous_reflections_to_phase(int wavelengths, int n_atoms, float volume, int& patterson_mode);

/// σ3/σ2^(3/2) of the anomalous scatterers (Σ n Z² and Σ n Z³); 0 without any.
float anomalous_sigma_ratio(const element_list& species);

}  // namespace zarn
