#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/frontend_bridge.h"
#include "base/number_text.h"
#include "base/stat.h"
#include "base/text_case.h"
#include "base/timer.h"
#include "base/user_request.h"
#include "crystal/atom_lists.h"
#include "crystal/atomi.h"
#include "crystal/current_crystal.h"
#include "crystal/structure_factors.h"
#include "crystal/unit_cell.h"
#include "driver/commandsmod.h"
#include "driver/data_command.h"
#include "driver/engine_driver.h"
#include "driver/engine_messages.h"
#include "driver/gui_actions.h"
#include "driver/known_structure_match.h"
#include "driver/reference_comparison.h"
#include "driver/run_info.h"
#include "driver/run_status.h"
#include "driver/trials.h"
#include "reciprocal/fourier_options.h"
#include "reciprocal/compare_struct.h"
#include "reciprocal/fourier_procedure.h"
#include "reciprocal/trial_store.h"
#include "store/list_store.h"
#include "store/phase_set_list.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

void fourier_procedure_of_trial(int code, int& status, int& stop) {
    int output = 0;
    fourier_ls_procedure({}, status, code, output);
    stop = output == 1 ? 1 : 0;
}

bool gui_run() { return user_request_module().gui_present > 0; }

std::string fix0(double v, int d) { return fio::fmt_f(v, 0, d); }

/// The phase-set list's sets and the trial models built from them, the
/// restart's first work. False when there is nothing to run.
bool prepare_trial_models() {
    trial_store_state& s = trial_store_module();
    if (list_address(16) < 1) {
        if (gui_run()) show_warning("Cannot restart. No trials stored");
        s.trial_count = model_count(s.trial_models);
        return s.trial_count != 0;
    }
    // The current reflections from the module arrays (kept when those are empty).
    if (riflessi_module().refl_count > 0) fill_phase_reflection_list(current_crystal().current_reflections);
    std::vector<float> figures(SNAPSHOT_AREA);
    std::vector<std::int32_t> numbers(SNAPSHOT_AREA);
    int ranked = 0;
    if (!open_phase_set_list(figures, numbers, ranked)) return false;
    s.trial_count = phase_set_module().sets;
    if (s.trial_models.allocated()) {
        if (s.current_trial >= 1 && s.current_trial <= model_count(s.trial_models))
            store_trial_model(static_cast<int>(trial_word(s.trial_models(s.current_trial), TRIAL_NUMBER)));
        return true;
    }
    model_array_resize(s.trial_models, s.trial_count);
    if (s.trial_count == 0) s.trial_models.allocate(0);
    const int m = std::max(phase_set_module().phases, 1);
    std::vector<float> weights(static_cast<std::size_t>(m));
    std::vector<std::int32_t> phases(static_cast<std::size_t>(m));
    for (int i = 1; i <= s.trial_count; ++i) {
        std::array<std::int32_t, SET_HEADER_WORDS> header{};
        if (read_phase_set(i, header, weights, phases)) s.set_heading = header;
        MODEL_TYPE& e = s.trial_models(i);
        trial_word(e, TRIAL_NUMBER) = static_cast<float>(i);
        trial_word(e, TRIAL_RF) = 0.0f;
        trial_word(e, TRIAL_DONE) = 0.0f;
        trial_word(e, TRIAL_SET_CFOM) = std::bit_cast<float>(header[4]);
    }
    const int k = trial_index_of_number(s.trial_models, s.chosen_trial);
    if (current_crystal().current_atoms.size() >= 1 && s.chosen_trial >= 1 && k >= 1) {
        atoms_to_work_list(current_crystal().current_atoms);
        store_trial_model(s.chosen_trial);
        trial_word(s.trial_models(k), TRIAL_DONE) = 1.0f;
    }
    return true;
}

/// The current structure from the current atoms: bonds with angle checking and phase 1.
void rebuild_current_structure(bool check_angles) {
    current_crystal_state& c = current_crystal();
    const CELL_TYPE cell = cell_from_parameters(c.current_cell);
    bond_search_options o;
    o.check_angles = check_angles;
    if (c.current_atoms.size() > 0) find_bonds_by_distance(c.current_atoms, cell, c.current_bonds, o);
    else c.current_bonds.release();
    phase_from_atoms(c.current_atoms, c.current_bonds, 1);
}

