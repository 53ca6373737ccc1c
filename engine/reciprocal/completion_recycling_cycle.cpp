// Structure completion: the 2Fo - Fc map step, the model step with its eight
// cycles of Fourier recycling, and the entries that run it on the current
// model.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/frontend_bridge.h"
#include "base/lsq.h"
#include "base/number_text.h"
#include "base/user_request.h"
#include "crystal/atom_lists.h"
#include "crystal/atomi.h"
#include "crystal/connect_mod.h"
#include "crystal/current_crystal.h"
#include "crystal/crystal_phase.h"
#include "crystal/structure_factors.h"
#include "crystal/unit_cell.h"
#include "reciprocal/compare_struct.h"
#include "reciprocal/completion_recycling.h"
#include "reciprocal/completion_recycling_internal.h"
#include "pattern/refinement/rietveld_model.h"
#include "reciprocal/completion_refinement.h"
#include "reciprocal/completion_setup.h"
#include "reciprocal/completion_state.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/fourier_options.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal/map_density.h"
#include "reciprocal/map_interpretation.h"
#include "reciprocal/map_symmetry.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"
#include "structure/bond_search.h"

namespace zarn {

namespace {

std::size_t cycle_ix(int i) {
    return static_cast<std::size_t>(i);
}

/// Atoms of the cell content to the nearest integer, hydrogen left out for X-rays.
int completion_cell_atoms() {
    return static_cast<int>(std::lround(count_atoms_in_content(current_crystal().job_species, job_radiation_type() == 0)));
}

/// RF(obs-calc) with k = sum Fo / sum Fc over the used reflections, into
/// model_rf; unchanged when either sum is not positive.
void recycling_density_r() {
    completion_state& c = completion_module();
    const int n = recycling_reflections_used();
    float so = 0.0f, sc = 0.0f;
    for (int i = 0; i < n; ++i) {
        so += c.work_reflections[cycle_ix(i)].f_obs;
        sc += c.work_reflections[cycle_ix(i)].f_calc;
    }
    if (!(so > 0.0f) || !(sc > 0.0f)) return;
    const float k = so / sc;
    float d = 0.0f;
    for (int i = 0; i < n; ++i) d += std::fabs(c.work_reflections[cycle_ix(i)].f_obs - k * c.work_reflections[cycle_ix(i)].f_calc);
    c.model_rf = d / so;
}

/// Least-squares refinement of the scale and the refinable parameters.
void recycling_least_squares(int n_obs, int& status) {
    completion_state& c = completion_module();
    lsq_state& lsq = lsq_module();
    c.scale.index = 1;
    compute_observation_weights();
    clear_constraints(c.work_constraints);
    int atoms = 0;
    for (const ATOM_TYPE& a : c.work_atoms)
        for (std::int32_t code : a.param_codes)
            if (code > 0) ++atoms;
    atoms += count_constraint_parameters(c.work_constraints);
    crystal_phase_state& phases = crystal_phase_module();
    if (phase_count(phases.phases) >= 1) phases.phases(1).refinement_flag = atoms > 0;
    const int total = atoms + 1;
    allocate_lsq(0, 0, 0);
    allocate_lsq(1, total, n_obs);
    // Every parameter's scaling is 1 unless the numbering gives it another.
    for (double& v : lsq.lsq_param_scale) v = 1.0;
    lsq.lsq_params(1) = static_cast<double>(c.scale.value);
    lsq.lsq_param_names.put(1, std::string(LSQ_NAME_LENGTH, ' '));
    std::int32_t count = 1;
    if (atoms > 0) {
        number_atom_parameters(c.work_atoms, c.work_reflections, c.work_constraints, count);
        write_listing("");
        write_listing("     Refined parameters");
        for (std::int32_t k = 2; k <= count && k <= lsq.lsq_param_names.size(); ++k)
            write_listing(fio::fmt_i(k, 6) + "  " + lsq.lsq_param_names(k) + fio::fmt_f(static_cast<float>(lsq.lsq_params(k)), 12, 5));
    }
    int request = 0, failure = 0;
    solve_model_least_squares(n_obs, total, request, failure);
    if (request > 0) status = request;
    allocate_lsq(0, 0, 0);
}

/// The normal variant of the recycling of one set: eight cycles of
/// restrained refinement and 2Fo - Fc maps, the best model kept, cleaned,
/// bonded, listed and compared.
void recycle_fourier_on_set(int& status) {
    completion_state& c = completion_module();
    atomi_state& w = atomi_module();
    current_crystal_state& cc = current_crystal();
    const frontend_bridge& fe = frontend();
    const fourier_stage_hooks_type& h = fourier_stage_hooks();
    const bool gui = recycling_gui_present();
    const int set_number = fourier_options_module().current_set;
    // The map data of the cell, the counters, the weights.
    set_lattice_centring_vectors();
    recycling_allocate_grid();
    status = 0;
    c.cycle_count = 8;
    if (gui) {
        recycling_info_row("Set:" + int_to_text(set_number), 2, 1);
        if (fe.setProgressVisible) fe.setProgressVisible(1, 1);
        if (fe.setProgress) fe.setProgress(0, 9, 1);
    }
    c.best_r = std::numeric_limits<float>::max();
    c.best_label.clear();
    c.best_atoms.release();
    compute_observation_weights();
    c.lsq_settings.restrained = true;
    const int ncell = completion_cell_atoms();
    const int operators = current_general_multiplicity();
    int progress = 0;
    // The cycles.
    for (c.recycling_cycle = 1; c.recycling_cycle <= c.cycle_count;) {
        const int cycle = c.recycling_cycle;
        if (gui && fe.setProgress) fe.setProgress(++progress, 9, 1);
        recycling_info_row("Cycle n:" + int_to_text(cycle) + "/9", 3, 1);
        run_refinement_step(status);
        recycling_best_model_check("refinement", cycle);
        float site_sum = 0.0f;
        for (const ATOM_TYPE& a : c.work_atoms) site_sum += a.site_factor;
        const int n = recycling_peak_increment(ncell, site_sum, operators, c.cycle_count, cycle);
        const int used = recycling_reflections_used();
        recycling_map_step(2, n, used, c.repartition_flag, c.own_scale_flag, cycle, c.scale.value);
        c.scale.value = observed_calculated_scale_of_work_reflections(used);
        model_r_factors(used, c.own_scale_flag, c.scale.value, 1);
        recycling_best_model_check("fourier", cycle);
        if (status > 0) break;
        ++c.recycling_cycle;
    }
    // The last refinement and its check.
    if (status == 0) run_refinement_step(status);
    recycling_info_row(" Cycle n:" + int_to_text(c.recycling_cycle) + "/9", 3, 1);
    if (gui && fe.setProgress) fe.setProgress(++progress, 9, 1);
    recycling_best_model_check("last refinement", 0);
    // The best model becomes the current model.
    if (c.best_atoms.size() > 0) c.work_atoms = c.best_atoms;
    c.best_atoms.release();
    assign_atom_labels(c.work_atoms, cc.job_species);
    atoms_to_work_list(c.work_atoms);
    write_listing(recycling_best_model_line());
    write_listing("  (R of the amplitudes the map cycles shared out over overlapping reflections by the model;");
    write_listing("   the final model's RF(obs-calc) below is on the observed amplitudes)");
    // Density check (X-rays): the isolated atoms with a large B go, one
    // pass after the other while a pass removes something.
    if (job_radiation_type() == 0) {
        recycling_structure_factors();
        recycling_density_r();
        for (int pass = 0, limit = atom_count(c.work_atoms); pass < limit; ++pass) {
            std::vector<std::int32_t> marks;
            mark_isolated_atoms(c.work_atoms, marks);
            const int marked = static_cast<int>(std::count(marks.begin(), marks.end(), 1));
            if (marked == 0 || marked >= atom_count(c.work_atoms)) break;
            discard_marked_atoms(marks);
            recycling_structure_factors();
            recycling_density_r();
        }
    }
    // The final model: sites, bonds, the current phase, the listing.
    const CELL_TYPE cell = cell_from_parameters(cc.current_cell);
    set_site_multiplicities(c.work_atoms, cc.current_space_group, cell, true);
    search_bonds_options options;
    options.check_angles = true;
    options.regroup = true;
    c.work_bonds.release();
    if (atom_count(c.work_atoms) > 0) search_bonds(c.work_atoms, &c.work_bonds, cell, cc.current_space_group, options);
    phase_from_atoms(c.work_atoms, c.work_bonds, 1);
    write_atom_list(c.work_atoms, false, "Final model", true);
    // The saved amplitudes back, and the agreement of the final model.
    const int used = recycling_reflections_used();
    for (int i = 0; i < c.work_reflections.size() && cycle_ix(i) < c.saved_observed_amplitudes.size(); ++i)
        c.work_reflections[cycle_ix(i)].f_obs = c.saved_observed_amplitudes[cycle_ix(i)];
    recycling_structure_factors();
    model_r_factors(used, 1, 0.0f, 1);
    if (gui && fe.removeInfoTableRow)
        for (int row = 6; row >= 4; --row) fe.removeInfoTableRow(row, 0);
    // The comparison with the known structure.
    if (job_known_structure() > 0) {
        call_stage(h.write_model_files, "The comparison with the reference model", 1);
        recycling_match_row(4, 0);
        float matched = 0.0f, reference = 0.0f, mean = 0.0f;
        if (h.reference_match) h.reference_match(matched, reference, mean);
        write_listing("");
        write_listing(" Found Atoms: (Final map) " + fio::fmt_f(matched, 5, 0) + " on" + fio::fmt_i(w.work_atom_count, 5) +
                      fio::fmt_f(reference, 5, 0) + " true dist. " + fio::fmt_f(mean, 8, 3) + fio::fmt_f(c.model_rf, 8, 3));
        write_listing("");
    }
    allocate_funcls(0, 0);
    if (gui) {
        if (fe.showCurrentStructureInViewer) fe.showCurrentStructureInViewer();
        recycling_info_row("Fourier recycling procedure completed on set:" + int_to_text(set_number), 2, 0);
        recycling_info_row("RF on selected final model:" + real_to_text(100.0f * c.model_rf, 3), 3, 1);
        if (fe.setProgressVisible) fe.setProgressVisible(0, 1);
    }
}

/// Load, set-up, the recycling and the release that both entries share.
void recycle_fourier_with_status(int& status) {
    completion_state& c = completion_module();
    const frontend_bridge& fe = frontend();
    const fourier_stage_hooks_type& h = fourier_stage_hooks();
    if (fe.setStatusEvents) fe.setStatusEvents(1);
    alloc_riflessi_arrays(1);
    bool ready = reflection_list_to_arrays();
    if (ready) {
        load_model_for_r_statistics(2);
        // The known structure's amplitudes, for R(true-calc) and R(true-obs).
        if (job_known_structure() > 0) {
            int known_status = 0;
            ready = call_stage(h.attach_known_structure, "Matching the known structure", c.work_reflections,
                               c.work_reflections.size(), known_status) &&
                    known_status >= 0;
        }
    }
    if (!ready) {
        status = -1;
    } else {
        setup_model_optimisation();
        c.recycling_requested = 1;
        if (recycling_gui_present() && fe.setInfoTableRowCount) fe.setInfoTableRowCount(5, 1);
        refine_or_recycle_model(status);
        c.recycling_requested = 0;
        c.cluster_flags.clear();
        release_rbm_work_arrays();
    }
    if (fe.setStatusEvents) fe.setStatusEvents(0);
}

}  // namespace

void refine_or_recycle_model(int& status) {
    status = 0;
    completion_state& c = completion_module();
    const int n = c.observation_row_count + restraint_count(c.work_restraints);
    if (static_cast<int>(lsq_module().funcls_residuals.size()) != n) allocate_funcls(1, n);
    if (c.recycling_requested == 1 && c.sdirect_running == 1) {
        // The sdirect variant associates the map peaks with fragments first.
        stage_not_available("The Fourier recycling of the sdirect procedure");
        status = -1;
        return;
    }
    if (c.recycling_requested == 1)
        recycle_fourier_on_set(status);
    else
        recycling_least_squares(n, status);
    // The closing comparison with the known structure.
    if (c.skip_final_compare || c.lsq_settings.option_letters.find('S') == std::string::npos ||
        job_known_structure() != 1)
        return;
    const current_crystal_state& cc = current_crystal();
    const auto& phases = crystal_phase_module().phases;
    if (phase_count(phases) < 1) return;
    const CELL_TYPE cell = cell_from_parameters(cc.current_cell);
    compare_with_reference_structure(0, c.work_atoms, c.work_reflections, recycling_reflections_used(), cell,
                                     cc.current_space_group, 6, phases(1).model_atoms);
}

void recycle_fourier_on_current_model(int& status) {
    recycle_fourier_with_status(status);
}

void recycle_fourier_from_main_window() {
    const frontend_bridge& fe = frontend();
    if (!(fe.viewerIsVisible && fe.viewerIsVisible()) && fe.resetViewerForFile) fe.resetViewerForFile("");
    int status = 0;
    recycle_fourier_with_status(status);
}

}  // namespace zarn
