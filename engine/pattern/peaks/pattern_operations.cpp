#include "pattern/peaks/pattern_operations.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/numlib_linalg.h"
#include "base/user_request.h"
#include "crystal/unit_cell.h"
#include "pattern/datasetmod.h"
#include "pattern/extraction/extraction_state.h"
#include "pattern/pattern_job.h"
#include "pattern/plot/pattern_plot.h"
#include "pattern/peaks/peak_points.h"
#include "store/data_modules.h"
#include "store/pattern_peaks.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

using peak_points::at;

float& table(std::int32_t row, int column) {
    auto& dm = data_modules();
    return dm.pattern_count_table[static_cast<std::size_t>(column - 1) * static_cast<std::size_t>(dm.pattern_point_count) +
                                  at(row)];
}

}  // namespace

bool fitted_cubic_has_maximum(std::span<const float> x, std::span<const float> y, std::int32_t m, std::int32_t c,
                              bool weighted, bool& verdict) {
    float a[16] = {};
    float b[4] = {};
    for (std::int32_t i = 0; i < m; ++i) {
        const float yi = y[static_cast<std::size_t>(i)];
        const float w = weighted ? (yi == 0.0f ? 1.0f : 1.0f / std::fabs(yi)) : 1.0f;
        float p[7] = {1.0f};
        for (int k = 1; k < 7; ++k) p[k] = p[k - 1] * x[static_cast<std::size_t>(i)];
        for (int j = 0; j < 4; ++j) {
            b[j] += w * yi * p[j];
            for (int k = 0; k < 4; ++k) a[k * 4 + j] += w * p[j + k];
        }
    }
    int indx[4] = {};
    float d = 0.0f;
    int status = 0;
    ludcmp(matrix_view<float>(a, 4, 4), indx, d, &status);
    if (status < 0) {
        verdict = false;
        return false;
    }
    lubksb(matrix_view<const float>(a, 4, 4), indx, b);
    verdict = true;
    const float a0 = b[0], a1 = b[1], a2 = b[2], a3 = b[3];
    auto fit = [&](float t) { return a0 + t * (a1 + t * (a2 + t * a3)); };
    const float disc = a2 * a2 - 3.0f * a1 * a3;
    if (disc < 0.0f || a3 == 0.0f) return false;
    const float root = std::sqrt(disc);
    const float u1 = (root - a2) / (3.0f * a3), u2 = -(a2 + root) / (3.0f * a3);
    const float xc = x[at(c)];
    const float u = std::fabs(u1 - xc) <= std::fabs(u2 - xc) ? u1 : u2;
    const float f = fit(u);
    const float x1 = x[0], xm = x[at(m)];
    const float slope = ((f - fit(x1)) / (u - x1)) * ((f - fit(xm)) / (u - xm));
    return slope <= 0.0f && 2.0f * a2 + 6.0f * a3 * u < 0.0f;
}

kalpha2_histogram kalpha2_bars(int bars) {
    static const float r3[3] = {1.0023535f, 1.0024536f, 1.0025789f};
    static const float w3[3] = {-0.15276647f, -0.2686876f, -0.1101731f};
    static const float r5[5] = {1.0022783f, 1.002391f, 1.0024536f, 1.0025287f, 1.0026414f};
    static const float w5[5] = {-0.0555895f, -0.097177f, -0.2686876f, -0.0601904f, -0.0499827f};
    static const float r7[7] = {1.0022408f, 1.002316f, 1.0023911f, 1.0024536f, 1.0025163f, 1.0025914f, 1.0026665f};
    static const float w7[7] = {-0.02497642f, -0.0546633f, -0.07312673f, -0.2686876f,
                                -0.02667936f, -0.04970387f, -0.03378987f};
    kalpha2_histogram h;
    const float* r = bars == 3 ? r3 : bars == 5 ? r5 : r7;
    const float* w = bars == 3 ? w3 : bars == 5 ? w5 : w7;
    // A count other than 3, 5 or 7 takes the seven-bar row, at most seven bars.
    h.bars = std::clamp(bars, 0, 7);
    for (int k = 0; k < h.bars; ++k) {
        h.ratio[k] = r[k];
        h.weight[k] = w[k];
    }
    return h;
}

void strip_kalpha2_counts(std::span<const float> x, std::span<float> y, const kalpha2_histogram& h) {
    const std::int32_t n = static_cast<std::int32_t>(std::min(x.size(), y.size()));
    if (n < 1) return;
    float m = 1.0e9f;
    for (std::int32_t i = 1; i <= n; ++i) m = std::min(m, y[at(i)]);
    for (std::int32_t i = 1; i <= n; ++i) y[at(i)] -= m;
    std::int32_t j = 1;
    auto theta = [&](std::int32_t p) { return 0.5f * x[at(p)]; };
    bool done = false;
    for (std::int32_t i = 1; i <= n && !done; ++i) {
        const float yi = y[at(i)];
        if (yi < 0.0f) continue;
        const float s = std::sin(0.008726647f * x[at(i)]);
        j = std::max(j, i + 1);
        if (j >= n) break;
        for (int k = 0; k < h.bars; ++k) {
            const float arg = s * h.ratio[k];
            // A Kα2 position beyond 90° θ lies outside any pattern: the pass ends.
            if (arg >= 1.0f) {
                done = true;
                break;
            }
            const float tk = RAD_TO_DEG * std::asin(arg);
            while (j < n && theta(j) <= tk) ++j;
            if (j >= n) {
                done = true;
                break;
            }
            const float d = theta(j) - theta(j - 1);
            if (d <= 0.0f) continue;
            y[at(j - 1)] += yi * h.weight[k] * (theta(j) - tk) / d;
            y[at(j)] += yi * h.weight[k] * (tk - theta(j - 1)) / d;
        }
    }
    for (std::int32_t i = 1; i <= n; ++i) y[at(i)] += m;
}

