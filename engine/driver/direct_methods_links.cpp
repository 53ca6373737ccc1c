#include "driver/direct_methods_links.h"

#include <algorithm>

#include "base/engine_channel.h"
#include "base/text_fields.h"
#include "base/user_request.h"
#include "driver/commandsmod.h"
#include "driver/data_command.h"
#include "driver/instruction_stack.h"
#include "driver/listing.h"
#include "driver/run_info.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/patterson_driver.h"
#include "reciprocal/phasing.h"

namespace zarn {

namespace {

const COMMAND_TYPE* current_command() {
    const int p = instruction_stack().entry_pos;
    if (p < 1 || p > command_count()) return nullptr;
    return &command_list()[static_cast<std::size_t>(p - 1)];
}

std::vector<std::string> current_lines() {
    std::vector<std::string> lines;
    const COMMAND_TYPE* c = current_command();
    if (!c) return lines;
    for (int i = 0; i < c->line_count && i < static_cast<int>(c->lines.size()); ++i) {
        lines.push_back(c->lines[static_cast<std::size_t>(i)]);
        ++instruction_stack().line_pos;
    }
    return lines;
}

/// A phase command with one directive line right after the current command.
bool queue_phase(const std::string& directive) {
    const int p = instruction_stack().entry_pos;
    if (p < 0 || p > command_count()) return false;
    COMMAND_TYPE c;
    command_init(c, "phase");
    if (c.code != CMD_PHASE) return false;
    command_add_line(c, directive);
    auto& list = command_list();
    list.insert(list.begin() + p, c);
    if (transfer_command_list_to_stack() != 0) {
        list.erase(list.begin() + p);
        (void)transfer_command_list_to_stack();
        return false;
    }
    return true;
}

/// The lines of the first normal and invariants commands in the top slots
/// of the directive store (normal from slot 100 down, then invariants),
/// only where the job's own lines leave room for them.
bool keep_rerun_lines() {
    std::vector<std::string> kept;
    for (const char* word : {"norm", "inva"}) {
        for (const COMMAND_TYPE& c : command_list()) {
            const std::string name = command_name(c);
            if (name.compare(0, 4, word) != 0) continue;
            for (int i = 0; i < c.line_count && i < static_cast<int>(c.lines.size()); ++i)
                kept.push_back(c.lines[static_cast<std::size_t>(i)]);
            break;
        }
    }
    auto& stack = instruction_stack();
    int used = 0;
    for (int i = 0; i < stack.entry_total && i < STACK_ENTRIES; ++i) used += stack.entry_line_counts[static_cast<std::size_t>(i)];
    if (used + static_cast<int>(kept.size()) > STACK_LINES) return false;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        std::string line = kept[k];
        line.resize(DIRECTIVE_LENGTH, ' ');
        stack.line_store[static_cast<std::size_t>(STACK_LINES - 1) - k] = line;
    }
    return true;
}

}  // namespace

void register_direct_methods_links() {
    dm_link_hooks_type& h = dm_link_hooks();
    h.command_lines = current_lines;
    h.print_routine_banner = [](std::string_view name) { print_routine_banner(name); };
    h.clear_info_rows = [] { clear_info_rows(); };
    h.set_info_row_count = [](int rows, int pump) { set_info_row_count(rows, pump); };
    h.put_info_row = [](std::string_view text, int row, int) { put_info_row(text, std::nullopt, std::nullopt, row); };
    h.show_progress = [](int maximum) { show_progress(std::nullopt, maximum); };
    h.set_progress = [](int value, int maximum) { set_progress(std::nullopt, value, maximum); };
    h.hide_progress = [] { hide_progress(0); };
    h.put_trial_info_rows = [](int trial, int total, float cfom, float best) { put_trial_info_rows(trial, total, cfom, best); };
    h.known_structure = [] { return data_settings().known_structure_flag; };
    h.radiation_type = [] { return data_settings().radiation_type; };
    h.synchrotron = [] { return data_settings().synchrotron_flag == 1; };
    h.queue_phase_command = queue_phase;
    h.keep_rerun_directives = keep_rerun_lines;
}

void run_pemvo(int& status) {
    dm_job_words().patterson_mode = 1;
    assign_phases(status);
    if (status < 0) return;
    patterson_driver(status);
}

}  // namespace zarn