void match_row_when_known() {
    if (data_settings().known_structure_flag != 1) return;
    atoms_to_work_list(current_crystal().current_atoms);
    match_known_structure(0);
    if (gui_run()) put_match_info_row(4, 1);
}

}  // namespace

trials_state& trials_module() {
    static trials_state s;
    return s;
}

void trials_release() { trials_module() = trials_state{}; }

trial_procedure_choice read_trial_procedure(const std::vector<std::string>& lines) {
    trial_store_state& s = trial_store_module();
    trial_procedure_choice c;
    for (const std::string& line : lines) {
        std::string head = line.substr(0, 3);
        head = to_upper(head);
        if (head == "EMA" || head == "DMA") {
            c.code = TRIAL_EMAP;
            s.explore_procedure = 1;
            c.cycles = 0;
        } else if (head == "FOU") {
            c.code = TRIAL_FOURIER_RECYCLING;
        } else if (head == "RBM") {
            c.code = TRIAL_RBM;
        } else if (head == "COV") {
            c.code = TRIAL_COVMAP;
        } else if (head == "SHI") {
            s.shift_and_fix = 1;
        }
        std::string word = first_word(line);
        word = to_lower(word);
        if (word.rfind("dmap", 0) == 0) c.selection = true;
    }
    for (const std::string& line : lines) {
        std::string word = to_lower(first_word(line));
        if (word.rfind("edmo", 0) == 0) {
            c.code = c.code == TRIAL_EMAP ? TRIAL_EMAP_WITH_EDM : TRIAL_WITH_EDM;
            break;
        }
    }
    return c;
}

void restart_trials(const COMMAND_TYPE* command) {
    trials_state& t = trials_module();
    t.trials_attempted = t.trials_completed = 0;
    std::vector<std::string> lines;
    if (command)
        lines.assign(command->lines.begin(),
                     command->lines.begin() + std::clamp<std::ptrdiff_t>(command->line_count, 0,
                                                                         static_cast<std::ptrdiff_t>(command->lines.size())));
    t.last_choice = trial_procedure_choice{};
    if (!prepare_trial_models()) return;
    const trial_procedure_choice c = read_trial_procedure(lines);
    t.last_choice = c;
    std::vector<int> flags(static_cast<std::size_t>(trial_store_module().trial_count), 1);
    run_trials(c.code, flags, c.cycles);
}

void run_trial_fourier(int code, int trial, int cycles, int& stop, int& status) {
    trials_state& t = trials_module();
    write_listing("");
    write_listing("");
    write_listing("");
    write_listing(" " + std::string(78, '+'));
    write_listing("");
    write_listing(" Fourier for trial no." + fio::fmt_i(trial, 5) + " with " + fio::fmt_i(cycles, 5) + " cycles");
    write_listing("");
    status = 0;
    stop = 0;
    fourier_trial_drive& drive = fourier_trial_drive_module();
    drive.drive = 1;
    drive.set_number = trial;
    drive.recycling_cycles = cycles;
    auto procedure = t.fourier_procedure ? t.fourier_procedure : fourier_procedure_of_trial;
    // A stage that ends its step fails this trial, not the run.
    if (!run_guarded([&] { procedure(code, status, stop); }) && status == 0) status = -1;
    if (status == 0 && code == TRIAL_EMAP) {
        current_crystal_state& c = current_crystal();
        work_list_to_atoms(c.current_atoms);
        delete_atoms_without_element(c.current_atoms);
        atoms_to_work_list(c.current_atoms);
    }
    drive.drive = 0;
    if (status != 0) {
        write_listing(" " + std::string(62, '*'));
        write_listing(" *" + std::string(22, ' ') + "Error in restart" + std::string(22, ' ') + "*");
        write_listing(" " + std::string(62, '*'));
    } else {
        build_current_model();
    }
}

