// Automatic background of the extraction intervals: the valleys of each
// interval become background points, a polynomial with a chosen number of
// terms is fitted through them, outliers are dropped, the ends anchored and
// the gaps filled, and the level is finally adjusted to the counts.
#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/numlib_linalg.h"
#include "pattern/extraction/extraction.h"
#include "pattern/extraction/extraction_internal.h"
#include "pattern/extraction/extraction_state.h"

namespace zarn {

namespace {

constexpr int MAX_VALLEYS = 100;
constexpr float FOUR_LN2 = 2.7725887f;

// Stable order of the indices 0 .. n-1 by key (ascending or descending).
std::vector<std::size_t> stable_order(const std::vector<float>& key, bool descending) {
    std::vector<std::size_t> o(key.size());
    std::iota(o.begin(), o.end(), std::size_t{0});
    std::stable_sort(o.begin(), o.end(), [&](std::size_t a, std::size_t b) {
        return descending ? key[a] > key[b] : key[a] < key[b];
    });
    return o;
}

}  // namespace

std::vector<valley> find_valleys(std::span<const float> x, std::span<const float> u, float step) {
    std::vector<valley> found;
    const int m = static_cast<int>(std::min(x.size(), u.size()));
    if (m < 2 || !(step > 0.0f)) return found;
    // Residual of the inverted counts above their lowest value.
    const float lo = x[0], hi = x[static_cast<std::size_t>(m - 1)];
    float b = 1e8f;
    for (int j = 0; j < m; ++j)
        if (x[static_cast<std::size_t>(j)] >= lo && x[static_cast<std::size_t>(j)] <= hi)
            b = std::min(b, u[static_cast<std::size_t>(j)]);
    std::vector<float> r(static_cast<std::size_t>(m));
    for (int j = 0; j < m; ++j) r[static_cast<std::size_t>(j)] = u[static_cast<std::size_t>(j)] - b;
    const int w = std::max(3, static_cast<int>(std::lround(0.05f / step)));
    auto R = [&](int i) -> float& { return r[static_cast<std::size_t>(i - 1)]; };
    auto U = [&](int i) { return u[static_cast<std::size_t>(i - 1)]; };
    auto X = [&](int i) { return x[static_cast<std::size_t>(i - 1)]; };
    for (int c = 1; c <= m; ++c) {
        int j = 0;
        float best = 0.0f;
        for (int i = 2; i <= m - 1; ++i)
            if (U(i) >= U(i - 1) && U(i) >= U(i + 1) && R(i) > best) best = R(i), j = i;
        if (j == 0) break;
        if (static_cast<int>(found.size()) >= MAX_VALLEYS) break;
        valley v;
        v.two_theta = X(j);
        v.height = U(j);
        const float H = R(j);
        const float T = std::tan(X(j) * 3.14159265f / 360.0f);
        int n1 = 0, n2 = 0;
        double s1 = 0.0, s2 = 0.0;
        for (int o = -w; o <= w; ++o) {
            const int i = j + o;
            if (o == 0 || i < 1 || i > m) continue;
            ++n1;
            const float y = R(i);
            const float dx = step * static_cast<float>(std::abs(o));
            if (y > 0.0f && y < H) s1 += std::sqrt(FOUR_LN2 * dx * dx / std::log(H / y));
            if (o < 0) {
                ++n2;
                const float y2 = R(std::min(j - o, m));
                if (std::fabs(y + y2) > 0.0f) s2 += (y - y2) / (y + y2) * T / (dx * dx);
            }
        }
        const float mean_width = n1 > 0 ? static_cast<float>(s1 / n1) : 0.0f;
        v.fwhm = std::min(3.0f, std::max(3.0f * step, mean_width));
        v.asymmetry = n2 > 0 ? static_cast<float>(s2 / n2) : 0.0f;
        const int h = static_cast<int>(2.0f * v.fwhm / step);
        const float tt = std::fabs(T) > 1e-6f ? T : 1e-6f;
        for (int i = std::max(1, j - h); i <= std::min(m, j + h); ++i) {
            const float d = X(i) - X(j);
            const float sg = d < 0.0f ? -1.0f : 1.0f;
            const float model = H * std::exp(-FOUR_LN2 * d * d / (v.fwhm * v.fwhm)) * (1.0f - v.asymmetry * sg * d * d / tt);
            R(i) = std::max(0.0f, R(i) - std::max(0.0f, model));
        }
        found.push_back(v);
    }
    if (found.empty()) return found;
    // By depth, deepest first; a valley within half the width of a deeper
    // one is dropped.
    std::vector<float> heights;
    for (const auto& v : found) heights.push_back(v.height);
    std::vector<valley> sorted;
    for (std::size_t k : stable_order(heights, true)) sorted.push_back(found[k]);
    std::vector<bool> keep(sorted.size(), true);
    for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
        if (!keep[i]) continue;
        for (std::size_t k = i + 1; k < sorted.size(); ++k)
            if (std::fabs(sorted[k].two_theta - sorted[i].two_theta) <= 0.5f * sorted[i].fwhm) keep[k] = false;
    }
    std::vector<valley> kept;
    float hmax = -99999.0f;
    for (std::size_t i = 0; i < sorted.size(); ++i)
        if (keep[i]) kept.push_back(sorted[i]), hmax = std::max(hmax, sorted[i].height);
    // By 2θ; the shallow ones (10 % of the deepest or less) are dropped.
    std::vector<float> positions;
    for (const auto& v : kept) positions.push_back(v.two_theta);
    found.clear();
    for (std::size_t k : stable_order(positions, false))
        if (hmax > 0.0f && 100.0f * kept[k].height / hmax > 10.0f) found.push_back(kept[k]);
    return found;
}

