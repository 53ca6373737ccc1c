#include "driver/indexing_run.h"

#include <cstring>

#include "base/engine_channel.h"
#include "base/frontend_bridge.h"
#include "base/user_request.h"
#include "driver/cell_choice.h"
#include "driver/command_dispatcher.h"
#include "driver/commandsmod.h"
#include "driver/data_command.h"
#include "driver/engine_driver.h"
#include "driver/gui_actions.h"
#include "driver/instruction_stack.h"
#include "driver/stage_hooks.h"
#include "pattern/datasetmod.h"
#include "pattern/indexing/indexing_peak_fit.h"
#include "pattern/peak_util.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

constexpr int RUN_ACTION = 5;

void status_events(int on) {
    if (user_request_module().gui_present > 0 && frontend().setStatusEvents != nullptr) frontend().setStatusEvents(on);
}

INDEXING_SETTINGS_TYPE record_from_bytes(const unsigned char* p) {
    INDEXING_SETTINGS_TYPE s;
    std::memcpy(&s, p, sizeof s);
    return s;
}

}  // namespace

bool is_indexing_command(int position) {
    if (position < 1 || position > command_count()) return false;
    return indexing_program_of_command(command_code_at(position - 1)) != 0;  // command_code_at counts from 0
}

int ensure_peak_list() {
    auto& d = data_settings();
    d.external_peak_file_flag = 0;
    d.peak_search_request = 1;
    d.peak_profile_kind = 1;
    const int n = peak_list_size(peak_util_module().peak_list);
    if (n > 0) return n;
    // An empty list: the automatic search runs on the current pattern.
    search_and_show_peaks(true);
    return peak_list_size(peak_util_module().peak_list);
}

void run_indexing(const std::array<INDEXING_SETTINGS_TYPE, 3>& settings, const std::array<int, 3>& chosen) {
    auto& idx = indexing_frontend_module();
    enable_gui_actions(RUN_ACTION, 1);
    status_events(1);
    std::array<int, 3> numbers{0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        if ((chosen[static_cast<std::size_t>(i)] & 1) == 0) continue;
        idx.stored[static_cast<std::size_t>(i)] = settings[static_cast<std::size_t>(i)];
        numbers[static_cast<std::size_t>(i)] = i + 1;
    }
    const int n = (numbers[0] != 0) + (numbers[1] != 0) + (numbers[2] != 0);
    auto finish = [&]() {
        status_events(0);
        enable_gui_actions(RUN_ACTION, 0);
    };
    if (n == 0) {
        finish();
        return;
    }
    sync_indexing_view();
    drop_kalpha2_components();
    ERROR_TYPE fit_status;
    search_peaks(fit_status);
    if (fit_status.error) {
        finish();
        return;
    }
    drop_kalpha2_components();
    print_peak_table(peak_util_module().peak_list, engine_listing().listing_unit);
    const int d = find_command_by_name("data");
    resize_command_list(d + 7 + n, true);
    int pos = d;
    auto& list = command_list();
    for (int program = 1; program <= 3; ++program) {
        if (numbers[static_cast<std::size_t>(program - 1)] == 0) continue;
        ++pos;
        COMMAND_TYPE& c = list[static_cast<std::size_t>(pos - 1)];
        if (program == 1) {
            const INDEXING_SETTINGS_TYPE defaults = indexing_defaults("kalvor", riflessi_module().working_wavelength);
            std::vector<std::string> lines;
            const int count = write_kalvor_keywords(idx.stored[0], defaults, lines);
            if (count > 0)
                command_init(c, "kalvor", &lines);
            else
                command_init(c, "kalvor");
        } else {
            command_init(c, program == 2 ? "dicvol" : "mcmaille");
        }
    }
    insert_default_commands(d + n, first_dataset_wavelength_count());
    if (transfer_command_list_to_stack() != 0) {
        finish();
        return;
    }
    auto& stack = instruction_stack();
    stack.entry_pos = d;
    stack.line_pos = count_directives_before(d + 1);
    int end_flag = 0, status = 0;
    run_directives(4, end_flag, status);
    finish();
}

extern "C" void run_indexing_from_gui(const unsigned char* settings, const unsigned char* chosen) {
    std::array<INDEXING_SETTINGS_TYPE, 3> s;
    std::array<int, 3> c{0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        s[static_cast<std::size_t>(i)] = record_from_bytes(settings + 92 * i);
        c[static_cast<std::size_t>(i)] = chosen[i];
    }
    run_indexing(s, c);
}

extern "C" int open_indexing_settings(unsigned char* defaults, unsigned char* current) {
    const float lambda = riflessi_module().working_wavelength;
    const auto& idx = indexing_frontend_module();
    const INDEXING_SETTINGS_TYPE def[3] = {indexing_defaults("kalvor", lambda), indexing_defaults("dicvol", lambda),
                                           indexing_defaults("mcmaille", lambda)};
    for (int i = 0; i < 3; ++i) {
        std::memcpy(defaults + 92 * i, &def[i], 92);
        std::memcpy(current + 92 * i, &idx.stored[static_cast<std::size_t>(i)], 92);
    }
    return ensure_peak_list();
}

}  // namespace zarn
