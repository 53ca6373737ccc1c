#include "driver/engine_setup.h"

#include <span>
#include <string>

#include "base/hook_call.h"
#include "base/errormod.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/symmetry_area.h"
#include "directspace/fragments/rotation_axes.h"
#include "driver/data_command.h"
#include "driver/direct_methods_links.h"
#include "driver/fourier_links.h"
#include "driver/mad_links.h"
#include "driver/patterson_links.h"
#include "driver/space_group_run.h"
#include "driver/stage_hooks.h"
#include "pattern/datasetmod.h"
#include "pattern/extraction/extraction_state.h"
#include "pattern/refinement/restraint_entries.h"
#include "pattern/space_group_determination.h"
#include "reciprocal/completion_recycling.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal/patterson_command.h"
#include "store/data_modules.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

/// The job's 2θ range and first wavelength for the current crystal's cell
/// edit; false while no pattern is loaded.
bool job_range(float& two_theta_min, float& two_theta_max, float& wavelength) {
    const auto& d = data_settings();
    if (data_modules().pattern_point_count <= 0 || engine_datasets().empty()) return false;
    two_theta_min = d.pattern_2theta_min;
    two_theta_max = d.pattern_2theta_max;
    const auto& w = engine_datasets().front().wavelengths;
    wavelength = w.empty() ? DATA_DEFAULT_WAVELENGTH : w[0];
    return true;
}

/// Puts `stub` into a hook that nothing registered.
template <typename F, typename G>
void fill_unset(F& hook, G stub) {
    if (!hook) hook = stub;
}

/// The hooks of the crystal layer: the current crystal's job values and
/// reflection arrays, the phase services of the profile and direct-space
/// code, and the follow-ups of every space-group interpretation.
void register_crystal_hooks() {
    auto& c = current_crystal_hooks();
    c.job_range = job_range;
    c.reflections_to_module_arrays = reflections_to_module_arrays;
    fill_unset(c.cell_and_spg_dlg, [](cell6&, std::string&, int&) {
        not_available_in_this_build("The cell and space-group dialog");
    });
    auto& p = crystal_phase_hooks();
    p.find_fragments = phase_fragment_search;
    p.find_torsion_axes = phase_torsion_axis_search;
    fill_unset(p.absorption_correction_factors, [](std::span<float>, std::span<const float>, int, float, float) {
        not_available_in_this_build("The absorption correction");
    });
    // No stage of this build keeps seminvariant conditions up to date after
    // every interpretation of a group (the phasing steps analyse the
    // seminvariants when they run): nothing to do. A stage that needs them
    // registers its routine here.
    fill_unset(symmetry_area_hooks().compute_seminvariant_conditions, [](int) {});
}

/// The hooks of the pattern stage that the driver or the window do not fill.
void register_pattern_hooks() {
    auto& e = extraction_hooks();
    fill_unset(e.structure_amplitudes, [](const std::string&, std::vector<float>&) {
        not_available_in_this_build("The calculated structure factors of the extraction");
        return false;
    });
    fill_unset(space_group_hooks().extract_intensities, [](int, int, int&, int&) {
        not_available_in_this_build("Intensity extraction");
    });
    // The window installs its force-field optimisation; without it the
    // generation reports the error and uses idealised targets.
    fill_unset(restraint_entry_hooks().forcefield_optimize_structure,
               [](atom_list&, const bond_list&, const CELL_TYPE&, ERROR_TYPE& status) {
                   set_error(status, "The force-field optimisation is not available in this build");
               });
}

/// The map code's stages that are built apart. A stage with a status
/// argument reports and returns -1 as the map code's own checks do; the
/// others end the step.
void register_map_stage_stubs() {
    auto& h = fourier_stage_hooks();
    fill_unset(h.build_fragment_shape, [](const std::string&, atom_list&, MODEL_TYPE&, const CELL_TYPE&,
                                          const SPACEG_TYPE&, bool, bool) {
        return stage_not_available("The fragment shapes");
    });
    fill_unset(h.trial_figures_of_merit, [](int, int, int& status) {
        stage_not_available("The trial figures of merit");
        status = -1;
    });
}

}  // namespace

void register_engine_hooks() {
    // What the driver provides.
    install_stage_hooks();
    register_map_code_links();
    register_mad_links();
    register_direct_methods_links();
    patterson_hooks().hand_over_to_extraction = hand_over_to_extraction;
    space_group_hooks().determine_space_group = determine_space_group;
    register_crystal_hooks();
    // What is not in this build.
    register_pattern_hooks();
    register_map_stage_stubs();
}

}  // namespace zarn
