// Changing one reciprocal parameter of a cell. The cell record keeps the
// direct parameters only, so the reciprocal block (a*, b*, c* in Å⁻¹
// without 2π, cos α*, cos β*, cos γ*) is derived from them, changed, and the
// direct cell rebuilt from the inverse of the changed reciprocal metric.
#pragma once

#include <array>

#include "crystal/unit_cell.h"

namespace zarn {

/// Sets reciprocal parameter i (1-3: a*, b*, c*; 4-6: cos α*, cos β*,
/// cos γ*) to `value`, the other five kept, and rebuilds every derived member
/// of the cell; uncertainties and codes are kept. An i outside 1..6 or a
/// value that leaves no lattice (a non-positive length, a cosine set whose
/// metric is not positive definite) changes nothing and returns false.
bool cell_set_reciprocal_parameter(CELL_TYPE& cell, int i, float value);

/// A working cell record: a, b, c (Å), α, β, γ; a*, b*, c* (Å⁻¹, without
/// 2π), cos α*, cos β*, cos γ*.
using working_cell_record = std::array<float, 12>;

/// The reciprocal block of a working cell record whose first six words hold
/// the direct cell with its angles in degrees. On return the angles are in
/// radians (callers take their cosines from the record), so a second call
/// without storing the angles again converts them a second time. A cell with
/// a non-positive edge or no volume changes nothing and returns false.
bool reciprocal_cell(working_cell_record& record);

}  // namespace zarn
