#include "driver/run_files.h"

#include <cmath>
#include <filesystem>
#include <fstream>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/library_random.h"
#include "base/text_fields.h"
#include "base/timer.h"
#include "crystal/atomi.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/model_util_extra.h"
#include "directspace/sa_conditions.h"
#include "driver/data_command.h"
#include "store/data_modules.h"
#include "store/list_store.h"
#include "store/riflessi.h"
#include "store/store_reset.h"
#include "driver/engine_driver.h"
#include "driver/gui_actions.h"
#include "driver/engine_reset.h"
#include "driver/engine_setup.h"
#include "driver/known_structure_match.h"
#include "driver/map_grid.h"
#include "driver/reflection_generation.h"
#include "driver/run_info.h"
#include "pattern/datasetmod.h"
#include "pattern/indexing/indexing_frontend.h"
#include "pattern/peak_util.h"
#include "pattern/space_group_determination.h"
#include "pattern/extraction/extraction_state.h"
#include "pattern/normalisation.h"
#include "pattern/peaks/peak_entries.h"
#include "pattern/peaks/peak_search.h"
#include "pattern/profile/profile_dispatch.h"
#include "pattern/refinement/profile_refinement.h"
#include "pattern/refinement/rietveld_model.h"
#include "reciprocal/map_code.h"
#include "reciprocal/dm_links.h"

namespace zarn {
namespace {

}  // namespace

std::string run_stem(std::string_view file_name) {
    std::string name = trimmed_text(file_name);
    if (name.empty()) return "";
    return std::filesystem::path(name).filename().stem().string();
}

void set_structure_file_names(std::string_view name_in) {
    auto& d = driver_module();
    std::string name = trimmed_text(name_in).substr(0, RUN_NAME_LENGTH);
    d.structure_name = name;
    for (int k = 1; k <= 3; ++k) set_run_file_name(k, name + RUN_FILE_EXTENSIONS[k - 1]);
    job_phase().phase_set_name(name);
}

void set_run_file_names(std::string_view file_name, int& status) {
    status = 0;
    std::string name = "struct";
    std::ifstream in{std::filesystem::path(trimmed_text(file_name))};
    if (in) {
        std::string stem = run_stem(file_name);
        name = stem;
        std::string raw;
        while (std::getline(in, raw)) {
            std::string line = raw.substr(0, std::min<std::size_t>(raw.size(), 80));
            auto bang = line.find('!');
            if (bang != std::string::npos) line.resize(bang);
            int len = 0;
            clean_and_left_adjust(line, len);
            if (len <= 0 || line[0] == '>' || line[0] != '%') continue;
            std::string three = line.substr(1, 3);
            lowercase_in_place(three);
            if (three != "str") continue;
            std::string field;
            int rest = 0, flen = 0;
            cut_first_field(line, rest, field, flen);
            if (!trimmed_text(line).empty()) name = trimmed_text(line);
            break;
        }
    }
    set_structure_file_names(name);
}

namespace {

// The structure file is written anew: it must not be the run's input.
bool structure_file_is_input() {
    if (!names_run_input(run_file_name(1))) return false;
    show_message("ERROR",
                 "The structure file " + trimmed_text(run_file_name(1)) +
                     " is the input file: rename the input or name the structure with %structure",
                 MSG_ERROR);
    return true;
}

}  // namespace

void initialise_structure_file() {
    auto& d = driver_module();
    if (structure_file_is_input()) return;
    int status = 0;
    open_fresh_list_store(trimmed_text(run_file_name(1)), status);
    if (status == -2) return;
    d.structure_file_open = 1;
}

void prepare_structure_file(int initialise_request, int& initialised, int& status) {
    auto& d = driver_module();
    initialised = 0;
    status = 0;
    if (structure_file_is_input()) {
        status = -2;
        return;
    }
    // The instruction-file check always asks for a fresh store, so a file
    // left by an earlier run is never reused.
    open_list_store(trimmed_text(run_file_name(1)), initialise_request == 1, initialised, status);
    if (status == -2) return;
    d.structure_file_open = 1;
}

void close_structure_file(bool remove) {
    close_list_store(remove);
    list_store_release();
}

void initialize_directive(int mode) {
    auto& d = driver_module();
    // Counters and switches owned by the driver.
    d.fine_grid = 0;
    d.structure_file_open = 0;
    d.store_reset_mark = 1;
    // Every module of the engine back to its initial state.
    reset_engine_for_new_job();
    set_menu_state("structure", 0);
    riflessi_module().working_wavelength = 1.54056f;
    // The job starts with one fresh default phase (default cell, P1).
    phase_array_allocate(crystal_phase_module().phases, 1);
    data_modules().workspace_words = STORE_WORKSPACE_WORDS;
    // The current crystal: no atoms, bonds, reflections or species; a cube of
    // 10 Å and P1, not defined.
    current_crystal().current_cell = {10.0f, 10.0f, 10.0f, 90.0f, 90.0f, 90.0f};
    set_current_space_group(make_space_group());
    register_engine_hooks();
    d.job_title = d.program_title;
    map_grid_module().grid_spacing = 1.0f / 3.0f;
    init_random_seed(1);
    if (mode == 1) return;
    set_indexing_defaults(1.54056f);
    d.structure_name.clear();
    (void)sine_table();
    data_modules().workspace_words = STORE_WORKSPACE_WORDS;
    std::int32_t workspace_mode = 1;
    allocate_workspace(workspace_mode);
}

void difference_file_names(std::string& difference, std::string& fragment) {
    const std::string path = trimmed_text(run_file_name(1));
    std::filesystem::path p(path);
    const std::string stem = (p.parent_path() / p.stem()).string();
    difference = stem + ".fstar";
    fragment = stem + ".frg";
}

}  // namespace zarn
