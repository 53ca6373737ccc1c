// Single reflections against the operators of the current group (the
// symmetry area): epsilon and multiplicity, the representative among the
// equivalents and Friedel mates with its phase shift and restriction, the
// index ranges of the unique reflections, and an ascending sort with tags.
//
// An index transforms as the row vector h' = h R. Phase-restriction codes:
// 1 acentric; 2 .. 13 centric with the phase φ0 or φ0 + 180°,
// φ0 = (code - 1) × 15° (13 stands for 0°/180°).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace zarn {

/// eps: operators of the full group that leave h unchanged (the inversion
/// products counted for a centrosymmetric group); mult: number of distinct
/// reflections equivalent to h or to -h (the powder multiplicity).
void reflection_epsilon(const std::array<std::int32_t, 3>& hkl, float& eps, std::int32_t& mult);

/// Replaces h, k, l by their representative (the equivalent or Friedel mate
/// with the largest packed code); shift in degrees, restriction code, sign
/// (-1 when the representative is a Friedel mate), is_representative (0),
/// inv_d2 = q² with q the reciprocal length from the cell list's resolution
/// coefficients. Raises the hkl maxima of the current crystal and
/// list_rho_max. Mode 1 is the generation mode, the only one in use.
void analyse_reflection_symmetry(int mode, std::int32_t& h, std::int32_t& k, std::int32_t& l, std::int32_t& shift,
                                 std::int32_t& restriction, std::int32_t& sign, std::int32_t& is_representative,
                                 float& inv_d2);

/// Ranges over which the unique reflections of the current group are enumerated.
void asymmetric_index_ranges(std::int32_t& hmin, std::int32_t& hmax, std::int32_t& kmin, std::int32_t& kmax,
                             std::int32_t& lmin, std::int32_t& lmax);

/// Sorts values[0 .. n-1] ascending, moving tags along (diminishing increments).
void shell_sort_ascending_index(std::span<float> values, std::span<std::int32_t> tags, int n);

}  // namespace zarn
