#include "reciprocal/fourier_procedure.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/frontend_bridge.h"
#include "base/number_text.h"
#include "crystal/atom_lists.h"
#include "crystal/atomi.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "reciprocal/completion_rbm.h"
#include "reciprocal/completion_recycling.h"
#include "reciprocal/emap_synthesis.h"
#include "reciprocal/decomposition_storage.h"
#include "reciprocal/fourier_cell.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/fourier_options.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal/known_fragment.h"
#include "reciprocal/maincl.h"
#include "reciprocal/map_density.h"
#include "reciprocal/map_interpretation.h"
#include "reciprocal/map_peaks.h"
#include "reciprocal/map_scratch.h"
#include "reciprocal/map_symmetry.h"
#include "reciprocal/recycling_driver.h"
#include "reciprocal/recycling_state.h"
#include "reciprocal/trial_store.h"
#include "store/cell_list.h"
#include "store/list_store.h"
#include "store/model_lists.h"
#include "store/phase_set_list.h"
#include "store/reflections_list.h"
#include "store/symmetry_list.h"
#include "structure/atom_labels.h"

namespace zarn {

fourier_procedure_state& fourier_procedure_module() {
    static fourier_procedure_state s;
    return s;
}

void fourier_procedure_release() { fourier_procedure_module() = fourier_procedure_state{}; }

int init_emap_limits() {
    map_peaks_state& pk = map_peaks_module();
    pk.work_limit = 10000;
    pk.peak_capacity = 300;
    pk.section_space = 100000;
    fourier_cell_module().d_sep = 0.85f;
    // The map code's copy of the space-group summary follows the current group.
    refresh_space_group_common();
    return 29999;
}

namespace {

constexpr int space_of_blocks = 29999;

/// Runs a routine that labels the peaks: false when the labelling it ran
/// ended in error.
template <typename F>
bool labelled(F&& run) {
    maincl_module().status = 0;
    run();
    return maincl_module().status >= 0;
}

bool neutron_negative_scatterer() {
    if (job_radiation_type() != 1) return false;
    const element_list& sp = current_crystal().job_species;
    for (int s = sp.lower; s <= sp.upper(); ++s)
        if (sp(s).neutron_b < 0.0f) return true;
    return false;
}

/// The peaks of the last search become the working atoms: element code 0,
/// the listing height (negated for the negated map), also kept as the
/// peak's signed height, and the site occupancy 1/m of the search (a peak on
/// a special position is not a whole atom of the general position).
void peaks_to_working_atoms() {
    const map_peaks_state& pk = map_peaks_module();
    atomi_state& w = atomi_module();
    if (!w.allocated) alloc_atomi_arrays(1);
    const int n = std::min(pk.count, w.work_atom_capacity);
    w.work_atom_count = n;
    const float b = std::max(0.0f, job_overall_b());
    auto& signed_height = recycling_module().signed_peak_height;
    if (static_cast<int>(signed_height.size()) < n) signed_height.resize(static_cast<std::size_t>(n), 0.0f);
    for (int i = 0; i < n; ++i) {
        const peak_record& p = pk.peaks[static_cast<std::size_t>(i)];
        const float height = p[4] < 0.0f ? p[3] : -p[3];
        const float occupancy =
            i < static_cast<int>(pk.occupancy.size()) ? pk.occupancy[static_cast<std::size_t>(i)] : 1.0f;
        signed_height[static_cast<std::size_t>(i)] = height;
        w.work_coords[static_cast<std::size_t>(i)] = {p[0], p[1], p[2], height, occupancy};
        w.work_element_code[static_cast<std::size_t>(i)] = 0;
        w.work_b[static_cast<std::size_t>(i)] = b;
        w.work_site[static_cast<std::size_t>(i)] = 1.0f;
    }
}

/// The peaks of the search become the model: heights, store, report, store, save.
bool store_and_report(fourier_procedure_state& st) {
    peaks_to_working_atoms();
    const int n = atomi_module().work_atom_count;
    st.cycle_counter = 0;
    return store_current_atoms(n, 0) && labelled([] { report_emap_peaks(0); }) && store_current_atoms(n, 1) &&
           save_atom_set_copy();
}

/// The E-map of a set and, for neutron data with a negative scattering
/// length, the peaks of the negated map.
void emap_of_set(int p, int q, int option_value, int print_option, int& output, int& status) {
    int option1 = 0, option2 = option_value;
    compute_emap_and_peaks(p, q, space_of_blocks, 0, print_option, option1, option2, output, status);
    if (status != 0) return;
    if (neutron_negative_scatterer())
        compute_emap_and_peaks(p, q, space_of_blocks, 1, print_option, option1, option2, output, status);
}

/// The map grid of the current cell at the directive's grid step; false
/// when the job's grid chooser refused the step (it said why).
bool choose_procedure_grid() {
    const auto& cell = current_crystal().current_cell;
    const fourier_cell_state& fc = fourier_cell_module();
    auto& g = map_density_module().grid_points;
    g = job_choose_map_grid({cell[0], cell[1], cell[2]}, {fc.hmax, fc.kmax, fc.lmax}, fourier_options_module().grid_step);
    return g[0] > 0 && g[1] > 0 && g[2] > 0;
}

void show_model() {
    build_current_model();
    if (frontend().showCurrentStructureInViewer) frontend().showCurrentStructureInViewer();
}

/// The anomalous-dispersion branch: phasing from the substructure and the
/// remote wavelength (the MAD stage), then the new map.
bool anomalous_branch(fourier_procedure_state& st, int& status) {
    const fourier_stage_hooks_type& h = fourier_stage_hooks();
    st.anomalous_phase_origin = 1;
    int s = 0;
    if (!call_stage(h.phase_from_substructure, "Phasing from the anomalous substructure", s) || s < 0 ||
        !call_stage(h.store_remote_wavelength_data, "The remote-wavelength data", s) || s < 0) {
        status = -1;
        return false;
    }
    // The new grid and limits; then density modification and the E-map.
    prepare_fourier_cell();
    if (!choose_procedure_grid()) {
        status = -1;
        return false;
    }
    init_emap_limits();
    setup_map_geometry();
    // The remote-wavelength data are the job's data from here on: the map
    // and its peaks are those of the whole structure, labelled as usual,
    // and a later fourier command takes the ordinary road.
    job_clear_anomalous_data();
    int output = 0;
    emap_of_set(1, 0, 0, 1, output, status);
    if (status != 0) return false;
    return store_and_report(st);
}

}  // namespace

void fourier_ls_procedure(const std::vector<std::string>& lines, int& status, int mode, int& output) {
    fourier_procedure_state& st = fourier_procedure_module();
    const fourier_stage_hooks_type& h = fourier_stage_hooks();
    fourier_options_state& o = fourier_options_module();
    const frontend_bridge& fe = frontend();
    output = 0;
    if (fe.resetViewerForFile) fe.resetViewerForFile("");
    // The cell and symmetry lists of the store.
    if (list_address(1) > 0 && !load_cell_list()) return void(status = -1);
    if (list_address(2) > 0 && !load_symmetry_list()) return void(status = -1);
    st.recycling_r = 0.0f;
    st.cycle_counter = 0;
    st.final_cycle = 0;
    // Scratch streams.
    open_map_scratch_files(status);
    if (status < 0) return;
    if (!delete_list(31)) return void(status = -1);
    if (list_address(1) <= 0) {
        show_message("ERROR", "No cell parameters supplied", MSG_ERROR);
        status = -1;
        return;
    }
    // Limits, cell block and map geometry.
    init_emap_limits();
    prepare_fourier_cell();
    setup_map_geometry();
    if (!open_reflection_list()) return void(status = -1);
    {
        // The number of stored phase sets (0 without a list).
        std::vector<float> figures(1000);
        std::vector<std::int32_t> sets(1000);
        int n = 0;
        st.set_count = open_phase_set_list(figures, sets, n) ? n : 0;
    }
    // Options.
    float distance = 0.0f;
    int fcal = 0;
    read_fourier_options(lines, distance, fcal, status);
    if (status < 0) return;
    if (mode == 5) {
        o.edm_switch = 1;
        o.completion_switch = 1;
    } else if (mode == 6) {
        o.recycling_cycles = 0;
        o.edm_switch = 1;
        o.completion_switch = 1;
    }
    const fourier_trial_drive& drive = fourier_trial_drive_module();
    const bool trial = drive.drive == 1;
    // A restart run works on the handed-over set; the trial storage is
    // allocated with its first set when no decomposition pass is under way.
    if (trial) {
        trial_store_module().chosen_trial = o.current_set;
        if (decomposition_storage().decomposition_index <= 0 && o.current_set == 1) {
            allocate_random_staff_fom(1);
            allocate_random_staff(1);
        }
    }
    // The map grid at the directive's grid step.
    if (!choose_procedure_grid()) return void(status = -1);
    // Information rows and banner.
    if (fe.setInfoTableRowCount) fe.setInfoTableRowCount(2, 1);
    if (fe.setInfoTableText) fe.setInfoTableText("Fourier/Least-Squares procedure", 1, 1);
    if (!call_stage(h.print_routine_banner, "The listing banner",
                    std::string(o.edm_switch == 1 ? "EDM - Fourier routine" : "Fourier/Least-Squares")))
        return void(status = -1);
    write_listing(std::string(19, ' ') + (o.edm_switch == 1 ? "***  Electron Density Modification section  ***"
                                                           : "***   fast fourier transform section   ***"));
    write_listing("");
    // B of the peaks.
    {
        atomi_state& w = atomi_module();
        if (!w.allocated) alloc_atomi_arrays(1);
        const float b = std::max(0.0f, job_overall_b());
        for (int i = 0; i < std::min(500, w.work_atom_capacity); ++i) w.work_b[static_cast<std::size_t>(i)] = b;
        // "tutt" without recycling: the labelling of the model expands the
        // peaks over the whole cell first (and then works in P1).
        maincl_controls& ctl = maincl_module().controls;
        const bool whole_cell = o.whole_cell_state == 1 && (o.recycling_cycles == 0 || (o.fragment_unit != 0 && o.recycling_cycles == 1));
        ctl.expand_request = whole_cell ? 1 : 0;
        ctl.expand_state = whole_cell ? 1 : 0;
        ctl.whole_cell_flag = 0;
        if (whole_cell && o.current_set >= 1) o.whole_cell_state = 1000;
    }
    int R = o.recycling_cycles;
    bool emap_needed = true;
    // Known fragment.
    if (o.fragment_unit != 0) {
        if (R == 1) R = 0;
        read_known_fragment(status);
        if (status < 0) return;
        if (R == 0) {
            if (!labelled([] { label_peaks_with_maincl(4, job_print_level()); }) ||
                !labelled([] { report_emap_peaks(1); }))
                return void(status = -1);
            const int n = atomi_module().work_atom_count;
            label_atoms_by_species(1, n);
            if (!store_current_atoms(n, 1)) return void(status = -1);
            show_model();
        }
        emap_needed = o.fragment_unit == 0;
    }
    if (emap_needed) {
        // The E-map of the set.
        if (fe.setInfoTableText) fe.setInfoTableText("E-map calculation on set. " + int_to_text(o.current_set), 2, 1);
        st.emap_from_phase_set = 1;
        if (trial && o.current_set > st.set_count) return;
        emap_of_set(o.current_set, 0, 0, 1, output, status);
        if (status < 0) return;
        if (status == 1) {
            status = 0;  // completion reported by the density modification
        } else if (!store_and_report(st)) {
            status = -1;
            return;
        }
        // The set's E-map model for the trial selection.
        if (trial) store_emap_trial_model(o.current_set);
        // The anomalous-dispersion branch.
        if (job_anomalous_data()) {
            if (!anomalous_branch(st, status)) return;
        } else {
            // The comparison with a stored reference model.
            if (h.reference_model_stored && h.reference_model_stored()) {
                call_stage(h.write_model_files, "The comparison with the reference model", 1);
                float matched = 0, reference = 0, mean = 0;
                if (h.reference_match) h.reference_match(matched, reference, mean);
                write_listing("");
                write_listing(" Found Atoms: (E-map) " + fio::fmt_f(matched, 5, 0) + " on" +
                              fio::fmt_i(atomi_module().work_atom_count, 5) + fio::fmt_f(reference, 5, 0) +
                              " true dist. " + fio::fmt_f(mean, 8, 3));
                write_listing("");
            }
            // Labels, model and completion.
            const int n = atomi_module().work_atom_count;
            label_atoms_by_species(1, n);
            build_current_model();
            if (o.completion_switch == 1 && R >= 1) {
                const element_list& sp = current_crystal().job_species;
                std::vector<std::int32_t> counts;
                for (int s = sp.lower; s <= sp.upper(); ++s) counts.push_back(static_cast<std::int32_t>(std::lround(sp(s).cell_count)));
                const int cls = compound_class_of_content(sp, counts);
                int s = 0;
                if (cls == 0 || job_radiation_type() == 1) {
                    recycle_fourier_on_current_model(s);
                    if (s < 0) return void(status = -1);
                } else {
                    run_rbm_procedure(1, s);
                    if (s < 0) return void(status = -1);
                }
            }
            show_model();
            if (!reflection_list_to_arrays()) return void(status = -1);
        }
    }
    // Trial mode of the phasing: the figures of merit of the set. A
    // restart of one stored set goes on with the recycling steps A and B.
    if (trial && drive.trial_mode == 1) {
        int s = 0;
        if (!call_stage(h.trial_figures_of_merit, "The trial figures of merit", o.current_set, st.set_count, s))
            status = -1;
        else if (s < 0)
            status = s;
        return;
    }
    // The recycling steps A and B.
    if (o.completion_switch == 0 && R >= 1) {
        int last_cycle_code = 0;
        for (int step = 1; step <= 2; ++step) {
            if (st.cycle_counter >= R) continue;
            st.step = step;
            if (!restore_atom_set_copy()) return void(status = -1);
            if (step == 2) {
                write_listing("");
                write_listing("");
                write_listing("         Minimum R-value in step A  = " + fio::fmt_f(100.0f * st.minimum_r, 7, 2) +
                              "%  in cycle # " + fio::fmt_i(st.minimum_cycle, 2));
            }
            for (int v = 2; v <= 11; ++v) {
                emap_of_set(o.current_set, 0, v, 0, output, status);
                ++st.cycle_counter;
                last_cycle_code = v + 10 * step - 11;
                const bool completed = status == 1111;
                if (completed) {
                    status = 0;
                    st.final_cycle = st.cycle_counter;
                }
                if (edm_stop_switch() == 1) {
                    // The model went to a completion procedure: the set is done.
                    if (status > 0) status = 0;
                    map_scratch_release();
                    return;
                }
                if (status < 0) return;
                // Status 1: the recycling computed no new map this cycle (its
                // refined model in the store stands), so there are no peaks to take.
                const bool model_stands = status == 1;
                if (model_stands) status = 0;
                if (!model_stands) {
                    peaks_to_working_atoms();
                    const int n = atomi_module().work_atom_count;
                    if (!store_current_atoms(n, 0)) return void(status = -1);
                    if (!completed && !labelled([] { report_emap_peaks(0); })) return void(status = -1);
                }
                if (completed || st.cycle_counter >= R || v == 11) break;
            }
        }
        // A count set by the directive keeps the last model as the final
        // one; the default count keeps the best model the recycling saved.
        if (R != 20) {
            st.final_cycle = R;
            st.minimum_r = st.recycling_r;
            // The model of the last cycle is the final one: the final
            // interpretation lists it with its own R and cycle.
            recycling_state& rs = recycling_module();
            rs.best_r = rs.recycling_r;
            if (last_cycle_code > 0) rs.best_cycle_code = last_cycle_code;
            const int n = atomi_module().work_atom_count;
            if (!store_current_atoms(n, 1) || !save_atom_set_copy()) return void(status = -1);
            if (edm_stop_switch() == 0) {
                st.result_text = " Final R =" + fio::fmt_f(100.0f * st.recycling_r, 7, 2) + "%  ";
                st.result_text.resize(80, ' ');
            }
        }
        if (!labelled([] { final_interpretation(); })) return void(status = -1);
        if (job_radiation_type() == 0) report_electrons_per_atom();
    }
    const int n = atomi_module().work_atom_count;
    label_atoms_by_species(1, n);
    show_model();
    if (!store_current_atoms(n, 1)) return void(status = -1);
    map_scratch_release();
}

}  // namespace zarn
