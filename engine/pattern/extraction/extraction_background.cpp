// Background of the extraction intervals: the weighted polynomial fit of
// interpolation points and the interval background estimation.
#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/numlib_linalg.h"
#include "pattern/extraction/extraction.h"
#include "pattern/extraction/extraction_internal.h"
#include "pattern/extraction/extraction_state.h"

namespace zarn {

bool append_background_points(int k, int n) {
    auto& ex = extraction_module();
    const auto& fp = fit_points();
    if (ex.n_background_points + n > EXTRACTION_BACKGROUND_POINTS) {
        show_message("ERROR",
                     "More than " + std::to_string(EXTRACTION_BACKGROUND_POINTS) +
                         " background points: the background of interval " + std::to_string(k - 1) +
                         " cannot be kept",
                     MSG_ERROR);
        return false;
    }
    for (int m = 0; m < n; ++m) {
        const std::size_t at = static_cast<std::size_t>(ex.n_background_points + m);
        ex.background_point_2theta[at] = fp.two_theta[static_cast<std::size_t>(m)];
        ex.background_point_counts[at] = fp.counts[static_cast<std::size_t>(m)];
        ex.background_point_weight[at] = fp.weight[static_cast<std::size_t>(m)];
        ex.background_point_entry[at] = k;
    }
    ex.n_background_points += n;
    return true;
}

fit_point_list& fit_points() {
    return extraction_module().fit_points;
}

float background_polynomial(const std::array<float, 11>& c, int terms, float origin, float two_theta) {
    if (terms <= 1 || !(origin != 0.0f)) return c[0];
    const float u = two_theta / origin - 1.0f;
    float v = 0.0f, p = 1.0f;
    for (int k = 0; k < std::min(terms, 11); ++k) {
        v += c[static_cast<std::size_t>(k)] * p;
        p *= u;
    }
    return v;
}

void fit_interpolation_points(int& n, int& terms, int mode, int k, int& status) {
    auto& ex = extraction_module();
    auto& fp = fit_points();
    status = 0;
    const std::size_t e = static_cast<std::size_t>(k - 1);
    std::vector<int> trials;
    if (ex.background_terms_fixed == 1 ||
        ex.interval_background_terms[e] != ex.interval_background_terms_chosen[e])
        trials.push_back(std::clamp(ex.interval_background_terms[e], 1, 11));
    else
        for (int t = 5; t <= 11; ++t) trials.push_back(t);
    const float x0 = ex.background_origin;
    if (!(x0 != 0.0f)) {
        show_message("ERROR", "The background polynomial has no origin", MSG_ERROR);
        status = -1;
        return;
    }
    float best = 0.0f;
    bool first = true;
    for (int T : trials) {
        terms = T;
        // Spike filter: a point far above its predecessor is dropped.
        if (n < 1) {
            n = 0;
        } else {
            int m = 1;
            float prev = fp.counts[0];
            for (int i = 1; i < n; ++i) {
                const float y = fp.counts[static_cast<std::size_t>(i)];
                const bool keep = y <= 2.5f * prev;
                prev = y;
                if (!keep) continue;
                fp.two_theta[static_cast<std::size_t>(m)] = fp.two_theta[static_cast<std::size_t>(i)];
                fp.counts[static_cast<std::size_t>(m)] = y;
                fp.weight[static_cast<std::size_t>(m)] = fp.weight[static_cast<std::size_t>(i)];
                ++m;
            }
            n = m;
        }
        if (mode == 1) {
            for (int i = 0; i < n; ++i) {
                const std::size_t u = static_cast<std::size_t>(i);
                float w = 1.0f;
                if (i == 0 || i == n - 1) w = 2.5f;
                else if (fp.counts[u] < fp.counts[u - 1] && fp.counts[u] < fp.counts[u + 1]) w = 1.4142135f;
                else if (fp.counts[u] > fp.counts[u - 1] && fp.counts[u] > fp.counts[u + 1]) w = 0.70710677f;
                fp.weight[u] = w;
            }
        }
        std::array<float, 121> M{};
        std::array<float, 11> rhs{};
        for (int i = 0; i < n; ++i) {
            const std::size_t u = static_cast<std::size_t>(i);
            const float tau = fp.two_theta[u] / x0 - 1.0f;
            std::array<float, 11> p{};
            p[0] = 1.0f;
            for (int l = 1; l < T; ++l) p[static_cast<std::size_t>(l)] = p[static_cast<std::size_t>(l - 1)] * tau;
            for (int l = 0; l < T; ++l) {
                rhs[static_cast<std::size_t>(l)] += fp.weight[u] * fp.counts[u] * p[static_cast<std::size_t>(l)];
                for (int m = 0; m < T; ++m)
                    M[static_cast<std::size_t>(l + m * T)] += fp.weight[u] * p[static_cast<std::size_t>(l)] *
                                                              p[static_cast<std::size_t>(m)];
            }
        }
        // A fit with fewer points than terms, or a singular normal matrix,
        // is reported: the entry keeps no polynomial from it.
        std::array<int, 11> indx{};
        float d = 0.0f;
        int lu_status = n >= T ? 0 : -1;
        if (lu_status == 0)
            ludcmp(matrix_view<float>(M.data(), T, T), std::span<int>(indx.data(), static_cast<std::size_t>(T)), d,
                   &lu_status);
        if (lu_status != 0) {
            if (first) {
                show_message("ERROR",
                             "Singular background fit of interval " + std::to_string(k - 1) + " with " +
                                 std::to_string(T) + " terms and " + std::to_string(n) + " points",
                             MSG_ERROR);
                status = -1;
                return;
            }
            break;  // more terms than the points carry: the best fit so far stands
        }
        lubksb(matrix_view<const float>(M.data(), T, T), std::span<const int>(indx.data(), static_cast<std::size_t>(T)),
               std::span<float>(rhs.data(), 11));
        std::array<float, 11> c{};
        bool finite = true;
        for (int l = 0; l < T; ++l) {
            c[static_cast<std::size_t>(l)] = rhs[static_cast<std::size_t>(l)];
            finite = finite && std::isfinite(c[static_cast<std::size_t>(l)]);
        }
        if (!finite) {
            if (first) {
                show_message("ERROR",
                             "Singular background fit of interval " + std::to_string(k - 1) + " with " +
                                 std::to_string(T) + " terms and " + std::to_string(n) + " points",
                             MSG_ERROR);
                status = -1;
                return;
            }
            break;
        }
        double sy = 0.0, sb = 0.0;
        for (int i = 0; i < n; ++i) {
            const std::size_t u = static_cast<std::size_t>(i);
            fp.background[u] = background_polynomial(c, T, x0, fp.two_theta[u]);
            sy += fp.counts[u];
            sb += fp.background[u];
        }
        const double g = sb != 0.0 ? sy / sb : 1.0;
        double dev = 0.0;
        for (int i = 0; i < n; ++i)
            dev += std::fabs(fp.counts[static_cast<std::size_t>(i)] - g * fp.background[static_cast<std::size_t>(i)]);
        const float R = sy != 0.0 ? static_cast<float>(dev / sy) : 0.0f;
        if (first || R <= best) {
            best = R;
            ex.background_coeff = c;
            ex.interval_background_terms[e] = ex.interval_background_terms_chosen[e] = T;
        }
        first = false;
    }
}

// Sorts the first n interpolation points by ascending 2θ (count and weight move along).
void sort_fit_points(int n) {
    auto& fp = fit_points();
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return fp.two_theta[static_cast<std::size_t>(a)] < fp.two_theta[static_cast<std::size_t>(b)];
    });
    std::vector<float> x(static_cast<std::size_t>(n)), y(static_cast<std::size_t>(n)), w(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const std::size_t o = static_cast<std::size_t>(order[static_cast<std::size_t>(i)]);
        x[static_cast<std::size_t>(i)] = fp.two_theta[o];
        y[static_cast<std::size_t>(i)] = fp.counts[o];
        w[static_cast<std::size_t>(i)] = fp.weight[o];
    }
    std::copy(x.begin(), x.end(), fp.two_theta.begin());
    std::copy(y.begin(), y.end(), fp.counts.begin());
    std::copy(w.begin(), w.end(), fp.weight.begin());
}

