// The neighbouring stages that the map code calls but that are built apart
// (density modification, map interpretation, structure completion, MAD
// phasing, the Patterson map pass, direct methods, the driver's model
// comparison). Each registers its routine here; a call to one that is not
// registered ends the step with "<stage> is not available in this build".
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
    // Density modification (E-map interpretation, recycling, EDM).
    void (*readplanes)(int print_option, int count) = nullptr;
    void (*edm_procedure)(int p, int q, int print_option, int& option1, int& option2, int mode, int& output,
                          int& status) = nullptr;
    void (*report_emap_peaks)(int flag) = nullptr;
    void (*final_interpretation)() = nullptr;
    void (*report_electrons_per_atom)() = nullptr;
    int (*edm_stop_switch)() = nullptr;
    /// The peak search of the engine's current map into the working atoms;
    /// keep_peaks > 0: the front end's search, at most that many peaks.
    void (*find_current_map_peaks)(int& status, int& nrefl, int keep_peaks) = nullptr;
    // Fragments: atoms moved to the images that make bonded fragments whole.
    void (*assemble_fragments)(atom_list& atoms, const CELL_TYPE& cell, const SPACEG_TYPE& group) = nullptr;
    // Map interpretation.
    void (*label_peaks_with_maincl)(int mode, int print_level) = nullptr;
    // Completion.
    void (*recycle_fourier_on_current_model)(int& status) = nullptr;
    // Anomalous-dispersion phasing.
    void (*phase_from_substructure)(int& status) = nullptr;
    void (*store_remote_wavelength_data)(int& status) = nullptr;
    // Patterson map pass.
    void (*read_fft_map)(int& status) = nullptr;
    // Direct methods.
    void (*compute_invariants)(int& status) = nullptr;
    void (*assign_phases)(int& status) = nullptr;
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
    // The list store of the direct-methods layer.
    bool (*list_stored)(int type) = nullptr;
    void (*delete_list)(int type) = nullptr;
    void (*load_cell_list)() = nullptr;
    void (*load_symmetry_list)() = nullptr;
    void (*open_reflection_list)() = nullptr;
    int (*open_phase_set_list)() = nullptr;  // the number of stored sets
    void (*reflection_list_to_arrays)() = nullptr;
    void (*store_current_atoms)(int count, int flag) = nullptr;
    void (*save_atom_set_copy)() = nullptr;
    void (*restore_atom_set_copy)() = nullptr;
    // Structure import: labels of the working atoms by species, the bond
    // search by distance windows and the fragment shapes of a directive
    // (false when they cannot be built).
    void (*label_atoms_by_species)(int first, int last) = nullptr;
    void (*search_bonds)(const atom_list& atoms, bond_list& bonds, const CELL_TYPE& cell, const SPACEG_TYPE& group) = nullptr;
    bool (*build_fragment_shape)(const std::string& text, atom_list& atoms, MODEL_TYPE& model, const CELL_TYPE& cell,
                                 const SPACEG_TYPE& group, bool viewer, bool use_cell) = nullptr;
    // Trial runs of direct methods.
    void (*trial_figures_of_merit)(int set_number, int last_set, int& status) = nullptr;
};
fourier_stage_hooks_type& fourier_stage_hooks();

/// Writes "<stage> is not available in this build" to the listing and in an
/// "ERROR" message box; returns false.
bool stage_not_available(const std::string& stage);

/// READPLANES of the density modification; false (after the message) when
/// it is not available.
bool call_readplanes(int print_option, int count);

/// Calls a registered hook, or reports "<stage> is not available in this
/// build" and returns false.
template <typename F, typename... A>
bool call_stage(F hook, const std::string& stage, A&&... args) {
    if (!hook) return stage_not_available(stage);
    hook(std::forward<A>(args)...);
    return true;
}

}  // namespace zarn
