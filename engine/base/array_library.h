// The engine's array library: operations on plain real arrays and tabulated
// curves (interpolation, piece and table integrals, cell averages, sampling,
// histograms, sorting, a small matrix inverse, binned means, image smoothing).
//
// The library takes no status argument. It keeps one status and one message
// for the whole run (array_status(), array_message()); each operation that can
// fail clears them on entry and sets them on the failure that ends it, so a
// caller reads them right after the call.
//
// Every real-valued operation exists in single and in double precision with
// the same name and computes in its own precision. Table positions and
// returned positions are 1-based, as in the rest of the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/arrayutil.h"

namespace zarn {

// ---------------------------------------------------------------------------
// Status and message
// ---------------------------------------------------------------------------

struct array_library_state {
    std::int32_t array_status = 0;  ///< 0 after success, -1 after a failure
    std::string array_message;      ///< empty after success
};
array_library_state& array_library_module();

inline std::int32_t array_status() {
    return array_library_module().array_status;
}
inline const std::string& array_message() {
    return array_library_module().array_message;
}
/// Empty message, status 0.
void clear_array_error();
/// Stores the whole text (trailing blanks included) as the message, status -1.
void set_array_error(std::string_view text);

// ---------------------------------------------------------------------------
// Piece integrals: exact integral between (x1, y1) and (x2, y2) when the
// curve is y linear in x, log10 y linear in x, y linear in log10 x, or
// log10 y linear in log10 x (a power law).
// ---------------------------------------------------------------------------

float piece_integral_linear(float x1, float y1, float x2, float y2);
double piece_integral_linear(double x1, double y1, double x2, double y2);
float piece_integral_logy(float x1, float y1, float x2, float y2);
double piece_integral_logy(double x1, double y1, double x2, double y2);
float piece_integral_logx(float x1, float y1, float x2, float y2);
double piece_integral_logx(double x1, double y1, double x2, double y2);
float piece_integral_log(float x1, float y1, float x2, float y2);
double piece_integral_log(double x1, double y1, double x2, double y2);

// ---------------------------------------------------------------------------
// Table interpolation. The table x(1..n), y(1..n) is monotonic (its direction
// taken from its ends). A position outside the table is reported (status -1,
// a 100-character range report) and gives 0, or, with report_out_of_range
// false, gives outside_value without a report.
// ---------------------------------------------------------------------------

template <typename T>
using pair_rule = std::function<T(T x1, T y1, T x2, T y2, T v)>;

/// Position of v in the table: the index i of the interval holding v
/// (x(i) <= v < x(i+1) ascending, x(i) > v >= x(i+1) descending), 1 for
/// v = x(1), n - 1 for v = x(n), -1 outside (and for an empty table).
std::int32_t ipos(std::span<const float> x, float v);
std::int32_t ipos(std::span<const double> x, double v);

#define ZARN_INTERP_DECL(name)                                                                               \
    float name(std::span<const float> x, std::span<const float> y, float v, bool report_out_of_range = true, \
               float outside_value = 0.0f);                                                                  \
    double name(std::span<const double> x, std::span<const double> y, double v,                              \
                bool report_out_of_range = true, double outside_value = 0.0);                                \
    std::vector<float> name(std::span<const float> x, std::span<const float> y, std::span<const float> v,    \
                            bool report_out_of_range = true, float outside_value = 0.0f);                    \
    std::vector<double> name(std::span<const double> x, std::span<const double> y,                           \
                             std::span<const double> v, bool report_out_of_range = true,                     \
                             double outside_value = 0.0);
ZARN_INTERP_DECL(interpolate_1d)
ZARN_INTERP_DECL(interpolate_1d_logy)
ZARN_INTERP_DECL(interpolate_1d_logx)
ZARN_INTERP_DECL(interpolate_1d_log)
#undef ZARN_INTERP_DECL

/// Interpolation with a caller-given rule for the piece holding v.
float interpolate_1d_with(std::span<const float> x, std::span<const float> y, float v,
                          const pair_rule<float>& rule, bool report_out_of_range = true,
                          float outside_value = 0.0f);
double interpolate_1d_with(std::span<const double> x, std::span<const double> y, double v,
                           const pair_rule<double>& rule, bool report_out_of_range = true,
                           double outside_value = 0.0);

/// The value at v on the single piece between (x1, y1) and (x2, y2).
float interpolate_pair(float x1, float y1, float x2, float y2, float v);
double interpolate_pair(double x1, double y1, double x2, double y2, double v);
float interpolate_pair_logy(float x1, float y1, float x2, float y2, float v);
double interpolate_pair_logy(double x1, double y1, double x2, double y2, double v);
float interpolate_pair_logx(float x1, float y1, float x2, float y2, float v);
double interpolate_pair_logx(double x1, double y1, double x2, double y2, double v);
float interpolate_pair_log(float x1, float y1, float x2, float y2, float v);
double interpolate_pair_log(double x1, double y1, double x2, double y2, double v);

/// Bilinear value at (vx, vy) in the table t(1..nx, 1..ny) over the axes x
/// and y. Axes that do not fit the table's extents stop the step ("x does not
/// match array", "y does not match array").
float interpolate_2d(std::span<const float> x, std::span<const float> y, const bounded_array<float, 2>& t,
                     float vx, float vy, bool report_out_of_range = true, float outside_value = 0.0f);
double interpolate_2d(std::span<const double> x, std::span<const double> y, const bounded_array<double, 2>& t,
                      double vx, double vy, bool report_out_of_range = true, double outside_value = 0.0);

// ---------------------------------------------------------------------------
// Sampling and not-a-number tests
// ---------------------------------------------------------------------------

/// a(i) = xmin + ((xmax - xmin) (i - 1)) / (n - 1); one element needs xmin = xmax.
void linspace(float xmin, float xmax, std::span<float> a);
void linspace(double xmin, double xmax, std::span<double> a);
/// a(i) = 10^(linspace of log10 xmin .. log10 xmax).
void logspace(float xmin, float xmax, std::span<float> a);
void logspace(double xmin, double xmax, std::span<double> a);
/// True for a value that is not a number (never for an integer or an infinity).
bool is_nan(float x);
bool is_nan(double x);
bool is_nan(std::int32_t x);
bool is_nan(std::int64_t x);

// ---------------------------------------------------------------------------
// Integrals of tabulated curves (ascending positions)
// ---------------------------------------------------------------------------

template <typename T>
using piece_rule = std::function<T(T x1, T y1, T x2, T y2)>;
template <typename T>
using interpolate_rule = std::function<T(std::span<const T> x, std::span<const T> y, T v)>;

#define ZARN_INTEGRAL_DECL(suffix)                                                                       \
    float integrate_table##suffix(std::span<const float> x, std::span<const float> y);                   \
    double integrate_table##suffix(std::span<const double> x, std::span<const double> y);                \
    float integrate_range##suffix(std::span<const float> x, std::span<const float> y, float xmin,        \
                                  float xmax);                                                           \
    double integrate_range##suffix(std::span<const double> x, std::span<const double> y, double xmin,    \
                                   double xmax);                                                         \
    std::vector<float> integrate_cumulative##suffix(std::span<const float> x, std::span<const float> y); \
    std::vector<double> integrate_cumulative##suffix(std::span<const double> x, std::span<const double> y);
