#include "driver/stage_hooks.h"

#include <algorithm>
#include <span>
#include <vector>

#include "base/frontend_bridge.h"
#include "base/user_request.h"
#include "base/text_fields.h"
#include "driver/commandsmod.h"
#include "driver/data_command.h"
#include "driver/engine_driver.h"
#include "driver/engine_messages.h"
#include "driver/extraction_structure_factors.h"
#include "driver/instruction_stack.h"
#include "driver/gui_actions.h"
#include "driver/listing.h"
#include "driver/reflection_generation.h"
#include "driver/reflection_transfers.h"
#include "driver/run_info.h"
#include "driver/space_group_normalisation.h"
#include "pattern/datasetmod.h"
#include "pattern/extraction/extraction.h"
#include "pattern/extraction/extraction_state.h"
#include "pattern/pattern_job.h"
#include "pattern/peaks/extraction_peak_search.h"
#include "pattern/extraction/ramm_extraction.h"
#include "pattern/peaks/pattern_operations.h"
#include "pattern/peaks/peak_search.h"
#include "pattern/plot/pattern_plot.h"
#include "pattern/profile/absorption_correction.h"
#include "pattern/space_group_determination.h"
#include "store/data_modules.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

void show_pattern_with_peaks() {
    publish_request r;
    r.mode = 5;
    r.rescale = 0;
    publish_pattern(r);
}

}  // namespace

void search_and_show_peaks(bool show) {
    auto& dm = data_modules();
    const std::int32_t n = dm.pattern_point_count;
    if (n < 1 || engine_datasets().empty() || dm.pattern_count_table.size() < static_cast<std::size_t>(n) * 7) return;
    if (static_cast<std::int32_t>(engine_datasets().front().background_curve.size()) != n) refresh_background(true);
    const DATASET_TYPE& ds = engine_datasets().front();
    const std::size_t rows = static_cast<std::size_t>(n);
    std::vector<float> x(dm.pattern_count_table.begin(), dm.pattern_count_table.begin() + static_cast<std::ptrdiff_t>(rows));
    std::vector<float> net(dm.pattern_count_table.begin() + static_cast<std::ptrdiff_t>(rows),
                           dm.pattern_count_table.begin() + static_cast<std::ptrdiff_t>(2 * rows));
    for (std::size_t i = 0; i < rows && i < ds.background_curve.size(); ++i) net[i] -= ds.background_curve[i];
    PEAK_SEARCH_TYPE& s = peak_search_module().peak_search_settings;
    const float lambda = riflessi_module().working_wavelength;
    s.expected_fwhm = estimate_peak_width(x, net, lambda);
    auto& lists = peak_util_module();
    peak_search(x, net, lists.peak_list, s, lambda, &lists.found_peak_list);
    s.max_peaks = -1;
    s.min_peaks = -1;
    if (show && user_request_module().gui_present) show_peak_list();
}

void show_peak_list() {
    if (!user_request_module().gui_present) return;
    put_peak_count_row();
    if (frontend().refreshPeakListIfVisible) frontend().refreshPeakListIfVisible();
    set_menu_state("peaks", 1);
    show_pattern_with_peaks();
}

void show_peak_count_row(int row) {
    if (!user_request_module().gui_present) return;
    put_info_row("Number of peaks:", peak_list_size(peak_util_module().peak_list), std::nullopt, row);
    set_menu_state("peaks", 1);
    show_pattern_with_peaks();
}

void install_stage_hooks() {
    auto& h = pattern_job_hooks();
    auto& d = data_settings();
    h.pattern_first_2theta = &d.pattern_2theta_min;
    h.pattern_last_2theta = &d.pattern_2theta_max;
    h.pattern_step = &d.pattern_step;
    h.radiation = &d.radiation_type;
    h.synchrotron = &d.synchrotron_flag;
    h.alpha2_bars = &d.histogram_bars;
    h.peaks_request = &d.peak_search_request;
    h.cell_given = &d.cell_given;
    h.generation_rho_limit = &d.rho_max;
    h.put_info_row = [](std::string_view text, int value, int row) { put_info_row(text, value, std::nullopt, row); };
    h.put_peak_count_row = [] { put_peak_count_row(); };
    h.set_menu_state = [](std::string_view group, int on) { set_menu_state(group, on); };
    h.set_status_line = [](std::string_view text) { set_status_line(text); };
    h.show_peaks_in_gui = [](bool show) { search_and_show_peaks(show); };
    h.report_peak_count = [](int row) { show_peak_count_row(row); };
    h.refresh_peak_views = [] { show_peak_list(); };
    h.generate_reflection_list = [](int& status) {
        const std::vector<float> w = first_dataset_wavelengths();
        generate_reflection_list(w, status, true);
    };
    h.set_pattern_2theta_limits = [] { set_pattern_2theta_limits(); };
    register_absorption_correction_hook();
    space_group_hooks().extract_intensities = extract_intensities;
    space_group_hooks().absence_survey = normalize_for_space_group_tests;
    auto& ex = extraction_hooks();
    ex.directive_lines = [] {
        std::vector<std::string> lines;
        const int at = instruction_stack().entry_pos;
        if (at >= 1 && at <= command_count()) {
            const COMMAND_TYPE& c = command_list()[static_cast<std::size_t>(at - 1)];
            for (int i = 1; i <= c.line_count; ++i) lines.push_back(command_line(c, i));
        }
        return lines;
    };
    ex.hkl_file_name = [] { return trimmed_text(run_file_name(2)); };
    ex.job_title = [] { return trimmed_text(driver_module().job_title); };
    ex.structure_amplitudes = extraction_structure_amplitudes;
    // The pauses of the extraction on the random-model road.
    auto& ra = ramm_extraction_hooks();
    ra.pause_for_user = [](int action_state) {
        enable_gui_actions(action_state, 1);
        wait_for_next_step();
        enable_gui_actions(action_state, 0);
        return take_user_request();
    };
}

}  // namespace zarn
