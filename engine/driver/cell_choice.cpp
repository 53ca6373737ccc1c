#include "driver/cell_choice.h"
#include "base/text_trim.h"
#include "base/user_request.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/engine_channel.h"
#include "base/frontend_bridge.h"
#include "base/fortran_io.h"
#include "base/text_bridge.h"
#include "base/text_case.h"
#include "base/text_fields.h"
#include "base/timer.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/spginfom.h"
#include "crystal/symmetry_area.h"
#include "crystal/unit_cell.h"
#include "driver/command_dispatcher.h"
#include "driver/commandsmod.h"
#include "driver/data_command.h"
#include "driver/engine_driver.h"
#include "driver/engine_messages.h"
#include "driver/gui_actions.h"
#include "driver/instruction_stack.h"
#include "driver/listing.h"
#include "driver/new_project.h"
#include "driver/reflection_generation.h"
#include "driver/run_info.h"
#include "pattern/datasetmod.h"
#include "pattern/fileutil.h"
#include "pattern/indexing/indexing_frontend.h"
#include "pattern/indexing/indexing_peak_fit.h"
#include "pattern/indexing/kalvor.h"
#include "pattern/peak_util.h"
#include "pattern/peaks/peak_search.h"
#include "pattern/plot/pattern_plot.h"
#include "pattern/space_group_determination.h"
#include "store/data_modules.h"
#include "store/riflessi.h"

namespace zarn {
namespace {

bool is_indexing_code(int code) {
    return code == CMD_KALVOR || code == CMD_DICVOL || code == CMD_MCMAILLE;
}

std::vector<float> first_wavelengths() {
    const auto& sets = engine_datasets();
    if (!sets.empty() && !sets.front().wavelengths.empty()) return sets.front().wavelengths;
    return {DATA_DEFAULT_WAVELENGTH};
}

/// Rebuilds the working pattern from the first data set.
void counts_from_first_dataset() {
    auto& sets = engine_datasets();
    if (sets.empty()) return;
    const DATASET_TYPE& ds = sets.front();
    auto& d = data_settings();
    const int n = static_cast<int>(ds.two_theta.size());
    allocate_counts_table(n);
    for (int i = 1; i <= n; ++i) {
        counts_at(i, 1) = ds.two_theta[static_cast<std::size_t>(i - 1)];
        counts_at(i, 2) =
            i <= static_cast<int>(ds.counts.size()) ? ds.counts[static_cast<std::size_t>(i - 1)] : 0.0f;
        counts_at(i, 7) = counts_at(i, 1);
    }
    d.pattern_step = ds.step;
    d.pattern_2theta_min = ds.two_theta_min;
    d.pattern_2theta_max = ds.two_theta_max;
}

/// Installs a group given by its symbol in the job and the symmetry area.
bool install_symbol(const std::string& text) {
    use_run_spacegroup_file();
    const SPACEG_TYPE group = make_space_group_by_symbol(text);
    if (spg_is_undefined(group)) return false;
    install_job_space_group(group);
    std::string symbol = text;
    lowercase_in_place(symbol);
    int length = 0, number = 0;
    lookup_spg_symbol(symbol, length, &number);
    set_symmetry_symbol(trimmed_whitespace(symbol));
    int st = 0;
    interpret_space_group_symbol(0, {0, 0, 0}, st);
    return true;
}

/// The cell list in the form the cell-list window takes.
std::vector<CELL_LIST_ROW> cell_rows_for_window(const plausible_cell_list& cells) {
    std::vector<CELL_LIST_ROW> rows(static_cast<std::size_t>(cell_list_size(cells)));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const plausible_cell& c = cells[i];
        CELL_LIST_ROW& r = rows[i];
        for (int w = 0; w < 17; ++w) r.values[w] = c.real_word(w);
        r.unindexed = cell_int_word(c, CELL_WORD_UNINDEXED);
        copy_to_c_string(r.system_code, sizeof r.system_code, cell_code(c));
        copy_to_c_string(r.symmetry, sizeof r.symmetry, cell_symmetry(c));
        r.program = cell_int_word(c, CELL_WORD_PROGRAM);
    }
    return rows;
}


/// The content offered in "Missing Information": phase 1's formula, else the
/// instruction file's "cont" line, else the job's species in Hill order.
std::string initial_content_formula() {
    std::string formula = trimmed_both(job_phase().phase_get_label());
    if (formula.empty()) formula = trimmed_both(find_directive_text("cont"));
    if (formula.empty()) formula_of_element_list(current_crystal().job_species, formula);
    return formula;
}

}  // namespace

