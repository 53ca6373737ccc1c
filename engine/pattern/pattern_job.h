// The job values and driver services that the pattern operations use: the
// data command's pattern range, step, radiation, Kα2 histogram and peak
// request, the job's working wavelength, and the run-information table,
// menu state, status line and peak display of the driver.
//
// The driver owns them and installs this view at start-up
// (install_stage_hooks); reaching one that is not installed stops the step
// with "... is not available in this build".
#pragma once

#include <cstdint>
#include <string_view>

namespace zarn {

/// The data directives' "rhom" value before any is given (no limit).
inline constexpr float GENERATION_RHO_LIMIT_START = 2.0f;

struct pattern_job_hooks_type {
    // Values of the data command.
    float* pattern_first_2theta = nullptr;
    float* pattern_last_2theta = nullptr;
    float* pattern_step = nullptr;
    int* radiation = nullptr;      // 0 X-rays, 1 neutrons, 2 electrons
    int* synchrotron = nullptr;    // 1: the data directives name a synchrotron source
    int* alpha2_bars = nullptr;    // 3, 5 or 7
    int* peaks_request = nullptr;  // > 0: the data directives asked for peaks
    int* cell_given = nullptr;        // 1: the data directives gave the cell
    float* generation_rho_limit = nullptr;  // the data directives' "rhom" value
    // Driver services.
    void (*put_info_row)(std::string_view text, int value, int row) = nullptr;
    void (*put_peak_count_row)() = nullptr;
    void (*set_menu_state)(std::string_view group, int on) = nullptr;
    void (*set_status_line)(std::string_view text) = nullptr;
    /// The automatic peak search of the working pattern, shown when asked.
    void (*show_peaks_in_gui)(bool show) = nullptr;
    void (*report_peak_count)(int row) = nullptr;
    void (*refresh_peak_views)() = nullptr;
    /// The reflection list of the current cell for the pattern range (status 0 ok).
    void (*generate_reflection_list)(int& status) = nullptr;
    /// The job's 2θ limits from the first data set's corrected 2θ.
    void (*set_pattern_2theta_limits)() = nullptr;
};
pattern_job_hooks_type& pattern_job_hooks();

// Checked access: an uninstalled value or service stops the step.
float& pattern_first_2theta();
float& pattern_last_2theta();
float& pattern_step();
int& job_radiation();
int& job_synchrotron();
int& alpha2_bar_count();
int& peaks_request();
/// The job's working wavelength (riflessi_module().working_wavelength).
float& job_wavelength();
int& cell_given_flag();
float& generation_rho_limit();
void put_info_row_value(std::string_view text, int value, int row);
void put_peak_count_row_hook();
void set_menu_state_hook(std::string_view group, int on);
void set_status_line_hook(std::string_view text);
void show_peaks_in_gui(bool show = true);
void report_peak_count(int row);
void refresh_peak_views();
void generate_reflection_list_hook(int& status);
void set_pattern_2theta_limits_hook();

}  // namespace zarn
