// The job values and driver services of the pattern operations for tests:
// plain variables and services that record what they were asked.
#pragma once

#include <string>
#include <vector>

#include "pattern/datasetmod.h"
#include "pattern/pattern_job.h"
#include "store/data_modules.h"
#include "store/riflessi.h"

namespace zarn::testing {

struct fake_job {
    float first = 0.0f, last = 0.0f, step = 0.0f;
    int radiation = 0, synchrotron = 0, bars = 3, peaks = 0, cell_given = 0;
    float rho_limit = 2.0f;
    std::vector<std::string> calls;
};

inline fake_job& job() {
    static fake_job j;
    return j;
}

/// Installs the fake job (values reset) as the pattern operations' view.
inline void install_fake_job() {
    job() = fake_job{};
    auto& h = pattern_job_hooks();
    h.pattern_first_2theta = &job().first;
    h.pattern_last_2theta = &job().last;
    h.pattern_step = &job().step;
    h.radiation = &job().radiation;
    h.synchrotron = &job().synchrotron;
    h.alpha2_bars = &job().bars;
    h.peaks_request = &job().peaks;
    // The working wavelength lives in the store layer.
    riflessi_module().working_wavelength = 1.5405f;
    h.cell_given = &job().cell_given;
    h.generation_rho_limit = &job().rho_limit;
    h.put_info_row = [](std::string_view t, int v, int r) {
        job().calls.push_back("row " + std::to_string(r) + " " + std::string(t) + std::to_string(v));
    };
    h.put_peak_count_row = [] { job().calls.push_back("peak count row"); };
    h.set_menu_state = [](std::string_view g, int on) {
        job().calls.push_back("menu " + std::string(g) + std::to_string(on));
    };
    h.set_status_line = [](std::string_view t) { job().calls.push_back("status " + std::string(t)); };
    h.show_peaks_in_gui = [](bool) { job().calls.push_back("search"); };
    h.report_peak_count = [](int r) { job().calls.push_back("report " + std::to_string(r)); };
    h.refresh_peak_views = [] { job().calls.push_back("peak views"); };
    h.generate_reflection_list = [](int& s) {
        s = 0;
        job().calls.push_back("generate");
    };
    h.set_pattern_2theta_limits = [] { job().calls.push_back("limits"); };
}

inline void remove_fake_job() {
    pattern_job_hooks() = pattern_job_hooks_type{};
}

/// The working pattern (column 1 and 7 = x, column 2 = y) and data set 1 with the same points.
inline void install_working_pattern(const std::vector<float>& x, const std::vector<float>& y) {
    auto& dm = data_modules();
    alloc_conteggi_arrays(2);
    dm.pattern_point_count = static_cast<std::int32_t>(x.size());
    alloc_conteggi_arrays(1);
    const std::size_t n = x.size();
    for (std::size_t i = 0; i < n; ++i) {
        dm.pattern_count_table[i] = x[i];
        dm.pattern_count_table[n + i] = y[i];
        dm.pattern_count_table[6 * n + i] = x[i];
    }
    job().first = x.front();
    job().last = x.back();
    job().step = n > 1 ? x[1] - x[0] : 0.0f;
    DATASET_TYPE ds;
    const float wl[] = {1.5405f, 1.5443f}, ratio[] = {1.0f, 0.5f};
    set_dataset_wavelengths(ds, 2, wl, std::span<const float>(ratio));
    set_dataset_pattern(ds, x, y, static_cast<int>(n), "/data/sample.xy", 1);
    dataset_apply_corrections(ds);
    engine_datasets().clear();
    engine_datasets().push_back(ds);
}

}  // namespace zarn::testing
