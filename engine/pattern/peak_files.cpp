#include "pattern/peak_files.h"

#include <string>
#include <vector>

#include "base/arrayutil.h"
#include "base/bragg.h"
#include "base/engine_channel.h"
#include "base/errormod.h"
#include "base/frontend_bridge.h"
#include "base/text_bridge.h"
#include "base/user_request.h"
#include "pattern/column_files.h"
#include "pattern/datasetmod.h"
#include "pattern/fileutil.h"
#include "pattern/indexing/indexing_frontend.h"
#include "pattern/pattern_job.h"
#include "pattern/peak_util.h"
#include "pattern/peaks/pattern_operations.h"
#include "pattern/peaks/peak_search.h"
#include "pattern/plot/pattern_plot.h"
#include "store/data_modules.h"

namespace zarn {

namespace {

/// Column c (1-based) of the working pattern table.
std::vector<float> pattern_column(int c) {
    const auto& d = data_modules();
    const auto n = static_cast<std::size_t>(std::max(d.pattern_point_count, 0));
    if (d.pattern_count_table.size() < n * static_cast<std::size_t>(c)) return {};
    const auto first = d.pattern_count_table.begin() + static_cast<std::ptrdiff_t>(n * static_cast<std::size_t>(c - 1));
    return std::vector<float>(first, first + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

void write_peak_file(std::string_view file_name, int kind) {
    const peak_array& peaks = peak_util_module().peak_list;
    const int n = peak_list_size(peaks);
    if (n == 0 || kind < PEAK_FILE_2THETA || kind > PEAK_FILE_TABLE) return;
    const indexing_job_view& view = indexing_frontend_module().view;
    std::vector<float> two_theta, other;
    for (const auto& p : peaks) {
        two_theta.push_back(peak_2theta(p));
        other.push_back(kind == PEAK_FILE_D ? peak_d_spacing(p) : peak_height(p));
    }
    switch (kind) {
        case PEAK_FILE_2THETA:
            write_xy_columns(file_name, 0, two_theta, std::nullopt, "#2theta values");
            break;
        case PEAK_FILE_D:
            write_xy_columns(file_name, 0, other, std::nullopt, "#d values");
            break;
        case PEAK_FILE_DICVOL:
            write_dicvol_file(std::string(file_name), two_theta, view.structure_name, view.wavelength);
            break;
        case PEAK_FILE_MCMAILLE:
            write_mcmaille_file(std::string(file_name), two_theta, other, view.structure_name, view.wavelength);
            break;
        default:
            print_peak_table(peaks, std::nullopt, file_name);
            break;
    }
}

void read_peak_file(std::string_view file_name, int kind, int& status) {
    status = 0;
    std::vector<float> values;
    int n = 0;
    ERROR_TYPE error;
    read_number_column(file_name, values, n, error);
    if (error.error) {
        print_error(error);
        status = 1;
        return;
    }
    if (n < 1) {
        ERROR_TYPE none;
        set_error(none, "No peaks found!");
        print_error(none);
        status = 2;
        return;
    }
    const indexing_job_view& view = indexing_frontend_module().view;
    const float lo = view.two_theta_min, hi = view.two_theta_max, lambda = view.wavelength;
    peak_array& peaks = peak_util_module().peak_list;
    resize_peak_list(peaks, n, false);
    int m = 0;
    for (int i = 0; i < n && i < static_cast<int>(values.size()); ++i) {
        const float v = values[static_cast<std::size_t>(i)];
        if (kind == PEAK_FILE_2THETA) {
            if (!(v > lo && v < hi)) continue;
            peaks[static_cast<std::size_t>(m++)] = PEAK_TYPE{};
            set_peak_2theta(peaks[static_cast<std::size_t>(m - 1)], v, lambda);
        } else if (kind == PEAK_FILE_D) {
            const float t = two_theta_from_d(v, lambda);
            if (t == -999.0f || !(t > lo && t < hi)) continue;
            PEAK_TYPE& p = peaks[static_cast<std::size_t>(m++)];
            p = PEAK_TYPE{};
            p.two_theta = t;
            p.d_spacing = v;
        }
    }
    resize_peak_list(peaks, m, true);
    if (m > 1) sort_peak_list(peaks, 1);
    // Equal positions: one peak.
    drop_close_peaks(peaks, 1.1920929e-07f);
    if (peak_list_size(peaks) == 0) {
        ERROR_TYPE none;
        set_error(none, "No valid peaks found!");
        print_error(none);
        status = 2;
        return;
    }
    auto& sets = engine_datasets();
    const auto& d = data_modules();
    if (!sets.empty() && d.pattern_point_count > 0 &&
        static_cast<int>(sets.front().background_curve.size()) != d.pattern_point_count)
        refresh_background(false);
    const std::vector<float> x = pattern_column(1), y = pattern_column(2);
    std::vector<float> bg;
    if (!sets.empty() && sets.front().background_curve.size() == x.size()) bg = sets.front().background_curve;
    if (!x.empty()) {
        std::vector<float> net = y;
        for (std::size_t i = 0; i < net.size() && i < bg.size(); ++i) net[i] -= bg[i];
        for (auto& p : peaks) {
            peak_take_from_pattern(p, x, y, bg);
            const std::int32_t k = find_nearest_index(x, p.two_theta);
            float centre = 0.0f, height = 0.0f, fwhm = 0.0f;
            std::int32_t failed = 0;
            fit_gaussian_peak(x, net, k, 4, centre, height, fwhm, failed);
            p.fwhm = failed != 0 || !(fwhm > 0.0f) ? 0.2f : fwhm;
        }
    }
    print_peak_table(peaks, engine_listing().listing_unit, std::nullopt, std::nullopt, std::nullopt,
                     "Peak positions from external file " + strip_directory(file_name) + ":");
    if (user_request_module().gui_present > 0) {
        if (frontend().refreshPeakListIfVisible != nullptr) frontend().refreshPeakListIfVisible();
        publish_request r;
        r.mode = 5;
        publish_pattern(r);
        put_info_row_value("Number of peaks: ", peak_list_size(peaks), 2);
    }
}

extern "C" void load_peaks_entry(const char* name, int length, int kind, int* status) {
    int st = 0;
    read_peak_file(text_from_chars(name, length), kind, st);
    if (status != nullptr) *status = st;
}

extern "C" void save_peaks_entry(const char* name, int length, int kind) {
    write_peak_file(text_from_chars(name, length), kind);
}

}  // namespace zarn
