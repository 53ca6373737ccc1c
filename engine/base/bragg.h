// Bragg's-law conversions, λ = 2 d sin θ, in single precision.
//
// Angles 2θ and angular widths are in degrees; d, widths in d and λ in Å.
// The value -999.0 stands for "no reflection": a d that cannot diffract at
// the given wavelength.
#pragma once

#include <span>
#include <vector>

#include "base/point_type.h"

namespace zarn {

/// Marks a d spacing that cannot diffract at the wavelength.
inline constexpr float NO_REFLECTION = -999.0f;

/// d (Å) of a reflection at two_theta (degrees); two_theta = 0 gives an infinite d.
float d_from_two_theta(float two_theta, float lambda);
/// 2θ (degrees) of a reflection of spacing d, or -999.0 when λ / (2 d) is
/// not at most 1 (d too short, d = 0, or not a number).
float two_theta_from_d(float d, float lambda);
/// A pattern measured against d converted to 2θ: x = 2θ (or -999.0), y
/// copied; the result is reversed when its first x exceeds its last x.
std::vector<POINT_TYPE> two_theta_from_d_array(std::span<const POINT_TYPE> points, float lambda);
/// An angular width w (degrees 2θ) measured at lambda1, carried to lambda2
/// for a reflection of spacing d: w · tan θ2 / tan θ1.
float scale_angular_width(float w, float lambda1, float lambda2, float d);
/// A width w in degrees 2θ at spacing d expressed on the d scale (Å).
float width_d_from_two_theta(float d, float w, float lambda);
/// A width w in Å at spacing d expressed on the 2θ scale (degrees).
float width_two_theta_from_d(float d, float w, float lambda);

}  // namespace zarn
