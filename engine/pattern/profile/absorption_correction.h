// Absorption corrections of a crystal phase: the Suortti (type 3) and
// Pitschke (type 4) laws A(2θ) with two parameters p and q, each equal to 1
// at 2θ = 180°; any other type means no correction (A = 1). 2θ in degrees,
// single-precision arithmetic throughout.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace zarn {

inline constexpr std::int32_t ABSORPTION_SUORTTI = 3;
inline constexpr std::int32_t ABSORPTION_PITSCHKE = 4;

/// A(i) at two_theta(i).
void absorption_correction_factors(std::span<float> factors, std::span<const float> two_theta, std::int32_t kind,
                                   const std::array<float, 2>& params);
/// ∂A/∂p into dp[0](i), ∂A/∂q into dp[1](i) and ∂A/∂(2θ) per degree into
/// d2theta(i); nothing is written for a type other than 3 and 4.
void absorption_correction_derivatives(std::span<const float> two_theta, std::int32_t kind,
                                       const std::array<float, 2>& params, std::span<float> dp_dp,
                                       std::span<float> dp_dq, std::span<float> d2theta);
/// The listing lines of a phase's correction on the unit.
void print_absorption_correction(int unit, std::int32_t kind, const std::array<float, 2>& params);

/// Installs the laws as the crystal phases' absorption service.
void register_absorption_correction_hook();

}  // namespace zarn
