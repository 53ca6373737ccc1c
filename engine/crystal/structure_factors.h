// Calculated structure factors of a reflection list from an atom list, a
// space group and a species list, and the derivatives of |Fc|² for
// least-squares refinement.
//
// |Fc| is that of the whole cell in the units of the scattering factors; the
// phase is stored in whole degrees 0..359. Atoms refer to their species by
// element code (100 × 1-based position in the species list). The centring
// translations enter as the factor n_centring; a group with -1 at the origin
// (centric_code 1) sums over its operators without the inversion and uses
// cosines only. Radiation: 0 X-rays, 1 neutrons, 2 electrons.
#pragma once

#include <span>

#include "crystal/atom_basic.h"
#include "crystal/reflection_type_util.h"

namespace zarn {

struct element_list;

/// Isotropic workers (dispersion adds f' and f'').
void structure_factors_dispatch(reflection_list& list, const atom_list& atoms, const SPACEG_TYPE& group,
                                const element_list& species, int radiation, bool dispersion);
/// Anisotropic workers: atoms with beta11 > 0 use their six beta terms.
void structure_factors_aniso_dispatch(reflection_list& list, const atom_list& atoms, const SPACEG_TYPE& group,
                                      const element_list& species, int radiation, bool dispersion);
/// Leaves out atoms without an element (code 0) and runs the chosen worker.
void structure_factors_of_model(reflection_list& list, const atom_list& atoms, const SPACEG_TYPE& group,
                                const element_list& species, int radiation, bool dispersion,
                                bool anisotropic = false);
void structure_factors_iso(reflection_list& list, const atom_list& atoms, const SPACEG_TYPE& group,
                           const element_list& species, int radiation);
void structure_factors_iso_dispersion(reflection_list& list, const atom_list& atoms, const SPACEG_TYPE& group,
                                      const element_list& species, int radiation);
void structure_factors_aniso(reflection_list& list, const atom_list& atoms, const SPACEG_TYPE& group,
                             const element_list& species, int radiation);
void structure_factors_aniso_dispersion(reflection_list& list, const atom_list& atoms,
                                        const SPACEG_TYPE& group, const element_list& species, int radiation);

/// Derivatives of |Fc|² of every reflection with respect to x, y, z, B and
/// occupancy of every atom: deriv[((j-1) n_refl + (i-1)) 5 + p - 1] for
/// reflection i, atom j, parameter p (1-based). dtheta (empty = absent)
/// receives d|Fc|²/dθ (θ in radians) per reflection. The reflection records
/// are not changed. deriv must hold 5 × reflections × atoms values.
void structure_factors_select(const reflection_list& list, const atom_list& atoms, const SPACEG_TYPE& group,
                              const element_list& species, float wavelength, int radiation, bool dispersion,
                              std::span<float> deriv, std::span<float> dtheta = {});
void intensity_derivatives(const reflection_list& list, const atom_list& atoms, const SPACEG_TYPE& group,
                           const element_list& species, float wavelength, int radiation,
                           std::span<float> deriv, std::span<float> dtheta = {});
void intensity_derivatives_dispersion(const reflection_list& list, const atom_list& atoms,
                                      const SPACEG_TYPE& group, const element_list& species, float wavelength,
                                      int radiation, std::span<float> deriv, std::span<float> dtheta = {});

/// Phase in whole degrees 0..359 of Fr + i Fi (halves rounded upward).
std::int32_t structure_factor_phase_degrees(float fr, float fi);

}  // namespace zarn
