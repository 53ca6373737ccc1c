#include "structure/structure_cif.h"

#include <string>
#include <vector>

#include "crystal/atom_lists.h"
#include "structure/cif_structures.h"

namespace zarn {

void read_cif_structure_atoms(std::string_view file_name, atom_list& atoms, ERROR_TYPE& error) {
    clear_error(error);
    std::vector<CRYSTAL_PHASE_T> phases;
    std::vector<ERROR_TYPE> statuses;
    int count = 0;
    read_cif_structures(file_name, phases, count, false, default_cell(), statuses);
    if (phases.empty()) {
        error = statuses.empty() ? ERROR_TYPE{} : statuses[0];
        return;
    }
    // The first block that gives atoms with fractional coordinates.
    for (int k = 0; k < count; ++k) {
        const CRYSTAL_PHASE_T& phase = phases[static_cast<std::size_t>(k)];
        if (statuses[static_cast<std::size_t>(k)].error || phase.atoms.size() == 0) continue;
        copy_atom_list(atoms, phase.atoms);
        return;
    }
    set_error(error, "No atom sites with fractional coordinates in file " + std::string(file_name));
}

}  // namespace zarn
