#include "driver/editor_comparison.h"

#include <optional>

#include "crystal/current_crystal.h"
#include "crystal/unit_cell.h"
#include "driver/data_command.h"
#include "store/riflessi.h"

namespace zarn {

editor_comparison_state& editor_comparison_module() {
    static editor_comparison_state state;
    return state;
}

void editor_comparison_release() { editor_comparison_module() = editor_comparison_state{}; }

overlay_comparison_figures compare_editor_models(const atom_list& model1, const atom_list& model2,
                                                 float distance_limit) {
    const current_crystal_state& c = current_crystal();
    const data_settings_state& d = data_settings();
    COMPARE_INFO_TYPE& r = editor_comparison_module().record;
    // The pattern's wavelength; Cu K-alpha 1 when no pattern set one.
    const float lambda = riflessi_module().working_wavelength > 0.0f ? riflessi_module().working_wavelength
                                                                     : DATA_DEFAULT_WAVELENGTH;
    const std::optional<float> limit =
        distance_limit > 0.0f ? std::optional<float>(distance_limit) : std::nullopt;
    compare_two_models(model1, model2, c.current_reflections, c.current_space_group,
                       cell_from_parameters(c.current_cell), c.job_species, lambda, d.radiation_type,
                       d.anomalous_flag, limit, 6, &r);
    overlay_comparison_figures out;
    out.pairs = r.n_pairs;
    out.matches = r.n_matches;
    out.atoms1 = atom_count(r.atoms1);
    out.atoms2 = atom_count(r.atoms2);
    out.distance_limit = r.distance_limit;
    out.mean_distance = r.mean_distance;
    out.rmsd = r.rmsd;
    out.rmsd_no_h = r.rmsd_no_h;
    out.phase_error = r.phase_error;
    out.reflections = r.n_reflections;
    return out;
}

}  // namespace zarn