ZARN_INTEGRAL_DECL()
ZARN_INTEGRAL_DECL(_logy)
ZARN_INTEGRAL_DECL(_logx)
ZARN_INTEGRAL_DECL(_log)
#undef ZARN_INTEGRAL_DECL

float integrate_table_with(std::span<const float> x, std::span<const float> y,
                           const piece_rule<float>& piece);
double integrate_table_with(std::span<const double> x, std::span<const double> y,
                            const piece_rule<double>& piece);
float integrate_range_with(std::span<const float> x, std::span<const float> y, float xmin, float xmax,
                           const interpolate_rule<float>& interpolate, const piece_rule<float>& piece);
double integrate_range_with(std::span<const double> x, std::span<const double> y, double xmin, double xmax,
                            const interpolate_rule<double>& interpolate, const piece_rule<double>& piece);
std::vector<float> integrate_cumulative_with(std::span<const float> x, std::span<const float> y,
                                             const piece_rule<float>& piece);
std::vector<double> integrate_cumulative_with(std::span<const double> x, std::span<const double> y,
                                              const piece_rule<double>& piece);

// ---------------------------------------------------------------------------
// Cell averages: the curve x, y averaged over the cells of the ascending grid
// g (edges between grid points by the edge rule; the outer cells are halves).
// r must hold at least as many values as g.
// ---------------------------------------------------------------------------

float mean_arithmetic(float a, float b);
double mean_arithmetic(double a, double b);
float mean_geometric(float a, float b);
double mean_geometric(double a, double b);

template <typename T>
using edge_rule = std::function<T(T a, T b)>;
template <typename T>
using range_integrator = std::function<T(std::span<const T> x, std::span<const T> y, T xmin, T xmax)>;

#define ZARN_REBIN_DECL(name)                                                                  \
    void name(std::span<const float> x, std::span<const float> y, std::span<const float> g,    \
              std::span<float> r);                                                             \
    void name(std::span<const double> x, std::span<const double> y, std::span<const double> g, \
              std::span<double> r);
ZARN_REBIN_DECL(rebin)
ZARN_REBIN_DECL(rebin_logy)
ZARN_REBIN_DECL(rebin_logx)
ZARN_REBIN_DECL(rebin_log)
#undef ZARN_REBIN_DECL
void rebin_with(std::span<const float> x, std::span<const float> y, std::span<const float> g,
                std::span<float> r, const edge_rule<float>& edge, const range_integrator<float>& integrator);
void rebin_with(std::span<const double> x, std::span<const double> y, std::span<const double> g,
                std::span<double> r, const edge_rule<double>& edge,
                const range_integrator<double>& integrator);

// ---------------------------------------------------------------------------
// Histograms: n equal bins over xmin..xmax; bin j covers [xmin + (j-1) w,
// xmin + j w), xmax itself belongs to bin n. Bin 0 is below, n + 1 above.
// ---------------------------------------------------------------------------

