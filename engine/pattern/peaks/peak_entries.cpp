#include "pattern/peaks/peak_entries.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/bragg.h"
#include "base/frontend_bridge.h"
#include "pattern/datasetmod.h"
#include "pattern/pattern_job.h"
#include "pattern/plot/pattern_plot.h"
#include "store/data_modules.h"

namespace zarn {

peak_entries_state& peak_entries_module() {
    static peak_entries_state state;
    return state;
}

void peak_entries_release() {
    peak_entries_module() = peak_entries_state{};
}

namespace {

std::vector<float> table_column(int c) {
    const auto& dm = data_modules();
    const std::size_t rows = static_cast<std::size_t>(std::max(dm.pattern_point_count, 0));
    if (dm.pattern_count_table.size() < rows * 7) return {};
    const auto first = dm.pattern_count_table.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(c - 1) * rows);
    return std::vector<float>(first, first + static_cast<std::ptrdiff_t>(rows));
}

float data_wavelength() {
    const auto& ds = engine_datasets();
    return ds.empty() || ds.front().wavelengths.empty() ? DEFAULT_WAVELENGTH_1 : ds.front().wavelengths[0];
}

/// The first data set's background aligned with the points (empty without a curve).
std::vector<float> background_curve(std::size_t n) {
    if (engine_datasets().empty() || engine_datasets().front().background_curve.empty()) return {};
    const DATASET_TYPE& ds = engine_datasets().front();
    std::vector<float> bg(n, 0.0f);
    const std::size_t offset = static_cast<std::size_t>(std::max(ds.first, 1) - 1);
    for (std::size_t i = 0; i < ds.background_curve.size() && offset + i < n; ++i) bg[offset + i] = ds.background_curve[i];
    return bg;
}

void interval_selection(peak_array& list, const PEAK_SEARCH_TYPE& s) {
    mark_peaks_in_range(list, s.tth_min, s.tth_max, PEAK_REMOVE_MARK, true);
    purge_marked_peaks(list);
}

void merge_selection(const peak_array& selection, const PEAK_SEARCH_TYPE& s, bool append) {
    peak_array& list = peak_util_module().peak_list;
    if (append) {
        mark_peaks_in_range(list, s.tth_min, s.tth_max, PEAK_REMOVE_MARK);
        purge_marked_peaks(list);
        if (!selection.empty()) append_peak_list(list, selection);
    } else {
        copy_peak_list(list, selection);
    }
    sort_peak_list(list, 1);
}

std::int32_t rounded(double v) {
    return static_cast<std::int32_t>(std::lround(v));
}

}  // namespace

std::int32_t sensitivity_from_internal(std::int32_t max_order, std::int32_t smooth_points) {
    const std::int32_t span = 50 - (max_order - 1) / 2 - 1;
    if (span == 0) return 0;
    return rounded(static_cast<double>(smooth_points - 50) * (0 - 100) / span + 0);
}

std::int32_t internal_from_sensitivity(std::int32_t max_order, std::int32_t sensitivity) {
    return rounded(50.0 + static_cast<double>(sensitivity - 0) * ((max_order - 1) / 2 - 50 + 1) / (100 - 0));
}

std::array<float, 4> peak_to_row(const PEAK_TYPE& p) {
    return {p.two_theta, p.d_spacing, p.height, p.fwhm};
}

PEAK_TYPE row_to_peak(const std::array<float, 4>& row) {
    PEAK_TYPE p;
    p.two_theta = row[0];
    p.d_spacing = row[1];
    p.height = row[2];
    p.fwhm = row[3];
    return p;
}

void clip_search_range(PEAK_SEARCH_TYPE& s, float tmin, float tmax) {
    if (s.tth_min > 0.0f) s.tth_min = std::max(s.tth_min, tmin);
    if (s.tth_max > 0.0f) s.tth_max = std::min(s.tth_max, tmax);
    if (s.tth_min > 0.0f && s.tth_max > 0.0f && s.tth_min > s.tth_max) s.tth_min = s.tth_max = -1.0f;
    if (s.threshold > 100.0f) s.threshold = 1.5f;
}

