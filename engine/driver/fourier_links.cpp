#include "driver/fourier_links.h"
#include "driver/run_status.h"

#include <vector>

#include "crystal/current_crystal.h"
#include "driver/data_command.h"
#include "driver/engine_driver.h"
#include "driver/known_structure_factors.h"
#include "driver/known_structure_match.h"
#include "driver/listing.h"
#include "driver/map_grid.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal/maincl.h"
#include "reciprocal/map_interpretation.h"
#include "reciprocal/map_peak_list.h"
#include "reciprocal/map_planes.h"
#include "reciprocal/map_symmetry.h"
#include "reciprocal/recycling_driver.h"
#include "store/cell_list.h"
#include "store/list_store.h"
#include "store/model_lists.h"
#include "store/phase_set_list.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"
#include "store/symmetry_list.h"
#include "structure/bond_search.h"
#include "structure/atom_labels.h"
#include "directspace/fragment_assembly.h"

namespace zarn {

namespace {

void choose_grid(const std::array<float, 3>& edges, const std::array<int, 3>& max_index, float spacing,
                 std::array<int, 3>& sizes) {
    auto& m = map_grid_module();
    if (spacing > 0.0f) m.grid_spacing = spacing;
    fourier_grid_sizes(edges, max_index);
    sizes = m.sizes;
}

}  // namespace

void register_map_code_links() {
    register_map_symmetry_hooks();
    auto& j = fourier_job_hooks();
    j.radiation_type = [] { return data_settings().radiation_type; };
    j.anomalous_data = [] { return data_settings().anomalous_flag; };
    j.clear_anomalous_data = [] { data_settings().anomalous_flag = false; };
    j.known_structure = [] { return data_settings().known_structure_flag; };
    j.print_level = []() -> int& { return data_settings().print_level; };
    j.choose_map_grid = choose_grid;
    auto& h = fourier_stage_hooks();
    h.write_model_files = [](int option) { match_known_structure(option); };
    h.put_r_cycle_rows = put_r_cycle_rows;
    h.reference_model_stored = [] { return data_settings().known_structure_flag == 1; };
    h.reference_match = [](float& matched, float& reference, float& mean) {
        const auto& r = known_match_result();
        matched = r.found_count;
        reference = r.reference_count;
        mean = r.mean_distance;
    };
    h.attach_known_structure = [](reflection_list& list, int count, int& status) {
        attach_job_known_structure(list, count, current_crystal().current_space_group,
                                   riflessi_module().working_wavelength, status);
    };
    h.print_routine_banner = [](const std::string& name) { print_routine_banner(name); };
    // Map interpretation.
    h.label_peaks_with_maincl = label_peaks_with_maincl;
    // The peak model of the density-modification stage (a routine a stage
    // registered itself is kept).
    if (!h.readplanes) h.readplanes = readplanes;
    if (!h.find_current_map_peaks) h.find_current_map_peaks = find_current_map_peaks;
    if (!h.report_emap_peaks) h.report_emap_peaks = report_emap_peaks;
    if (!h.final_interpretation) h.final_interpretation = final_interpretation;
    if (!h.report_electrons_per_atom) h.report_electrons_per_atom = report_electrons_per_atom;
    if (!h.edm_procedure) h.edm_procedure = edm_procedure;
    if (!h.edm_stop_switch) h.edm_stop_switch = edm_stop_switch;
    h.label_atoms_by_species = label_atoms_by_species;
    h.search_bonds = search_bonds;
    h.assemble_fragments = [](atom_list& atoms, const CELL_TYPE& cell, const SPACEG_TYPE& group) {
        // The bonds of the model, its fragments, and the fragments gathered around the largest.
        bond_list bonds;
        search_bonds(atoms, bonds, cell, group);
        fragment_list fragments;
        std::int32_t count = 0;
        find_fragments(atoms, cell, bonds, count, fragments);
        assemble_fragments(fragments, atoms, cell, group);
    };
    // The list store.
    h.list_stored = [](int type) {
        int serial = 0, address = 0, end = 0, preamble = 0, total = 0;
        query_list_index(type, serial, address, end, preamble, total);
        return address > 0;
    };
    h.delete_list = [](int type) { (void)delete_list(type); };
    h.load_cell_list = [] { (void)load_cell_list(); };
    h.open_reflection_list = [] { (void)open_reflection_list(); };
    h.reflection_list_to_arrays = [] { (void)reflection_list_to_arrays(); };
    h.load_symmetry_list = [] { (void)load_symmetry_list(); };
    h.open_phase_set_list = [] {
        std::vector<float> figures(1000);
        std::vector<std::int32_t> sets(1000);
        int n = 0;
        return open_phase_set_list(figures, sets, n) ? n : 0;
    };
    // The model store's atom block.
    h.store_current_atoms = [](int count, int flag) { (void)store_current_atoms(count, flag); };
    h.save_atom_set_copy = [] { (void)save_atom_set_copy(); };
    h.restore_atom_set_copy = [] { (void)restore_atom_set_copy(); };
}

}  // namespace zarn
