// Resolution-bias minimisation: the modes of the `refine` command, the
// driver with its Fourier/least-squares cycles and best model, the final
// refinement against replacement amplitudes and the write-up.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/frontend_bridge.h"
#include "base/lsq.h"
#include "base/number_text.h"
#include "base/stat.h"
#include "base/text_case.h"
#include "base/text_trim.h"
#include "crystal/atom_basic_ops.h"
#include "crystal/atom_lists.h"
#include "crystal/atomi.h"
#include "crystal/connect_mod.h"
#include "crystal/current_crystal.h"
#include "crystal/crystal_phase.h"
#include "crystal/elements.h"
#include "crystal/rrestr.h"
#include "crystal/unit_cell.h"
#include "store/reflections_list.h"
#include "reciprocal/compare_struct.h"
#include "reciprocal/completion_rbm.h"
#include "reciprocal/completion_rbm_internal.h"
#include "reciprocal/completion_recycling.h"
#include "reciprocal/completion_recycling_internal.h"
#include "reciprocal/completion_refinement.h"
#include "reciprocal/completion_setup.h"
#include "reciprocal/completion_state.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/fourier_options.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal/maincl.h"
#include "reciprocal/map_density.h"
#include "reciprocal/map_interpretation.h"
#include "reciprocal/map_symmetry.h"
#include "store/riflessi.h"
#include "structure/bond_search.h"