extern "C" {

void peak_search_command(int step, peak_search_values* v) {
    if (!v || step < 0 || step > 7) return;
    auto& lists = peak_util_module();
    PEAK_SEARCH_TYPE& s = peak_search_module().peak_search_settings;
    auto& state = peak_entries_module();
    const bool found = !lists.found_peak_list.empty();
    switch (step) {
        case 0:
            s = state.saved_search_settings;
            copy_peak_list(lists.peak_list, state.saved_peak_list);
            put_info_row_value("Number of peaks:", peak_list_size(lists.peak_list), state.peak_count_row);
            publish_pattern();
            break;
        case 1: {
            if (!lists.found_peak_list.allocated()) {
                if (lists.peak_list.allocated()) {
                    const auto x = table_column(1), y = table_column(2);
                    const auto bg = background_curve(x.size());
                    std::vector<float> net = y;
                    for (std::size_t i = 0; i < net.size() && i < bg.size(); ++i) net[i] -= bg[i];
                    s.expected_fwhm = estimate_peak_width(x, y, data_wavelength());
                    peak_array scratch;
                    peak_search(x, net, scratch, s, data_wavelength(), &lists.found_peak_list);
                } else {
                    show_peaks_in_gui(true);
                }
            }
            state.saved_search_settings = s;
            copy_peak_list(state.saved_peak_list, lists.peak_list);
            v->range_low = pattern_first_2theta();
            v->range_high = pattern_last_2theta();
            v->interval_min = s.tth_min > 0.0f ? s.tth_min : v->range_low;
            v->interval_max = s.tth_max > 0.0f ? s.tth_max : v->range_high;
            v->threshold_percent = s.threshold;
            v->sensitivity = sensitivity_from_internal(s.max_order, s.smooth_points);
            v->peak_number = peak_list_size(lists.peak_list);
            v->peak_number_limit = peak_list_size(lists.found_peak_list);
            v->append_new = false;
            state.peak_count_row =
                frontend().findInfoTableRow ? frontend().findInfoTableRow("Number of peaks:") : 0;
            break;
        }
        case 3:
        case 4: {
            if (!found) break;
            s.tth_min = static_cast<float>(v->interval_min);
            s.tth_max = static_cast<float>(v->interval_max);
            s.threshold = static_cast<float>(v->threshold_percent);
            peak_array selection = lists.found_peak_list;
            std::int32_t count = 0;
            filter_peaks(selection, s.threshold / 100.0f, count, 1);
            interval_selection(selection, s);
            merge_selection(selection, s, v->append_new);
            v->peak_number = peak_list_size(lists.peak_list);
            report_peak_count(state.peak_count_row);
            break;
        }
        case 5: {
            if (!found) break;
            s.tth_min = static_cast<float>(v->interval_min);
            s.tth_max = static_cast<float>(v->interval_max);
            s.max_peaks = v->peak_number;
            if (peak_list_size(lists.peak_list) == s.max_peaks && !v->append_new) break;
            s.threshold = 0.0f;
            peak_array selection = lists.found_peak_list;
            std::int32_t count = 0;
            filter_peaks(selection, 0.0f, count, 1);
            interval_selection(selection, s);
            sort_peak_list(selection, -2);
            if (peak_list_size(selection) > s.max_peaks)
                resize_peak_list(selection, std::max(s.max_peaks, 0));
            else if (!v->append_new)
                v->peak_number = peak_list_size(selection);
            if (v->append_new) {
                merge_selection(selection, s, true);
            } else {
                copy_peak_list(lists.peak_list, selection);
                if (lists.peak_list.empty()) {
                    s.threshold = 100.0f;
                } else {
                    float largest = 0.0f;
                    for (const PEAK_TYPE& p : lists.found_peak_list) largest = std::max(largest, p.height);
                    // Without a positive height there is no relative threshold.
                    s.threshold = largest > 0.0f
                                      ? 100.0f * lists.peak_list(lists.peak_list.size()).height / largest
                                      : 100.0f;
                }
                v->threshold_percent = s.threshold;
                sort_peak_list(lists.peak_list, 1);
            }
            report_peak_count(state.peak_count_row);
            break;
        }
        case 6: {
            const PEAK_SEARCH_TYPE defaults;
            v->interval_min = std::max(defaults.tth_min, pattern_first_2theta());
            v->interval_max = std::max(defaults.tth_max, pattern_last_2theta());
            v->threshold_percent = defaults.threshold;
            v->sensitivity = sensitivity_from_internal(defaults.max_order, defaults.smooth_points);
            v->append_new = false;
            s = defaults;
            show_peaks_in_gui(false);
            v->peak_number = peak_list_size(lists.peak_list);
            report_peak_count(state.peak_count_row);
            break;
        }
        case 7: {
            s.auto_smooth = false;
            s.tth_min = static_cast<float>(v->interval_min);
            s.tth_max = static_cast<float>(v->interval_max);
            s.smooth_points = internal_from_sensitivity(s.max_order, v->sensitivity);
            s.threshold = static_cast<float>(v->threshold_percent);
            peak_array before;
            if (v->append_new) copy_peak_list(before, lists.peak_list);
            show_peaks_in_gui(false);
            if (v->append_new) {
                mark_peaks_in_range(before, s.tth_min, s.tth_max, PEAK_REMOVE_MARK);
                purge_marked_peaks(before);
                append_peak_list(lists.peak_list, before);
                sort_peak_list(lists.peak_list, 1);
            }
            v->peak_number = peak_list_size(lists.peak_list);
            s.auto_smooth = true;
            report_peak_count(state.peak_count_row);
            break;
        }
        default:
            break;
    }
}

void run_peak_search_from_menu() {
    PEAK_SEARCH_TYPE& s = peak_search_module().peak_search_settings;
    s.tth_min = pattern_first_2theta();
    s.tth_max = pattern_last_2theta();
    show_peaks_in_gui(true);
}

int peak_count() {
    return peak_list_size(peak_util_module().peak_list);
}

void peak_table(float* rows) {
    if (!rows) return;
    std::size_t i = 0;
    for (const PEAK_TYPE& p : peak_util_module().peak_list) {
        const auto r = peak_to_row(p);
        std::copy(r.begin(), r.end(), rows + 4 * i);
        ++i;
    }
}

void edit_peak_list(float* values, int row, int column, int* outcome) {
    if (!values || !outcome) return;
    *outcome = 0;
    peak_array& list = peak_util_module().peak_list;
    const std::int32_t n = peak_list_size(list);
    const float lambda = data_wavelength();
    const std::array<float, 4> given = {values[0], values[1], values[2], values[3]};
    const bool fresh = row > n;
    PEAK_TYPE work = fresh ? row_to_peak(given) : list(row);
    auto write_back = [&](const PEAK_TYPE& p) {
        const auto r = peak_to_row(p);
        std::copy(r.begin(), r.end(), values);
    };
    auto refuse = [&]() {
        *outcome = fresh ? 2 : 1;
        if (!fresh) write_back(list(row));
    };
    const float tmin = pattern_first_2theta(), tmax = pattern_last_2theta();
    if (column == 1) {
        if (!fresh) {
            work.two_theta = given[0];
            if (same_peak_2theta(work, list(row))) return;
        }
        if (work.two_theta <= tmin || work.two_theta >= tmax) return refuse();
        peak_update_d(work, lambda);
    } else if (column == 2) {
        if (!fresh) {
            work.d_spacing = given[1];
            if (same_peak_d(work, list(row))) return;
        }
        const float t = two_theta_from_d(work.d_spacing, lambda);
        if (t <= tmin || t >= tmax) return refuse();
        peak_set_position(work, t);
    }
    const auto x = table_column(1), y = table_column(2);
    const auto bg = background_curve(x.size());
    if (!x.empty()) {
        peak_take_from_pattern(work, x, y, bg);
        peak_integrate(work, x, y, bg);
    }
    if (fresh) {
        work.fwhm = fwhm_at(list, work.two_theta);
        add_peak(list, work, 2);
        put_peak_count_row_hook();
    } else {
        replace_peak_ordered(list, work, row);
    }
    write_back(work);
}

void remove_peaks(const int* positions, int count) {
    if (count <= 0 || !positions) return;
    std::vector<std::int32_t> p(positions, positions + count);
    for (std::int32_t& v : p) ++v;
    remove_peak_indices(peak_util_module().peak_list, p);
}

}  // extern "C"

}  // namespace zarn
