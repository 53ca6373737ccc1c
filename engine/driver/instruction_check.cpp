#include "driver/instruction_check.h"
#include "base/text_fields.h"
#include "base/user_request.h"

#include "base/engine_channel.h"
#include "base/errormod.h"
#include "driver/commandsmod.h"
#include "driver/instruction_stack.h"
#include "driver/listing.h"
#include "driver/run_files.h"
#include "driver/run_info.h"
#include "pattern/fileutil.h"

namespace zarn {
namespace {

// Chain index of the command that decides how a continue is completed; -1 when none.
int continue_index(int c, int data_kind) {
    const auto& chain = instruction_check_module().solution_chain;
    for (int i = c - 1; i >= 1; --i) {
        const COMMAND_TYPE& cmd = command_list()[i - 1];
        if (cmd.code == CMD_SAVE || cmd.code == CMD_EXPORT) continue;
        int k = -1;
        switch (cmd.code) {
            case CMD_DATA:
            case CMD_KALVOR:
            case CMD_DICVOL:
            case CMD_MCMAILLE:
                k = 0;
                break;
            case CMD_PATTERSON:
                k = 2;
                break;
            case CMD_RIETVELD:
                if (command_find_directive(cmd, "varno") > 0 || command_find_directive(cmd, "pawley") > 0)
                    k = 1;
                break;
            default:
                for (int e = 0; e < 7; ++e)
                    if (chain[e] == cmd.code) {
                        k = e + 1;
                        break;
                    }
        }
        if (k == 0 && data_kind == 2) k = 1;
        return k;
    }
    return -1;
}

}  // namespace

instruction_check_state& instruction_check_module() {
    static instruction_check_state s;
    return s;
}

void check_instruction_file(int& data_kind, int& initialised, const run_options& options, int& status,
                            const std::string* file_name) {
    auto& d = driver_module();
    auto& cs = instruction_check_module();
    // Start values.
    data_kind = 4;
    initialised = 0;
    d.fine_grid = 0;
    cs.trial_count = 20;
    cs.solution_chain = {CMD_EXTRACTION, CMD_NORMAL, CMD_INVARIANTS, CMD_PHASE,
                         CMD_FOURIER,    CMD_MENU,   CMD_END};
    if (user_request_module().gui_present == 1) reset_info_rows();
    d.initialise_request = 1;
    status = 0;
    clear_instruction_stack();

    // Reading.
    if (file_name) {
        ERROR_TYPE e;
        read_instruction_file(*file_name, command_list(), e);
        if (e.error) {
            print_error(e);
            status = -1;
            return;
        }
        if (e.warning) print_error(e);
    }

    // Job title.
    std::string title = first_directive_of_command("job");
    if (!is_blank_text(title)) d.job_title = trimmed_text(title).substr(0, JOB_TITLE_LENGTH);

    // Reflection file.
    std::string refl = find_directive_text("refl");
    if (is_blank_text(refl)) refl = find_directive_text("ref2");
    if (!is_blank_text(refl)) {
        data_kind = 2;
        set_run_file_name(2, refl);
    }

    // Structure name.
    int ps = 0;
    std::string name = first_directive_of_command("structure", &ps);
    if (is_blank_text(name) && file_name) name = run_stem(*file_name);
    if (is_blank_text(name)) {
        std::string t = find_directive_text(data_kind == 4 ? "pattern" : "ref");
        if (!is_blank_text(t)) name = run_stem(t);
    }
    if (is_blank_text(name)) {
        if (ps > 0) show_message("Warning", "No structure name supplied", MSG_WARNING);
    } else {
        set_structure_file_names(name);
    }

    // Head of the solution chain.
    if (find_command_between(CMD_RIETVELD) > 0 && find_command_between(CMD_EXTRACTION) == 0)
        cs.solution_chain[0] = CMD_RIETVELD;
    else if (find_command_between(CMD_LEBAIL) > 0)
        cs.solution_chain[0] = CMD_LEBAIL;
    else if (find_command_between(CMD_PAWLEY) > 0)
        cs.solution_chain[0] = CMD_PAWLEY;

    // All-trials commands get the solution steps they need in front of them.
    {
        int start = 1;
        int q = find_command_by_name("alltrials", false, start);
        const std::vector<int> head(cs.solution_chain.begin(), cs.solution_chain.begin() + 4);
        while (q > 0) {
            int k = 0;
            find_latest_of_codes(head, &k, start, q);
            if (k < 4) insert_commands_after(q - 1, std::vector<int>(head.begin() + k, head.end()));
            start = q + (4 - k) + 1;
            q = find_command_by_name("alltrials", false, start);
        }
    }

    // The first continue command is completed with the rest of the chain.
    if (int c = find_command_by_code(CMD_CONTINUE); c > 0) {
        int k = continue_index(c, data_kind);
        if (k >= 0) {
            if (k < 7)
                replace_command_by_sequence(
                    c, std::vector<int>(cs.solution_chain.begin() + k, cs.solution_chain.end()));
        } else {
            replace_command_by_sequence(c, {cs.end_sequence});
        }
    }

    // Command rules.
    const int n = command_count();
    for (int i = 1; i <= n; ++i) {
        COMMAND_TYPE& cmd = command_list()[i - 1];
        const std::string word = command_name(cmd);
        switch (cmd.code) {
            case CMD_FOURIER:
                d.fourier_present = 1;
                break;
            case CMD_POLYHEDRA:
                d.polyhedra_present = 1;
                break;
            case CMD_ZMATRIX:
                d.zmatrix_present = 1;
                break;
            case CMD_AUTOMATIC:
                d.automatic_flag = 1;
                break;
            case CMD_PATTERSON: {
                COMMAND_TYPE normal;
                normal.code = CMD_NORMAL;
                if (find_previous_command(normal, i) == 0) {
                    show_message("Error", "%patterson command should be at most after %normal command",
                                 MSG_ERROR);
                    status = -1;
                    return;
                }
                break;
            }
            case CMD_KALVOR:
            case CMD_DICVOL:
            case CMD_MCMAILLE: {
                COMMAND_TYPE data, load;
                data.code = CMD_DATA;
                load.code = CMD_LOAD;
                if (find_previous_command(data, i) == 0 && find_previous_command(load, i) == 0) {
                    show_message("WARNING",
                                 "Check the input file.\n%" + word + " has been ignored.\n%" + word +
                                     " must follow %data.",
                                 MSG_WARNING);
                    command_mark_removed(cmd);
                }
                break;
            }
            case CMD_CRYSTAL:
            case CMD_FRAGMENT:
            case CMD_LOAD:
            case CMD_CALCULATE_XPD:
                if (cmd.line_count == 0) {
                    show_message("Warning",
                                 "Error on reading command %" + word + ".\nExpected a file name or key.",
                                 MSG_WARNING);
                    command_mark_removed(cmd);
                }
                break;
            case CMD_WINDOW:
                if (options.no_graphics == 0) d.window_flag = 1;
                break;
            case CMD_NOWINDOW:
                if (user_request_module().gui_present == 1) {
                    notify_no_graphics();
                    d.window_flag = 0;
                }
                break;
            case CMD_INITIALIZE:
                d.initialise_request = 1;
                break;
            case CMD_OLDBUILD:
                d.old_build = false;
                break;
            default:
                break;
        }
    }

    // Removal of the dropped and the job-header commands.
    remove_command();
    for (int code : {CMD_STRUCTURE, CMD_AUTOMATIC, CMD_JOB, CMD_WINDOW, CMD_NOWINDOW, CMD_OLDBUILD})
        remove_commands_with_code(code);

    // Transfer into the instruction stack (its fixed sizes are checked).
    if (transfer_command_list_to_stack() != 0) {
        show_message("ERROR",
                     "The instruction file is too long for the instruction stack (at most " +
                         std::to_string(STACK_ENTRIES) + " commands and " + std::to_string(STACK_LINES) +
                         " directive lines)",
                     MSG_ERROR);
        status = -1;
        return;
    }

    // Intdof lines before bump lines.
    for (int code : {CMD_SANNEL, CMD_CRYSTAL})
        if (int p = find_command_by_code(code); p > 0)
            order_directives_by_keys(command_list()[p - 1], {"intdof", "bump"});

    // Structure file.
    prepare_structure_file(d.initialise_request, initialised, status);
    if (status < 0) return;

    // Run header.
    print_run_header(data_kind, initialised);
}

}  // namespace zarn