int select_background_points(const std::vector<valley>& valleys, float ymax_all, float ymax_int) {
    auto& fp = fit_points();
    const int P = static_cast<int>(valleys.size());
    if (P == 0) return 0;
    std::vector<float> v;
    for (const auto& w : valleys) v.push_back(ymax_int - w.height);
    auto count_below = [&](float f) {
        int c = 0;
        for (float y : v)
            if (y >= 0.0f && y <= f * ymax_all) ++c;
        return c;
    };
    float f = -1.0f;
    for (int q = 0; q <= 4 && f < 0.0f; ++q) {
        const float t = 0.30f + 0.05f * static_cast<float>(q);
        if (count_below(t) > P / 2) f = t;
    }
    if (f < 0.0f) f = count_below(0.50f) == 0 ? 1.0f : 0.50f;
    int n = 0;
    for (int i = 0; i < P && n < EXTRACTION_BACKGROUND_POINTS; ++i) {
        if (!(v[static_cast<std::size_t>(i)] <= f * ymax_all)) continue;
        fp.two_theta[static_cast<std::size_t>(n)] = valleys[static_cast<std::size_t>(i)].two_theta;
        fp.counts[static_cast<std::size_t>(n)] = v[static_cast<std::size_t>(i)];
        fp.weight[static_cast<std::size_t>(n)] = 1.0f;
        ++n;
    }
    return n;
}

void weight_background_points(int n, float low_weight) {
    auto& fp = fit_points();
    const std::vector<float> y(fp.counts.begin(), fp.counts.begin() + std::max(n, 0));
    for (int c = 0; c < n; ++c) {
        const std::size_t u = static_cast<std::size_t>(c);
        if (c == 0 || c == n - 1) fp.weight[u] = 1.0f;
        else fp.weight[u] = (y[u] <= 1.1f * y[u - 1] && y[u] <= 1.1f * y[u + 1]) ? 1.0f : low_weight;
    }
}

