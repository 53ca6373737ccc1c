// Array library: status pair, piece integrals, table interpolation, sampling.
#include "base/array_library.h"

#include <cmath>
#include <limits>

#include "base/engine_stop.h"
#include "base/fortran_io.h"

namespace zarn {

array_library_state& array_library_module() {
    static array_library_state state;
    return state;
}

void clear_array_error() {
    auto& st = array_library_module();
    st.array_message.clear();
    st.array_status = 0;
}

void set_array_error(std::string_view text) {
    auto& st = array_library_module();
    st.array_message.assign(text);
    st.array_status = -1;
}

namespace {

template <typename T>
constexpr T ln10() {
    if constexpr (std::is_same_v<T, float>) {
        return 2.3025851f;
    } else {
        return 2.302585092994046;
    }
}

// ---- piece integrals ------------------------------------------------------

template <typename T>
T piece_linear(T x1, T y1, T x2, T y2) {
    return (y1 + y2) * T(0.5) * (x2 - x1);
}

template <typename T>
T piece_logy(T x1, T y1, T x2, T y2) {
    if (x1 == x2) return T(0);
    if (y1 == y2) return y1 * (x2 - x1);
    return ((y2 - y1) * (x2 - x1) / ln10<T>()) / std::log10(y2 / y1);
}

template <typename T>
T piece_logx(T x1, T y1, T x2, T y2) {
    if (x1 == x2) return T(0);
    const T s = (y1 - y2) / std::log10(x1 / x2);
    return s * (x2 * std::log10(x2) - x1 * std::log10(x1)) +
           ((y1 - std::log10(x1) * s) - s / ln10<T>()) * (x2 - x1);
}

template <typename T>
T piece_log(T x1, T y1, T x2, T y2) {
    if (x1 == x2 || y1 == T(0) || y2 == T(0)) return T(0);
    const T p = std::log10(y1 / y2) / std::log10(x1 / x2);
    if (std::fabs(p + T(1)) < T(1e-10)) return x1 * y1 * std::log(x2 / x1);
    return y1 * (x2 * std::pow(x2 / x1, p) - x1) / (p + T(1));
}

// ---- pair rules -------------------------------------------------------------

template <typename T>
T pair_linear(T x1, T y1, T x2, T y2, T v) {
    const T t = (v - x1) / (x2 - x1);
    return y1 + (y2 - y1) * t;
}

template <typename T>
T pair_logy(T x1, T y1, T x2, T y2, T v) {
    if (y1 == T(0) || y2 == T(0)) return T(0);
    const T t = (v - x1) / (x2 - x1);
    const T l1 = std::log10(y1);
    return std::pow(T(10), l1 + (std::log10(y2) - l1) * t);
}

template <typename T>
T pair_logx(T x1, T y1, T x2, T y2, T v) {
    const T lx1 = std::log10(x1);
    const T s = (std::log10(v) - lx1) / (std::log10(x2) - lx1);
    return y1 + (y2 - y1) * s;
}

template <typename T>
T pair_log(T x1, T y1, T x2, T y2, T v) {
    if (y1 == T(0) || y2 == T(0)) return T(0);
    const T lx1 = std::log10(x1);
    const T s = (std::log10(v) - lx1) / (std::log10(x2) - lx1);
    const T l1 = std::log10(y1);
    return std::pow(T(10), l1 + (std::log10(y2) - l1) * s);
}

// ---- position lookup and reports ---------------------------------------------

template <typename T>
std::int32_t position_in(std::span<const T> x, T v) {
    const auto n = static_cast<std::int32_t>(x.size());
    if (n < 1) return -1;
    const bool ascending = x[n - 1] >= x[0];
    std::int32_t lo = 0, hi = n + 1;
    while (hi - lo > 1) {
        const std::int32_t mid = (lo + hi) / 2;
        if (ascending == (v >= x[mid - 1])) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    if (v == x[0]) return 1;
    if (v == x[n - 1]) return n - 1;
    if (ascending ? (v < x[0] || v > x[n - 1]) : (v > x[0] || v < x[n - 1])) return -1;
    return lo;
}

std::string padded_100(std::string text) {
    if (text.size() < 100) text.resize(100, ' ');
    return text;
}

template <typename T>
void report_out_of_bounds(T v, T first, T last) {
    std::string text = "ERROR: Interpolation out of bounds : ";
    text += fio::fmt_es(v, 11, 4);
    text += " in [";
    text += fio::fmt_es(first, 11, 4);
    text += ":";
    text += fio::fmt_es(last, 11, 4);
    text += "]";
    set_array_error(padded_100(std::move(text)));
}

// The value at v of the table, with the piece rule for an interior position.
template <typename T, typename Rule>
T interpolate_at(std::span<const T> x, std::span<const T> y, T v, Rule&& rule, bool report, T outside) {
    clear_array_error();
    const auto n = static_cast<std::int32_t>(x.size());
    if (n < 1) {
        // An empty table has no range to report against.
        if (report) set_array_error(padded_100("ERROR: Interpolation table is empty"));
        return report ? T(0) : outside;
    }
    const std::int32_t p = position_in(x, v);
    if (p == -1) {
        if (!report) return outside;
        report_out_of_bounds(v, x[0], x[n - 1]);
        return T(0);
    }
    if (p >= 1 && p <= n - 1) return rule(x[p - 1], y[p - 1], x[p], y[p], v);
    if (p == n) return y[n - 1];
    if (p == 0) return y[0];
    set_array_error(padded_100("ERROR: Unexpected value of ipos : " + std::to_string(p)));
    return T(0);
}

template <typename T, typename Rule>
std::vector<T> interpolate_many(std::span<const T> x, std::span<const T> y, std::span<const T> v, Rule rule,
                                bool report, T outside) {
    std::vector<T> r(v.size());
    for (std::size_t k = 0; k < v.size(); ++k) r[k] = interpolate_at(x, y, v[k], rule, report, outside);
    return r;
}

template <typename T>
T interpolate_2d_impl(std::span<const T> x, std::span<const T> y, const bounded_array<T, 2>& t, T vx, T vy,
                      bool report, T outside) {
    clear_array_error();
    const auto nx = static_cast<std::int32_t>(x.size());
    const auto ny = static_cast<std::int32_t>(y.size());
    if (nx != t.extent(1)) engine_stop("x does not match array");
    if (ny != t.extent(2)) engine_stop("y does not match array");
    const std::int32_t i = position_in(x, vx);
    const std::int32_t j = position_in(y, vy);
    // A position that is not a number lands at 0 or n in the lookup; it is
    // treated as outside the table so that nothing beyond it is read.
    const bool i_out = i < 1 || i > nx - 1;
    const bool j_out = j < 1 || j > ny - 1;
    if (i_out || j_out) {
        if (!report) return outside;
        if (i_out) {
            if (nx >= 1) report_out_of_bounds(vx, x[0], x[nx - 1]);
        } else {
            report_out_of_bounds(vy, y[0], y[ny - 1]);
        }
        if (nx < 1) set_array_error(padded_100("ERROR: Interpolation table is empty"));
        return T(0);
    }
    const T x1 = x[i - 1], x2 = x[i], y1 = y[j - 1], y2 = y[j];
    const std::int32_t li = t.lbound(1) - 1, lj = t.lbound(2) - 1;
    const T a = (y2 - vy) * t(li + i, lj + j) + (vy - y1) * t(li + i, lj + j + 1);
    const T b = (y2 - vy) * t(li + i + 1, lj + j) + (vy - y1) * t(li + i + 1, lj + j + 1);
    return (a * (x2 - vx) + b * (vx - x1)) * ((T(1) / (x2 - x1)) / (y2 - y1));
}

// ---- sampling ---------------------------------------------------------------

template <typename T>
void linspace_impl(T xmin, T xmax, std::span<T> a) {
    auto& st = array_library_module();
    st.array_message.clear();
    const std::size_t n = a.size();
    if (n == 1) {
        if (xmin == xmax) {
            st.array_status = 0;
            a[0] = xmin;
        } else {
            set_array_error("ERROR: Cannot call linspace with n=1 and xmin /= xmax");
        }
        return;
    }
    st.array_status = 0;
    for (std::size_t i = 0; i < n; ++i)
        a[i] = xmin + ((xmax - xmin) * static_cast<T>(i)) / static_cast<T>(n - 1);
}

template <typename T>
void logspace_impl(T xmin, T xmax, std::span<T> a) {
    auto& st = array_library_module();
    st.array_message.clear();
    if (a.size() == 1 && !(xmin == xmax)) {
        set_array_error("ERROR: Cannot call logspace with n=1 and xmin /= xmax");
        return;
    }
    st.array_status = 0;
    linspace_impl(std::log10(xmin), std::log10(xmax), a);
    for (T& v : a) v = std::pow(T(10), v);
}

}  // namespace

// ---- public members -----------------------------------------------------------

float piece_integral_linear(float x1, float y1, float x2, float y2) {
    return piece_linear(x1, y1, x2, y2);
}
double piece_integral_linear(double x1, double y1, double x2, double y2) {
    return piece_linear(x1, y1, x2, y2);
}
float piece_integral_logy(float x1, float y1, float x2, float y2) {
    return piece_logy(x1, y1, x2, y2);
}
double piece_integral_logy(double x1, double y1, double x2, double y2) {
    return piece_logy(x1, y1, x2, y2);
}
float piece_integral_logx(float x1, float y1, float x2, float y2) {
    return piece_logx(x1, y1, x2, y2);
}
double piece_integral_logx(double x1, double y1, double x2, double y2) {
    return piece_logx(x1, y1, x2, y2);
}
float piece_integral_log(float x1, float y1, float x2, float y2) {
    return piece_log(x1, y1, x2, y2);
}
double piece_integral_log(double x1, double y1, double x2, double y2) {
    return piece_log(x1, y1, x2, y2);
}

std::int32_t ipos(std::span<const float> x, float v) {
    return position_in(x, v);
}
std::int32_t ipos(std::span<const double> x, double v) {
    return position_in(x, v);
}

#define ZARN_INTERP_DEF(name, rule)                                                                       \
    float name(std::span<const float> x, std::span<const float> y, float v, bool report, float outside) { \
        return interpolate_at(x, y, v, rule<float>, report, outside);                                     \
    }                                                                                                     \
    double name(std::span<const double> x, std::span<const double> y, double v, bool report,              \
                double outside) {                                                                         \
        return interpolate_at(x, y, v, rule<double>, report, outside);                                    \
    }                                                                                                     \
    std::vector<float> name(std::span<const float> x, std::span<const float> y, std::span<const float> v, \
                            bool report, float outside) {                                                 \
        return interpolate_many(x, y, v, rule<float>, report, outside);                                   \
    }                                                                                                     \
    std::vector<double> name(std::span<const double> x, std::span<const double> y,                        \
                             std::span<const double> v, bool report, double outside) {                    \
        return interpolate_many(x, y, v, rule<double>, report, outside);                                  \
    }
ZARN_INTERP_DEF(interpolate_1d, pair_linear)
ZARN_INTERP_DEF(interpolate_1d_logy, pair_logy)
ZARN_INTERP_DEF(interpolate_1d_logx, pair_logx)
ZARN_INTERP_DEF(interpolate_1d_log, pair_log)
#undef ZARN_INTERP_DEF

float interpolate_1d_with(std::span<const float> x, std::span<const float> y, float v,
                          const pair_rule<float>& rule, bool report, float outside) {
    return interpolate_at(x, y, v, rule, report, outside);
}
double interpolate_1d_with(std::span<const double> x, std::span<const double> y, double v,
                           const pair_rule<double>& rule, bool report, double outside) {
    return interpolate_at(x, y, v, rule, report, outside);
}

float interpolate_pair(float x1, float y1, float x2, float y2, float v) {
    return pair_linear(x1, y1, x2, y2, v);
}
double interpolate_pair(double x1, double y1, double x2, double y2, double v) {
    return pair_linear(x1, y1, x2, y2, v);
}
float interpolate_pair_logy(float x1, float y1, float x2, float y2, float v) {
    return pair_logy(x1, y1, x2, y2, v);
}
double interpolate_pair_logy(double x1, double y1, double x2, double y2, double v) {
    return pair_logy(x1, y1, x2, y2, v);
}
float interpolate_pair_logx(float x1, float y1, float x2, float y2, float v) {
    return pair_logx(x1, y1, x2, y2, v);
}
double interpolate_pair_logx(double x1, double y1, double x2, double y2, double v) {
    return pair_logx(x1, y1, x2, y2, v);
}
float interpolate_pair_log(float x1, float y1, float x2, float y2, float v) {
    return pair_log(x1, y1, x2, y2, v);
}
double interpolate_pair_log(double x1, double y1, double x2, double y2, double v) {
    return pair_log(x1, y1, x2, y2, v);
}

float interpolate_2d(std::span<const float> x, std::span<const float> y, const bounded_array<float, 2>& t,
                     float vx, float vy, bool report, float outside) {
    return interpolate_2d_impl(x, y, t, vx, vy, report, outside);
}
double interpolate_2d(std::span<const double> x, std::span<const double> y, const bounded_array<double, 2>& t,
                      double vx, double vy, bool report, double outside) {
    return interpolate_2d_impl(x, y, t, vx, vy, report, outside);
}

void linspace(float xmin, float xmax, std::span<float> a) {
    linspace_impl(xmin, xmax, a);
}
void linspace(double xmin, double xmax, std::span<double> a) {
    linspace_impl(xmin, xmax, a);
}
void logspace(float xmin, float xmax, std::span<float> a) {
    logspace_impl(xmin, xmax, a);
}
void logspace(double xmin, double xmax, std::span<double> a) {
    logspace_impl(xmin, xmax, a);
}

bool is_nan(float x) {
    return !(x > -1.0f) && !(x < 1.0f);
}
bool is_nan(double x) {
    return !(x > -1.0) && !(x < 1.0);
}
bool is_nan(std::int32_t) {
    return false;
}
bool is_nan(std::int64_t) {
    return false;
}

}  // namespace zarn
