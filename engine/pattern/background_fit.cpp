#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/arrayutil.h"
#include "base/lsq.h"
#include "base/numlib_matrix.h"
#include "base/numlib_sort.h"
#include "crystal/unit_cell.h"
#include "pattern/background.h"

namespace zarn {

namespace {

int nint(float v) {
    return static_cast<int>(std::lround(v));
}

std::vector<float> xs_of(const point_list& pts) {
    std::vector<float> v(pts.size());
    for (std::size_t i = 0; i < pts.size(); ++i) v[i] = pts[i].x;
    return v;
}

// Shared body of the two densifying operations: gaps between points a..b
// (1-based), accepted points inserted at `insert_at`.
void densify(point_list& points, int a, int b, int insert_at, const point_list& pattern, float step) {
    const int np = point_count(points);
    if (b <= a || a < 1 || b > np || pattern.empty() || step <= 0.0f) return;
    const POINT_TYPE pa = points[static_cast<std::size_t>(a - 1)];
    const POINT_TYPE pb = points[static_cast<std::size_t>(b - 1)];
    const float h_max = std::max(pa.y, pb.y);
    const float d = 0.4f * std::fabs(pb.y - pa.y);
    const std::vector<float> px = xs_of(pattern);

    point_list accepted;
    for (int i = a; i < b; ++i) {
        const POINT_TYPE p = points[static_cast<std::size_t>(i - 1)];
        const POINT_TYPE q = points[static_cast<std::size_t>(i)];
        int k = nint(std::min((q.x - p.x) / step, 5.0f));
        if (k <= 0) k = 1;
        for (int j = 1; j <= k; ++j) {
            POINT_TYPE v;
            v.x = p.x + static_cast<float>(j) * (q.x - p.x) / static_cast<float>(k + 1);
            v.y = p.y + static_cast<float>(j) * (q.y - p.y) / static_cast<float>(k + 1);
            const int r = find_nearest_index(px, v.x);
            const float u = pattern[static_cast<std::size_t>(r - 1)].y;
            if (v.y - u > 0.0f || u <= h_max || std::fabs(v.y - u) < d) {
                v.y = u;
                accepted.push_back(v);
            }
        }
    }
    if (accepted.empty()) return;
    insert_points(points, accepted, insert_at);
    // Re-sort the whole list by increasing x.
    const std::vector<float> x = xs_of(points);
    std::vector<int> idx(x.size());
    indexx_sp(x, idx);
    point_list sorted(points.size());
    for (std::size_t i = 0; i < idx.size(); ++i) sorted[i] = points[static_cast<std::size_t>(idx[i] - 1)];
    points = std::move(sorted);
}

}  // namespace

bool fit_background_through_points(int kind, const point_list& points, int n_terms, std::span<float> coef,
                                   float tmin, float tmax, float reference_2theta) {
    const int np = point_count(points);
    const int nt = n_terms;
    if (kind < 0 || kind > 2 || nt < 1 || np < 1 || static_cast<int>(coef.size()) < nt) return false;
    if (kind == 0 && tmax == tmin) return false;
    if (kind == 1 && reference_2theta == 0.0f) return false;

    // Fewer distinct abscissae than terms leave the normal matrix singular;
    // rounding may still let the factorisation through, so this is checked
    // first and the coefficients are then left as they were.
    {
        std::vector<float> xs(points.size());
        for (std::size_t i = 0; i < points.size(); ++i) xs[i] = points[i].x;
        std::sort(xs.begin(), xs.end());
        if (std::unique(xs.begin(), xs.end()) - xs.begin() < nt) return false;
    }
    std::vector<double> a(static_cast<std::size_t>(np) * static_cast<std::size_t>(nt));  // column-major
    std::vector<double> y(static_cast<std::size_t>(np));
    auto at = [&](int i, int j) -> double& {
        return a[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * static_cast<std::size_t>(np)];
    };
    for (int i = 0; i < np; ++i) {
        const float x = points[static_cast<std::size_t>(i)].x;
        y[static_cast<std::size_t>(i)] = points[static_cast<std::size_t>(i)].y;
        if (kind == 0) {
            const float s = 2.0f * (x - tmin) / (tmax - tmin) - 1.0f;
            float t0 = 1.0f, t1 = s;
            at(i, 0) = 0.5;
            for (int j = 1; j < nt; ++j) {
                float tj;
                if (j == 1) {
                    tj = t1;
                } else {
                    tj = 2.0f * s * t1 - t0;
                    t0 = t1;
                    t1 = tj;
                }
                at(i, j) = tj;
            }
        } else if (kind == 1) {
            const float u = x / reference_2theta - 1.0f;
            float p = 1.0f;
            at(i, 0) = 1.0;
            for (int j = 1; j < nt; ++j) {
                p *= u;
                at(i, j) = p;
            }
        } else {
            for (int j = 0; j < nt; ++j) at(i, j) = std::cos((DEG_TO_RAD * static_cast<float>(j)) * x);
        }
    }
    std::vector<double> c(static_cast<std::size_t>(nt));
    int status = 0;
    solve_normal_equations(matrix_view<const double>(a.data(), np, nt), y, c, status);
    if (status != 0) return false;
    for (int j = 0; j < nt; ++j)
        coef[static_cast<std::size_t>(j)] = static_cast<float>(c[static_cast<std::size_t>(j)]);
    return true;
}

void fit_background_auto(std::span<const float> tt, std::span<const float> yobs, std::span<float> bg,
                         int kind, const point_list& points, float reference_2theta, std::span<float> coef,
                         std::int32_t& n_terms) {
    const int n = static_cast<int>(tt.size());
    const int np = point_count(points);
    int limit = (kind == 0) ? 20 : (kind == 1 || kind == 2) ? 8 : 0;
    limit = std::min(limit, nint(0.7f * static_cast<float>(np)));
    limit = std::min(limit, static_cast<int>(coef.size()));
    if (n == 0 || yobs.size() < tt.size()) return;
    const float tmin = tt[0], tmax = tt[static_cast<std::size_t>(n - 1)];

    // Pattern points near the background points, each once, ascending.
    std::vector<char> marked(static_cast<std::size_t>(n), 0);
    for (const POINT_TYPE& p : points) {
        const int j = find_nearest_index(tt, p.x);
        for (int m = j - 3; m <= j + 3; ++m) {
            if (m < 1 || m > n) break;
            marked[static_cast<std::size_t>(m - 1)] = 1;
        }
    }
    std::vector<float> mx, my;
    for (int i = 0; i < n; ++i)
        if (marked[static_cast<std::size_t>(i)]) {
            mx.push_back(tt[static_cast<std::size_t>(i)]);
            my.push_back(yobs[static_cast<std::size_t>(i)]);
        }

    float best = std::numeric_limits<float>::max();
    std::vector<float> trial(static_cast<std::size_t>(std::max(limit, 1)));
    std::vector<float> b(mx.size());
    for (int k = 1; k <= limit; ++k) {
        if (!fit_background_through_points(kind, points, k, trial, tmin, tmax, reference_2theta)) continue;
        std::span<const float> tk(trial.data(), static_cast<std::size_t>(k));
        // The k-term series at the marked points, Chebyshev scaled over the whole pattern.
        for (std::size_t i = 0; i < mx.size(); ++i) {
            const float one[2] = {tmin, mx[i]};
            const float two[3] = {tmin, mx[i], tmax};
            if (kind == 0) {
                // Scaling over tmin..tmax: evaluate on a three-point abscissa whose ends are the interval.
                float v[3] = {0, 0, 0};
                evaluate_background(kind, std::span<float>(v, 3), two, tk, reference_2theta);
                b[i] = v[1];
            } else {
                float v[2] = {0, 0};
                evaluate_background(kind, std::span<float>(v, 2), one, tk, reference_2theta);
                b[i] = v[1];
            }
        }
        float num = 0.0f, den = 0.0f;
        for (std::size_t i = 0; i < mx.size(); ++i) {
            num += std::fabs(my[i] - b[i]);
            den += my[i];
        }
        const float r = 100.0f * num / den;
        if (std::isfinite(r) && r < best) {
            best = r;
            n_terms = k;
            std::copy(trial.begin(), trial.begin() + k, coef.begin());
        }
    }
    const int nt = std::clamp<int>(n_terms, 0, static_cast<int>(coef.size()));
    evaluate_background(kind, bg, tt, std::span<const float>(coef.data(), static_cast<std::size_t>(nt)),
                        reference_2theta);
}

void densify_background_points(point_list& points, int position, int count, const point_list& pattern,
                               float step) {
    if (count <= 1) return;
    if (position < 1 || position > point_count(points)) return;
    densify(points, 1, count, position, pattern, step);
}

void densify_background_points_range(point_list& points, int first, int last, const point_list& pattern,
                                     float step) {
    if (last <= first) return;
    densify(points, first, last, first, pattern, step);
}

}  // namespace zarn
