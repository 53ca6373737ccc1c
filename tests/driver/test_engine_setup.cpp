// The driver's start-up registers every hook of the engine: nothing a lower
// layer calls is left null, and a stage that is not built ends the step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/hook_call.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/symmetry_area.h"
#include "driver/engine_setup.h"
#include "pattern/extraction/extraction_state.h"
#include "pattern/pattern_job.h"
#include "pattern/space_group_determination.h"
#include "pattern/extraction/ramm_extraction.h"
#include "pattern/refinement/restraint_entries.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal/patterson_command.h"

namespace zarn {
namespace {

struct hook_row {
    const char* name;
    bool set;
    std::size_t size;
};

struct hook_table {
    const char* name;
    std::size_t struct_size;
    std::vector<hook_row> rows;
};

#define HOOK(h, member) hook_row{#member, static_cast<bool>(h.member), sizeof(h.member)}

/// Every hook struct of the engine and every member of each. A member added
/// to a struct changes its size and fails the size check below until it is
/// registered in register_engine_hooks() and listed here.
std::vector<hook_table> all_hooks() {
    const auto& cp = crystal_phase_hooks();
    const auto& cc = current_crystal_hooks();
    const auto& sa = symmetry_area_hooks();
    const auto& pj = pattern_job_hooks();
    const auto& ex = extraction_hooks();
    const auto& re = restraint_entry_hooks();
    const auto& fj = fourier_job_hooks();
    const auto& fs = fourier_stage_hooks();
    const auto& dm = dm_link_hooks();
    const auto& ra = ramm_extraction_hooks();
    const auto& sg = space_group_hooks();
    const auto& pt = patterson_hooks();
    return {
        {"crystal_phase_hooks", sizeof(crystal_phase_hooks_type),
         {HOOK(cp, absorption_correction_factors), HOOK(cp, find_fragments), HOOK(cp, find_torsion_axes)}},
        {"current_crystal_hooks", sizeof(current_crystal_hooks_type),
         {HOOK(cc, cell_and_spg_dlg), HOOK(cc, job_range), HOOK(cc, reflections_to_module_arrays)}},
        {"symmetry_area_hooks", sizeof(symmetry_area_followups),
         {HOOK(sa, set_lattice_centring_vectors), HOOK(sa, compute_seminvariant_conditions)}},
        {"pattern_job_hooks", sizeof(pattern_job_hooks_type),
         {HOOK(pj, pattern_first_2theta), HOOK(pj, pattern_last_2theta), HOOK(pj, pattern_step),
          HOOK(pj, radiation), HOOK(pj, synchrotron), HOOK(pj, alpha2_bars), HOOK(pj, peaks_request),
          HOOK(pj, cell_given), HOOK(pj, generation_rho_limit), HOOK(pj, put_info_row), HOOK(pj, put_peak_count_row),
          HOOK(pj, set_menu_state), HOOK(pj, set_status_line), HOOK(pj, show_peaks_in_gui),
          HOOK(pj, report_peak_count), HOOK(pj, refresh_peak_views), HOOK(pj, generate_reflection_list),
          HOOK(pj, set_pattern_2theta_limits)}},
        {"extraction_hooks", sizeof(extraction_hooks_type),
         {HOOK(ex, directive_lines),
          HOOK(ex, hkl_file_name), HOOK(ex, job_title), HOOK(ex, structure_amplitudes)}},
        {"restraint_entry_hooks", sizeof(restraint_entry_hooks_type), {HOOK(re, forcefield_optimize_structure)}},
        {"fourier_job_hooks", sizeof(fourier_job_hooks_type),
         {HOOK(fj, radiation_type), HOOK(fj, anomalous_data), HOOK(fj, clear_anomalous_data),
          HOOK(fj, known_structure), HOOK(fj, print_level), HOOK(fj, choose_map_grid)}},
        {"fourier_stage_hooks", sizeof(fourier_stage_hooks_type),
         {HOOK(fs, phase_from_substructure), HOOK(fs, store_remote_wavelength_data),
          HOOK(fs, write_model_files), HOOK(fs, put_r_cycle_rows),
          HOOK(fs, reference_model_stored), HOOK(fs, reference_match), HOOK(fs, attach_known_structure),
          HOOK(fs, print_routine_banner), HOOK(fs, build_fragment_shape), HOOK(fs, trial_figures_of_merit)}},
        {"dm_link_hooks", sizeof(dm_link_hooks_type),
         {HOOK(dm, command_lines), HOOK(dm, print_routine_banner), HOOK(dm, clear_info_rows),
          HOOK(dm, set_info_row_count), HOOK(dm, put_info_row), HOOK(dm, show_progress), HOOK(dm, set_progress),
          HOOK(dm, hide_progress), HOOK(dm, put_trial_info_rows),
          HOOK(dm, known_structure), HOOK(dm, radiation_type), HOOK(dm, synchrotron),
          HOOK(dm, queue_phase_command), HOOK(dm, keep_rerun_directives)}},
        {"patterson_hooks", sizeof(patterson_hooks_type), {HOOK(pt, hand_over_to_extraction)}},
        {"ramm_extraction_hooks", sizeof(ramm_extraction_hooks_type),
         {HOOK(ra, pause_for_user)}},
        {"space_group_hooks", sizeof(space_group_hooks_type),
         {HOOK(sg, extract_intensities), HOOK(sg, absence_survey), HOOK(sg, determine_space_group)}},
    };
}

#undef HOOK

void clear_all_hooks() {
    crystal_phase_hooks() = {};
    current_crystal_hooks() = {};
    symmetry_area_hooks() = {};
    pattern_job_hooks() = {};
    extraction_hooks() = {};
    restraint_entry_hooks() = {};
    fourier_job_hooks() = {};
    fourier_stage_hooks() = {};
    dm_link_hooks() = {};
    ramm_extraction_hooks() = {};
    space_group_hooks() = {};
}

TEST(EngineSetup, RegistersEveryHook) {
    clear_all_hooks();
    register_engine_hooks();
    for (const hook_table& t : all_hooks()) {
        std::size_t listed = 0;
        for (const hook_row& r : t.rows) listed += r.size;
        EXPECT_EQ(listed, t.struct_size)
            << t.name << " has a hook this table does not list: register it in register_engine_hooks() "
            << "and add it here";
        for (const hook_row& r : t.rows) EXPECT_TRUE(r.set) << t.name << "()." << r.name << " is not registered";
    }
}

TEST(EngineSetup, KeepsWhatAStageRegistered) {
    register_engine_hooks();
    const auto own = [](int, int, int&) {};
    fourier_stage_hooks().trial_figures_of_merit = own;
    register_engine_hooks();
    EXPECT_EQ(fourier_stage_hooks().trial_figures_of_merit, +own);
    fourier_stage_hooks().trial_figures_of_merit = nullptr;
    register_engine_hooks();
}

TEST(EngineSetup, AStageNotBuiltEndsTheStep) {
    register_engine_hooks();
    std::vector<std::string> shown;
    static std::vector<std::string>* sink = nullptr;
    sink = &shown;
    set_show_message_handler([](std::string_view, std::string_view text, int) {
        sink->emplace_back(text);
        return 1;
    });
    // A service without a status ends the step with its text.
    try {
        cell6 cell{};
        std::string symbol;
        int code = 0;
        current_crystal_hooks().cell_and_spg_dlg(cell, symbol, code);
        ADD_FAILURE() << "the cell dialog of a build without it returned";
    } catch (const EngineStop& e) {
        EXPECT_EQ(std::string(e.what()), "The cell and space-group dialog is not available in this build");
    }
    // The fragment and torsion-axis searches are built: an empty phase has none.
    CRYSTAL_PHASE_T phase;
    phase.phase_prepare_fragments();
    phase.phase_find_torsion_axes();
    EXPECT_EQ(fragment_count(phase.fragments), 0);
    EXPECT_EQ(phase.phase_rotation_count(), 0);
    // A stage with a status reports the error and returns -1.
    int status = 0;
    fourier_stage_hooks().trial_figures_of_merit(1, 1, status);
    EXPECT_EQ(status, -1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "The trial figures of merit is not available in this build");
    // The window's force-field optimisation: an error status, and the caller goes on.
    ERROR_TYPE error;
    atom_list atoms;
    restraint_entry_hooks().forcefield_optimize_structure(atoms, bond_list{}, CELL_TYPE{}, error);
    EXPECT_TRUE(error.error);
    set_show_message_handler(nullptr);
}

}  // namespace
}  // namespace zarn
