#include "driver/solution_entries.h"

#include <algorithm>
#include <cmath>

#include "crystal/atom_lists.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "driver/data_command.h"
#include "reciprocal/fourier_map.h"

namespace zarn {

extern "C" int phase_needs_symmetry_info() {
    const auto& phases = crystal_phase_module().phases;
    if (phases.size() < 1) return 1;
    const CRYSTAL_PHASE_T& p = phases(1);
    return p.phase_is_defined() && !spg_is_undefined(p.space_group) ? 0 : 1;
}

extern "C" int phase_needs_model() {
    const auto& phases = crystal_phase_module().phases;
    return phases.size() < 1 || phases(1).phase_atom_count() == 0 ? 1 : 0;
}

extern "C" void get_fourier_defaults(int* atom_count_out, int* peaks) {
    const current_crystal_state& cur = current_crystal();
    *atom_count_out = atom_count(cur.current_atoms);
    const bool no_hydrogen = data_settings().radiation_type == 0;
    const int s = std::max(cur.current_space_group.n_operators, 1);
    const float x = weighted_atom_count(cur.current_atoms, 1, no_hydrogen);
    const float y = atoms_per_asymmetric_unit(cur.job_species, s, no_hydrogen);
    const auto suggestion = static_cast<int>(std::lround((y - x) / static_cast<float>(s)));
    *peaks = std::max(suggestion, 5);
}

extern "C" void run_fourier_map(const FourierMapRequest* request, int* status) {
    int st = 0;
    if (request != nullptr)
        fourier_map(request->map_type, request->peaks_to_add, request->weighting, request->order,
                    request->percentage, request->show, st);
    *status = st;
}

}  // namespace zarn
