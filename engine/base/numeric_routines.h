// Small numeric routines shared by many engine stages: tests on single
// values, tolerant array comparisons, straight lines, a trapezoidal integral,
// determinants and inverses of small matrices, complex-cube conversions, a
// non-trapping exponential, binomial coefficients, factorials and Bezier points.
//
// Reals are single precision unless stated; small matrices are stored with
// the row index fastest (column-major): a(i, j) at [(i - 1) + N (j - 1)].
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "base/arrayutil.h"

namespace zarn {

using real_matrix_2x2 = std::array<float, 4>;
using real_matrix_3x3 = std::array<float, 9>;
using real_matrix_4x4 = std::array<float, 16>;
/// A three-dimensional array of single-precision complex values.
using complex_cube = bounded_array<std::complex<float>, 3>;
/// A Bezier control point (x, y).
using bezier_control = std::array<double, 2>;

/// True when x is not a number (quiet or signalling).
bool is_nan_single(float x);
/// True when x is infinite or not a number.
bool is_not_finite_single(float x);

/// d(1) = x(2) - x(1), d(n) = x(n) - x(n-1), d(i) = (x(i+1) - x(i-1)) / 2
/// between; x needs at least two elements (a shorter x gives zeros).
std::vector<float> central_differences(std::span<const float> x);
/// (slope, intercept) of the line through two points (equal x unguarded).
std::array<float, 2> line_through_points(float x1, float y1, float x2, float y2);
/// Intersection (x, y) of two lines (slope, intercept); flag = 1 and (0, 0)
/// when the slopes differ by at most the single-precision epsilon, else 0.
std::array<float, 2> line_intersection(const std::array<float, 2>& l1, const std::array<float, 2>& l2,
                                       std::int32_t& flag);
/// Trapezoidal integral of y over x between the 1-based indices i1 and i2:
/// y(i1) when i1 = i2, 0 when i2 < i1.
float integrate_trapezoid(std::span<const float> x, std::span<const float> y, std::int32_t i1,
                          std::int32_t i2);

/// Element-by-element comparisons over the extents of the first argument
/// (the second must be at least as large). Reals agree when |a - b| < 1e-5.
bool real_matrices_equal(const bounded_array<float, 2>& a, const bounded_array<float, 2>& b);
bool int_matrices_equal(const bounded_array<std::int32_t, 2>& a, const bounded_array<std::int32_t, 2>& b);
bool real_arrays_equal(std::span<const float> a, std::span<const float> b);
bool int_arrays_equal(std::span<const std::int32_t> a, std::span<const std::int32_t> b);

/// True when x is a whole number representable as a 32-bit integer.
bool is_integral(float x);
/// True when x lies within tol of its nearest integer (halves away from zero).
bool near_integer(float x, float tol);

float determinant_2x2(const real_matrix_2x2& a);
float determinant_3x3(const real_matrix_3x3& a);
float determinant_4x4(const real_matrix_4x4& a);
/// Inverse through the adjugate; a determinant below 2^-23 in magnitude gives
/// the zero matrix and ok = false.
real_matrix_2x2 inverse_2x2(const real_matrix_2x2& a, bool* ok = nullptr);
real_matrix_3x3 inverse_3x3(const real_matrix_3x3& a, bool* ok = nullptr);
real_matrix_4x4 inverse_4x4(const real_matrix_4x4& a, bool* ok = nullptr);

/// Fills the (present) cube from (real, imaginary) pairs in storage order;
/// flat must hold 2 x the cube's size values (checked: too short a flat array
/// throws EngineStop).
void complex_cube_from_pairs(std::span<const float> flat, complex_cube& cube);
/// Writes the cube as (real, imaginary) pairs in storage order (checked as above).
void complex_cube_to_pairs(const complex_cube& cube, std::span<float> flat);

/// e^x without trapping: an overflow gives the largest finite value of the
/// precision, an underflow 0; the overflow and underflow flags are left clear.
double exponential_without_underflow_trap(double x);
float exponential_without_underflow_trap(float x);
/// e^x in single precision clamped to [0, 3.4028235e38] outside -87.33655..88.72284.
float exponential_clamped(float x);

/// C(n, k) in double; 0 outside 0 <= k <= n.
double binomial_coefficient(std::int32_t n, std::int32_t k);
/// n! in double (1 for n <= 0).
double factorial(std::int32_t n);
/// x (x - 1) (x - 2) ... down to the last factor above 0; 1 for x <= 0.
double falling_product(double x);
/// Point of the Bezier curve of the control points at t (0 .. 1); (0, 0)
/// without control points.
bezier_control bezier_point(std::span<const bezier_control> p, double t);

}  // namespace zarn