std::string holohedry_symbol(std::string_view code) {
    if (code == "TR") return "P -1";
    if (code == "MO") return "P 2/m";
    if (code == "HE") return "P 6/m m m";
    if (code == "OR") return "P m m m";
    if (code == "TE") return "P 4/m m m";
    if (code == "CU") return "P m -3 m";
    return "P -1";
}

// ---------------------------------------------------------------------------
// Indexing launch
// ---------------------------------------------------------------------------

void sync_indexing_view() {
    auto& idx = indexing_frontend_module();
    const auto& d = data_settings();
    const auto& drv = driver_module();
    idx.view.wavelength = riflessi_module().working_wavelength;
    idx.view.two_theta_min = d.pattern_2theta_min;
    idx.view.two_theta_max = d.pattern_2theta_max;
    idx.view.structure_name = drv.structure_name;
    const std::filesystem::path job(run_file_name(4));
    idx.view.job_folder = job.has_parent_path() ? job.parent_path().string() : std::string();
    idx.view.run_stem = job.stem().string();
    if (idx.view.run_stem.empty()) idx.view.run_stem = drv.structure_name;
    if (idx.support_folder.empty()) idx.support_folder = drv.support_folder;
    auto& fit = peak_fit_module().settings;
    fit.two_theta_min = d.pattern_2theta_min;
    fit.two_theta_max = d.pattern_2theta_max;
    fit.step = d.pattern_step > 0.0f ? d.pattern_step : 0.01f;
    fit.radiation = d.radiation_type;
    fit.zero = d.zero_shift;
    fit.wavelength = riflessi_module().working_wavelength;
    fit.refine = peak_search_module().peak_search_settings.refine_positions;
    fit.kind = d.peak_profile_kind;
    fit.gui = user_request_module().gui_present > 0;
}

void drop_kalpha2_components() {
    // Only a job that asked for Kα2 stripping: the stripped pattern keeps a
    // residue of a few per cent just above each strong line, which the peak
    // search finds and the indexer would count as an impurity line.
    const auto& d = data_settings();
    if (d.alpha2_stripping_request <= 0 && d.alpha2_request_saved != 1) return;
    if (first_dataset_wavelength_count() < 2) return;
    const std::vector<float> lambda = first_dataset_wavelengths();
    if (lambda.size() < 2 || !(lambda[0] > 0.0f)) return;
    const std::int32_t removed = drop_second_wavelength_peaks(peak_util_module().peak_list, lambda[1] / lambda[0]);
    if (removed > 0)
        write_listing("   " + std::to_string(removed) + " peaks at the Kalpha2 positions of stronger peaks are left out");
}

void launch_indexing_program(int program, const COMMAND_TYPE* command) {
    auto& idx = indexing_frontend_module();
    auto& drv = driver_module();
    sync_indexing_view();
    TIMER_TYPE timer;
    timer.timer_set_elapsed_flag(true);
    timer.timer_start();
    const std::string label = indexing_program_label(program);
    if (program == 2 || program == 3) {
        clear_info_rows();
        set_info_row_count(2, 1);
        put_info_row("Indexing by " + label, 1);
        put_info_row("Please wait ...", 2);
    }
    timer.timer_set_name(label);
    // The peak list of the pattern is handed to the programs, in 2θ order.
    peak_array& list = peak_util_module().peak_list;
    if (peak_list_size(list) > 1) sort_peak_list(list, 1);
    const std::vector<float> peaks = peak_positions(list);
    std::vector<float> heights;
    for (const auto& p : list) heights.push_back(p.height);
    cell_list found;
    int status = 0;
    switch (program) {
        case 1: {
            print_routine_banner("KALVOR");
            kalvor_job job;
            job.wavelength = riflessi_module().working_wavelength;
            job.two_theta_max = data_settings().pattern_2theta_max > 0.0f ? data_settings().pattern_2theta_max : 180.0f;
            const std::filesystem::path folder(indexing_folder());
            std::string stem = std::filesystem::path(run_file_name(4)).stem().string();
            if (stem.empty()) stem = drv.structure_name;
            job.folder = folder.string();
            job.stem = stem;
            job.input_file = (folder / (stem + ".new")).string();
            job.pea_file = (folder / (stem + ".pea")).string();
            if (command != nullptr) {
                const auto count = static_cast<std::size_t>(std::clamp(command->line_count, 0, static_cast<int>(command->lines.size())));
                job.directives.assign(command->lines.begin(), command->lines.begin() + static_cast<std::ptrdiff_t>(count));
            }
            job.peak_file_flag = data_settings().external_peak_file_flag != 0;
            job.gui = user_request_module().gui_present > 0;
            job.window_mode = drv.window_flag == 1 && user_request_module().gui_present > 0;
            job.space_group_ranking = space_group_determination_module().sg_determination_request != -1;
            run_kalvor_core(job, false, status);
            break;
        }
        case 2:
            run_dicvol(idx.stored[1], peaks, drv.structure_name, riflessi_module().working_wavelength, found, status);
            append_cells(indexing_cell_list(), found);
            break;
        case 3:
            run_mcmaille(idx.stored[2], peaks, heights, drv.structure_name, riflessi_module().working_wavelength, found,
                         status);
            append_cells(indexing_cell_list(), found);
            break;
        default:
            break;
    }
    timer.timer_stop();
    timer.timer_print(engine_listing().listing_unit);
    timer.timer_print(0);
    check_known_cell(drv.structure_name, static_cast<int>(peaks.size()), indexing_cell_list());
}