bool fit_background_terms(int k, int n) {
    auto& ex = extraction_module();
    auto& fp = fit_points();
    const std::size_t e = static_cast<std::size_t>(k - 1);
    int from = 5, to = 11;
    if (ex.background_terms_fixed == 1 || ex.interval_background_terms[e] != ex.interval_background_terms_chosen[e])
        from = to = std::clamp(ex.interval_background_terms[e], 1, 11);
    const float x0 = ex.background_origin != 0.0f ? ex.background_origin : 1.0f;
    float best = 0.0f;
    bool first = true;
    for (int J = from; J <= to; ++J) {
        std::array<float, 121> M{};
        std::array<float, 11> rhs{};
        for (int i = 0; i < n; ++i) {
            const std::size_t u = static_cast<std::size_t>(i);
            const float tau = fp.two_theta[u] / x0 - 1.0f;
            std::array<float, 11> p{};
            p[0] = 1.0f;
            for (int l = 1; l < 11; ++l) p[static_cast<std::size_t>(l)] = p[static_cast<std::size_t>(l - 1)] * tau;
            for (int l = 0; l < J; ++l) {
                rhs[static_cast<std::size_t>(l)] += fp.counts[u] * fp.weight[u] * p[static_cast<std::size_t>(l)];
                for (int q = 0; q < J; ++q)
                    M[static_cast<std::size_t>(l + q * J)] += fp.weight[u] * p[static_cast<std::size_t>(l)] * p[static_cast<std::size_t>(q)];
            }
        }
        std::array<int, 11> indx{};
        float d = 0.0f;
        int status = 0;
        ludcmp(matrix_view<float>(M.data(), J, J), std::span<int>(indx.data(), static_cast<std::size_t>(J)), d, &status);
        if (status < 0) return false;
        lubksb(matrix_view<const float>(M.data(), J, J), std::span<const int>(indx.data(), static_cast<std::size_t>(J)),
               std::span<float>(rhs.data(), 11));
        std::array<float, 11> c{};
        std::copy(rhs.begin(), rhs.begin() + J, c.begin());
        double sy = 0.0, sb = 0.0;
        for (int i = 0; i < n; ++i) {
            const std::size_t u = static_cast<std::size_t>(i);
            fp.background[u] = background_polynomial(c, J, x0, fp.two_theta[u]);
            sy += fp.counts[u];
            sb += fp.background[u];
        }
        // A trial whose agreement cannot be formed is not accepted.
        if (sy == 0.0 || sb == 0.0) continue;
        const double g = sy / sb;
        double sa = 0.0;
        for (int i = 0; i < n; ++i)
            sa += std::fabs(fp.counts[static_cast<std::size_t>(i)] - g * fp.background[static_cast<std::size_t>(i)]);
        const float R = static_cast<float>(sa / sy);
        if (!std::isfinite(R)) continue;
        if (first) best = R, first = false;
        if (R <= best) {
            best = R;
            ex.background_terms_best = J;
            ex.background_coeff = c;
        }
    }
    return true;
}

void evaluate_interval_background(int k) {
    auto& ex = extraction_module();
    const std::size_t e = static_cast<std::size_t>(k - 1);
    for (int i = ex.interval_wide_first_point[e]; i <= ex.interval_wide_last_point[e]; ++i)
        background_at(i, 1) = background_polynomial(ex.background_coeff, ex.background_terms_best, ex.background_origin,
                                                     pattern_at(i, 1));
}

namespace {

// Replaces the fit list by the given points (at most the list's room).
int replace_fit_list(const std::vector<std::array<float, 3>>& pts) {
    auto& fp = fit_points();
    const int n = static_cast<int>(std::min<std::size_t>(pts.size(), EXTRACTION_BACKGROUND_POINTS));
    for (int i = 0; i < n; ++i) {
        const auto& p = pts[static_cast<std::size_t>(i)];
        fp.two_theta[static_cast<std::size_t>(i)] = p[0];
        fp.counts[static_cast<std::size_t>(i)] = p[1];
        fp.weight[static_cast<std::size_t>(i)] = p[2];
    }
    return n;
}

}  // namespace

