#include "driver/engine_reset.h"

#include "base/array_library.h"
#include "base/digamma.h"
#include "base/getnum.h"
#include "base/library_random.h"
#include "base/lsq.h"
#include "base/matrix_listing.h"
#include "base/nl2sol.h"
#include "base/numlib_sparse.h"
#include "base/text_case.h"
#include "crystal/atom_basic_ops.h"
#include "crystal/atomi.h"
#include "crystal/connect_mod.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/fragmentmod.h"
#include "crystal/model_util.h"
#include "crystal/model_util_extra.h"
#include "crystal/symmetry_area.h"
#include "directspace/geometry/search_frame.h"
#include "directspace/sa_conditions.h"
#include "driver/data_command.h"
#include "driver/engine_messages.h"
#include "driver/gui_actions.h"
#include "driver/list_choice.h"
#include "driver/pattern_dialogs.h"
#include "driver/editor_comparison.h"
#include "driver/known_structure_factors.h"
#include "driver/known_structure_match.h"
#include "driver/map_grid.h"
#include "driver/run_info.h"
#include "driver/trials.h"
#include "pattern/cell_refinement.h"
#include "pattern/datasetmod.h"
#include "pattern/extraction/extraction_state.h"
#include "pattern/indexing/indexing_frontend.h"
#include "pattern/indexing/indexing_peak_fit.h"
#include "pattern/indexing/kalvor.h"
#include "pattern/normalisation.h"
#include "pattern/peak_util.h"
#include "pattern/peaks/peak_entries.h"
#include "pattern/peaks/peak_search.h"
#include "pattern/extinction_analysis.h"
#include "pattern/extinction_conditions.h"
#include "pattern/space_group_determination.h"
#include "pattern/plausible_cells.h"
#include "pattern/profile/profile_dispatch.h"
#include "pattern/profile/profile_function.h"
#include "pattern/refinement/profile_refinement.h"
#include "pattern/refinement/rietveld_model.h"
#include "pattern/sg_candidates.h"
#include "reciprocal/completion_setup.h"
#include "reciprocal/completion_state.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/map_code.h"
#include "reciprocal/patterson.h"
#include "reciprocal/patterson_command.h"
#include "store/data_modules.h"
#include "store/dm_data_modules.h"
#include "store/store_reset.h"

// Kept across jobs, and why (every store of the engine, a module accessor, a
// function's static or a variable at namespace scope, is reset below or named
// here; scripts/check-engine-structure checks it):
//   engine_listing, frontend             the run's listing; the window's bridge
//   current_handler                      the message routine the window or the batch entry installs
//   units                                the output layer's open files, the listing among them
//                                        (whoever opens a unit closes it)
//   listing_write_failed::reported       the listing whose failed write was reported (the
//                                        listing lasts the run)
//   open_direct_access_file::serial      numbers scratch-file names, unique in the process
//   stream_serial                        numbers record-stream files, unique in the process
//   cputime_module, user_request_module  the run's timer; the window's presence and requests
//   elements_module, dispersion_module, elements_release
//                                        support tables read once
//   spginfom_module, spginfom_release, spg_data_file_unit, spg_data_file_path
//                                        the symmetry library and its file
//   driver_module, instruction_stack, instruction_check_module, command_list
//                                        the run's names, instruction file and command table
//   phase_style_palette                  the program's plot styles
//   pattern_plot_module, pattern_plot_release
//                                        the plot's view lasts across the jobs of a run
//                                        (the run entries release it)
//   list_store, list_store_release, data_modules().workspace
//                                        the structure file and its work area (the run
//                                        entries close the file and release it)
//   job_phase, pattern_first_2theta, pattern_last_2theta, pattern_step, job_radiation,
//   job_synchrotron, alpha2_bar_count, peaks_request, job_wavelength, job_print_level,
//   cell_given_flag, generation_rho_limit
//                                        views of the job's settings, not states of their own
//   fit_points                           a view of extraction_module (extraction_release)
//   wavelength_handler (pattern/data_file_loading.cpp)
//                                        the front end's wavelength dialog, set by the front end, never by a job
//   unit_table (pattern/fileutil.cpp)    the process's open files: each FILE_HANDLE closes its
//                                        own, and the output layer's units are the run's listing
//   povray_settings                      the POV-Ray renderer's path, a program setting like the
//                                        indexing programs' paths

namespace zarn {

void free_pattern_modules() {
    alloc_conteggi_arrays(2);
    alloc_calcfig_arrays(2);
    alloc_calcprofile_arrays(2);
    alloc_profileapp_arrays(2);
    alloc_smoothing_arrays(2);
    alloc_graphicapp_arrays(2);
    alloc_calcprofileapp_arrays(2);
    alloc_correlazione_arrays(2);
    alloc_background_arrays(2);
    alloc_varnoindix_arrays(2);
}

namespace {

void reset_base_modules() {
    array_library_module() = array_library_state{};
    numeric_error_module() = numeric_error_state{};
    getnum_module() = getnum_state{};
    library_random_module() = library_random_state{};
    lsq_module() = lsq_state{};
    nl2sol_module() = nl2sol_state{};
    numlib_sparse_module() = numlib_sparse_state{};
    release_work_files();
    heap_sort_release();
}

void reset_crystal_modules() {
    alloc_atomi_arrays(2);
    atomi_module() = atomi_state{};
    free_bond_distance_table();
    connect_mod_module() = connect_mod_state{};
    crystal_phase_release();
    fragmentmod_release();
    current_crystal_release();
    symmetry_area_release();
    model_array_finalize(engine_structure_models());
    sa_conditions_module() = sa_conditions_state{};
    search_frame_release();
    special_position_codes_release();
}

void reset_store_modules() {
    free_pattern_modules();
    store_modules_release();
    // Everything of the data modules but the structure file's work area.
    auto& dm = data_modules();
    module_array<std::int32_t> workspace = std::move(dm.workspace);
    const std::int32_t workspace_words = dm.workspace_words;
    dm = data_modules_state{};
    dm.workspace = std::move(workspace);
    dm.workspace_words = workspace_words;
    dm_data_modules() = dm_data_state{};
}

void reset_pattern_modules() {
    clear_datasets(engine_datasets());
    cell_refinement_release();
    extraction_release();
    indexing_frontend_release();
    space_group_determination_release();
    extinction_analysis_release();
    extinction_conditions_release();
    indexing_cell_list() = plausible_cell_list{};
    peak_fit_release();
    kalvor_release();
    normalisation_release();
    known_structure_release();
    peak_util_release();
    peak_entries_release();
    peak_search_release();
    plausible_cells_release();
    profile_release();
    profile_function_release();
    profile_refinement_release();
    rietveld_model_release();
    sg_candidates_release();
}

void reset_driver_modules() {
    reset_data_command_settings();  // data_settings()
    cell_changed_mark() = false;
    known_match_result() = known_match_result_type{};
    permissible_origins() = permissible_origins_type{};
    saved_thermal_parameters().clear();
    map_grid_module() = map_grid_state{};
    message_module() = message_state{};
    reset_info_rows();  // run_info_module() and the window's table
    step_summaries_release();
    editor_comparison_release();
    gui_actions_release();
    list_choice_release();
    pattern_dialogs_release();
}

}  // namespace

void reset_engine_for_new_job() {
    reset_base_modules();
    reset_crystal_modules();
    reset_store_modules();
    reset_pattern_modules();
    release_map_code();
    direct_methods_release();
    trials_release();
    patterson_release();
    patterson_command_release();
    release_rbm_work_arrays();
    completion_release();
    reset_driver_modules();
}

}  // namespace zarn
