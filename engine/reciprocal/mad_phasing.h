// Phasing of a two-wavelength job from its anomalous substructure: the
// substructure's structure factors with f′ of the near-edge ("dip")
// wavelength, the choice of each reflection's phase near or opposite the
// substructure phase from the dispersive difference of the observed
// normalised amplitudes, and the change over to the remote wavelength's
// amplitudes with the anomalous phases and weights kept by index.
#pragma once

#include <cstdint>
#include <vector>

#include "crystal/elements.h"

namespace zarn {

/// Capacities of the substructure: atoms and symmetry operators.
inline constexpr int MAD_SUBSTRUCTURE_MAX_ATOMS = 11;
inline constexpr int MAD_SUBSTRUCTURE_MAX_OPERATORS = 24;

/// |F_sub|, φ_sub and E_sub (⟨E²⟩ = 1) of the anomalous atoms of the job's
/// working atom list for every MAD reflection (f_sub, phase_sub, e2). False
/// with the reason in the listing when the substructure is empty or beyond
/// the capacities.
bool substructure_structure_factors(const element_list& species);

/// Counts of the last phase estimation.
struct dispersive_phase_counts {
    int listed = 0;
    int positive = 0;
    int negative = 0;
    int not_opposite = 0;
};

/// The correlation matrix L of the remote (1), dip (2) and substructure (3)
/// normalised structure factors at one reflection, from the scattering
/// powers Σ0 (whole cell), Σd (anomalous f′²) and Σx (f0 f′ cross terms),
/// ΣA = Σ0 + Σd + 2 Σx, with γ = 1.05; and its determinant three ways: the
/// closed form in the scattering powers, the expansion in the L entries and
/// the LU factorisation (0 when singular).
struct dispersive_correlation {
    double l12 = 0.0, l13 = 0.0, l23 = 0.0;
    double closed_form = 0.0, expanded = 0.0, factorised = 0.0;
};
dispersive_correlation dispersive_correlation_matrix(double s0, double sd, double sx, double sa);
/// "  Valore del detL negativo =" with the three determinants (F20.8), after
/// an empty line: written when the closed form is negative.
void write_negative_determinant_line(const dispersive_correlation& c);

/// What one reflection's estimate computed, for the detail block a known
/// structure's run lists for every relation it counts.
struct dispersive_detail {
    int h = 0, k = 0, l = 0;
    float s2 = 0.0f;
    float f1 = 0.0f, f1_true = 0.0f, e1 = 0.0f, e1_true = 0.0f;
    float f2 = 0.0f, f2_true = 0.0f, e2 = 0.0f, e2_true = 0.0f;
    float f_sub = 0.0f, e_sub = 0.0f;
    std::int32_t phase_true = 0, phase_true_dip = 0, phase_sub = 0;
    double s0 = 0.0, sa = 0.0, sd = 0.0, sx = 0.0;
    float g12 = 0.0f, g13 = 0.0f, g23 = 0.0f;
    float g = 0.0f, gsem = 0.0f, s_full = 0.0f, s_sem = 0.0f;
    float r1 = 0.0f, r3 = 0.0f, q1 = 0.0f, q2 = 0.0f, q = 0.0f;
    std::int32_t phase_g = 0, phase_gsem = 0, phase_s = 0, phase_ssem = 0;
};
/// The detail block of one reflection: indices, d and 2θ at 1.0729 Å, the
/// observed, true and substructure moduli with their phases, the scattering
/// powers, the L⁻¹ terms, the four coefficients, R2, R1′, R3′, Q1, Q2, Q and
/// the chosen phases against the true one ("*" when Gsem's differs).
void write_dispersive_detail_block(const dispersive_detail& d);

/// Phase and weight of every MAD reflection from E (remote), E (dip) and
/// E_sub: φ_sub or φ_sub + 180 by the sign of Gsem, weight I1/I0(|Gsem|)
/// (0 when E_sub is 0 or the remote E below 0.1). False when the scattering
/// powers vanish or a correlation matrix is singular.
bool estimate_dispersive_phases(const element_list& species, dispersive_phase_counts& counts);

/// Per reflection: indices, E at the remote and the dip wavelength and
/// E_sub, the three moduli, the job's phase, the true phase at the dip
/// wavelength and φ_sub, marked " = " when φ_sub equals the job's phase;
/// then the count of those and of the reflections with E remote > E dip.
void write_substructure_table();
/// The correlation of the true and the observed dispersive differences
/// (X, Y of the last estimation) in groups of 100 reflections: correlation,
/// relative and absolute differences in per cent, the rows, the resolution
/// range and the counts of equal and opposite signs.
void write_dispersive_difference_table();
/// The table above and the counts of the estimation; with a known structure
/// also, for each of G, Gsem, S and Ssem, the origin search against the true
/// phases and the phase errors by shells of the coefficient, once for the
/// reflections of positive and once for those of negative coefficient (the
/// coefficient tables then hold their absolute values).
void compare_with_known_structure(const dispersive_phase_counts& counts);

/// The whole phasing step on the current atom list. status -1 on failure.
void phase_from_substructure(int& status);

/// Re-reads "<stem>.li6" with the remote wavelength's R and F as the job's
/// amplitudes, writes the reflections list anew and gives every reflection
/// the anomalous phase and weight of the same indices. status -1 on failure
/// (nothing of the job changed).
void store_remote_wavelength_data(int& status);

/// For each new key, the position (1-based) of the first equal old key, 0
/// when none: a hash on the packed indices.
std::vector<int> match_packed_indices(const std::vector<std::int32_t>& old_keys,
                                      const std::vector<std::int32_t>& new_keys);

}  // namespace zarn