void store_trial_model(int trial) {
    trial_store_state& s = trial_store_module();
    const int k = trial_index_of_number(s.trial_models, trial);
    if (k < 1) {
        write_listing(" Trial " + int_to_text(trial) + " has no entry in the trial store");
        return;
    }
    current_crystal_state& c = current_crystal();
    work_list_to_atoms(c.current_atoms);
    reflection_list& refl = c.current_reflections;
    structure_factors_of_model(refl, c.current_atoms, c.current_space_group, c.job_species,
                               data_settings().radiation_type, false);
    if (data_settings().known_structure_flag == 1) compare_current_with_reference(0);
    const int n = reflection_list_size(refl);
    std::vector<float> fo(static_cast<std::size_t>(n)), fc(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
        fo[static_cast<std::size_t>(i - 1)] = refl(i).f_obs;
        fc[static_cast<std::size_t>(i - 1)] = refl(i).f_calc;
    }
    const compare_struct_state& m = compare_struct_module();
    // A model that scatters nothing (or no observed amplitude) has R = 100 %.
    double so = 0.0, sc = 0.0;
    for (int i = 0; i < n; ++i) {
        so += fo[static_cast<std::size_t>(i)];
        sc += fc[static_cast<std::size_t>(i)];
    }
    const float rf = n > 0 && so > 0.0 && std::abs(sc) > 1e-8 ? scaled_r_factor(fo, fc) : 100.0f;
    const std::array<float, 4> words{static_cast<float>(trial), rf, m.cmp_matches, m.cmp_mean_distance};
    model_copy_atoms(s.trial_models(k), &c.current_atoms, nullptr, words);
}

int best_trial_index(bool exact_done) {
    const model_list& models = trial_store_module().trial_models;
    const int n = model_count(models);
    if (n < 1) return 0;
    int best = 0;
    for (int i = 1; i <= n; ++i) {
        const MODEL_TYPE& m = models(i);
        const float done = trial_word(m, TRIAL_DONE);
        // After a selection an entry that was done but not ranked is kept
        // apart from the rank-1 trial.
        const bool counts = exact_done ? done == 1.0f && trial_word(m, TRIAL_RANKED) >= 0.0f : done > 0.0f;
        if (!counts) continue;
        if (best == 0 || trial_word(m, TRIAL_RF) < trial_word(models(best), TRIAL_RF)) best = i;
    }
    return best == 0 ? 1 : best;
}