bool reject_background_outliers(int k, int& n) {
    auto& fp = fit_points();
    for (int q = 1;; ++q) {
        bool rejected = false;
        std::vector<float> b(static_cast<std::size_t>(n)), ev(static_cast<std::size_t>(n), 0.0f);
        std::vector<bool> above(static_cast<std::size_t>(n), false);
        double se = 0.0;
        int np = 0;
        for (int i = 0; i < n; ++i) {
            const std::size_t u = static_cast<std::size_t>(i);
            b[u] = background_at(nearest_point(fp.two_theta[u]), 1);
            if (fp.counts[u] >= b[u] && b[u] > 0.0f) {
                above[u] = true;
                ev[u] = (fp.counts[u] - b[u]) / b[u];
                se += ev[u];
                ++np;
            }
        }
        if (np >= 1) {
            const double mean = se / np;
            double var = 0.0;
            for (int i = 0; i < n; ++i)
                if (above[static_cast<std::size_t>(i)]) var += (ev[static_cast<std::size_t>(i)] - mean) * (ev[static_cast<std::size_t>(i)] - mean);
            const double sigma = np > 1 ? std::sqrt(var / (np - 1)) : 0.0;
            if (np == 1 || sigma >= 0.01) {
                const double thr = sigma * (0.5 + 0.05 * (q - 1));
                std::vector<std::array<float, 3>> kept;
                for (int i = 0; i < n; ++i) {
                    const std::size_t u = static_cast<std::size_t>(i);
                    const bool keep = !above[u] || b[u] >= fp.counts[u] ||
                                      (np > 1 && ev[u] - mean < thr);
                    if (keep) kept.push_back({fp.two_theta[u], fp.counts[u], fp.weight[u]});
                    else rejected = true;
                }
                n = replace_fit_list(kept);
            }
        }
        if (!fit_background_terms(k, n)) return false;
        evaluate_interval_background(k);
        if (q >= 50 || !rejected) return true;
    }
}

void anchor_background_ends(int k, int& n) {
    auto& ex = extraction_module();
    auto& fp = fit_points();
    const std::size_t e = static_cast<std::size_t>(k - 1);
    const float A = ex.interval_wide_start_2theta[e], Z = ex.interval_wide_end_2theta[e];
    const float s5 = 5.0f * ex.twotheta_step;
    if (n < 1) return;
    std::vector<std::array<float, 3>> out;
    const float x1 = fp.two_theta[0], y1 = fp.counts[0];
    if (x1 - A > s5) {
        const int j1 = nearest_point(A), j2 = nearest_point(x1);
        int found = 0;
        for (int j = std::max(j1, 1); j <= j2 - 2; ++j)
            if (pattern_at(j, 2) <= 1.05f * y1) {
                found = j;
                break;
            }
        if (found >= 1) {
            out.push_back({pattern_at(found, 1), pattern_at(found, 2), 1.0f});
            if (pattern_at(found, 1) - A > s5) out.push_back({A, 1.05f * y1, 1.0f});
        } else {
            out.push_back({A, 1.05f * y1, 1.0f});
        }
    }
    for (int i = 0; i < n; ++i)
        out.push_back({fp.two_theta[static_cast<std::size_t>(i)], fp.counts[static_cast<std::size_t>(i)],
                       fp.weight[static_cast<std::size_t>(i)]});
    const float xe = out.back()[0], ye = out.back()[1];
    if (Z - xe > s5) {
        const int j1 = nearest_point(xe), j2 = nearest_point(Z);
        int found = 0;
        if (j2 >= j1 - 2)
            for (int j = j2; j >= std::max(j1 - 2, 1); --j)
                if (pattern_at(j, 2) <= 1.05f * ye) {
                    found = j;
                    break;
                }
        if (found >= 1) {
            out.push_back({pattern_at(found, 1), pattern_at(found, 2), 1.0f});
            if (Z - pattern_at(found, 1) > s5) out.push_back({Z, pattern_at(found, 2), 1.0f});
        } else {
            out.push_back({Z, 1.05f * ye, 1.0f});
        }
    }
    n = replace_fit_list(out);
}

void fill_background_gaps(int k, int& n) {
    (void)k;
    auto& ex = extraction_module();
    auto& fp = fit_points();
    if (n < 1) return;
    const float D = std::min(2.0f, std::max(0.5f, 50.0f * ex.twotheta_step));
    std::vector<std::array<float, 3>> out{{fp.two_theta[0], fp.counts[0], fp.weight[0]}};
    float xp = fp.two_theta[0];
    for (int i = 1; i < n; ++i) {
        const std::size_t u = static_cast<std::size_t>(i);
        const float x = fp.two_theta[u];
        if (x <= xp) continue;
        if (x - xp > D) {
            const float x0 = fp.two_theta[u - 1], y0 = fp.counts[u - 1];
            const float slope = x != x0 ? (fp.counts[u] - y0) / (x - x0) : 0.0f;
            const int add = static_cast<int>((x - xp) / D);
            for (int a = 0; a < add && out.size() < EXTRACTION_BACKGROUND_POINTS; ++a) {
                const float xq = out.back()[0] + D;
                out.push_back({xq, std::min(y0 + slope * (xq - x0), pattern_at(nearest_point(xq), 2)), fp.weight[u - 1]});
            }
        }
        out.push_back({x, fp.counts[u], fp.weight[u]});
        xp = x;
    }
    n = replace_fit_list(out);
}