void strip_kalpha2() {
    const kalpha2_histogram h = kalpha2_bars(alpha2_bar_count());
    auto& dm = data_modules();
    const std::int32_t n = dm.pattern_point_count;
    if (n >= 1 && dm.pattern_count_table.size() >= static_cast<std::size_t>(n) * 7) {
        std::vector<float> x(static_cast<std::size_t>(n)), y(x.size());
        for (std::int32_t i = 1; i <= n; ++i) {
            x[at(i)] = table(i, 1);
            y[at(i)] = table(i, 2);
        }
        strip_kalpha2_counts(x, y, h);
        for (std::int32_t i = 1; i <= n; ++i) table(i, 2) = y[at(i)];
        if (!engine_datasets().empty()) {
            DATASET_TYPE& ds = engine_datasets().front();
            for (std::int32_t i = 1; i <= std::min<std::int32_t>(n, static_cast<std::int32_t>(ds.counts.size())); ++i)
                ds.counts[at(i)] = y[at(i)];
        }
    }
    write_listing("");
    write_listing("   Alpha2 stripping has been made with a" + fio::fmt_i(h.bars, 4) + " bars histograms   ");
    if (user_request_module().gui_present) {
        extraction_module().current_entry = 1000;
        set_status_line_hook("The alpha2 correction has been applied");
        publish_request r;
        r.mode = 1;
        r.plot_first = 1;
        r.plot_last = n;
        publish_pattern(r);
    }
}

void cut_pattern_to_range() {
    auto& dm = data_modules();
    auto& range = pattern_plot_module().selected_point_range;
    const std::int32_t n = dm.pattern_point_count;
    const std::int32_t first = range[0], last = range[1];
    if (first == 1 && last == n) return;
    // A range outside the pattern cannot be cut to.
    if (first < 1 || last > n || last < first) {
        show_message("ERROR", "The selected point range is outside the pattern", MSG_ERROR);
        return;
    }
    pattern_first_2theta() = table(first, 1);
    pattern_last_2theta() = table(last, 1);
    std::int32_t count = last - first + 1;
    std::vector<float> kept(static_cast<std::size_t>(count) * 7);
    for (int c = 1; c <= 7; ++c)
        for (std::int32_t i = 0; i < count; ++i)
            kept[static_cast<std::size_t>(c - 1) * static_cast<std::size_t>(count) + static_cast<std::size_t>(i)] =
                table(first + i, c);
    const std::string pad(16, ' ');
    write_listing(pad + "*" + std::string(50, ' ') + "*");
    write_listing(pad + "*  ****  Two-theta range has been modified   ****  * ");
    write_listing(pad + "*" + std::string(50, ' ') + "*");
    write_listing(pad + "*" + std::string(6, ' ') + "    Thmin     Thmax       Step  Ncounts " + std::string(4, ' ') + "*");
    write_listing(pad + "*" + std::string(7, ' ') + fio::fmt_f(pattern_first_2theta(), 10, 4) +
                  fio::fmt_f(pattern_last_2theta(), 10, 4) + fio::fmt_f(pattern_step(), 10, 4) + fio::fmt_i(count, 7) +
                  std::string(6, ' ') + "*");
    write_listing(pad + "*" + std::string(50, ' ') + "*");
    alloc_conteggi_arrays(2);
    dm.pattern_point_count = count;
    alloc_conteggi_arrays(1);
    std::copy(kept.begin(), kept.end(), dm.pattern_count_table.begin());
    if (riflessi_module().refl_count > 0) {
        int status = 0;
        generate_reflection_list_hook(status);
        count = dm.pattern_point_count;
    }
    range = {1, count};
}

void refresh_background(bool show) {
    if (engine_datasets().empty()) return;
    DATASET_TYPE& ds = engine_datasets().front();
    auto& dm = data_modules();
    const auto col7 = [&]() {
        std::vector<float> c(static_cast<std::size_t>(std::max(dm.pattern_point_count, 0)));
        for (std::int32_t i = 1; i <= dm.pattern_point_count; ++i) c[at(i)] = table(i, 7);
        return c;
    }();
    if (col7.empty()) return;
    std::int32_t k = find_nearest_index(col7, pattern_last_2theta());
    k = std::min<std::int32_t>(k, dataset_point_count(ds));
    if (k < 1) return;
    set_dataset_range(ds, 1, k);
    estimate_dataset_background(ds);
    auto& bg = dm.conteggi_2;
    for (std::int32_t i = 1; i <= k && i <= bg.rows && at(i) < ds.background_curve.size(); ++i)
        bg(i, 1) = ds.background_curve[at(i)];
    if (show) {
        pattern_plot_module().flags.show_background = 1;
        pattern_plot_module().flags.show_background_points = 1;
    }
}

void cubic_peak_test_weighted(std::int32_t p, std::span<const float> x, std::span<const float> y, std::int32_t m,
                              std::int32_t s) {
    bool verdict = false;
    const bool passes = fitted_cubic_has_maximum(x, y, m, s, true, verdict);
    if (!verdict || passes) return;
    if (p >= 1 && p <= PATTERN_PEAK_CAPACITY) pattern_peak_module().found_peak_selected[at(p)] = 0;
}

}  // namespace zarn
