#include "driver/patterson_links.h"

#include <algorithm>

#include "base/engine_channel.h"
#include "base/user_request.h"
#include "driver/commandsmod.h"
#include "driver/instruction_stack.h"
#include "pattern/extraction/extraction_state.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/patterson_command.h"
#include "reciprocal/patterson_driver.h"
#include "store/list_store.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

/// The first command up to the current one whose name begins with `prefix`.
const COMMAND_TYPE* first_command(const char* prefix, int up_to) {
    const auto& list = command_list();
    for (int i = 0; i < up_to && i < static_cast<int>(list.size()); ++i) {
        const std::string name = command_name(list[static_cast<std::size_t>(i)]);
        if (name.compare(0, 4, prefix) == 0) return &list[static_cast<std::size_t>(i)];
    }
    return nullptr;
}

}  // namespace

void hand_over_to_extraction(const std::vector<float>& prior, int& status) {
    auto& pc = patterson_command_module();
    extraction_state& ex = extraction_module();
    // Once per job, and not after another kind of prior information.
    if (pc.inverse == 0 || std::any_of(ex.prior_info_counters.begin(), ex.prior_info_counters.end(), [](int c) { return c != 0; }))
        return;
    if (list_address(37) <= 0) return;
    const int current = instruction_stack().entry_pos;  // the patterson command is entry current - 1
    if (user_request_module().gui_present > 0 &&
        show_message(" Inverse Patterson Procedure ", "Do you want to use it in Varno?", MSG_OK_CANCEL) != ANSWER_OK_YES)
        return;
    const COMMAND_TYPE* extraction = first_command("extr", current);
    const COMMAND_TYPE* normal = first_command("norm", current);
    std::vector<COMMAND_TYPE> generated(1);
    command_init(generated[0], "extraction");
    if (generated[0].code != CMD_EXTRACTION) {
        status = -1;
        return;
    }
    std::vector<std::string> lines = {"fvek", "fast"};
    if (extraction)
        for (int i = 0; i < extraction->line_count && i < static_cast<int>(extraction->lines.size()); ++i)
            lines.push_back(extraction->lines[static_cast<std::size_t>(i)]);
    command_add_lines(generated[0], lines);
    if (normal) {
        COMMAND_TYPE n;
        command_init(n, "normal");
        std::vector<std::string> nl;
        for (int i = 0; i < normal->line_count && i < static_cast<int>(normal->lines.size()); ++i)
            nl.push_back(normal->lines[static_cast<std::size_t>(i)]);
        command_add_lines(n, nl);
        generated.push_back(n);
    }
    auto& list = command_list();
    if (current < 0 || current > static_cast<int>(list.size())) {
        status = -1;
        return;
    }
    list.insert(list.begin() + current, generated.begin(), generated.end());
    if (transfer_command_list_to_stack() != 0) {
        list.erase(list.begin() + current, list.begin() + current + static_cast<long>(generated.size()));
        (void)transfer_command_list_to_stack();
        show_message("ERROR", "The extraction commands of the Patterson procedure do not fit in the job", MSG_ERROR);
        status = -1;
        return;
    }
    write_listing("");
    write_listing(std::string(15, ' ') + "***  Patterson information will be used as  ***");
    write_listing(std::string(15, ' ') + "***           prior information in Varno    ***");
    ex.prior_info_counters[PATTERSON_PRIOR_COUNTER] += 1;
    ex.prior_info_total = 0;
    for (int c : ex.prior_info_counters) ex.prior_info_total += c;
    // The prior intensities into the reflections list, row by row.
    riflessi_state& r = riflessi_module();
    if (!reflection_list_to_arrays() || !r.refl_prior.present) {
        show_message("ERROR", "The reflections list cannot be read for the Patterson prior intensities", MSG_ERROR);
        status = -1;
        return;
    }
    for (int i = 1; i <= r.refl_count; ++i)
        r.refl_prior(i) = static_cast<std::size_t>(i) <= prior.size() ? prior[static_cast<std::size_t>(i - 1)] : 0.0f;
    if (!create_reflection_list()) {
        show_message("ERROR", "The reflections list with the Patterson prior intensities cannot be written", MSG_ERROR);
        status = -1;
    }
}


}  // namespace zarn
