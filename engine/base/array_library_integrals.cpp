// Array library: integrals of tabulated curves, cell averages, histograms.
#include <algorithm>
#include <cmath>

#include "base/array_library.h"

namespace zarn {

namespace {

// ---- integrals ------------------------------------------------------------------

template <typename T, typename Piece>
T table_integral(std::span<const T> x, std::span<const T> y, Piece&& piece) {
    const std::size_t n = x.size();
    if (n < 2) return T(0);
    T sum = T(0);
    for (std::size_t i = 0; i + 1 < n; ++i) sum += piece(x[i], y[i], x[i + 1], y[i + 1]);
    return sum;
}

template <typename T, typename Piece>
std::vector<T> cumulative_integral(std::span<const T> x, std::span<const T> y, Piece&& piece) {
    const std::size_t n = x.size();
    std::vector<T> c(n);
    if (n == 0) return c;
    c[0] = T(0);
    for (std::size_t i = 0; i + 1 < n; ++i) c[i + 1] = c[i] + piece(x[i], y[i], x[i + 1], y[i + 1]);
    return c;
}

// The integral from xmin to xmax; beyond the table the curve runs to 0 at the
// limit by the law's piece integral.
template <typename T, typename Interp, typename Piece>
T range_integral(std::span<const T> x, std::span<const T> y, T xmin, T xmax, Interp&& interpolate,
                 Piece&& piece) {
    const auto n = static_cast<std::int32_t>(x.size());
    if (n < 1) return T(0);
    if (xmin > x[n - 1] || xmax < x[0]) return T(0);
    std::int32_t a = 0, b = n;
    T ya = T(0), yb = T(0);
    if (xmin > x[0]) {
        a = ipos(x, xmin);
        ya = interpolate(x, y, xmin);
    }
    if (xmax < x[n - 1]) {
        b = ipos(x, xmax);
        yb = interpolate(x, y, xmax);
    }
    // Keep every table index inside the arrays, also for tables that are not
    // ascending as required.
    a = std::clamp(a, 0, n - 1);
    b = std::clamp(b, 1, n);
    if (a >= b) return piece(xmin, ya, xmax, yb);
    T sum = piece(xmin, ya, x[a], y[a]);
    for (std::int32_t i = a + 1; i < b; ++i) sum += piece(x[i - 1], y[i - 1], x[i], y[i]);
    sum += piece(x[b - 1], y[b - 1], xmax, yb);
    return sum;
}

template <typename T>
T interp_linear(std::span<const T> x, std::span<const T> y, T v) {
    return interpolate_1d(x, y, v);
}
template <typename T>
T interp_logy(std::span<const T> x, std::span<const T> y, T v) {
    return interpolate_1d_logy(x, y, v);
}
template <typename T>
T interp_logx(std::span<const T> x, std::span<const T> y, T v) {
    return interpolate_1d_logx(x, y, v);
}
template <typename T>
T interp_log(std::span<const T> x, std::span<const T> y, T v) {
    return interpolate_1d_log(x, y, v);
}

template <typename T>
T piece_linear(T x1, T y1, T x2, T y2) {
    return piece_integral_linear(x1, y1, x2, y2);
}
template <typename T>
T piece_logy(T x1, T y1, T x2, T y2) {
    return piece_integral_logy(x1, y1, x2, y2);
}
template <typename T>
T piece_logx(T x1, T y1, T x2, T y2) {
    return piece_integral_logx(x1, y1, x2, y2);
}
template <typename T>
T piece_log(T x1, T y1, T x2, T y2) {
    return piece_integral_log(x1, y1, x2, y2);
}

// ---- cell averages ------------------------------------------------------------------

template <typename T, typename Edge, typename Integrator>
void cell_averages(std::span<const T> x, std::span<const T> y, std::span<const T> g, std::span<T> r,
                   Edge&& edge, Integrator&& integrate) {
    const std::size_t m = std::min(g.size(), r.size());
    for (std::size_t i = 0; i < m; ++i) {
        const T lower = i == 0 ? g[0] : edge(g[i - 1], g[i]);
        const T upper = i + 1 == g.size() ? g[g.size() - 1] : edge(g[i], g[i + 1]);
        r[i] = integrate(x, y, lower, upper) / (upper - lower);
    }
}

template <typename T>
T arithmetic(T a, T b) {
    return (a + b) * T(0.5);
}
template <typename T>
T geometric(T a, T b) {
    return std::sqrt(a * b);
}

// ---- histograms -------------------------------------------------------------------------

template <typename T>
std::int32_t bin_of(T xmin, T xmax, T v, std::int32_t n) {
    // The tests use the smaller and the larger bound, so a reversed range
    // numbers its bins from xmin; a value that is not a number is outside.
    if (std::isnan(v)) return n + 1;
    const T lo = std::min(xmin, xmax), hi = std::max(xmin, xmax);
    if (v < lo) return 0;
    if (v > hi) return n + 1;
    if (v < hi) return 1 + static_cast<std::int32_t>(((v - xmin) / (xmax - xmin)) * static_cast<T>(n));
    return n;
}

template <typename T>
T bin_centre(T xmin, T xmax, std::int32_t j, std::int32_t n) {
    return xmin + (static_cast<T>(j - 1) + T(0.5)) / static_cast<T>(n) * (xmax - xmin);
}

template <typename T>
void histogram_1d_impl(std::span<const T> values, T xmin, T xmax, std::int32_t n, std::span<T> centres,
                       std::span<T> counts, const std::vector<bool>* mask, std::span<const T> weights) {
    if (n < 1) return;
    const auto nb = static_cast<std::size_t>(n);
    std::fill(centres.begin(), centres.begin() + static_cast<std::ptrdiff_t>(std::min(nb, centres.size())),
              T(0));
    std::fill(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(std::min(nb, counts.size())),
              T(0));
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (mask && k < mask->size() && !(*mask)[k]) continue;
        const std::int32_t j = bin_of(xmin, xmax, values[k], n);
        if (j < 1 || j > n || static_cast<std::size_t>(j) > counts.size()) continue;
        counts[static_cast<std::size_t>(j - 1)] += (weights.size() > k) ? weights[k] : T(1);
    }
    for (std::size_t j = 0; j < std::min(nb, centres.size()); ++j)
        centres[j] = bin_centre(xmin, xmax, static_cast<std::int32_t>(j + 1), n);
}

template <typename T>
void histogram_2d_impl(std::int32_t np, std::span<const T> xs, std::span<const T> ys, T xmin, T xmax, T ymin,
                       T ymax, std::int32_t nx, std::int32_t ny, std::span<T> counts,
                       const std::vector<bool>* mask) {
    if (nx >= 1 && ny >= 1) {
        const std::size_t cells =
            std::min(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny), counts.size());
        std::fill(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(cells), T(0));
    }
    const auto points = std::min({static_cast<std::size_t>(std::max(np, 0)), xs.size(), ys.size()});
    for (std::size_t k = 0; k < points; ++k) {
        if (mask && k < mask->size() && !(*mask)[k]) continue;
        const std::int32_t i = bin_of(xmin, xmax, xs[k], nx);
        const std::int32_t j = bin_of(ymin, ymax, ys[k], ny);
        if (i < 1 || i > nx || j < 1 || j > ny) continue;
        const std::size_t cell =
            static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(nx) * static_cast<std::size_t>(j - 1);
        if (cell < counts.size()) counts[cell] += T(1);
    }
}

}  // namespace

