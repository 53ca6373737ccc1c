#include "pattern/extraction/extraction_state.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "pattern/extraction/extraction_reports.h"
#include "pattern/pattern_job.h"
#include "store/data_modules.h"
#include "store/riflessi.h"

namespace zarn {

extraction_state& extraction_module() {
    static extraction_state state;
    return state;
}

void extraction_release() {
    extraction_module() = extraction_state{};
}

void estimate_background_by_clipping(float window_width) {
    auto& dm = data_modules();
    auto& ex = extraction_module();
    const std::int32_t n = dm.pattern_point_count;
    alloc_profileapp_arrays(1);
    if (n <= 0 || dm.pattern_count_table.size() < static_cast<std::size_t>(n) * 7) {
        ex.background_origin = 9999999.0f;
    } else {
        const std::size_t rows = static_cast<std::size_t>(n);
        const float* counts = dm.pattern_count_table.data() + rows;
        std::vector<float> w(counts, counts + rows);
        float ymin = 9999999.0f;
        double sum = 0.0;
        for (float v : w) {
            ymin = std::min(ymin, v);
            sum += v;
        }
        const float mean = static_cast<float>(sum / static_cast<double>(n));
        const float level = mean + 2.0f * (mean - ymin);
        ex.background_origin = ymin;
        for (float& v : w) v = std::min(v, level);
        const float step = pattern_step();
        // No step gives no neighbourhood: the clipped counts stand.
        const std::int32_t h = step > 0.0f ? static_cast<std::int32_t>(window_width / step) : 0;
        for (int sweep = 0; sweep < 25 && h > 0; ++sweep) {
            for (std::int32_t p = 0; p < n; ++p) {
                const std::int32_t lo = std::max(p - h, 0), hi = std::min(p + h, n - 1);
                double s = 0.0;
                for (std::int32_t q = lo; q <= hi; ++q) s += w[static_cast<std::size_t>(q)];
                const float a = static_cast<float>(s / static_cast<double>(hi - lo + 1));
                w[static_cast<std::size_t>(p)] = std::min(w[static_cast<std::size_t>(p)], a);
            }
        }
        auto& bg = dm.conteggi_2;
        for (std::int32_t p = 1; p <= n && p <= bg.rows; ++p)
            bg(p, 1) = std::min(w[static_cast<std::size_t>(p - 1)], counts[p - 1]);
    }
    alloc_profileapp_arrays(2);
    ex.background_fixed = 1;
}

void keep_extraction_figures(bool report) {
    auto& ex = extraction_module();
    const auto& r = riflessi_module();
    const auto& dm = data_modules();
    const std::size_t n = static_cast<std::size_t>(std::clamp(ex.n_reflections, 0, r.refl_count));
    const bool sized = ex.reflection_2theta.size() >= n && ex.refl_intensity.size() >= n && ex.refl_lp.size() >= n &&
                       ex.peak_coeff.size() >= n && r.refl_multiplicity.allocated();
    ex.reflection_independence.clear();
    ex.extraction_multiplicity_total = 0;
    if (!sized) return;
    std::vector<std::int32_t> multiplicity(n);
    for (std::size_t i = 0; i < n; ++i) {
        multiplicity[i] = r.refl_multiplicity(static_cast<int>(i + 1));
        ex.extraction_multiplicity_total += multiplicity[i];
    }
    // The points on the corrected 2θ scale (column 7) the profiles were fitted on.
    const std::size_t rows = static_cast<std::size_t>(std::max(ex.n_points, 0));
    std::span<const float> corrected;
    if (rows > 0 && dm.pattern_count_table.size() >= 7 * rows)
        corrected = std::span<const float>(dm.pattern_count_table.data() + 6 * rows, rows);
    independent_observation_data d;
    d.point_2theta = corrected;
    d.point_spacing_2theta = corrected;
    d.two_theta_min = ex.twotheta_min;
    d.two_theta_max = ex.twotheta_max;
    d.step = ex.twotheta_step;
    d.shape.kind = ex.profile_kind;
    d.shape.asymmetry = ex.asymmetry;
    d.shape.eta = ex.shape_coeff;
    d.refl_2theta = std::span<const float>(ex.reflection_2theta.data(), n);
    d.intensity = std::span<const float>(ex.refl_intensity.data(), n);
    d.multiplicity = multiplicity;
    d.lp = std::span<const float>(ex.refl_lp.data(), n);
    d.coefficients = std::span<const profile_coefficients>(ex.peak_coeff.data(), n);
    ex.reflection_independence = count_independent_observations(d, report).fraction;
}

extraction_hooks_type& extraction_hooks() {
    static extraction_hooks_type hooks;
    return hooks;
}

}  // namespace zarn