void average_reflection_free_stretches(int& n, int k, float half_width, int& status) {
    auto& ex = extraction_module();
    auto& fp = fit_points();
    status = 0;
    if (k == 1) return;
    const std::size_t e = static_cast<std::size_t>(k - 1);
    const int p1 = ex.interval_first_reflection[e], p2 = ex.interval_last_reflection[e];
    if (p1 < 1 || p2 < p1) return;
    const auto R = [&](int i) { return ex.reflection_2theta[static_cast<std::size_t>(i - 1)]; };
    const float h = ex.twotheta_step;
    float s = 0.6f * std::sqrt(std::max(ex.fwhm_coeff[0], 0.0f));
    if (12.0f * h > s) s = half_width;
    const float start = ex.interval_start_2theta[e], end = ex.interval_end_2theta[e];
    std::vector<std::array<float, 2>> stretches;
    stretches.push_back({start, R(p1)});
    for (int i = p1; i <= p2 - 1; ++i) stretches.push_back({R(i), R(i + 1)});
    stretches.push_back({R(p2), end});
    const int n0 = n;
    bool added = false;
    const std::size_t last = stretches.size() - 1;
    for (std::size_t j = 0; j < stretches.size(); ++j) {
        const float lower = stretches[j][0], upper = stretches[j][1];
        // Smoothing of the counts inside the stretch.
        int a = j == 0 ? nearest_point(start) : nearest_point(lower + s);
        int b = j == last ? nearest_point(end) : nearest_point(upper - s);
        if (a > 0 && a < b) {
            std::vector<float> run(static_cast<std::size_t>(ex.n_points), 0.0f);
            const int len = b - a + 1;
            for (int p = a; p <= b; ++p) run[static_cast<std::size_t>(p - a)] = pattern_at(p, 2);
            if (smooth_by_fft(run, len, std::min(static_cast<float>(len), 3.0f)))
                for (int p = a; p <= b; ++p) pattern_at(p, 2) = run[static_cast<std::size_t>(p - a)];
        }
        // Averages of the smoothed counts over segments of the stretch.
        const float lo = j == 0 ? start : lower + half_width, hi = j == last ? end : upper - half_width;
        a = nearest_point(lo);
        b = nearest_point(hi);
        if (a >= b) continue;
        a = std::max(a, 1);
        const int L = std::min(ex.n_points, b) - a;
        const int c = L >= 41 ? 20 : L >= 10 ? 5 : 1;
        const int W = L / c;
        if (W < 1) continue;
        float mean = 0.0f;
        for (int q = 0; q < c; ++q) {
            const int X = a + q * W;
            double sum = 0.0;
            for (int p = X; p <= std::min(X + W, ex.n_points); ++p) sum += pattern_at(p, 2);
            mean = static_cast<float>(sum / static_cast<double>(W + 1));
            if (n >= EXTRACTION_BACKGROUND_POINTS) break;
            const int mid = nearest_point(0.5f * (pattern_at(X, 1) + pattern_at(std::min(X + W, ex.n_points), 1)));
            fp.two_theta[static_cast<std::size_t>(n)] = pattern_at(mid, 1);
            fp.counts[static_cast<std::size_t>(n)] = mean;
            fp.weight[static_cast<std::size_t>(n)] = 5.0f;
            ++n;
            added = true;
        }
        // The former points inside the stretch leave the list.
        for (int i = 0; i < n0; ++i) {
            const std::size_t u = static_cast<std::size_t>(i);
            if (fp.two_theta[u] > lo && fp.two_theta[u] < hi) {
                fp.two_theta[u] = 9999.0f;
                fp.weight[u] = 0.0f;
                fp.counts[u] = mean;
            }
        }
    }
    if (!added) return;
    sort_fit_points(n);
    while (n > 0 && !(fp.two_theta[static_cast<std::size_t>(n - 1)] < 1000.0f)) --n;
    int terms = ex.interval_background_terms[e];
    fit_interpolation_points(n, terms, 2, k, status);
}