void run_trials(int code, const std::vector<int>& flags, int cycles) {
    trial_store_state& s = trial_store_module();
    trials_state& t = trials_module();
    const frontend_bridge& fe = frontend();
    const bool gui = gui_run();
    if (gui) {
        enable_gui_actions(SaveAction);
        enable_gui_actions(DialogOpenAction);
        enable_gui_actions(RunSkipAction, 1);
    }
    std::array<TIMER_TYPE, 4> timers;
    timers[0].timer_init("Time for Fourier/RBM");
    timers[1].timer_init("Time for RBM");
    timers[2].timer_init("Time for trial");
    timers[3].timer_init("Total time");
    s.trials_running = true;
    timers[3].timer_start();
    // Trial h is addressed by its number: the store may be in rank order.
    const int n = std::min<int>(static_cast<int>(flags.size()), model_count(s.trial_models));
    if (static_cast<int>(flags.size()) > n)
        write_listing(" Only the " + int_to_text(n) + " trials of the store are run");
    std::vector<int> status_of(static_cast<std::size_t>(std::max(n, 0)), 0);
    t.failed_trials.clear();
    t.trials_attempted = t.trials_completed = 0;
    write_listing("@@            NTRIAL      RF           found      dist");
    const bool known = data_settings().known_structure_flag == 1;
    for (int h = 1; h <= n; ++h) {
        if (flags[static_cast<std::size_t>(h - 1)] != 1) continue;
        timers[2].timer_start();
        timers[0].timer_start();
        int stop = 0, st = 0;
        ++t.trials_attempted;
        run_trial_fourier(code, h, cycles, stop, st);
        timers[0].timer_stop();
        status_of[static_cast<std::size_t>(h - 1)] = st;
        if (st != 0) {
            t.failed_trials.push_back(h);
            continue;
        }
        store_trial_model(h);
        ++t.trials_completed;
        timers[2].timer_stop();
        const std::string time_text = format_duration(static_cast<float>(timers[2].timer_last_cpu()));
        const int k = trial_index_of_number(s.trial_models, h);
        float rf = 0.0f;
        if (k >= 1) {
            rf = trial_word(s.trial_models(k), TRIAL_RF);
            trial_word(s.trial_models(k), TRIAL_DONE) = 1.0f;
            trial_word(s.trial_models(k), TRIAL_RANKED) = 0.0f;
        }
        std::string line = "Set:" + int_to_text(h) + "  RF=" + fix0(rf, 4) + "   Time:" + time_text;
        if (known) {
            const known_match_result_type& m = known_match_result();
            line += "  found:" + fio::fmt_i(static_cast<int>(m.found_count), 3) + "/" +
                    int_to_text(static_cast<int>(m.reference_count)) + "  dist:" + fix0(m.mean_distance, 4);
        }
        fio::write_line(0, line);
        write_listing(line);
        if (stop == 1) break;
    }
    timers[3].timer_stop();
    print_timer_summary(timers, 6);
    const std::array<std::int32_t, 2> as_integers{1, 3};
    write_model_values(s.trial_models, 4, as_integers, "@@");
    const int best = best_trial_index(false);
    current_crystal_state& c = current_crystal();
    if (best >= 1) {
        const MODEL_TYPE& b = s.trial_models(best);
        model_copy_out(b, &c.current_atoms);
        for (int w = 0; w < 5; ++w) s.best_trial_info[static_cast<std::size_t>(w)] = b.values[static_cast<std::size_t>(w)];
        rebuild_current_structure(true);
        known_match_result().found_count = s.best_trial_info[2];
        known_match_result().mean_distance = s.best_trial_info[3];
        float found_sum = 0.0f;
        for (int i = 1; i <= model_count(s.trial_models); ++i) found_sum += trial_word(s.trial_models(i), TRIAL_ATOMS_FOUND);
        const float mean_found = found_sum / static_cast<float>(model_count(s.trial_models));
        const known_match_result_type& m = known_match_result();
        const std::string total = format_duration_dp(timers[3].timer_running_cpu());
        write_listing("@@best found:" + int_to_text(static_cast<int>(m.found_count)) + "/" +
                      int_to_text(static_cast<int>(m.reference_count)) + " dist:" + fix0(m.mean_distance, 4) +
                      " RF:" + fix0(s.best_trial_info[1], 6) + "  time:" + total + " media trov:" + fix0(mean_found, 2));
        std::string listing_name = run_file_name(5);
        const std::size_t cut = listing_name.find_last_of("/\\");
        if (cut != std::string::npos) listing_name = listing_name.substr(cut + 1);
        const int number = static_cast<int>(s.best_trial_info[0]);
        write_listing("TB2\"" + listing_name + "\",\"" + int_to_text(number) + "\",\"" + fix0(s.best_trial_info[1], 4) +
                      "\",\"" + int_to_text(static_cast<int>(m.found_count)) + "/" +
                      int_to_text(static_cast<int>(m.reference_count)) + "\",\"" + fix0(m.mean_distance, 3) +
                      "\",\"" + total + "\"");
        write_listing("");
        write_listing(" The best model was found on trial n." + int_to_text(number));
        write_atom_list(c.current_atoms, false, "Structure solution");
    } else {
        write_listing(" No trial model is stored");
    }
    t.last_error_text.clear();
    if (!t.failed_trials.empty()) {
        std::string text = t.failed_trials.size() >= 2 ? "Error at trials" : "Error at trial";
        for (std::size_t i = 0; i < t.failed_trials.size(); ++i)
            text += (i == 0 ? " " : ", ") + int_to_text(t.failed_trials[i]);
        t.last_error_text = text;
        write_listing(" " + text);
    }
    if (gui) {
        if (fe.showCurrentStructureInViewer) fe.showCurrentStructureInViewer();
        if (!t.last_error_text.empty()) show_message("ERROR", t.last_error_text, MSG_ERROR);
    }
    if (best >= 1) match_row_when_known();
    s.trials_running = false;
    if (gui) {
        enable_gui_actions(RunSkipAction, 0);
        enable_gui_actions(RestoreAction);
        enable_gui_actions(PatternAndStructureAction);
    }
}