namespace zarn {

namespace {

constexpr int RBM_CYCLES = 5;
/// Cycles of the amplitude replacement in one macro cycle: the five map
/// cycles and the final refinement.
constexpr int RBM_REPLACEMENT_CYCLES = 6;

std::size_t drv_ix(int i) {
    return static_cast<std::size_t>(i);
}

void rbm_row(const std::string& text, int row) {
    recycling_info_row(text, row, 1);
}

void rbm_clear_rows() {
    const frontend_bridge& fe = frontend();
    if (recycling_gui_present() && fe.removeInfoTableRow)
        for (int row = 6; row >= 4; --row) fe.removeInfoTableRow(row, 0);
}

/// Expected atoms of the asymmetric unit (hydrogen left out for X-rays).
int rbm_expected_atoms() {
    return static_cast<int>(std::lround(atoms_per_asymmetric_unit(current_crystal().job_species,
                                                                  current_general_multiplicity(),
                                                                  job_radiation_type() == 0)));
}

/// " Found Atoms: <what> matched on n reference true dist. d R" (known structure).
void rbm_found_atoms_line(const std::string& what, const std::string& dist_text, float r) {
    const fourier_stage_hooks_type& h = fourier_stage_hooks();
    float matched = 0.0f, reference = 0.0f, mean = 0.0f;
    if (h.reference_match) h.reference_match(matched, reference, mean);
    write_listing("");
    write_listing(" Found Atoms: " + what + " " + fio::fmt_f(matched, 5, 0) + " on" +
                  fio::fmt_i(atomi_module().work_atom_count, 5) + fio::fmt_f(reference, 5, 0) + dist_text +
                  fio::fmt_f(mean, 8, 3) + fio::fmt_f(r, 8, 3));
    write_listing("");
}

void rbm_compare_with_reference(int option) {
    call_stage(fourier_stage_hooks().write_model_files, "The comparison with the reference model", option);
    recycling_match_row(4, 1);
}

/// |Fo| of the whole list back to the observed amplitudes of the set-up.
void rbm_restore_observed() {
    completion_state& c = completion_module();
    for (int i = 0; i < c.work_reflections.size() && drv_ix(i) < c.saved_observed_amplitudes.size(); ++i)
        c.work_reflections[drv_ix(i)].f_obs = c.saved_observed_amplitudes[drv_ix(i)];
}

/// Labels and fragments of the working peaks, the model rebuilt from them.
void rbm_relabel(int assembly) {
    completion_state& c = completion_module();
    if (atomi_module().work_atom_count <= 0) return;
    label_peaks_with_maincl(5, 0);
    if (assembly >= 0) assemble_fragments_from_peaks(5, 0, assembly);
    work_list_to_atoms(c.work_atoms);
}

float rbm_scale() {
    completion_state& c = completion_module();
    c.scale.value = observed_calculated_scale_of_work_reflections(recycling_reflections_used());
    return c.scale.value;
}

/// RF of the model against the observed amplitudes of the set-up, with the
/// scale sum Fo / sum Fc; 1 when either sum vanishes.
double rbm_observed_r() {
    const completion_state& c = completion_module();
    const int n = std::min(recycling_reflections_used(), static_cast<int>(c.saved_observed_amplitudes.size()));
    double sg = 0.0, sc = 0.0;
    for (int i = 0; i < n; ++i) {
        sg += c.saved_observed_amplitudes[drv_ix(i)];
        sc += c.work_reflections[drv_ix(i)].f_calc;
    }
    if (!(sg > 0.0) || !(sc > 0.0)) return 1.0;
    double d = 0.0;
    for (int i = 0; i < n; ++i) d += std::fabs(c.saved_observed_amplitudes[drv_ix(i)] - sg / sc * c.work_reflections[drv_ix(i)].f_calc);
    return d / sg;
}

/// One refinement of the final model against replacement amplitudes, with
/// the restraint weights of the pass.
void rbm_refinement_pass(int pass, int z_max, int& status) {
    completion_state& c = completion_module();
    const int n = recycling_reflections_used();
    std::vector<std::int32_t> clusters(drv_ix(n), 1), m(drv_ix(n));
    std::vector<float> fo(drv_ix(n)), fc(drv_ix(n)), lp(drv_ix(n)), saved(drv_ix(n)), A(drv_ix(n));
    for (int i = 0; i < n; ++i) {
        const REFLECTION_TYPE& r = c.work_reflections[drv_ix(i)];
        fo[drv_ix(i)] = r.f_obs;
        fc[drv_ix(i)] = r.f_calc;
        lp[drv_ix(i)] = r.lp[0];
        m[drv_ix(i)] = r.multiplicity;
        saved[drv_ix(i)] = drv_ix(i) < c.saved_observed_amplitudes.size() ? c.saved_observed_amplitudes[drv_ix(i)] : r.f_obs;
        A[drv_ix(i)] = r.f_obs;
    }
    if (n > 0) {
        mark_overlap_clusters(clusters, c.overlap_width_factor);
        repartition_overlapped_amplitudes(clusters, fo, saved, fc, m, lp, A, c.cycle_count);
    }
    for (int i = 0; i < n; ++i) c.work_reflections[drv_ix(i)].f_obs = A[drv_ix(i)];
    allocate_funcls(0, 0);
    rbm_relabel(4);
    build_model_restraints();
    allocate_funcls(1, restraint_count(c.work_restraints) + c.observation_row_count);
    compute_observation_weights();
    model_r_factors(n, 0, rbm_scale());
    auto& w = c.restraint_class_weights;
    auto& s = c.secondary_restraint_weights;
    if (pass == 1 && z_max >= 18) {
        w[0] *= 0.5f;
        w[1] = 0.0f;
        s = {0.5f * w[0], 0.0f};
    } else if (pass == 1) {
        w[0] *= 2.0f;
        w[1] *= 2.0f;
        s = {2.0f * w[0], 2.0f * w[1]};
    } else {
        w[0] *= 0.5f;
        w[1] *= 0.5f;
        s = {0.5f * w[0], 0.5f * w[1]};
    }
    rbm_row("Procedure:Automatic structure refinement", 3);
    if (job_known_structure() > 0) rbm_compare_with_reference(0);
    run_refinement_step(status);
}

/// The final refinement of a macro cycle: one or two passes against
/// replacement amplitudes, the final model listed, |Fo| put back.
void rbm_final_refinement(int mode, int& status) {
    completion_state& c = completion_module();
    const int z_max = rbm_heaviest_atomic_number();
    // A pass whose model agrees worse with the observed amplitudes than the
    // model it started from is undone (strong restraints whose targets do
    // not suit the molecule can pull a good model apart).
    auto guarded_pass = [&](int pass) {
        const atom_list before = c.work_atoms;
        const double r_before = rbm_observed_r();
        rbm_refinement_pass(pass, z_max, status);
        recycling_structure_factors();
        const double r_after = rbm_observed_r();
        if (r_after > r_before) {
            c.work_atoms = before;
            atoms_to_work_list(c.work_atoms);
            recycling_structure_factors();
            write_listing(" Final refinement pass " + std::to_string(pass) + " undone: RF(obs-calc) " +
                          fio::fmt_f(static_cast<float>(r_after), 0, 4) + " against " +
                          fio::fmt_f(static_cast<float>(r_before), 0, 4) + " before it");
        }
        return std::min(r_before, r_after);
    };
    const double rg = guarded_pass(1);
    if (status != 1 && status != 2 && rg <= 0.55 && z_max < 18) guarded_pass(2);
    copy_atoms_to_work_list(c.work_atoms);
    recycling_structure_factors();
    clear_restraints(c.work_restraints, c.restraint_class_weights);
    write_atom_list(c.work_atoms, false,
                    mode >= 2 ? " Final Model after RBM Procedure in Dual Space"
                              : "Final Model after RBM Procedure in Direct Space",
                    true);
    rbm_relabel(-1);
    copy_atoms_to_work_list(c.work_atoms);
    recycling_structure_factors();
    if (job_known_structure() > 0) {
        rbm_compare_with_reference(1);
        rbm_found_atoms_line("(Final map)", " true dist. ", c.model_rf);
    }
    if (c.work_reflections.size() > 0) rbm_restore_observed();
}

/// The write-up of an attempt: final model, bonds, current phase, the
/// comparison with a known structure, the R statistics and the rows.
void rbm_write_up(int mode, int set_number, std::clock_t started) {
    completion_state& c = completion_module();
    current_crystal_state& cc = current_crystal();
    const frontend_bridge& fe = frontend();
    rbm_restore_observed();
    const CELL_TYPE cell = cell_from_parameters(cc.current_cell);
    set_site_multiplicities(c.work_atoms, cc.current_space_group, cell, false);
    assign_atom_labels(c.work_atoms, cc.job_species);
    write_atom_list(c.work_atoms, false, "Final Model", true);
    c.work_bonds.release();
    if (atom_count(c.work_atoms) > 0) search_bonds(c.work_atoms, c.work_bonds, cell, cc.current_space_group);
    atoms_to_work_list(c.work_atoms, &c.work_bonds);
    phase_from_atoms(c.work_atoms, c.work_bonds, 1);
    recycling_structure_factors();
    rbm_clear_rows();
    const int used = recycling_reflections_used();
    model_r_factors(used, 1, rbm_scale());
    if (job_known_structure() > 0) {
        rbm_compare_with_reference(1);
        rbm_found_atoms_line("(Last map)", " true dist. ", c.model_rf);
        const auto& phases = crystal_phase_module().phases;
        if (phase_count(phases) >= 1)
            compare_with_reference_structure(-1, c.work_atoms, c.work_reflections, used, cell, cc.current_space_group, 6,
                                             phases(1).model_atoms);
        recycling_match_row(4, 1);
    }
    if (recycling_gui_present() && fe.setProgressVisible) fe.setProgressVisible(0, 1);
    model_r_factors(used, 1, rbm_scale(), 1);
    rbm_row(std::string(mode == -10 ? "COVMAP" : "RBM") + " procedure completed on set:" + int_to_text(set_number), 2);
    rbm_row("RF on selected final model:" + real_to_text(100.0f * c.model_rf, 3), 3);
    allocate_funcls(0, 0);
    release_rbm_work_arrays();
    const double minutes = static_cast<double>(std::clock() - started) / CLOCKS_PER_SEC / 60.0;
    write_listing("  CPU time:" + fio::fmt_f(static_cast<float>(minutes), 0, 3) + "m");
    if (fe.suspendStatusEvents) fe.suspendStatusEvents();
}

/// The five Fourier/least-squares cycles of a macro cycle with the best
/// model and map kept; false when a Stop or Skip ended them.
bool rbm_cycles(int mode, int detail, int& status) {
    completion_state& c = completion_module();
    map_density_state& md = map_density_module();
    const frontend_bridge& fe = frontend();
    float best_rf = 99999.0f;
    atom_list best_atoms;
    std::vector<float> best_map;
    bool kept = false;
    const int cycles = RBM_CYCLES;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        if (recycling_gui_present() && fe.setProgress) fe.setProgress(cycle, cycles + 1, 1);
        rbm_relabel(3);
        const int used = recycling_reflections_used();
        allocate_funcls(1, restraint_count(c.work_restraints) + c.observation_row_count);
        compute_observation_weights();
        // The number of peaks of the cycle's maps.
        const int peaks = rbm_peak_count(std::max(rbm_expected_atoms(), 1), cycle, cycles);
        rbm_scale();
        rbm_row("Fourier Map Calculation. Cycle n:" + int_to_text(cycle), 3);
        if (mode < 2)
            correct_maps_direct_space(peaks, used, cycle, mode, detail, status);
        else
            correct_maps_dual_space(peaks, used, cycle, mode, detail, status);
        if (status == 1 || status == 2) return false;
        rbm_row("Procedure:Automatic structure refinement", 3);
        if (job_known_structure() > 0) rbm_compare_with_reference(0);
        clear_restraints(c.work_restraints, c.restraint_class_weights);
        allocate_funcls(1, c.observation_row_count);
        run_refinement_step(status);
        // The best model so far; ties keep the earlier one.
        if (c.model_rf < best_rf) {
            best_rf = c.model_rf;
            best_map = md.allocated() ? md.density_grid : std::vector<float>{};
            best_atoms = c.work_atoms;
            kept = true;
        }
        rbm_relabel(-1);
        if (status == 1 || status == 2) return false;
    }
    if (kept) {
        if (!best_map.empty()) md.density_grid = best_map;
        c.work_atoms = best_atoms;
        atoms_to_work_list(c.work_atoms);
        recycling_structure_factors();
        rbm_relabel(-1);
    }
    return true;
}

}  // namespace