#define ZARN_INTEGRAL_DEF(suffix, interp, piece)                                                             \
    float integrate_table##suffix(std::span<const float> x, std::span<const float> y) {                      \
        return table_integral(x, y, piece<float>);                                                           \
    }                                                                                                        \
    double integrate_table##suffix(std::span<const double> x, std::span<const double> y) {                   \
        return table_integral(x, y, piece<double>);                                                          \
    }                                                                                                        \
    float integrate_range##suffix(std::span<const float> x, std::span<const float> y, float xmin,            \
                                  float xmax) {                                                              \
        return range_integral(x, y, xmin, xmax, interp<float>, piece<float>);                                \
    }                                                                                                        \
    double integrate_range##suffix(std::span<const double> x, std::span<const double> y, double xmin,        \
                                   double xmax) {                                                            \
        return range_integral(x, y, xmin, xmax, interp<double>, piece<double>);                              \
    }                                                                                                        \
    std::vector<float> integrate_cumulative##suffix(std::span<const float> x, std::span<const float> y) {    \
        return cumulative_integral(x, y, piece<float>);                                                      \
    }                                                                                                        \
    std::vector<double> integrate_cumulative##suffix(std::span<const double> x, std::span<const double> y) { \
        return cumulative_integral(x, y, piece<double>);                                                     \
    }
ZARN_INTEGRAL_DEF(, interp_linear, piece_linear)
ZARN_INTEGRAL_DEF(_logy, interp_logy, piece_logy)
ZARN_INTEGRAL_DEF(_logx, interp_logx, piece_logx)
ZARN_INTEGRAL_DEF(_log, interp_log, piece_log)
#undef ZARN_INTEGRAL_DEF

