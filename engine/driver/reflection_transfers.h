// Transfers between a phase's reflection list and the job's working
// reflection arrays, and the job's 2θ range taken from the loaded pattern.
//
// The working arrays ("Riflessi") are, one entry per reflection in list
// order, reflection_count of them:
// - index table (h, k, l, 1, reference phase × 32 + phase-restriction code),
//   2θ, multiplicity, intensity table (column 4 the observed Fo²) and the
//   reference amplitudes: the per-reflection vectors of the reflection
//   generation module;
// - peak width, Lorentz-polarisation factor, phase of Fc and reference phase:
//   the numbered arrays below of the direct-methods module "Riflessi".
// The index table, the intensity table and the 2θ array are also mirrored in
// Riflessi arrays 28, 30 (column 4, the real's bit pattern) and 32.
#pragma once

#include "crystal/reflection_type_util.h"

namespace zarn {

/// Riflessi array numbers of the per-reflection values the generation module
/// does not keep.
inline constexpr int RIFLESSI_INDEX_ARRAY = 28;
inline constexpr int RIFLESSI_INTENSITY_ARRAY = 30;
inline constexpr int RIFLESSI_TWO_THETA_ARRAY = 32;
inline constexpr int RIFLESSI_CALC_PHASE_ARRAY = 29;
inline constexpr int RIFLESSI_REF_PHASE_ARRAY = 33;
inline constexpr int RIFLESSI_WIDTH_ARRAY = 34;
inline constexpr int RIFLESSI_LP_ARRAY = 41;

/// Rebuilds `list` from the working arrays: n = reflection_count records (a
/// list that already holds n keeps its other components). stol2 comes from
/// 2θ at the working wavelength; f_obs = sqrt(Fo²), a negative intensity
/// giving 0. Components whose array is absent keep what they held; n never
/// exceeds the entries of the index table actually held.
void fill_phase_reflection_list(reflection_list& list);

/// Makes the working arrays hold `list`: reflection_count = its size, the
/// arrays released and, for a non-empty list, allocated and filled.
void reflections_to_module_arrays(const reflection_list& list);

/// pattern_2theta_min / max := the corrected 2θ of point 1 and of point
/// pattern_point_count of data set 1. Without data set 1, or with a point
/// count outside 1..its points, the limits are left unchanged.
void set_pattern_2theta_limits();

}  // namespace zarn
