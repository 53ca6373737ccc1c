#include "driver/reference_comparison.h"

#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/reflection_type_util.h"
#include "crystal/unit_cell.h"
#include "driver/data_command.h"
#include "reciprocal/compare_struct.h"

namespace zarn {

void compare_current_with_reference(int report_mode) {
    const CRYSTAL_PHASE_T& phase = job_phase();
    if (!phase.phase_has_model_atoms()) return;
    const current_crystal_state& c = current_crystal();
    const CELL_TYPE cell = cell_from_parameters(c.current_cell);
    compare_with_reference_structure(report_mode, c.current_atoms, c.current_reflections,
                                     reflection_list_size(c.current_reflections), cell, c.current_space_group, 6,
                                     phase.model_atoms);
}

}  // namespace zarn