float integrate_table_with(std::span<const float> x, std::span<const float> y,
                           const piece_rule<float>& piece) {
    return table_integral(x, y, piece);
}
double integrate_table_with(std::span<const double> x, std::span<const double> y,
                            const piece_rule<double>& piece) {
    return table_integral(x, y, piece);
}
float integrate_range_with(std::span<const float> x, std::span<const float> y, float xmin, float xmax,
                           const interpolate_rule<float>& interpolate, const piece_rule<float>& piece) {
    return range_integral(x, y, xmin, xmax, interpolate, piece);
}
double integrate_range_with(std::span<const double> x, std::span<const double> y, double xmin, double xmax,
                            const interpolate_rule<double>& interpolate, const piece_rule<double>& piece) {
    return range_integral(x, y, xmin, xmax, interpolate, piece);
}
std::vector<float> integrate_cumulative_with(std::span<const float> x, std::span<const float> y,
                                             const piece_rule<float>& piece) {
    return cumulative_integral(x, y, piece);
}
std::vector<double> integrate_cumulative_with(std::span<const double> x, std::span<const double> y,
                                              const piece_rule<double>& piece) {
    return cumulative_integral(x, y, piece);
}

float mean_arithmetic(float a, float b) {
    return arithmetic(a, b);
}
double mean_arithmetic(double a, double b) {
    return arithmetic(a, b);
}
float mean_geometric(float a, float b) {
    return geometric(a, b);
}
double mean_geometric(double a, double b) {
    return geometric(a, b);
}

#define ZARN_REBIN_DEF(name, edge, suffix)                                                               \
    void name(std::span<const float> x, std::span<const float> y, std::span<const float> g,              \
              std::span<float> r) {                                                                      \
        cell_averages(x, y, g, r, edge<float>,                                                           \
                      [](std::span<const float> xx, std::span<const float> yy, float lo, float hi) {     \
                          return integrate_range##suffix(xx, yy, lo, hi);                                \
                      });                                                                                \
    }                                                                                                    \
    void name(std::span<const double> x, std::span<const double> y, std::span<const double> g,           \
              std::span<double> r) {                                                                     \
        cell_averages(x, y, g, r, edge<double>,                                                          \
                      [](std::span<const double> xx, std::span<const double> yy, double lo, double hi) { \
                          return integrate_range##suffix(xx, yy, lo, hi);                                \
                      });                                                                                \
    }
ZARN_REBIN_DEF(rebin, arithmetic, )
ZARN_REBIN_DEF(rebin_logy, arithmetic, _logy)
ZARN_REBIN_DEF(rebin_logx, geometric, _logx)
ZARN_REBIN_DEF(rebin_log, geometric, _log)
#undef ZARN_REBIN_DEF

void rebin_with(std::span<const float> x, std::span<const float> y, std::span<const float> g,
                std::span<float> r, const edge_rule<float>& edge, const range_integrator<float>& integrator) {
    cell_averages(x, y, g, r, edge, integrator);
}
void rebin_with(std::span<const double> x, std::span<const double> y, std::span<const double> g,
                std::span<double> r, const edge_rule<double>& edge,
                const range_integrator<double>& integrator) {
    cell_averages(x, y, g, r, edge, integrator);
}

std::int32_t histogram_bin(float xmin, float xmax, float v, std::int32_t n) {
    return bin_of(xmin, xmax, v, n);
}
std::int32_t histogram_bin(double xmin, double xmax, double v, std::int32_t n) {
    return bin_of(xmin, xmax, v, n);
}
float histogram_bin_centre(float xmin, float xmax, std::int32_t j, std::int32_t n) {
    return bin_centre(xmin, xmax, j, n);
}
double histogram_bin_centre(double xmin, double xmax, std::int32_t j, std::int32_t n) {
    return bin_centre(xmin, xmax, j, n);
}

void histogram_1d(std::span<const float> values, float xmin, float xmax, std::int32_t n,
                  std::span<float> centres, std::span<float> counts, const std::vector<bool>* mask,
                  std::span<const float> weights) {
    histogram_1d_impl(values, xmin, xmax, n, centres, counts, mask, weights);
}
void histogram_1d(std::span<const double> values, double xmin, double xmax, std::int32_t n,
                  std::span<double> centres, std::span<double> counts, const std::vector<bool>* mask,
                  std::span<const double> weights) {
    histogram_1d_impl(values, xmin, xmax, n, centres, counts, mask, weights);
}
void histogram_2d(std::int32_t np, std::span<const float> xs, std::span<const float> ys, float xmin,
                  float xmax, float ymin, float ymax, std::int32_t nx, std::int32_t ny,
                  std::span<float> counts, const std::vector<bool>* mask) {
    histogram_2d_impl(np, xs, ys, xmin, xmax, ymin, ymax, nx, ny, counts, mask);
}
void histogram_2d(std::int32_t np, std::span<const double> xs, std::span<const double> ys, double xmin,
                  double xmax, double ymin, double ymax, std::int32_t nx, std::int32_t ny,
                  std::span<double> counts, const std::vector<bool>* mask) {
    histogram_2d_impl(np, xs, ys, xmin, xmax, ymin, ymax, nx, ny, counts, mask);
}

}  // namespace zarn
