// Structure factors of the peak model against the powder intensities
// (`sftryy`): per reflection |Fc| and phase from the working peaks, the
// observed intensity of every group of overlapping reflections divided among
// its members in proportion to their calculated intensities, R(f), Rw(f) and
// R(f**2), and, after the last cycle, the coefficients of the next map
// (2Fo - Fc amplitudes, figures of merit and coefficient weights). With mode
// 3 every cycle but the last refines x, y, z and B of the peaks by damped
// diagonal least squares with an intensity scale, an amplitude scale and an
// overall B correction, and eliminates peaks that drift or blur.
//
// Reads the job's reflection arrays (the first n reflections), the working
// peaks, the symmetry area of the current group, the job's species list and
// the recycling state; writes the recycling state's per-reflection arrays.
#pragma once

#include <string>

namespace zarn {

/// Capacity of the refinement tables (peaks refined in one call).
inline constexpr int SFTRYY_MAX_REFINED_PEAKS = 500;

/// mode: 0 evaluate, 3 refine (in); 0 success, -1 failure (out). cycles >= 1,
/// the last one only evaluates. n: the first n reflections. fc_fo_ratio:
/// sum |Fc| / sum of the usable observed amplitudes of the last cycle. step:
/// printed in the R line; 100 suppresses it. A negative group size stops the
/// step (EngineStop, code 1234).
void sftryy(int& mode, int unused, int cycles, int n, float& fc_fo_ratio, int step);

}  // namespace zarn