void adjust_background_level(int k, int n) {
    auto& ex = extraction_module();
    auto& fp = fit_points();
    const std::size_t e = static_cast<std::size_t>(k - 1);
    const float f = k == 2 ? 1.01f : 1.0f, T1 = k == 2 ? 0.08f : 0.07f;
    int lowerings = 0;
    double sy = 0.0;
    for (int i = 0; i < n; ++i) sy += fp.counts[static_cast<std::size_t>(i)];
    const float ybar = n > 0 ? static_cast<float>(sy / n) : 0.0f;
    bool low = false;
    for (int i = 0; i < n; ++i) {
        const float y = fp.counts[static_cast<std::size_t>(i)];
        if (y < ybar && ybar - y > 0.95f * ybar) low = true;
    }
    const int first = ex.interval_first_point[e], last = ex.interval_last_point[e];
    const int npts = last - first + 1;
    if (npts < 1) return;
    // The curve lies above a count only when it exceeds it by more than twice
    // the noise of the counts (estimated robustly from the point-to-point
    // differences of the interval): at the true level about half the
    // background points lie below the curve by their noise, and a test
    // without it pushes the curve down by one to two noise widths, whose
    // excess the partition then hands to the reflections.
    std::vector<float> steps;
    for (int i = first + 1; i <= last; ++i) steps.push_back(std::fabs(pattern_at(i, 2) - pattern_at(i - 1, 2)));
    float noise = 0.0f;
    if (!steps.empty()) {
        std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
        noise = 2.0f * 1.4826f * steps[steps.size() / 2] / std::sqrt(2.0f);
    }
    for (int p = 1;; ++p) {
        evaluate_interval_background(k);
        int n1 = 0, n2 = 0;
        double sx = 0.0;
        for (int i = first; i <= last; ++i) {
            const float b = background_at(i, 1), c = pattern_at(i, 2);
            if (b > f * c + noise) ++n1;
            if (b > 1.1f * c + noise) ++n2, sx += pattern_at(i, 1);
        }
        const float xbar = n2 > 0 ? static_cast<float>(sx / n2) : 0.0f;
        const float F1 = static_cast<float>(n1) / static_cast<float>(npts);
        float F2 = static_cast<float>(n2) / static_cast<float>(npts);
        if (F2 > 0.02f && xbar - ex.twotheta_min < 2.0f) F2 = 0.01f;
        if (F2 > 0.02f && ex.twotheta_max - xbar < 2.0f) F2 = 0.01f;
        const int t = std::clamp(ex.background_terms_best, 1, 11);
        if (!(low && lowerings > 3) && (F1 > T1 || F2 > 0.02f)) {
            for (int c = 0; c < t; ++c) ex.background_coeff[static_cast<std::size_t>(c)] *= 0.98f;
            ++lowerings;
            if (p < 50) continue;
            return;
        }
        if (F2 <= 0.01f && F1 < 0.05f) {
            for (int c = 0; c < t; ++c) ex.background_coeff[static_cast<std::size_t>(c)] *= 1.003f;
            if (p < 50) continue;
            return;
        }
        return;
    }
}

