// The operations every profile family offers (Pearson VII, pseudo-Voigt,
// Thompson-Cox-Hastings), declared once per family namespace:
//
//   phase_pattern          the profile of one phase (writes the reflections'
//                          FWHM and the phase's peak table)
//   profile_derivatives    derivatives of that profile with respect to the
//                          profile, position, cell, orientation and absorption
//                          parameters
//   pawley_intensity_derivatives  derivatives with respect to the reflection
//                          intensities |F|² of a Pawley fit
//   structure_derivatives  derivatives with respect to the atom parameters
//   le_bail_step           one Le Bail pass giving new intensities
//   reflection_curve       the curve of one reflection for the plot
//   profile_defaults       the family's named parameters and defaults
//
// Every operation but phase_pattern and profile_defaults reads the peak table
// and reflection widths that the last phase_pattern of the same phase left,
// so phase_pattern runs first for the same parameters and reflections.
//
// tt: 2θ of the points (degrees, ascending), n = tt.size(); point j of a
// window is tt[j - 1]. Reflections first..last are 1-based. Outputs over the
// points have n rows.
#pragma once

#include <span>
#include <vector>

#include "pattern/profile/profile_function.h"

namespace zarn {

/// Derivatives of each point's profile with respect to the intensity |F_k|²
/// of the reflections whose Pawley code (the reflection's `mark`) is positive:
/// jac[(code - 1) × ld + j - 1] += ∂profile_j/∂|F_k|².
struct pawley_jacobian {
    double* data = nullptr;
    std::size_t ld = 0;
    void add(std::int32_t j, std::int32_t code, double v) const {
        data[static_cast<std::size_t>(code - 1) * ld + static_cast<std::size_t>(j - 1)] += v;
    }
};

#define ZARN_PROFILE_FAMILY_OPERATIONS                                                                         \
    PROFILE_FUNCTION_T profile_defaults();                                                                     \
    void phase_pattern(const PROFILE_FUNCTION_T& rec, std::span<REFLECTION_TYPE> reflections,                 \
                       std::span<const float> tt, std::span<const float> moduli, std::span<float> profile,    \
                       std::int32_t n_wavelengths, std::span<const float> ratios, std::int32_t phase,         \
                       std::int32_t& status);                                                                  \
    void profile_derivatives(const PROFILE_FUNCTION_T& rec, std::span<const REFLECTION_TYPE> reflections,     \
                             std::int32_t first, std::int32_t last, std::span<const float> tt,                \
                             const profile_derivative_request& in, const profile_derivative_output& out,      \
                             std::int32_t phase);                                                              \
    void pawley_intensity_derivatives(const PROFILE_FUNCTION_T& rec, std::span<const REFLECTION_TYPE> reflections, \
                                      std::span<const float> tt, float scale, const pawley_jacobian& jac,     \
                                      std::int32_t n_wavelengths, std::span<const float> ratios,              \
                                      std::int32_t phase, std::int32_t& status);                               \
    void structure_derivatives(std::span<const REFLECTION_TYPE> reflections, const PROFILE_FUNCTION_T& rec,   \
                               std::int32_t first, std::int32_t last, std::span<const float> tt,              \
                               std::span<const float> reflection_derivatives, std::int32_t n_atoms,           \
                               std::span<float> point_derivatives, std::int32_t n_wavelengths,                \
                               std::span<const float> ratios, float scale, std::int32_t phase);               \
    void le_bail_step(std::span<const REFLECTION_TYPE> reflections, std::int32_t first, std::int32_t last,    \
                      std::span<const float> current, std::span<float> updated, const PROFILE_FUNCTION_T& rec, \
                      float scale, std::span<const float> observed, std::span<const float> calculated,        \
                      std::span<const float> tt, std::span<const float> background, std::int32_t phase);      \
    void reflection_curve(const PROFILE_FUNCTION_T& rec, const REFLECTION_TYPE& reflection, std::int32_t k,   \
                          bool structure_mode, std::span<const float> tt, std::span<const float> base,        \
                          float scale, std::int32_t n_wavelengths, std::span<const float> ratios,             \
                          std::int32_t phase, std::vector<float>& x, std::vector<float>& y,                   \
                          std::int32_t& status);                                                               \
    /** Releases the family's work arrays. */                                                                  \
    void release_work_arrays();

/// Pearson VII: H² = U tan²θ + V tanθ + W, exponent m = β0 + β1/2θ + β2/(2θ)².
namespace pearson_vii {
ZARN_PROFILE_FAMILY_OPERATIONS
}
/// Pseudo-Voigt: H² = U tan²θ + V tanθ + W, η = η0 + η1 tanθ + η2 tan²θ.
namespace pseudo_voigt {
ZARN_PROFILE_FAMILY_OPERATIONS
}
/// Thompson-Cox-Hastings pseudo-Voigt: H and η from a Gaussian and a Lorentzian width.
namespace tch_pseudo_voigt {
ZARN_PROFILE_FAMILY_OPERATIONS
/// H and η of a TCH record at 2θ_k (degrees), as phase_pattern limits them.
void widths(const PROFILE_FUNCTION_T& rec, float two_theta_k, float& H, float& eta);
}

#undef ZARN_PROFILE_FAMILY_OPERATIONS

}  // namespace zarn
