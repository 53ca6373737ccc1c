// The Fourier coefficients of the next map of the recycling: every
// reflection expanded over the operators of the current group (h' = h R,
// phase shifted by -2 pi h.t with the exact translations), written as the
// member of its Friedel pair in the stored half, once per distinct index and
// only inside the grid (|index| < grid / 2 along each axis), to the map
// scratch file; the map scale 3000 / sum |F| of what was written.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zarn {

/// n reflections: indices (h, k, l) at [3 i ..], coefficient parts A and B.
/// Sets the recycling's refl_written, the map scale of the E-map synthesis
/// and raises max_index to the largest index written. status -1 when the
/// file cannot be written or nothing is left to write.
///
/// With `patterson` set the operators are used without their translations
/// (a Patterson coefficient has no phase to shift). When `first_sign` is
/// given it receives, per reflection, the Friedel sign (+1 or -1) under which
/// the first operator's image was written, 0 when that image was not written.
void write_map_coefficients(const std::int32_t* indices, const float* a, const float* b, int n,
                            std::array<int, 3>& max_index, int& status, bool patterson = false,
                            std::vector<int>* first_sign = nullptr);

}  // namespace zarn