int rbm_peak_count(int expected, int cycle, int cycles) {
    const int p = static_cast<int>((1.2f - 0.05f * static_cast<float>(cycle - 1)) * static_cast<float>(expected));
    return expected >= 10 || cycle >= cycles - 1 ? std::max(p, expected + 1) : std::max(p, expected + 2);
}

int rbm_mode_from_directive(const std::vector<std::string>& lines) {
    if (lines.empty()) return 1;
    std::string first = lines.front().substr(0, 780);
    first = trimmed_whitespace(to_upper(first));
    // Leading blanks count: " RBM-REC" is not the option word.
    if (!lines.front().empty() && lines.front().front() == ' ') return 1;
    if (first == "RBM") return 1;
    if (first == "RBM-REC") return 2;
    if (first == "RBM-COV") return -10;
    return 1;
}

void run_rbm_procedure(int mode, int& status) {
    completion_state& c = completion_module();
    atomi_state& w = atomi_module();
    const frontend_bridge& fe = frontend();
    status = 0;
    if (mode < 0) {
        stage_not_available(mode == -10 ? "The COVMAP + RBM procedure" : "The RAMM procedure");
        status = -1;
        return;
    }
    int detail = 0;  // the detailed listings of the corrections are not written
    const int set_number = std::max(fourier_options_module().current_set, 1);
    c.rbm_set_number = set_number;
    const std::clock_t started = std::clock();
    // The attempt's map grid, reflections and model.
    set_lattice_centring_vectors();
    if (fe.resumeStatusEvents) fe.resumeStatusEvents();
    if (recycling_gui_present() && fe.setInfoTableRowCount) fe.setInfoTableRowCount(3, 1);
    rbm_row("RBM procedure on set:" + int_to_text(set_number), 2);
    alloc_riflessi_arrays(1);
    if (!reflection_list_to_arrays()) {
        status = -1;
        return;
    }
    load_model_for_r_statistics(2);
    if (c.work_reflections.size() == 0 || atom_count(c.work_atoms) == 0) {
        show_message("ERROR",
                     c.work_reflections.size() == 0 ? "The RBM procedure needs the extracted reflections"
                                                    : "The RBM procedure needs a starting model",
                     MSG_ERROR);
        status = -1;
        return;
    }
    if (job_known_structure() > 0) {
        int known = 0;
        call_stage(fourier_stage_hooks().attach_known_structure, "Matching the known structure", c.work_reflections,
                   c.work_reflections.size(), known);
    }
    recycling_allocate_grid();
    recycling_structure_factors();
    if (job_known_structure() > 0) {
        rbm_compare_with_reference(0);
        std::vector<float> fo, fc;
        for (const REFLECTION_TYPE& r : c.work_reflections) {
            fo.push_back(r.f_obs);
            fc.push_back(r.f_calc);
        }
        float sum_fc = 0.0f;
        for (float v : fc) sum_fc += v;
        rbm_found_atoms_line("(Starting model)", " true dist.  ", sum_fc > 0.0f ? scaled_r_factor(fo, fc) : 100.0f);
    }
    // Dual space: the amplitude correction of the data's resolution first.
    std::vector<float> site_words;
    for (int i = 0; i < w.work_atom_count; ++i) site_words.push_back(w.work_coords[drv_ix(i)][4]);
    if (mode >= 2) correct_resolution_bias(detail);
    setup_model_optimisation();
    for (int i = 0; i < std::min<int>(static_cast<int>(site_words.size()), w.work_atom_count); ++i)
        w.work_coords[drv_ix(i)][4] = site_words[drv_ix(i)];
    if (fe.setStatusEvents) fe.setStatusEvents(1);
    if (recycling_gui_present() && fe.setProgressVisible) fe.setProgressVisible(1, 1);
    // The macro cycle: the model interpreted, B values, bonds, the cycles.
    rbm_relabel(5);
    optimise_b_values();
    {
        const current_crystal_state& cc = current_crystal();
        const CELL_TYPE cell = cell_from_parameters(cc.current_cell);
        c.work_bonds.release();
        if (atom_count(c.work_atoms) > 0) search_bonds(c.work_atoms, c.work_bonds, cell, cc.current_space_group);
        if (recycling_gui_present() && fe.showCurrentStructureInViewer) fe.showCurrentStructureInViewer();
        copy_atoms_to_work_list(c.work_atoms);
        rbm_relabel(-1);
        optimise_b_values();
    }
    const int saved_cycle_count = c.cycle_count;
    c.cycle_count = RBM_REPLACEMENT_CYCLES;
    if (rbm_cycles(mode, detail, status)) rbm_final_refinement(mode, status);
    c.cycle_count = saved_cycle_count;
    rbm_write_up(mode, set_number, started);
}

void refine_directive(int mode, int& status) {
    rbm_row("Refinement procedure", 1);
    int rbm_status = 0;
    run_rbm_procedure(mode, rbm_status);
    status = rbm_status < 0 ? -1 : rbm_status;
}

}  // namespace zarn