void run_indexing_command(const COMMAND_TYPE& command, int& status, int& stop) {
    auto& idx = indexing_frontend_module();
    status = 0;
    stop = 0;
    if (command_find_directive(command, "tric") != 0) {
        if (command.code == CMD_DICVOL) set_triclinic_only(idx.stored[1]);
        if (command.code == CMD_MCMAILLE) idx.stored[2].search_mode = 3;
    }
    // Peaks of the automatic search still carry their refinement mark: their
    // positions are fitted to the pattern before the first program runs (the
    // fit clears the marks, so later programs take the same positions). The
    // Kα2-stripping residues go before the fit, which can pull a broad weak
    // residue away from the Kα2 position, and after it.
    {
        bool marked = false;
        for (const auto& pk : peak_util_module().peak_list) marked = marked || pk.refine_flag == 1;
        if (marked) {
            sync_indexing_view();
            drop_kalpha2_components();
            ERROR_TYPE fit_status;
            search_peaks(fit_status);
            drop_kalpha2_components();
        }
    }
    // A handful of lines fits countless cells, each with a high figure of
    // merit: no program is run on them.
    const int lines = peak_list_size(peak_util_module().peak_list);
    if (lines < MIN_INDEXING_LINES) {
        show_message("ERROR",
                     " Too few lines for indexing: " + std::to_string(lines) + " peaks, at least " +
                         std::to_string(MIN_INDEXING_LINES) + " are needed. " + driver_module().program_title +
                         " ends in error",
                     MSG_ERROR);
        status = -1;
        return;
    }
    launch_indexing_program(indexing_program_of_command(command.code), &command);
    const int p = instruction_stack().entry_pos;
    if (is_indexing_code(command_code_at(p))) return;
    if (cell_list_size(indexing_cell_list()) == 0) {
        show_message(
            "ERROR",
            " No plausible cells have been found. " + driver_module().program_title + " ends in error",
            MSG_ERROR);
        status = -1;
        return;
    }
    print_cell_list(indexing_cell_list(), engine_listing().listing_unit);
    int choice_status = 0;
    choose_indexed_cell(choice_status, stop);
    if (choice_status != 0) status = choice_status;
}

extern "C" void export_cell_list(const char* file_name, int length) {
    const std::string name = text_from_chars(file_name, length);
    if (equal_nocase(trimmed_whitespace(file_extension(trimmed_whitespace(name))), "zar")) {
        const NEW_PROJECT_TYPE record = fill_project_record(name);
        const plausible_cell_list& cells = indexing_cell_list();
        write_new_instruction_file(record, "space", cells.allocated() ? &cells : nullptr);
        return;
    }
    const int unit = fio::free_unit();
    if (!fio::open_unit(unit, trimmed_whitespace(name), fio::open_mode::replace)) {
        show_message("ERROR", "Cannot open " + trimmed_whitespace(name), MSG_ERROR);
        return;
    }
    print_cell_list(indexing_cell_list(), unit);
    fio::close_unit(unit);
}

// ---------------------------------------------------------------------------
// Preview and choice
// ---------------------------------------------------------------------------

