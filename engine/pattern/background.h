// The background of a powder pattern: its settings, the series functions
// (Chebyshev, power and cosine series), their least-squares fit through
// background points, the automatic choice of the number of terms, and the
// estimation of a background curve of any kind under a measured pattern.
//
// 2θ values are in degrees, counts and background heights in counts; all
// arithmetic is single precision except the least-squares solve and the
// Bézier curve, which are double.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "crystal/unit_cell.h"
#include "pattern/pointmod.h"

namespace zarn {

/// Most terms of a background series (size of a data set's coefficient array).
inline constexpr int MAX_BACKGROUND_TERMS = 36;

/// Background settings of a data set. kind: 0 Chebyshev, 1 power series,
/// 2 cosine series, 3 cubic spline, 4 Bézier curve, 5 iterative filter,
/// 6 none. automatic: kinds 0-2 choose their number of terms. iterations,
/// window, min_2theta, max_2theta: the filter (kind 5).
struct BKG_SETTINGS_TYPE {
    std::int32_t kind = 0;
    bool automatic = true;
    std::int32_t n_coefficients = 6;
    std::int32_t iterations = 5;
    std::int32_t window = 50;
    float min_2theta = 0.0f;
    float max_2theta = 0.0f;
};

// ---------------------------------------------------------------------------
// Series functions
// ---------------------------------------------------------------------------

/// Evaluates the series of `kind` (0, 1, 2) with the coefficients `coef` at
/// tt(1..N), N = bg.size(). Kind 0 scales over tt(1)..tt(N) and takes c(1) at
/// half weight; kind 1 uses powers of (tt / reference_2theta - 1); kind 2
/// cosines of k × tt × 0.017453294. Other kinds leave bg untouched.
void evaluate_background(int kind, std::span<float> bg, std::span<const float> tt,
                         std::span<const float> coef, float reference_2theta);

// ---------------------------------------------------------------------------
// Fit and point selection
// ---------------------------------------------------------------------------

/// Least-squares fit of n_terms coefficients of the series `kind` through the
/// points (unweighted, normal equations by Cholesky, double precision); kind 0
/// scales over tmin..tmax. Returns false, leaving coef untouched, when the
/// normal matrix is not positive definite (too few distinct points) or the
/// kind is not a series.
bool fit_background_through_points(int kind, const point_list& points, int n_terms, std::span<float> coef,
                                   float tmin, float tmax, float reference_2theta);

/// Fits 1..L terms (L = 20 for kind 0, 8 for kinds 1 and 2, at most
/// NINT(0.7 × number of points)), keeps the count with the best agreement
/// with the counts near the points, writes n_terms and coef(1..n_terms) and
/// evaluates the curve over the pattern into bg.
void fit_background_auto(std::span<const float> tt, std::span<const float> yobs, std::span<float> bg,
                         int kind, const point_list& points, float reference_2theta, std::span<float> coef,
                         std::int32_t& n_terms);

/// Adds points on the background in the gaps between points 1..count,
/// inserting the accepted ones at `position` and re-sorting by x.
void densify_background_points(point_list& points, int position, int count, const point_list& pattern,
                               float step);
/// The same for the gaps between points first..last, inserting at first.
void densify_background_points_range(point_list& points, int first, int last, const point_list& pattern,
                                     float step);

// ---------------------------------------------------------------------------
// Estimation
// ---------------------------------------------------------------------------

/// Estimates the background under the pattern (x increasing, y counts; same
/// length as bg): picks background points from windowed minima, then builds
/// the curve of settings.kind. `coefficients` (36 entries) and
/// settings.n_coefficients are used by kinds 0-2; reference_2theta is set to
/// the middle of the range; `wavelength` in Å sizes the windows.
void estimate_background(std::span<const float> x, std::span<const float> y, std::span<float> bg,
                         point_list& points, std::span<float> coefficients, float& reference_2theta,
                         BKG_SETTINGS_TYPE& settings, float wavelength);

/// The estimation's first part: the background points of the pattern.
void select_background_points(std::span<const float> x, std::span<const float> y, int& count,
                              point_list& points, float wavelength);
/// The windowed minima of the pattern with a window of `window` points.
void coarse_background_minima(const point_list& pattern, int window, point_list& points);
/// Fills `out` with the points p1 + k/(N + 1) × (p2 - p1), k = 1..N.
void interpolate_points_between(const POINT_TYPE& p1, const POINT_TYPE& p2, std::span<POINT_TYPE> out);
/// Cubic spline with zero end slopes through (xa, ya), evaluated at x into bg.
void spline_background(std::span<const float> x, std::span<const float> xa, std::span<const float> ya,
                       std::span<float> bg);
/// Bézier curve with the control points, sampled 50 times per point and
/// interpolated linearly at x into bg.
void bezier_background(std::span<const float> x, const std::vector<std::array<double, 2>>& control_points,
                       std::span<float> bg);
/// The iterative filter of kind 5 between min_2theta and max_2theta.
void filter_background(std::span<const float> x, std::span<const float> y, std::span<float> bg,
                       int iterations, int window, float min_2theta, float max_2theta);

}  // namespace zarn
