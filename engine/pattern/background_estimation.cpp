#include <algorithm>
#include <cmath>
#include <vector>

#include "base/arrayutil.h"
#include "base/bragg.h"
#include "base/numeric_routines.h"
#include "base/numlib_interp.h"
#include "pattern/background.h"
#include "pattern/pattern_smoothing.h"

namespace zarn {

namespace {

int nint(float v) {
    return static_cast<int>(std::lround(v));
}

// Window width in points: 2° at d = 4 Å for Cu Kα1, converted to the
// pattern's wavelength, over the mean spacing. At least 1 point.
int window_points(std::span<const float> x, float wavelength) {
    const std::size_t n = x.size();
    if (n < 2) return 1;
    float sum = 0.0f;
    for (std::size_t i = 0; i + 1 < n; ++i) sum += x[i + 1] - x[i];
    const float delta = sum / static_cast<float>(n - 1);
    const float w_lambda = scale_angular_width(2.0f, 1.54056f, wavelength, 4.0f);
    if (!(delta > 0.0f) || !std::isfinite(w_lambda)) return 1;
    const float q = w_lambda / delta;
    if (!(q < 1.0e9f)) return static_cast<int>(n);
    return std::max(1, nint(q));
}

// Lowest count of pattern points s..e (1-based) and the first index holding it.
void window_min(const point_list& p, int s, int e, float& lowest, int& j) {
    lowest = p[static_cast<std::size_t>(s - 1)].y;
    j = s;
    for (int i = s + 1; i <= e; ++i)
        if (p[static_cast<std::size_t>(i - 1)].y < lowest) {
            lowest = p[static_cast<std::size_t>(i - 1)].y;
            j = i;
        }
}

}  // namespace

void coarse_background_minima(const point_list& pattern, int window, point_list& points) {
    points.clear();
    const int n = point_count(pattern);
    if (n == 0) return;
    const int w = std::max(1, window);
    const std::size_t chunk = static_cast<std::size_t>(std::max(2, n / 10));
    points.reserve(chunk);
    int e = 0, j_prev = 1;
    while (e < n) {
        int s = e + 1;
        e = std::min(e + w, n);
        float lowest;
        int j;
        window_min(pattern, s, e, lowest, j);
        if (j == s || j == e) {
            // Centre the window on the minimum found at its edge.
            const int s2 = std::max(j_prev + 1, j - w / 2);
            e = std::min(s2 + w - 1, n);
            if (s2 <= e) window_min(pattern, s2, e, lowest, j);
            // The window must advance past the previous end to terminate.
            if (e < s) e = s;
        }
        if (points.size() == points.capacity()) points.reserve(points.size() + chunk);
        points.push_back({pattern[static_cast<std::size_t>(j - 1)].x, lowest});
        j_prev = j;
    }
}

void select_background_points(std::span<const float> x, std::span<const float> y, int& count,
                              point_list& points, float wavelength) {
    points.clear();
    count = 0;
    const std::size_t n = std::min(x.size(), y.size());
    if (n == 0) return;
    point_list pat(n);
    for (std::size_t i = 0; i < n; ++i) pat[i] = {x[i], y[i]};
    coarse_background_minima(pat, window_points(x.first(n), wavelength), points);
    if (points.empty() || points.front().x != x[0]) points.insert(points.begin(), pat.front());
    if (points.back().x != x[n - 1]) points.push_back(pat.back());
    int m = point_count(points);
    if (m >= 3) {
        densify_background_points(points, 1, 3, pat, 0.5f);
        m = point_count(points);
        if (m >= 9) densify_background_points_range(points, m - 3, m, pat, 0.5f);
    }
    count = point_count(points);
}

void interpolate_points_between(const POINT_TYPE& p1, const POINT_TYPE& p2, std::span<POINT_TYPE> out) {
    const float n1 = static_cast<float>(out.size() + 1);
    for (std::size_t k = 1; k <= out.size(); ++k) {
        const float f = static_cast<float>(k) / n1;
        out[k - 1] = {p1.x + f * (p2.x - p1.x), p1.y + f * (p2.y - p1.y)};
    }
}

void spline_background(std::span<const float> x, std::span<const float> xa, std::span<const float> ya,
                       std::span<float> bg) {
    const std::size_t m = std::min(xa.size(), ya.size());
    if (m == 0) return;
    if (m == 1) {
        for (std::size_t i = 0; i < bg.size() && i < x.size(); ++i) bg[i] = ya[0];
        return;
    }
    std::vector<float> y2(m);
    spline(xa.first(m), ya.first(m), 0.0f, 0.0f, y2);
    for (std::size_t i = 0; i < bg.size() && i < x.size(); ++i)
        bg[i] = splint(xa.first(m), ya.first(m), y2, x[i]);
}

void bezier_background(std::span<const float> x, const std::vector<std::array<double, 2>>& control_points,
                       std::span<float> bg) {
    const std::size_t m = control_points.size();
    if (m == 0) return;
    const int k_samples = static_cast<int>(50 * m);
    std::vector<std::array<double, 2>> q(static_cast<std::size_t>(k_samples));
    for (int k = 0; k < k_samples; ++k) {
        const double t = k_samples > 1 ? static_cast<double>(k) / static_cast<double>(k_samples - 1) : 0.0;
        q[static_cast<std::size_t>(k)] = bezier_point(std::span<const bezier_control>(control_points), t);
    }
    std::vector<float> qx(q.size());
    for (std::size_t k = 0; k < q.size(); ++k) qx[k] = static_cast<float>(q[k][0]);
    for (std::size_t i = 0; i < bg.size() && i < x.size(); ++i) {
        int j = locate_bracket(qx, x[i]);
        if (j == 0) j = 1;
        if (j == k_samples) j = k_samples - 1;
        const auto& a = q[static_cast<std::size_t>(j - 1)];
        const auto& b = q[static_cast<std::size_t>(j)];
        const double xi = x[i];
        const double den = b[0] - a[0];
        // Coincident samples (all control points at one x) give the sample's height.
        bg[i] = den != 0.0 ? static_cast<float>(((b[0] - xi) * a[1] + (xi - a[0]) * b[1]) / den)
                           : static_cast<float>(a[1]);
    }
}

void filter_background(std::span<const float> x, std::span<const float> y, std::span<float> bg,
                       int iterations, int window, float min_2theta, float max_2theta) {
    const std::size_t n = std::min({x.size(), y.size(), bg.size()});
    if (n == 0) return;
    const int i1 = find_nearest_index(x.first(n), min_2theta);
    const int i2 = find_nearest_index(x.first(n), max_2theta);
    if (i2 < i1) return;
    std::span<float> r = bg.subspan(static_cast<std::size_t>(i1 - 1), static_cast<std::size_t>(i2 - i1 + 1));
    std::copy_n(y.begin() + (i1 - 1), r.size(), r.begin());
    const auto [lo, hi] = std::minmax_element(r.begin(), r.end());
    const float mid = 0.5f * (*hi + *lo);
    for (float& v : r) v = std::min(v, mid);
    std::vector<float> t(r.size());
    for (int it = 0; it < iterations; ++it) {
        window_smooth(t, r, window);
        for (std::size_t i = 0; i < r.size(); ++i) r[i] = std::min(t[i], r[i]);
    }
}

void estimate_background(std::span<const float> x, std::span<const float> y, std::span<float> bg,
                         point_list& points, std::span<float> coefficients, float& reference_2theta,
                         BKG_SETTINGS_TYPE& settings, float wavelength) {
    const std::size_t n = std::min({x.size(), y.size(), bg.size()});
    points.clear();
    if (n == 0) return;
    x = x.first(n);
    y = y.first(n);
    bg = bg.first(n);
    int count = 0;
    select_background_points(x, y, count, points, wavelength);
    reference_2theta = 0.5f * (x[0] + x[n - 1]);

    switch (settings.kind) {
        case 0:
        case 1:
        case 2:
            if (settings.automatic) {
                fit_background_auto(x, y, bg, settings.kind, points, reference_2theta, coefficients,
                                    settings.n_coefficients);
            } else {
                const int nt = std::clamp<int>(
                    settings.n_coefficients, 1,
                    std::min<int>(MAX_BACKGROUND_TERMS, static_cast<int>(coefficients.size())));
                fit_background_through_points(settings.kind, points, nt, coefficients, x[0], x[n - 1],
                                              reference_2theta);
                evaluate_background(settings.kind, bg, x, coefficients.first(static_cast<std::size_t>(nt)),
                                    reference_2theta);
            }
            break;
        case 3: {
            std::vector<float> xa(points.size()), ya(points.size());
            for (std::size_t i = 0; i < points.size(); ++i) {
                xa[i] = points[i].x;
                ya[i] = points[i].y;
            }
            spline_background(x, xa, ya, bg);
            break;
        }
        case 4: {
            std::vector<std::array<double, 2>> c(points.size());
            for (std::size_t i = 0; i < points.size(); ++i) c[i] = {points[i].x, points[i].y};
            bezier_background(x, c, bg);
            break;
        }
        case 5:
            filter_background(x, y, bg, settings.iterations, settings.window, settings.min_2theta,
                              settings.max_2theta);
            break;
        case 6:
            std::fill(bg.begin(), bg.end(), 0.0f);
            break;
        default:
            break;
    }
}

}  // namespace zarn