extern "C" void show_cell_reflections(int n) {
    auto& idx = indexing_frontend_module();
    auto& d = data_settings();
    auto& drv = driver_module();
    if (n < 1 || n > cell_list_size(indexing_cell_list())) return;
    const plausible_cell& rec = indexing_cell_list()[static_cast<std::size_t>(n - 1)];
    const cell6 p = rec.cell();
    install_job_cell(p);
    const std::string symbol = holohedry_symbol(cell_code(rec));
    install_symbol(symbol);
    d.origin_shift = {0, 0, 0};
    d.rhombohedral_axes = is_rhombohedral_setting(current_crystal().current_space_group.hm_symbol, p);
    int st = 0;
    generate_reflection_list(first_wavelengths(), st, false);
    if (user_request_module().gui_present == 0 || drv.automatic_flag == 1) return;
    // Interactive preview: the pattern's corrected 2θ shifted by the cell's zero shift.
    if (idx.zero_shift_pending)
        for (int i = 1; i <= data_modules().pattern_point_count; ++i) counts_at(i, 7) += idx.pending_zero_shift;
    idx.zero_shift_pending = true;
    idx.pending_zero_shift = rec.real_word(CELL_WORD_ZERO_SHIFT);
    for (int i = 1; i <= data_modules().pattern_point_count; ++i) counts_at(i, 7) -= idx.pending_zero_shift;
    put_info_row("The reflections generated from cell #" + std::to_string(n) + " have been visualized.", 2);
    put_info_row("Please check their agreement with the observed pattern.", 3);
}

void complete_cell_information(int& find, int& stop) {
    auto& d = data_settings();
    auto& drv = driver_module();
    stop = 0;
    std::string name = trimmed_whitespace(current_space_group_symbol());
    if (name.size() > 18) name.resize(18);
    // Without a dialog the decision taken from the instruction file stands.
    bool regenerate = drv.automatic_flag == 1;
    if (drv.automatic_flag == 0 && user_request_module().gui_present != 0 &&
        frontend().askSpaceGroupOptions != nullptr) {
        SPACE_GROUP_OPTIONS options;
        const cell6 cell = job_cell();
        for (std::size_t i = 0; i < 6; ++i) options.cell[i] = cell[i];
        options.index = current_crystal().current_space_group.library_index;
        copy_to_c_string(options.symbol, sizeof options.symbol, name);
        options.symbol_length = static_cast<std::int32_t>(std::strlen(options.symbol));
        const std::string formula = initial_content_formula();
        copy_to_c_string(options.formula, sizeof options.formula, formula);
        options.formula_length = static_cast<std::int32_t>(std::strlen(options.formula));
        options.find = find;
        frontend().askSpaceGroupOptions(options);
        if (options.result != 1) {
            toolbar_set_state("continue", 1);
            stop = 1;
            return;
        }
        const std::string answer = trimmed_both(c_string_to_text(options.formula, options.formula_length));
        name = trimmed_both(c_string_to_text(options.symbol, options.symbol_length));
        int content_status = 0;
        set_content_from_formula(answer, content_status);
        if (content_status != 0) {
            stop = 1;
            return;
        }
        cell6 typed{};
        for (std::size_t i = 0; i < 6; ++i) typed[i] = static_cast<float>(options.cell[i]);
        bool changed = false;
        set_job_cell(typed, changed);
        regenerate = changed;
        find = options.find != 0 ? 1 : 0;
    }
    d.space_group_mode = find;
    d.space_group_determination_flag = find;
    if (find != 0) {
        if (!job_phase().space_group_set) {
            install_symbol(holohedry_symbol_of_cell(job_cell()));
            regenerate = true;
        }
    } else {
        if (!install_symbol(name)) {
            show_message("ERROR", "Unknown space group name: " + name, MSG_ERROR);
            stop = 1;
            return;
        }
        d.space_group_search_stage = 0;
        counts_from_first_dataset();
        int st = 0;
        generate_reflection_list(first_wavelengths(), st, true);
        int directive_status = 0;
        run_data_directive(4, true, true, stop, directive_status);
        create_new_input_file();
    }
    if (regenerate) {
        int st = 0;
        generate_reflection_list(first_wavelengths(), st, true);
    }
}