void add_local_minimum_points(int& n, int& terms, int k) {
    auto& ex = extraction_module();
    auto& fp = fit_points();
    const std::size_t e = static_cast<std::size_t>(k - 1);
    const int f1 = ex.interval_wide_first_point[e], l1 = ex.interval_wide_last_point[e];
    const int first = ex.interval_first_point[e], last = ex.interval_last_point[e];
    terms = 11;
    if (l1 - f1 >= 2 && ex.twotheta_step > 0.0f) {
        std::vector<float> slope(static_cast<std::size_t>(ex.n_points + 2), 0.0f);
        for (int i = std::max(f1, 2); i <= l1; ++i) {
            const float dx = pattern_at(i, 7) - pattern_at(i - 1, 7);
            slope[static_cast<std::size_t>(i)] = dx != 0.0f ? (pattern_at(i, 2) - pattern_at(i - 1, 2)) / dx : 0.0f;
        }
        if (f1 == 1 || f1 + 1 <= l1) slope[static_cast<std::size_t>(f1)] = slope[static_cast<std::size_t>(std::min(f1 + 1, l1))];
        auto minimum = [&](int i) {
            return i >= f1 && i < l1 && i > 1 && slope[static_cast<std::size_t>(i)] < 0.0f &&
                   slope[static_cast<std::size_t>(i + 1)] > 0.0f;
        };
        const int w = static_cast<int>(10.0f / ex.twotheta_step);
        const int K = w > 0 ? (last - first) / w : 0;
        for (int j = 1; j <= K; ++j) {
            const int a = std::max(first, first + (j - 1) * w), b = std::min(last, first + j * w);
            std::vector<int> minima;
            for (int i = a; i <= b; ++i)
                if (minimum(i)) minima.push_back(i);
            if (minima.empty()) continue;
            double m = 0.0;
            for (int i : minima) m += pattern_at(i, 2);
            m /= static_cast<double>(minima.size());
            std::vector<int> chosen;
            double vprev = 0.0;
            for (int q = 1;; ++q) {
                std::vector<int> sel;
                for (int i : minima)
                    if (pattern_at(i, 2) < m) sel.push_back(i);
                if (sel.empty()) break;
                double m2 = 0.0;
                for (int i : sel) m2 += pattern_at(i, 2);
                m2 /= static_cast<double>(sel.size());
                double v = 0.0;
                for (int i : sel) v += (pattern_at(i, 2) - m2) * (pattern_at(i, 2) - m2);
                if (sel.size() >= 2) v /= static_cast<double>(sel.size() - 1);
                chosen = sel;
                if (q >= 2 && (vprev - v <= 0.5 * vprev || v < 1.0)) break;
                vprev = v;
                m = m2;
                if (q > 100) break;
            }
            for (int i : chosen) {
                if (n >= EXTRACTION_BACKGROUND_POINTS) break;
                fp.two_theta[static_cast<std::size_t>(n)] = pattern_at(i, 1);
                fp.counts[static_cast<std::size_t>(n)] = pattern_at(i, 2);
                fp.weight[static_cast<std::size_t>(n)] = 1.0f;
                ++n;
            }
        }
    }
    sort_fit_points(n);
    // Low points take the count of the nearest point above 0.3 of the mean.
    double mean = 0.0;
    for (int i = 0; i < n; ++i) mean += fp.counts[static_cast<std::size_t>(i)];
    const float thr = n > 0 ? static_cast<float>(0.3 * mean / n) : 0.0f;
    for (int i = 0; i < n; ++i) {
        if (fp.counts[static_cast<std::size_t>(i)] >= thr) continue;
        for (int d = 1; d < n; ++d) {
            if (i - d >= 0 && fp.counts[static_cast<std::size_t>(i - d)] > thr) {
                fp.counts[static_cast<std::size_t>(i)] = fp.counts[static_cast<std::size_t>(i - d)];
                break;
            }
            if (i + d < n && fp.counts[static_cast<std::size_t>(i + d)] > thr) {
                fp.counts[static_cast<std::size_t>(i)] = fp.counts[static_cast<std::size_t>(i + d)];
                break;
            }
        }
    }
    int status = 0;
    fit_interpolation_points(n, terms, 2, k, status);
}

