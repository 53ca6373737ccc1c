// Numerical library: interpolation and Chebyshev approximation.
//
// Cubic splines (second derivatives from spline, evaluation with splint),
// the tridiagonal solver they use, bisection for the bracketing interval of a
// monotonic table, Neville's polynomial interpolation, and Chebyshev series
// c(1..m) on [a, b] whose first coefficient counts half.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace zarn {

/// Second derivatives y2 of the cubic spline through (x, y); an end
/// derivative above 0.99e30 selects the natural condition at that end.
void spline(std::span<const float> x, std::span<const float> y, float yp1, float ypn, std::span<float> y2);
/// Value at x of the spline (xa, ya, y2); outside the table the end cubics
/// are extrapolated.
float splint(std::span<const float> xa, std::span<const float> ya, std::span<const float> y2, float x);
/// Tridiagonal solve without pivoting: a (n-1, below), b (n), c (n-1, above).
void tridag_ser(std::span<const float> a, std::span<const float> b, std::span<const float> c,
                std::span<const float> r, std::span<float> u);
/// j with table(j) <= x < table(j+1) (ascending) or table(j) > x >= table(j+1)
/// (descending); 0 and n outside; x equal to the first value gives 1, to the
/// last n - 1.
int locate_bracket(std::span<const float> table, float x);
/// Polynomial through all points at x (Neville); dy is the last correction.
void polint(std::span<const float> xa, std::span<const float> ya, float x, float& y, float& dy);

/// Clenshaw evaluation of the series c on [a, b] at x.
float chebyshev_eval(float a, float b, std::span<const float> c, float x);
/// The function receives all n Chebyshev nodes at once and returns its values.
using chebyshev_function = std::function<std::vector<float>(std::span<const float> x)>;
/// n coefficients of the Chebyshev approximation of func on [a, b].
std::vector<float> chebyshev_fit(float a, float b, int n, const chebyshev_function& func);
/// Coefficients of the derivative series (the last is always 0).
std::vector<float> chebyshev_derivative(float a, float b, std::span<const float> c);
/// Running sums seed + v(1) + ... + v(i) by a pairwise scheme.
std::vector<float> cumulative_sum(std::span<const float> v, std::optional<float> seed = std::nullopt);

}  // namespace zarn
