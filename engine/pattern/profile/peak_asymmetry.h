// Peak asymmetry: the factor A(x) by which a profile family multiplies its
// symmetric peak at the offset x = 2θ_point − 2θ_peak (degrees), and its
// derivatives for the refinement.
//
// Laws: mode 1 Rietveld (a1 only), mode 2 Bérar-Baldinozzi (a1..a4, the one
// the families use), mode 3 skew law of a Pearson VII peak (a1 only).
// Derivative columns of D, one row per offset:
//   1 the change with the peak position, per radian of θ_k;
//   2 ∂A/∂x; 3 ∂A/∂H (H the FWHM, degrees); 4-7 ∂A/∂a1..∂A/∂a4.
#pragma once

#include <array>
#include <span>

#include "pattern/profile/profile_function.h"

namespace zarn {

/// The asymmetry factors (and, with D, their derivatives) of one peak. Any
/// other mode leaves A and D untouched; with no offset nothing is written
/// (mode 3 still clears D).
void peak_asymmetry(int mode, std::span<float> A, std::span<const float> x, float two_theta_k, float H,
                    const std::array<float, 4>& a, float m, const column_block* D = nullptr);

void bb_asymmetry(std::span<float> A, std::span<const float> x, float two_theta_k, float H, float a1, float a2,
                  float a3, float a4);
void bb_asymmetry_derivatives(std::span<float> A, std::span<const float> x, float two_theta_k, float H,
                              float a1, float a2, float a3, float a4, const column_block& D);
void rietveld_asymmetry(std::span<float> A, std::span<const float> x, float two_theta_k, float a1,
                        const column_block* D = nullptr);
void skew_asymmetry(std::span<float> A, std::span<const float> x, float H, float m, float a1,
                    const column_block* D = nullptr);

}  // namespace zarn
