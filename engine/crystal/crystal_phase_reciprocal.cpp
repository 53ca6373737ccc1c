#include "crystal/crystal_phase_reciprocal.h"

#include "crystal/crystal_phase.h"
#include "crystal/unit_cell_reciprocal.h"

namespace zarn {

bool phase_set_cell_reciprocal_parameter(CRYSTAL_PHASE_T& phase, int i, float value) {
    return cell_set_reciprocal_parameter(phase.cell, i, value);
}

}  // namespace zarn
