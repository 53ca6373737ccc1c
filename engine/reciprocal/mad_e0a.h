// E0a: the normalised amplitude of the anomalous scatterers' substructure,
// estimated for every two-wavelength reflection from its normalised
// amplitudes near the edge and at the remote wavelength. The substructure
// and the observed amplitudes are taken as jointly Gaussian; the estimate is
// the conditional mean from the inverse of their correlation matrix, built
// from the scattering powers of the normal and anomalous scatterers, f′ at
// each wavelength and the observational sigmas (multiplied by a factor p).
#pragma once

#include "crystal/elements.h"

namespace zarn {

/// f0 of a species at s² = (sin θ/λ)² from its four Gaussians (a term is
/// left out when b·s² exceeds 60).
double mad_form_factor(const ELEMENT_TYPE& species, double s2);

/// Fills, for wavelengths 1 .. wavelength_count, the curve tables: Σ n f0²
/// of the normal species (sum_f0_squared), f0 (anomalous_f2_table) and
/// f0 + f′ (anomalous_f_table) of each anomalous species, and the atom
/// counts of the anomalous species.
void tabulate_e0a_curves(const element_list& species);

struct e0a_counts {
    int processed = 0;
    int negative = 0;  // λ11 < 0
    int positive = 0;  // λ11 > 0
};

/// Estimates E0a of reflections 1 .. n of the MAD module (a reflection
/// 0 0 0 ends the list): E0a² in each record's e2, the selection flags (its
/// number or -3 when rejected), the E/σ, E·σ and σ columns of the
/// wavelength values, the largest accepted s² and the rejection counters.
/// no_special = 1 rejects restricted-phase reflections. False, with the
/// reason in the listing, when the settings cannot be used (no anomalous
/// species, a wavelength list longer than three or naming no wavelength) or
/// a correlation matrix is singular.
bool estimate_e0a(const element_list& species, float sigma_factor, int no_special, e0a_counts& counts);

}  // namespace zarn
