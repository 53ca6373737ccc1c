// The calls of the map code that go up to the driver or to stages built
// apart (structure completion, MAD phasing, the trial figures of direct
// methods, the driver's model comparison and listing banner). Each
// registers its routine here; a call to one that is not registered ends the
// step with "<stage> is not available in this build".
#pragma once

#include <string>
#include <utility>

#include "crystal/atom_basic.h"
#include "crystal/connect_mod.h"
#include "crystal/model_util.h"
#include "crystal/reflection_type_util.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"

namespace zarn {

struct fourier_stage_hooks_type {
    // Completion.
    // Anomalous-dispersion phasing.
    void (*phase_from_substructure)(int& status) = nullptr;
    void (*store_remote_wavelength_data)(int& status) = nullptr;
    // The driver's comparison with a stored reference model (and the
    // matched atoms, reference atoms and mean distance it leaves).
    void (*write_model_files)(int option) = nullptr;
    /// The R row of a recycling cycle in the window's table (set, cycle,
    /// kind 1 for the rows marked A, 2 for B); nothing in batch.
    void (*put_r_cycle_rows)(int set, int cycle, int kind) = nullptr;
    bool (*reference_model_stored)() = nullptr;
    void (*reference_match)(float& matched, float& reference, float& mean_distance) = nullptr;
    /// The known structure's amplitudes and phases on the first `count`
    /// reflections of a list (f_ref, phase_ref); status -1 when it cannot be read.
    void (*attach_known_structure)(reflection_list& list, int count, int& status) = nullptr;
    // The driver's listing banner of a procedure.
    void (*print_routine_banner)(const std::string& name) = nullptr;
    // Structure import: the fragment shapes of a directive (false when they
    // cannot be built).
    bool (*build_fragment_shape)(const std::string& text, atom_list& atoms, MODEL_TYPE& model, const CELL_TYPE& cell,
                                 const SPACEG_TYPE& group, bool viewer, bool use_cell) = nullptr;
    // Trial runs of direct methods.
    void (*trial_figures_of_merit)(int set_number, int last_set, int& status) = nullptr;
};
fourier_stage_hooks_type& fourier_stage_hooks();

/// Writes "<stage> is not available in this build" to the listing and in an
/// "ERROR" message box; returns false.
bool stage_not_available(const std::string& stage);

/// Calls a registered hook, or reports "<stage> is not available in this
/// build" and returns false.
template <typename F, typename... A>
bool call_stage(F hook, const std::string& stage, A&&... args) {
    if (!hook) return stage_not_available(stage);
    hook(std::forward<A>(args)...);
    return true;
}

}  // namespace zarn