// --- the explorer ---------------------------------------------------------

namespace {

std::vector<trial_row> trial_rows() {
    const trial_store_state& s = trial_store_module();
    std::vector<trial_row> rows;
    for (int i = 1; i <= model_count(s.trial_models); ++i) {
        const MODEL_TYPE& m = s.trial_models(i);
        rows.push_back({static_cast<std::int32_t>(trial_word(m, TRIAL_NUMBER)), trial_word(m, TRIAL_SET_CFOM),
                        static_cast<std::int32_t>(trial_word(m, TRIAL_DONE)), trial_word(m, TRIAL_RF)});
    }
    return rows;
}

}  // namespace

void open_trial_explorer() {
    trial_store_state& s = trial_store_module();
    if (!prepare_trial_models()) return;
    const int best = best_trial_index(true);
    std::vector<trial_row> rows = trial_rows();
    if (frontend().showExploreTrials)
        frontend().showExploreTrials(s.explore_procedure, s.shift_and_fix, s.trial_count, best, rows.data());
}

void explore_ticked_trials(int procedure, int shift_and_fix, int* flags, trial_row* rows, int* best) {
    trial_store_state& s = trial_store_module();
    const int cycles = procedure == TRIAL_EMAP ? 0 : 20;
    s.shift_and_fix = shift_and_fix;
    const int n = std::max(s.trial_count, 0);
    std::vector<int> f(flags, flags + n);
    run_trials(procedure, f, cycles);
    if (best) *best = best_trial_index(true);
    std::fill(flags, flags + n, 0);
    const std::vector<trial_row> r = trial_rows();
    for (int i = 0; i < std::min<int>(n, static_cast<int>(r.size())); ++i) rows[i] = r[static_cast<std::size_t>(i)];
}

void keep_explore_options(int procedure, int shift_and_fix) {
    trial_store_state& s = trial_store_module();
    s.shift_and_fix = shift_and_fix;
    s.explore_procedure = procedure;
}

void select_trial(int n) {
    trial_store_state& s = trial_store_module();
    trials_state& t = trials_module();
    if (n < 1 || n > model_count(s.trial_models)) return;
    const MODEL_TYPE& m = s.trial_models(n);
    if (trial_word(m, TRIAL_DONE) != 1.0f) return;
    current_crystal_state& c = current_crystal();
    model_copy_out(m, &c.current_atoms);
    for (int w = 0; w < 5; ++w) t.selected_figures[static_cast<std::size_t>(w)] = m.values[static_cast<std::size_t>(w)];
    rebuild_current_structure(true);
    if (frontend().showCurrentStructureInViewer) frontend().showCurrentStructureInViewer();
    atoms_to_work_list(c.current_atoms, &c.current_bonds);
    t.selected_best = best_trial_index(true);
    const int number = static_cast<int>(t.selected_figures[0]);
    if (gui_run()) {
        clear_info_rows(std::nullopt, 2, 12);
        put_info_row((n == t.selected_best ? "The best structure was selected. Trial n:" : "The structure of trial n:") +
                         int_to_text(number),
                     2);
        put_info_row("RF:", std::nullopt, t.selected_figures[1], 3);
    }
    s.current_trial = n;
    s.chosen_trial = static_cast<int>(std::lround(t.selected_figures[0]));
    if (data_settings().known_structure_flag == 1) {
        known_match_result().found_count = t.selected_figures[2];
        known_match_result().mean_distance = t.selected_figures[3];
        if (gui_run()) put_match_info_row(4, 1);
    }
}

}  // namespace zarn