void estimate_interval_background(float half_width, int& status) {
    auto& ex = extraction_module();
    auto& fp = fit_points();
    status = 0;
    ex.n_background_points = 0;
    const int N = ex.interval_entries;
    const float h = ex.twotheta_step;
    fp.two_theta.assign(EXTRACTION_BACKGROUND_POINTS, 0.0f);
    fp.counts.assign(EXTRACTION_BACKGROUND_POINTS, 0.0f);
    fp.weight.assign(EXTRACTION_BACKGROUND_POINTS, 1.0f);
    fp.background.assign(EXTRACTION_BACKGROUND_POINTS, 0.0f);
    const auto R = [&](int i) { return ex.reflection_2theta[static_cast<std::size_t>(i - 1)]; };
    for (int k = 1; k <= N - 1; ++k) {
        const std::size_t e = static_cast<std::size_t>(k - 1);
        const int f = ex.interval_first_point[e], l = ex.interval_last_point[e];
        const int p1 = ex.interval_first_reflection[e], p2 = ex.interval_last_reflection[e];
        if (l < f || f < 1) continue;
        const bool automatic = (k == 1 && ex.no_single_peak == 1) ||
                               (k > 1 && ex.interval_end_2theta[e] - ex.interval_start_2theta[e] > 4.0f &&
                                ex.interval_background_terms[e] > 1);
        const auto X = [&](int i) { return pattern_at(i, 1); };
        const auto Y = [&](int i) { return pattern_at(i, 2); };
        std::array<float, 11> L{}, U{}, E{}, mx{}, my{};
        int subs = 1;
        if (automatic && l - f >= 4) {
            subs = 11;
            L[0] = X(f), U[0] = X(f + 2), L[10] = X(l - 2), U[10] = X(l);
            for (int j = 1; j <= 9; ++j) {
                const std::size_t u = static_cast<std::size_t>(j);
                L[u] = U[u - 1];
                E[u] = U[u - 1] + (L[10] - U[u - 1]) / static_cast<float>(10 - j);
                U[u] = E[u];
                if (p1 > 0)
                    for (int i = p2; i >= p1; --i)
                        if (R(i) >= L[u] && R(i) <= U[u]) {
                            U[u] = R(i);
                            break;
                        }
                if (U[u] - L[u] < 1e-8f) U[u] = E[u];
            }
            for (int j = 1; j <= 9; ++j) {
                const std::size_t u = static_cast<std::size_t>(j);
                if (p1 < 1) continue;
                float gap = 0.0f, g0 = 0.0f, g1 = 0.0f;
                int firstin = 0;
                for (int i = p1; i <= p2; ++i) {
                    if (R(i) < L[u] || R(i) > U[u]) continue;
                    if (firstin == 0) firstin = i;
                    if (i < p2 && R(i + 1) <= U[u] && R(i + 1) - R(i) > 2.0f * h && R(i + 1) - R(i) > gap)
                        gap = R(i + 1) - R(i), g0 = R(i), g1 = R(i + 1);
                }
                if (firstin == 0) continue;
                const float d = R(firstin) - L[u];
                if (gap > 0.0f) {
                    if (gap >= d) L[u] = g0, U[u] = g1;
                    else U[u] = R(firstin);
                } else {
                    for (int i = p1; i <= p2; ++i)
                        if (R(i) >= L[u] && R(i) <= U[u]) L[u] = R(i), U[u] = E[u];
                }
            }
            for (int j = 1; j <= 9; ++j) {
                const std::size_t u = static_cast<std::size_t>(j);
                if (U[u] - L[u] < h) L[u] = U[u - 1], U[u] = L[u + 1];
            }
            my.fill(1e8f);
            my[0] = my[10] = 1e9f;
        } else {
            L[0] = ex.interval_start_2theta[e];
            U[0] = ex.interval_end_2theta[e];
            my[0] = 1e9f;
        }
        float umin = 1e9f;
        for (int i = f; i <= l; ++i) {
            background_at(i, 1) = 0.0f;
            for (int j = 0; j < subs; ++j) {
                const std::size_t u = static_cast<std::size_t>(j);
                if (X(i) >= L[u] && X(i) <= U[u] && my[u] >= Y(i)) {
                    mx[u] = X(i), my[u] = Y(i);
                    break;
                }
            }
            if (Y(i) < umin) umin = Y(i), ex.background_origin = X(i);
        }
        int n = 0;
        if (subs == 11) {
            float mean = 0.0f;
            int used = 0;
            for (int j = 0; j < 11; ++j)
                if (my[static_cast<std::size_t>(j)] < 1e8f) mean += my[static_cast<std::size_t>(j)], ++used;
            mean = used > 0 ? mean / static_cast<float>(used) : 0.0f;
            const float thr = 0.3f * mean;
            for (int j = 0; j < 11; ++j) {
                const std::size_t u = static_cast<std::size_t>(j);
                if (my[u] >= 1e8f || my[u] >= thr) continue;
                for (int dj = 1; dj < 11; ++dj) {
                    if (j - dj >= 0 && my[static_cast<std::size_t>(j - dj)] >= thr && my[static_cast<std::size_t>(j - dj)] < 1e8f) {
                        my[u] = my[static_cast<std::size_t>(j - dj)];
                        break;
                    }
                    if (j + dj < 11 && my[static_cast<std::size_t>(j + dj)] >= thr && my[static_cast<std::size_t>(j + dj)] < 1e8f) {
                        my[u] = my[static_cast<std::size_t>(j + dj)];
                        break;
                    }
                }
            }
            if (my[0] > 1.3f * my[1]) my[0] = my[1];
            if (my[10] > 1.3f * my[9]) my[10] = my[9];
            for (int j = 0; j < 11; ++j)
                if (my[static_cast<std::size_t>(j)] < 1e8f) {
                    fp.two_theta[static_cast<std::size_t>(n)] = mx[static_cast<std::size_t>(j)];
                    fp.counts[static_cast<std::size_t>(n)] = my[static_cast<std::size_t>(j)];
                    ++n;
                }
            // Passes: add the points the curve overshoots or the dip below the lowest count.
            for (int pass = 1;; ++pass) {
                std::vector<int> order(static_cast<std::size_t>(n));
                std::iota(order.begin(), order.end(), 0);
                std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                    return fp.two_theta[static_cast<std::size_t>(a)] < fp.two_theta[static_cast<std::size_t>(b)];
                });
                std::vector<float> sx(static_cast<std::size_t>(n)), sy(static_cast<std::size_t>(n));
                for (int i = 0; i < n; ++i) {
                    sx[static_cast<std::size_t>(i)] = fp.two_theta[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])];
                    sy[static_cast<std::size_t>(i)] = fp.counts[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])];
                }
                std::copy(sx.begin(), sx.end(), fp.two_theta.begin());
                std::copy(sy.begin(), sy.end(), fp.counts.begin());
                int terms = 0;
                fit_interpolation_points(n, terms, 1, k, status);
                if (status < 0) return;
                if (pass >= 30) break;
                const int T = ex.interval_background_terms[e];
                bool run = false;
                float rs = 0.0f, re = 0.0f;
                std::vector<std::array<float, 2>> runs;
                int dip = 0;
                float dipv = 0.0f;
                for (int i = f; i <= l; ++i) {
                    const float P = background_polynomial(ex.background_coeff, T, ex.background_origin, X(i));
                    background_at(i, 1) = P;
                    if (P > 1.02f * Y(i)) {
                        if (!run) rs = X(i);
                        re = X(i);
                        run = true;
                    } else if (run) {
                        runs.push_back({rs, re});
                        run = false;
                    }
                    if (P < umin && umin - P > 0.001f * umin && umin - P > dipv) dipv = umin - P, dip = i;
                }
                if (run) runs.push_back({rs, re});
                bool added = false;
                auto near_existing = [&](float x, float tol) {
                    for (int i = 0; i < n; ++i)
                        if (std::fabs(fp.two_theta[static_cast<std::size_t>(i)] - x) < tol) return true;
                    return false;
                };
                for (const auto& rr : runs) {
                    int best = 0;
                    float bd = -1e30f;
                    for (int i = f; i <= l; ++i) {
                        if (X(i) < rr[0] || X(i) > rr[1]) continue;
                        const float d = background_at(i, 1) - Y(i);
                        if (d > bd) bd = d, best = i;
                    }
                    if (best > 0 && !near_existing(X(best), 0.5f * h) && n < EXTRACTION_BACKGROUND_POINTS) {
                        fp.two_theta[static_cast<std::size_t>(n)] = X(best);
                        fp.counts[static_cast<std::size_t>(n)] = Y(best);
                        ++n;
                        added = true;
                    }
                }
                if (dip > 0 && !near_existing(X(dip), h) && n < EXTRACTION_BACKGROUND_POINTS) {
                    fp.two_theta[static_cast<std::size_t>(n)] = X(dip);
                    fp.counts[static_cast<std::size_t>(n)] = umin;
                    ++n;
                    added = true;
                }
                if (!added) break;
            }
            // The counts the stretch step smooths are put back afterwards.
            std::vector<float> kept(static_cast<std::size_t>(l - f + 1));
            for (int i = f; i <= l; ++i) kept[static_cast<std::size_t>(i - f)] = Y(i);
            average_reflection_free_stretches(n, k, half_width, status);
            int terms = 0;
            if (status >= 0) add_local_minimum_points(n, terms, k);
            for (int i = f; i <= l; ++i) pattern_at(i, 2) = kept[static_cast<std::size_t>(i - f)];
            if (status < 0) return;
            const int T = ex.interval_background_terms[e];
            for (int i = f; i <= l; ++i)
                background_at(i, 1) = background_polynomial(ex.background_coeff, T, ex.background_origin, X(i));
        } else {
            ex.background_coeff.fill(0.0f);
            if (k > 1 || ex.no_single_peak == 1) {
                ex.background_coeff[0] = umin;
                fp.two_theta[0] = ex.background_origin;
                fp.counts[0] = umin;
                fp.weight[0] = 1.0f;
                n = 1;
                ex.interval_background_terms[e] = 1;
            } else {
                const float x0 = ex.background_origin;
                const float t1 = X(f) / x0 - 1.0f, t2 = X(l) / x0 - 1.0f;
                if (std::fabs(t2 - t1) > 1e-12f) {
                    ex.background_coeff[0] = (t2 * Y(f) - t1 * Y(l)) / (t2 - t1);
                    ex.background_coeff[1] = (Y(l) - Y(f)) / (t2 - t1);
                } else {
                    ex.background_coeff[0] = Y(f);
                }
                ex.interval_background_terms[e] = 2;
            }
            for (int i = f; i <= l; ++i)
                background_at(i, 1) = background_polynomial(ex.background_coeff, ex.interval_background_terms[e],
                                                             ex.background_origin, X(i));
        }
        // Store the points of the entry.
        if (!append_background_points(k, n)) {
            status = -1;
            return;
        }
        ex.interval_background_origin[e] = ex.background_origin;
        const int t = ex.interval_background_terms[e];
        for (int c = 0; c < std::min(t, 11); ++c)
            ex.interval_background_coeff[e][static_cast<std::size_t>(c)] = ex.background_coeff[static_cast<std::size_t>(c)];
        for (int c = std::max(t, 0); c < 11; ++c) ex.interval_background_coeff[e][static_cast<std::size_t>(c)] = 0.0f;
    }
}

}  // namespace zarn

