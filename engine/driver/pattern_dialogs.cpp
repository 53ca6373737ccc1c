#include "driver/pattern_dialogs.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "base/arrayutil.h"
#include "driver/data_command.h"
#include "store/data_modules.h"
#include "driver/gui_actions.h"
#include "driver/pattern_window.h"
#include "driver/reflection_generation.h"
#include "pattern/datasetmod.h"
#include "pattern/peak_util.h"
#include "pattern/peaks/pattern_operations.h"
#include "store/riflessi.h"

namespace zarn {
namespace {

// What the range dialog keeps from its opening to its closing.
struct range_dialog_state {
    std::vector<float> backup;  // the seven columns of the working pattern
    std::int32_t backup_count = 0;
    bool changed = false;
    float backup_2theta_min = 0.0f;
    float backup_2theta_max = 0.0f;
    // An apply also cuts data set 1 and drops the peaks outside the window;
    // a cancel brings them back as well.
    std::optional<DATASET_TYPE> dataset;
    peak_array peaks;
};

range_dialog_state& range_state() {
    static range_dialog_state state;
    return state;
}

std::span<const float> measured_2theta() {
    const auto n = static_cast<std::size_t>(std::max(data_modules().pattern_point_count, 0));
    return std::span<const float>(data_modules().pattern_count_table).subspan(6 * n, n);
}

void range_apply(double low, double high) {
    auto w = pattern_window();
    auto& r = range_state();
    const std::span<const float> col7 = measured_2theta();
    if (col7.empty()) return;
    w.selected_first_point = find_nearest_index(col7, static_cast<float>(low));
    w.selected_last_point = find_nearest_index(col7, static_cast<float>(high));
    if (w.selected_first_point == 1 && w.selected_last_point == data_modules().pattern_point_count) return;
    const float lo = col7[static_cast<std::size_t>(w.selected_first_point - 1)];
    const float hi = col7[static_cast<std::size_t>(w.selected_last_point - 1)];
    auto& datasets = engine_datasets();
    if (!datasets.empty()) dataset_cut_to_2theta_window(datasets.front(), lo, hi);
    auto& peaks = peak_util_module().peak_list;
    if (peak_list_size(peaks) > 0) {
        mark_peaks_in_range(peaks, lo, hi, -999, true);
        purge_marked_peaks(peaks);
    }
    cut_pattern_to_range();
    r.changed = true;
}

void range_close() {
    auto& r = range_state();
    std::vector<float>().swap(r.backup);
    r.dataset.reset();
    r.peaks.release();
    set_menu_state("pattern");
}

}  // namespace

void pattern_dialogs_release() {
    range_state() = range_dialog_state{};
}

extern "C" void range_dialog_action(std::int32_t action, double* low, double* high) {
    auto& s = data_settings();
    auto& r = range_state();
    switch (action) {
        case 0: {
            set_menu_state("window_pattern");
            const std::span<const float> col7 = measured_2theta();
            if (col7.empty()) return;
            *low = col7.front();
            *high = col7.back();
            r.backup = data_modules().pattern_count_table;
            r.backup_count = data_modules().pattern_point_count;
            r.backup_2theta_min = s.pattern_2theta_min;
            r.backup_2theta_max = s.pattern_2theta_max;
            r.changed = false;
            const auto& datasets = engine_datasets();
            if (!datasets.empty()) r.dataset = datasets.front();
            r.peaks = peak_util_module().peak_list;
            return;
        }
        case 1:
            range_apply(*low, *high);
            return;
        case 2:
            range_apply(*low, *high);
            if (r.changed) {
                s.range_given = true;
                s.project_2theta_min = s.pattern_2theta_min;
                s.project_2theta_max = s.pattern_2theta_max;
            }
            range_close();
            return;
        case 3:
            if (r.changed && r.backup_count != data_modules().pattern_point_count) {
                alloc_conteggi_arrays(2);
                data_modules().pattern_point_count = r.backup_count;
                alloc_conteggi_arrays(1);
                data_modules().pattern_count_table = r.backup;
                const std::span<const float> col7 = measured_2theta();
                if (!col7.empty()) {
                    s.pattern_2theta_min = col7.front();
                    s.pattern_2theta_max = col7.back();
                }
                auto w = pattern_window();
                w.selected_first_point = 1;
                w.selected_last_point = data_modules().pattern_point_count;
                if (riflessi_module().refl_count > 0) {
                    int status = 0;
                    const std::vector<float> waves = first_dataset_wavelengths();
                    generate_reflection_list(waves, status, false);
                }
            }
            if (r.changed) {
                auto& datasets = engine_datasets();
                if (r.dataset && !datasets.empty()) datasets.front() = *r.dataset;
                peak_util_module().peak_list = r.peaks;
            }
            range_close();
            r.changed = false;
            return;
        default:
            return;
    }
}

extern "C" void smoothing_dialog_action(std::int32_t action, std::int32_t* settings) {
    auto& datasets = engine_datasets();
    if (datasets.empty() || action < 0 || action > 4) return;
    DATASET_TYPE& ds = datasets.front();
    auto w = pattern_window();
    auto take = [&] {
        ds.smooth_settings = SMOOTH_SETTINGS_TYPE{settings[0], settings[1], settings[2], settings[3]};
        dataset_smooth_counts(ds);
    };
    switch (action) {
        case 0:
            settings[0] = ds.smooth_settings.mode;
            settings[1] = ds.smooth_settings.sg_half_width;
            settings[2] = ds.smooth_settings.window_half_width;
            settings[3] = ds.smooth_settings.sg_order;
            dataset_smooth_counts(ds);
            w.show_smoothing = 1;
            return;
        case 1:
        case 2:
            take();
            return;
        case 3:
            take();
            w.show_smoothing = 0;
            return;
        case 4: {
            dataset_take_smoothed_counts(ds);
            const std::int32_t n =
                std::min<std::int32_t>(data_modules().pattern_point_count, dataset_point_count(ds));
            for (std::int32_t i = 1; i <= n; ++i)
                counts_at(i, 2) = ds.counts[static_cast<std::size_t>(i - 1)];
            w.show_smoothing = 0;
            return;
        }
        default:
            return;
    }
}

}  // namespace zarn
