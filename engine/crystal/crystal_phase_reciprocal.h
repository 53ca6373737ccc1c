// The phase operation that sets one reciprocal parameter of its cell.
#pragma once

namespace zarn {

struct CRYSTAL_PHASE_T;

/// cell_set_reciprocal_parameter on the phase's cell (i 1-3: a*, b*, c*;
/// 4-6: cos α*, cos β*, cos γ*); false, with the cell unchanged, when the
/// value leaves no lattice.
bool phase_set_cell_reciprocal_parameter(CRYSTAL_PHASE_T& phase, int i, float value);

}  // namespace zarn
