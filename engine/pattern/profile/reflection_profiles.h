// Peak terms and unit profiles of the extraction's reflections, for the
// structure-completion steps: the Lorentz-polarisation factor of every
// reflection of the working reflection arrays, its six peak terms under the
// extraction's own profile model (kind 1 Pearson VII, 2 Gaussian,
// 3 Lorentzian, 4 pseudo-Voigt; width coefficients p1..p3, shape
// coefficients p4..p6, asymmetry, window factor) and its normalised profile
// over the working pattern's points.
//
// Where they go:
// - LP: riflessi refl_lp and the extraction's refl_lp (the same value);
// - peak terms: extraction peak_coeff, one row of six per reflection
//   (columns 5 and 6 the half-window and the width H in degrees);
// - profiles: the "CalcProfile" data module, reflection r's value at point
//   j (both 1-based) at calcprofile(r, j); window ends in the extraction's
//   refl_window_first / refl_window_last.
//
// The width and shape coefficients are brought inside their limits (width
// between twice the step and 2°, Pearson VII exponent between 0.51 and 20)
// and stay changed for the rest of the job.
#pragma once

#include <array>
#include <cstdint>

namespace zarn {

/// The Lorentz-polarisation factor at 2θ (degrees): (1 + 0.8 cos² 2θ) for
/// X-rays without a synchrotron source, 1 otherwise, over sin θ sin 2θ
/// (1 when that product is within 1e-8 of 0).
float extraction_lp_factor(float two_theta, int radiation, int synchrotron);

/// The six peak terms of one reflection at 2θ under the extraction's model,
/// with the limits applied to its coefficients (and so to every later
/// reflection). Hmin is twice the pattern step. Returns false, with the row
/// untouched, for a profile kind outside 1-4.
bool extraction_peak_terms(float two_theta, float hmin, std::array<float, 6>& row);

/// LP of every reflection and, when the working pattern has points, the
/// peak-terms table. Nothing happens without reflections.
void prepare_reflection_peak_terms();

/// Rebuilds "CalcProfile" (reflections × points of the working pattern,
/// cleared) and, with reflections, fills LP, the peak terms, the window
/// ends and each reflection's row. A reflection whose window falls on one
/// point keeps a zero row and its former window ends. Nothing happens
/// without pattern points.
void build_reflection_profiles();

}  // namespace zarn