/// Bin number 0..n+1 of v; a value that is not a number gets n + 1 (never counted).
std::int32_t histogram_bin(float xmin, float xmax, float v, std::int32_t n);
std::int32_t histogram_bin(double xmin, double xmax, double v, std::int32_t n);
float histogram_bin_centre(float xmin, float xmax, std::int32_t j, std::int32_t n);
double histogram_bin_centre(double xmin, double xmax, std::int32_t j, std::int32_t n);
/// centres(1..n) and counts(1..n) of the values (optionally masked and
/// weighted; an empty weights span means unweighted).
void histogram_1d(std::span<const float> values, float xmin, float xmax, std::int32_t n,
                  std::span<float> centres, std::span<float> counts, const std::vector<bool>* mask = nullptr,
                  std::span<const float> weights = {});
void histogram_1d(std::span<const double> values, double xmin, double xmax, std::int32_t n,
                  std::span<double> centres, std::span<double> counts,
                  const std::vector<bool>* mask = nullptr, std::span<const double> weights = {});
/// counts(1..nx, 1..ny) (x bin fastest) of the first np point pairs.
void histogram_2d(std::int32_t np, std::span<const float> xs, std::span<const float> ys, float xmin,
                  float xmax, float ymin, float ymax, std::int32_t nx, std::int32_t ny,
                  std::span<float> counts, const std::vector<bool>* mask = nullptr);
void histogram_2d(std::int32_t np, std::span<const double> xs, std::span<const double> ys, double xmin,
                  double xmax, double ymin, double ymax, std::int32_t nx, std::int32_t ny,
                  std::span<double> counts, const std::vector<bool>* mask = nullptr);

// ---------------------------------------------------------------------------
// Quicksort (middle element as pivot, not stable); indices are 1-based.
// ---------------------------------------------------------------------------

void quicksort(std::span<float> a);
void quicksort(std::span<double> a);
/// Sorts a and applies every exchange to idx too.
void quicksort_index(std::span<float> a, std::span<std::int32_t> idx);
void quicksort_index(std::span<double> a, std::span<std::int32_t> idx);
void quicksort_range(std::span<float> a, std::int32_t first, std::int32_t last);
void quicksort_range(std::span<double> a, std::int32_t first, std::int32_t last);
void quicksort_index_range(std::span<float> a, std::span<std::int32_t> idx, std::int32_t first,
                           std::int32_t last);
void quicksort_index_range(std::span<double> a, std::span<std::int32_t> idx, std::int32_t first,
                           std::int32_t last);
/// One partition step of a(first..last) about a(pivot); store = the pivot's final index.
void partition(std::span<float> a, std::int32_t first, std::int32_t last, std::int32_t pivot,
               std::int32_t& store);
void partition(std::span<double> a, std::int32_t first, std::int32_t last, std::int32_t pivot,
               std::int32_t& store);
void partition_with_index(std::span<float> a, std::span<std::int32_t> idx, std::int32_t first,
                          std::int32_t last, std::int32_t pivot, std::int32_t& store);
void partition_with_index(std::span<double> a, std::span<std::int32_t> idx, std::int32_t first,
                          std::int32_t last, std::int32_t pivot, std::int32_t& store);
void swap(std::span<float> a, std::int32_t i, std::int32_t j);
void swap(std::span<double> a, std::int32_t i, std::int32_t j);
void swap_with_index(std::span<float> a, std::span<std::int32_t> idx, std::int32_t i, std::int32_t j);
void swap_with_index(std::span<double> a, std::span<std::int32_t> idx, std::int32_t i, std::int32_t j);
/// Stops the step with "Incorrectly sorted array" when a is not ascending.
void check_sorted(std::span<const float> a);
void check_sorted(std::span<const double> a);
/// Runs both sorts on random arrays of 2, 4, ..., 2^20 values, listing
/// progress on the standard output; stops the step on a failure.
void quicksort_self_check();

// ---------------------------------------------------------------------------
// Matrix inverse, matrix lines, binned means, image smoothing
// ---------------------------------------------------------------------------

/// b = inverse of the n x n matrix a (both column-major) by Gauss-Jordan
/// elimination without pivoting; a zero pivot gives non-finite values.
void gauss_jordan_inverse(std::int32_t n, std::span<const double> a, std::span<double> b);
/// Writes each column of a as one line on the standard output (F9.5 and a blank per value).
void write_matrix_lines(const bounded_array<double, 2>& a);
/// Means of y over nb equal bins of x in xmin..xmax (a point at xmax in bin
/// nb, points outside skipped); an empty bin's mean is not a number.
void binned_means(std::int32_t np, std::span<const double> x, std::span<const double> y, std::int32_t nb,
                  double xmin, double xmax, std::span<double> centres, std::span<double> means);
/// Gaussian smoothing of an image in place, sigma in pixels (window ±5 sigma,
/// renormalised at the edges).
void gaussian_smooth_2d(bounded_array<float, 2>& image, float sigma);

}  // namespace zarn
