// The engine entries of the peak dialogs: the peak-search dialog (interval,
// threshold, sensitivity, number of peaks, append, restore defaults,
// cancel), the Peak Search action, the peak-list panel and the removal of
// peaks selected in the plot; the clip of the search settings to the
// pattern range; the four values a panel row shows.
#pragma once

#include <array>
#include <cstdint>

#include "pattern/peaks/peak_search.h"

namespace zarn {

/// The peak-search dialog's record (plain C layout).
struct peak_search_values {
    double range_low = 0.0;
    double range_high = 0.0;
    double interval_min = 0.0;
    double interval_max = 0.0;
    double threshold_percent = 0.0;
    std::int32_t sensitivity = 0;
    std::int32_t peak_number = 0;
    std::int32_t peak_number_limit = 0;
    bool append_new = false;
};

struct peak_entries_state {
    PEAK_SEARCH_TYPE saved_search_settings;
    peak_array saved_peak_list;
    std::int32_t peak_count_row = 2;
};
peak_entries_state& peak_entries_module();
void peak_entries_release();

extern "C" {
/// Steps: 0 cancel, 1 open, 2 nothing, 3 interval, 4 threshold, 5 number of
/// peaks, 6 restore defaults, 7 sensitivity.
void peak_search_command(int step, peak_search_values* values);
void run_peak_search_from_menu();
int peak_count();
/// Writes 2θ, d, height and FWHM of every peak of the peak list (4 n floats).
void peak_table(float* rows);
/// Adds (row beyond the list) or changes peak `row` after column `column`
/// (1 2θ, 2 d, 3 height, 4 FWHM) was edited; outcome 1 or 2 when refused.
void edit_peak_list(float* values, int row, int column, int* outcome);
/// Removes the peaks at the 0-based positions.
void remove_peaks(const int* positions, int count);
}

std::int32_t sensitivity_from_internal(std::int32_t max_order, std::int32_t smooth_points);
std::int32_t internal_from_sensitivity(std::int32_t max_order, std::int32_t sensitivity);
std::array<float, 4> peak_to_row(const PEAK_TYPE& peak);
PEAK_TYPE row_to_peak(const std::array<float, 4>& row);
/// Limits the search interval to the pattern range and a threshold above 100 to 1.5.
void clip_search_range(PEAK_SEARCH_TYPE& s, float tmin, float tmax);

}  // namespace zarn