void auto_interval_background(int& status, int quiet) {
    auto& ex = extraction_module();
    auto& fp = fit_points();
    status = 0;
    const int N = ex.interval_entries;
    if (N < 3) return;  // no extraction interval
    const std::size_t cap = EXTRACTION_BACKGROUND_POINTS;
    if (fp.two_theta.size() < cap) {
        fp.two_theta.resize(cap), fp.counts.resize(cap), fp.weight.resize(cap), fp.background.resize(cap);
    }
    float ymax_all = -3.4e38f;
    for (int p = 1; p <= ex.n_points; ++p) ymax_all = std::max(ymax_all, pattern_at(p, 2));
    // The points the interval estimate left: an interval that keeps its
    // estimate keeps its points too.
    const int old_n = ex.n_background_points;
    const std::vector<float> old_x(ex.background_point_2theta.begin(), ex.background_point_2theta.begin() + old_n);
    const std::vector<float> old_y(ex.background_point_counts.begin(), ex.background_point_counts.begin() + old_n);
    const std::vector<float> old_w(ex.background_point_weight.begin(), ex.background_point_weight.begin() + old_n);
    const std::vector<std::int32_t> old_e(ex.background_point_entry.begin(), ex.background_point_entry.begin() + old_n);
    ex.n_background_points = 0;
    auto keep_estimates_from = [&](int k) {
        for (int i = 0; i < old_n; ++i) {
            const std::size_t u = static_cast<std::size_t>(i);
            if (old_e[u] < k || ex.n_background_points >= EXTRACTION_BACKGROUND_POINTS) continue;
            const std::size_t at = static_cast<std::size_t>(ex.n_background_points++);
            ex.background_point_2theta[at] = old_x[u];
            ex.background_point_counts[at] = old_y[u];
            ex.background_point_weight[at] = old_w[u];
            ex.background_point_entry[at] = old_e[u];
        }
        for (int j = k; j <= N - 1; ++j) {
            const std::size_t e = static_cast<std::size_t>(j - 1);
            for (int i = ex.interval_wide_first_point[e]; i <= ex.interval_wide_last_point[e]; ++i)
                background_at(i, 1) = background_polynomial(ex.interval_background_coeff[e], ex.interval_background_terms[e],
                                                             ex.interval_background_origin[e], pattern_at(i, 1));
        }
        if (ex.silent_run == 0 && quiet == 0)
            write_listing(" The background of interval " + std::to_string(k - 1) +
                          (k < N - 1 ? " and of the later intervals" : "") +
                          " keeps its former polynomial: no background fit through its valleys");
    };
    for (int k = 2; k <= N - 1; ++k) {
        const std::size_t e = static_cast<std::size_t>(k - 1);
        const int f = ex.interval_wide_first_point[e], l = ex.interval_wide_last_point[e];
        int n = 0;
        if (l >= f && f >= 1) {
            const std::size_t m = static_cast<std::size_t>(l - f + 1);
            std::vector<float> x(m), u(m);
            float ymin = 9999999.0f, ymax = -3.4e38f;
            for (std::size_t j = 0; j < m; ++j) {
                x[j] = pattern_at(f + static_cast<int>(j), 1);
                u[j] = pattern_at(f + static_cast<int>(j), 2);
                ymin = std::min(ymin, u[j]);
                ymax = std::max(ymax, u[j]);
            }
            for (auto& v : u) v = ymax - v;  // valleys become peaks
            n = select_background_points(find_valleys(x, u, ex.twotheta_step), ymax_all, ymax);
        }
        if (n > 0) {
            weight_background_points(n, 0.1f);
            sort_fit_points(n);
        }
        ex.background_origin = ex.interval_background_origin[e];
        if (n < 1 || !fit_background_terms(k, n)) {
            keep_estimates_from(k);
            return;
        }
        evaluate_interval_background(k);
        if (!reject_background_outliers(k, n)) {
            keep_estimates_from(k);
            return;
        }
        weight_background_points(n, 0.5f);
        anchor_background_ends(k, n);
        sort_fit_points(n);
        fill_background_gaps(k, n);
        sort_fit_points(n);
        if (!fit_background_terms(k, n)) {
            keep_estimates_from(k);
            return;
        }
        adjust_background_level(k, n);
        const int J = std::clamp(ex.background_terms_best, 1, 11);
        ex.interval_background_terms[e] = ex.interval_background_terms_chosen[e] = J;
        ex.interval_background_origin[e] = ex.background_origin;
        for (int c = 0; c < J; ++c)
            ex.interval_background_coeff[e][static_cast<std::size_t>(c)] = ex.background_coeff[static_cast<std::size_t>(c)];
        if (!append_background_points(k, n)) {
            status = -1;
            return;
        }
    }
}

}  // namespace zarn