namespace zarn {

void fit_background_polynomials(int mode) {
    auto& ex = extraction_module();
    auto& fp = fit_points();
    const int k = ex.current_entry;
    if (mode != 1) return;
    if (k < 2 || k > ex.interval_entries - 1 || k > EXTRACTION_ENTRIES) {
        show_message("ERROR", "The background can be refitted only on an extraction interval", MSG_ERROR);
        return;
    }
    const std::size_t e = static_cast<std::size_t>(k - 1);
    ex.background_origin = ex.interval_background_origin[e];
    // The stored points of the interval, ascending in 2θ.
    std::vector<int> idx;
    for (int i = 0; i < ex.n_background_points; ++i)
        if (ex.background_point_entry[static_cast<std::size_t>(i)] == k &&
            ex.background_point_2theta[static_cast<std::size_t>(i)] > 0.0f)
            idx.push_back(i);
    std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) {
        return ex.background_point_2theta[static_cast<std::size_t>(a)] < ex.background_point_2theta[static_cast<std::size_t>(b)];
    });
    const std::size_t cap = EXTRACTION_BACKGROUND_POINTS;
    fp.two_theta.assign(cap, 0.0f);
    fp.counts.assign(cap, 0.0f);
    fp.weight.assign(cap, 1.0f);
    fp.background.assign(cap, 0.0f);
    int n = static_cast<int>(idx.size());
    for (int j = 0; j < n; ++j) {
        const std::size_t s = static_cast<std::size_t>(idx[static_cast<std::size_t>(j)]);
        fp.two_theta[static_cast<std::size_t>(j)] = ex.background_point_2theta[s];
        fp.counts[static_cast<std::size_t>(j)] = ex.background_point_counts[s];
        fp.weight[static_cast<std::size_t>(j)] = ex.background_point_weight[s];
    }
    // A point without a weight takes the weight of its neighbours.
    for (int j = 0; j < n; ++j) {
        if (fp.weight[static_cast<std::size_t>(j)] > 0.0f) continue;
        float sum = 0.0f;
        int cnt = 0;
        for (int q : {j - 1, j + 1})
            if (q >= 0 && q < n && fp.weight[static_cast<std::size_t>(q)] > 0.0f) sum += fp.weight[static_cast<std::size_t>(q)], ++cnt;
        fp.weight[static_cast<std::size_t>(j)] = cnt > 0 ? sum / static_cast<float>(cnt) : 1.0f;
    }
    int terms = 0, status = 0;
    if (n < 1) {
        show_message("ERROR", "Interval " + std::to_string(k - 1) + " has no background points: its background is kept",
                     MSG_ERROR);
        return;
    }
    fit_interpolation_points(n, terms, 2, k, status);
    if (status < 0) {
        write_listing(" The background of interval " + std::to_string(k - 1) + " keeps its former polynomial");
        return;
    }
    const int T = ex.interval_background_terms[e];
    const int prev_last = k > 2 ? ex.interval_last_point[e - 1] : 0;
    for (int i = ex.interval_first_point[e]; i <= ex.interval_last_point[e]; ++i)
        if (k == 2 || i > prev_last)
            background_at(i, 1) = background_polynomial(ex.background_coeff, T, ex.background_origin, pattern_at(i, 1));
    ex.interval_background_coeff[e] = ex.background_coeff;
}

}  // namespace zarn
