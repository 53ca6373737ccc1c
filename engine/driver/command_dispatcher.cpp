#include "driver/command_dispatcher.h"
#include "driver/normal_command.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/text_fields.h"
#include "base/text_trim.h"
#include "base/timer.h"
#include "driver/cell_choice.h"
#include "driver/commandsmod.h"
#include "driver/data_command.h"
#include "driver/direct_methods_links.h"
#include "driver/engine_driver.h"
#include "driver/engine_messages.h"
#include "driver/crystal_command.h"
#include "driver/export_command.h"
#include "driver/instruction_stack.h"
#include "driver/listing.h"
#include "driver/menu_command.h"
#include "driver/project_file.h"
#include "driver/run_files.h"
#include "driver/run_info.h"
#include "driver/trials.h"
#include "pattern/datasetmod.h"
#include "pattern/extraction/extraction.h"
#include "reciprocal/completion_rbm.h"
#include "reciprocal/fourier_procedure.h"
#include "reciprocal/invariants.h"
#include "reciprocal/patterson_command.h"
#include "reciprocal/phasing.h"

namespace zarn {
namespace {

void cannot_run_here(int code, int& status) {
    const std::string word =
        (code >= 1 && code <= COMMAND_SLOTS) ? command_name(COMMAND_TYPE{code, {}, 0, false}) : "";
    if (!word.empty())
        write_listing(" Command %" + word + " cannot be run at this point of the run");
    else
        write_listing(" Command code " + std::to_string(code) + " has no handler");
    status = -1;
}

// The line of a save or load command: its first directive, blank when none.
std::string file_line(const COMMAND_TYPE& c) {
    std::string line = trimmed_text(command_line(c, 1));
    return line == " " ? std::string() : line;
}

// What `output` is to the job ("input file", "pattern file", ...) when it
// names an existing file the job reads or writes, else "": a project saved
// there would destroy the job's data.
std::string job_file_role(const std::string& output) {
    std::error_code ec;
    if (output.empty() || !std::filesystem::exists(output, ec)) return {};
    auto same = [&](std::string_view other) {
        const std::string o = trimmed_whitespace(other);
        std::error_code e;
        return !o.empty() && std::filesystem::exists(o, e) && std::filesystem::equivalent(o, output, e);
    };
    if (same(run_file_name(4))) return "input file";
    if (same(data_settings().pattern_file_name)) return "pattern file";
    for (const DATASET_TYPE& ds : engine_datasets())
        if (same(ds.pattern_name)) return "pattern file";
    static constexpr const char* slot_roles[RUN_FILE_SLOTS] = {"structure file", "reflection file",
                                                               "structure-factor file", "input file",
                                                               "listing file"};
    for (int slot : {1, 2, 3, 5})
        if (same(run_file_name(slot))) return slot_roles[slot - 1];
    return {};
}

// A project save whose failure fails the step: a run must not report
// success when its results were not written, and a save never writes over a
// file of the job.
void save_step(const COMMAND_TYPE& c, int& status) {
    const std::string name = file_line(c);
    if (const std::string role = job_file_role(project_save_name(name)); !role.empty()) {
        show_message("ERROR", "The project file " + project_save_name(name) + " would replace the " + role,
                     MSG_ERROR);
        status = -1;
        return;
    }
    if (save_project(name) != 0) {
        show_message("ERROR", "The project file " + project_save_name(name) + " could not be written",
                     MSG_ERROR);
        status = -1;
    }
}

}  // namespace

std::string save_name_without_overwrite(std::string_view name) {
    const std::string wanted = project_save_name(name);
    std::error_code ec;
    if (!std::filesystem::exists(wanted, ec)) return wanted;
    const std::filesystem::path p(wanted);
    const std::string stem = (p.parent_path() / p.stem()).string();
    const std::string ext = p.extension().string();
    for (int k = 1;; ++k) {
        std::string candidate = stem + "_" + std::to_string(k) + ext;
        if (!std::filesystem::exists(candidate, ec)) return candidate;
    }
}

void save_project_after_search(int& status) {
    const std::string wanted = project_save_name("");
    std::string name = wanted;
    std::error_code ec;
    if (!job_file_role(wanted).empty()) {
        name = save_name_without_overwrite(wanted);
        write_listing(" The project file " + wanted + " is a file of the job; the result is saved as " + name);
    } else if (std::filesystem::exists(wanted, ec)) {
        // An existing project is replaced only when the user says so; a batch
        // run keeps it and writes the new result beside it.
        int answer = show_message("Question", "The project file " + wanted + " exists. Replace it?",
                                  MSG_YES_NO_DEFAULT_NO);
        if (answer != ANSWER_OK_YES) {
            name = save_name_without_overwrite(wanted);
            write_listing(" The project file " + wanted + " is kept; the result is saved as " + name);
        }
    }
    if (save_project(name) != 0) {
        show_message("ERROR", "The project file " + name + " could not be written", MSG_ERROR);
        status = -1;
    }
}

void command_not_available(int code, int& status) {
    COMMAND_TYPE c;
    c.code = code;
    const std::string word = command_name(c);
    show_message("ERROR", "Command %" + word + " is not available in this build", MSG_ERROR);
    status = -1;
}

void run_directives(int data_kind, int& end_flag, int& status) {
    auto& d = driver_module();
    auto& stack = instruction_stack();
    status = 0;
    end_flag = 0;
    d.stop_reason = 0;
    int fragment_counter = 0;
    for (;;) {
        const int code = command_code_at(stack.entry_pos);
        if (code == 0) {
            end_flag = 1;
            break;
        }
        ++stack.entry_pos;
        // A fatal condition inside a step ends the step, not the process.
        const bool completed = run_guarded([&] {
            switch (code) {
                case CMD_DATA: {
                    const int pos = stack.entry_pos;
                    const int next = command_code_at(pos);
                    const bool more = pos < command_count() && next != CMD_FRAGMENT && next != CMD_CRYSTAL;
                    int directive_status = 0;
                    run_data_directive(data_kind, false, more, status, directive_status, pos);
                    if (status == 0 && directive_status != 0)
                        status = directive_status < 0 ? directive_status : -1;
                    break;
                }
                case CMD_KALVOR:
                case CMD_DICVOL:
                case CMD_MCMAILLE: {
                    int stop = 0;
                    run_indexing_command(command_list()[stack.entry_pos - 1], status, stop);
                    if (stop == 1) end_flag = 1;
                    break;
                }
                case CMD_EXTRACTION:
                case CMD_RECYCLE: {
                    int stop = 0;
                    // The cycle waits at its pauses only in a run that is not automatic.
                    extraction_module().automatic_run = d.automatic_flag;
                    extract_intensities(code == CMD_EXTRACTION ? 1 : 2, 0, stop, status);
                    if (stop == 1 && code == CMD_EXTRACTION) d.stop_reason = 1;
                    break;
                }
                case CMD_END:
                    end_flag = 1;
                    if (command_has_code(stack.entry_pos, CMD_SAVE))
                        save_step(command_list()[stack.entry_pos], status);
                    clear_status_line();
                    break;
                case CMD_SAVE:
                    save_step(command_list()[stack.entry_pos - 1], status);
                    break;
                case CMD_LOAD: {
                    // A project that cannot be loaded fails the step: the commands
                    // after it would otherwise work on a job that is not there.
                    const std::string name = file_line(command_list()[stack.entry_pos - 1]);
                    if (load_project(name) != 0) {
                        show_message("ERROR", "The project file " + name + " could not be loaded", MSG_ERROR);
                        status = -1;
                    }
                    break;
                }
                case CMD_NORMAL:
                    run_normal_command(command_list()[stack.entry_pos - 1], status);
                    break;
                case CMD_INITIALIZE:
                    initialize_directive(1);
                    fragment_counter = 0;
                    break;
                case CMD_CFLIP:
                    break;
                case CMD_INVARIANTS:
                    compute_invariants(status);
                    break;
                case CMD_PHASE:
                    assign_phases(status);
                    break;
                case CMD_PEMVO:
                    run_pemvo(status);
                    break;
                case CMD_MENU:
                    menu_directive(command_list()[stack.entry_pos - 1], status);
                    break;
                case CMD_ALLTRIALS: {
                    const COMMAND_TYPE& c = command_list()[stack.entry_pos - 1];
                    restart_trials(&c);
                    // Trials were asked for and none was completed: the step fails.
                    if (trials_module().trials_attempted > 0 && trials_module().trials_completed == 0) status = -1;
                    else if (trials_module().last_choice.selection) select_trials(status);
                    break;
                }
                case CMD_PATTERSON:
                    patterson_command(status);
                    break;
                case CMD_FOURIER: {
                    const COMMAND_TYPE& c = command_list()[stack.entry_pos - 1];
                    const std::vector<std::string> lines(
                        c.lines.begin(), c.lines.begin() + std::min<std::size_t>(c.lines.size(),
                                                                               static_cast<std::size_t>(std::max(0, c.line_count))));
                    int output = 0;
                    fourier_ls_procedure(lines, status, 0, output);
                    break;
                }
                case CMD_CRYSTAL:
                    run_crystal_command(command_list()[stack.entry_pos - 1], status);
                    break;
                case CMD_EXPORT: {
                    ERROR_TYPE export_status;
                    export_directive(command_list()[stack.entry_pos - 1], export_status);
                    if (export_status.error) {
                        print_error(export_status);
                        status = -1;
                    }
                    break;
                }
                case CMD_REFINE: {
                    // The option word (RBM, RBM-REC, RBM-COV) picks the mode;
                    // an error or a Stop ends the run, a Skip goes on.
                    const COMMAND_TYPE& c = command_list()[stack.entry_pos - 1];
                    const std::vector<std::string> lines(
                        c.lines.begin(), c.lines.begin() + std::min<std::size_t>(c.lines.size(),
                                                                               static_cast<std::size_t>(std::max(0, c.line_count))));
                    int refine_status = 0;
                    refine_directive(rbm_mode_from_directive(lines), refine_status);
                    if (refine_status >= 0) apply_export_commands();
                    if (refine_status < 0) {
                        status = -1;
                    } else if (refine_status == 1) {
                        write_listing(" The refinement was stopped");
                        end_flag = 1;
                    }
                    break;
                }
                case 1:
                case 2:
                case 3:
                case 14:
                case 18:
                case CMD_SEMINVARIANTS:
                case CMD_CONTINUE:
                case CMD_AUTOMATIC:
                case CMD_STRUCTURE:
                case CMD_WINDOW:
                case CMD_NOWINDOW:
                case CMD_JOB:
                case CMD_OLDBUILD:
                    cannot_run_here(code, status);
                    break;
                default:
                    if (code < 1 || code > 47)
                        cannot_run_here(code, status);
                    else
                        command_not_available(code, status);
                    break;
            }
        });
        if (!completed) status = -1;
        // A listing that can no longer be written (a full disk) ends the run.
        if (status == 0 && listing_write_failed()) status = -1;
        (void)fragment_counter;
        if (status != 0) break;
        if (end_flag == 1) break;
        if (d.stop_reason == 0) continue;
        if (d.stop_reason > 0) end_flag = 1;
        break;
    }
    if (d.stop_reason > 0) end_flag = 1;
    if (end_flag == 1) write_step_summaries();
    if (status < 0) put_input_error_row();
    d.stop_reason = 0;
}

}  // namespace zarn
