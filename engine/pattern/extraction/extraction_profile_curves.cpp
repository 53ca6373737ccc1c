// The extraction's reflections drawn one by one on the pattern plot: each
// reflection's calculated peak (scale × intensity × unit profile with its
// asymmetry) standing on the background, under the observed pattern.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "base/frontend_bridge.h"
#include "crystal/unit_cell.h"
#include "pattern/extraction/extraction.h"
#include "pattern/extraction/extraction_internal.h"
#include "pattern/extraction/extraction_reports.h"
#include "pattern/extraction/extraction_state.h"
#include "store/data_modules.h"

namespace zarn {

namespace {

/// Curve kind of an additional curve of the pattern plot.
constexpr int ADDITIONAL_CURVE = 14;

}  // namespace

void plot_reflection_profiles(float x_from, float x_to) {
    auto& ex = extraction_module();
    const auto& fe = frontend();
    const int N = ex.interval_entries, nr = ex.n_reflections, np = ex.n_points;
    if (N < 1 || N > EXTRACTION_ENTRIES || nr < 1 || np < 1 || !(ex.twotheta_step > 0.0f)) return;
    if (data_modules().pattern_point_count < np) return;
    const std::size_t nru = static_cast<std::size_t>(nr);
    if (ex.reflection_2theta.size() < nru || ex.refl_intensity.size() < nru || ex.peak_coeff.size() < nru ||
        ex.refl_lp.size() < nru)
        return;
    // Room for every reflection's window at the widest window of all.
    float widest = 0.0f;
    for (std::size_t j = 0; j < nru; ++j) widest = std::max(widest, ex.peak_coeff[j][4]);
    const std::size_t room = static_cast<std::size_t>(std::max(0.0f, 2.0f * widest / ex.twotheta_step)) * nru;
    // The interval that holds the displayed range, else the whole range.
    int k = N;
    for (int e = 1; e <= N; ++e) {
        const std::size_t u = static_cast<std::size_t>(e - 1);
        if (ex.interval_start_2theta[u] <= x_from && x_to <= ex.interval_end_2theta[u]) {
            k = e;
            break;
        }
    }
    const std::size_t ku = static_cast<std::size_t>(k - 1);
    const int r1 = std::max(ex.interval_first_reflection[ku], 1);
    const int r2 = std::min(ex.interval_last_reflection[ku], nr);
    // The working limits moved by twice the zero shift, as the points are.
    const float low_limit = ex.twotheta_min - 2.0f * ex.zero_shift;
    const float high_limit = ex.twotheta_max - 2.0f * ex.zero_shift;
    extraction_profile_shape shape;
    shape.kind = ex.profile_kind;
    shape.asymmetry = ex.asymmetry;
    shape.eta = ex.shape_coeff;
    struct curve {
        int first_point = 0;
        std::size_t begin = 0, end = 0;
    };
    std::vector<curve> curves;
    std::vector<float> values;
    for (int j = r1; j <= r2; ++j) {
        const std::size_t u = static_cast<std::size_t>(j - 1);
        const float tt = ex.reflection_2theta[u];
        if (tt < x_from || tt >= x_to) continue;
        ex.refl_lp[u] = extraction_lp(tt);
        const float t = std::tan(0.5f * tt * DEG_TO_RAD);
        const auto& c = ex.peak_coeff[u];
        // A reflection without a width has no profile yet: nothing is drawn.
        if (c[5] < 1e-5f) return;
        const int ia = nearest_point(std::max(tt - c[4], low_limit));
        const int ib = nearest_point(std::min(tt + c[4], high_limit));
        curve cv;
        cv.begin = values.size();
        if (ib >= ia) {
            const float amplitude = ex.scale_factor * ex.refl_intensity[u];
            for (int p = ia; p <= ib; ++p) {
                if (values.size() >= room) return;
                values.push_back(amplitude * reflection_profile_value(shape, c, t, pattern_at(p, 7) - tt));
            }
            cv.first_point = ia;
        }
        cv.end = values.size();
        curves.push_back(cv);
    }
    if (!fe.plotPatternCurve) return;

    std::vector<float> x, y;
    for (const curve& cv : curves) {
        if (cv.end == cv.begin) continue;  // a window wholly outside the working limits
        x.clear();
        y.clear();
        for (std::size_t m = cv.begin; m < cv.end; ++m) {
            const int p = cv.first_point + static_cast<int>(m - cv.begin);
            x.push_back(pattern_at(p, 7));
            y.push_back(values[m] + background_at(p, 1));
        }
        fe.plotPatternCurve(x.data(), y.data(), static_cast<int>(x.size()), ADDITIONAL_CURVE, 1, ex.wavelength, "");

    }

}

}  // namespace zarn