void choose_indexed_cell(int& status, int& stop) {
    auto& idx = indexing_frontend_module();
    auto& d = data_settings();
    auto& drv = driver_module();
    status = 0;
    stop = 0;
    clear_status_line();
    const int unit = engine_listing().listing_unit;
    print_cell_list(indexing_cell_list(), unit, "List of plausible cell parameters:");
    int k = 1;
    const bool interactive = user_request_module().gui_present != 0 && drv.automatic_flag == 0;
    if (!interactive) {
        show_cell_reflections(1);
    } else {
        toolbar_set_state("continue", 1);
        set_menu_state("indexwin", 0);
        set_menu_state("peaks", 0);
        drv.stop_reason = 0;
        d.show_unindexed_marks = 1;
        // A shift left by an earlier preview is already in the pattern.
        idx.zero_shift_pending = false;
        idx.pending_zero_shift = 0.0f;
        if (frontend().chooseCell != nullptr) {
            const std::vector<CELL_LIST_ROW> rows = cell_rows_for_window(indexing_cell_list());
            frontend().chooseCell(static_cast<int>(rows.size()), rows.data(), k);
            if (k < 0 || k > static_cast<int>(rows.size())) k = 0;
        } else {
            show_cell_reflections(1);
        }
        if (idx.zero_shift_pending) {
            for (int i = 1; i <= data_modules().pattern_point_count; ++i) counts_at(i, 7) += idx.pending_zero_shift;
            idx.zero_shift_pending = false;
            idx.pending_zero_shift = 0.0f;
        }
        d.show_unindexed_marks = 0;
        publish_request redraw;
        redraw.mode = 8;
        publish_pattern(redraw);
        set_menu_state("indexwin", 1);
        set_menu_state("peaks", 1);
    }
    const int p = instruction_stack().entry_pos;
    const bool at_end = command_code_at(p) == CMD_END || command_count() == p;
    bool go_on = true;
    if (k == 0)
        go_on = false;
    else if (!interactive && at_end)
        go_on = false;
    if (user_request_module().gui_present != 0) toolbar_set_state("continue", 1);
    if (!go_on) {
        d.space_group_determination_flag = 1;
        d.space_group_determination_progress = {1, 0};
        stop = 1;
        drv.stop_reason = 2;
        return;
    }
    const plausible_cell& rec = indexing_cell_list()[static_cast<std::size_t>(k - 1)];
    write_listing("");
    write_listing("");
    write_listing("       The following cell has been selected: ");
    cell6 cell{}, sigma{};
    for (int i = 0; i < 6; ++i) {
        cell[static_cast<std::size_t>(i)] = rec.real_word(i);
        sigma[static_cast<std::size_t>(i)] = rec.real_word(CELL_WORD_SIGMA + i);
    }
    write_cell_parameters(cell, sigma, cell_code(rec), unit);
    d.peak_search_request = 0;
    d.external_peak_file_flag = 0;
    d.space_group_search_stage = -1;
    d.cell_given = 1;
    d.space_group_mode = 1;
    d.space_group_determination_flag = 1;
    int find = 1;
    const std::string text = trimmed_whitespace(find_directive_text("space"));
    if (!text.empty()) {
        const SPACEG_TYPE group = make_space_group_by_symbol(text);
        if (!spg_is_undefined(group) && group.crystal_system_code == crystal_system_from_cell(job_cell())) {
            install_symbol(text);
            find = 0;
        }
    }
    complete_cell_information(find, stop);
    if (stop != 1 && find == 1) {
        if (d.alpha2_stripping_request > 0) {
            d.alpha2_stripping_request = 0;
            d.alpha2_request_saved = 1;
        } else {
            d.alpha2_request_saved = 0;
        }
        run_data_directive(4, true, true, stop, status);
    }
}

extern "C" void cell_list_action() {
    if (cell_list_size(indexing_cell_list()) == 0) return;
    counts_from_first_dataset();
    int status = 0, stop = 0;
    choose_indexed_cell(status, stop);
    if (stop == 1) return;
    resume_after_data_command();
}

void resume_after_data_command() {
    const int p = find_command_by_name("data", true);
    insert_default_commands(p, first_dataset_wavelength_count());
    auto& stack = instruction_stack();
    transfer_command_list_to_stack();
    stack.entry_pos = p;
    stack.line_pos = count_directives_before(p + 1);
    int end_flag = 0, status = 0;
    if (user_request_module().gui_present != 0) WaitCursorOn();
    run_directives(4, end_flag, status);
    if (user_request_module().gui_present != 0) WaitCursorOff();
}

}  // namespace zarn
