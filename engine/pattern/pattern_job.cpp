#include "pattern/pattern_job.h"

#include <string>

#include "base/engine_stop.h"
#include "store/riflessi.h"

namespace zarn {

pattern_job_hooks_type& pattern_job_hooks() {
    static pattern_job_hooks_type hooks;
    return hooks;
}

namespace {

template <typename T>
T& installed(T* p, const char* what) {
    if (!p) engine_stop(std::string("The job's ") + what + " is not available in this build");
    return *p;
}

template <typename F>
F service(F f, const char* what) {
    if (!f) engine_stop(std::string(what) + " is not available in this build");
    return f;
}

}  // namespace

float& pattern_first_2theta() { return installed(pattern_job_hooks().pattern_first_2theta, "first 2θ"); }
float& pattern_last_2theta() { return installed(pattern_job_hooks().pattern_last_2theta, "last 2θ"); }
float& pattern_step() { return installed(pattern_job_hooks().pattern_step, "2θ step"); }
int& job_radiation() { return installed(pattern_job_hooks().radiation, "radiation"); }
int& job_synchrotron() { return installed(pattern_job_hooks().synchrotron, "synchrotron switch"); }
int& alpha2_bar_count() { return installed(pattern_job_hooks().alpha2_bars, "alpha2 histogram"); }
int& peaks_request() { return installed(pattern_job_hooks().peaks_request, "peak request"); }
float& job_wavelength() { return riflessi_module().working_wavelength; }
int& cell_given_flag() { return installed(pattern_job_hooks().cell_given, "cell-given flag"); }
float& generation_rho_limit() { return installed(pattern_job_hooks().generation_rho_limit, "rho limit"); }

void put_info_row_value(std::string_view text, int value, int row) {
    service(pattern_job_hooks().put_info_row, "The run-information table")(text, value, row);
}
void put_peak_count_row_hook() { service(pattern_job_hooks().put_peak_count_row, "The peak-count row")(); }
void set_menu_state_hook(std::string_view group, int on) {
    service(pattern_job_hooks().set_menu_state, "The menu state")(group, on);
}
void set_status_line_hook(std::string_view text) {
    service(pattern_job_hooks().set_status_line, "The status line")(text);
}
void show_peaks_in_gui(bool show) { service(pattern_job_hooks().show_peaks_in_gui, "The automatic peak search")(show); }
void report_peak_count(int row) { service(pattern_job_hooks().report_peak_count, "The peak-count report")(row); }
void refresh_peak_views() { service(pattern_job_hooks().refresh_peak_views, "The peak views")(); }
void generate_reflection_list_hook(int& status) {
    service(pattern_job_hooks().generate_reflection_list, "Reflection generation")(status);
}
void set_pattern_2theta_limits_hook() {
    service(pattern_job_hooks().set_pattern_2theta_limits, "The pattern limits")();
}

}  // namespace zarn
