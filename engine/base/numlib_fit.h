// Numerical library: singular value decomposition and linear least squares.
//
// svdcmp_sp / svdcmp_dp decompose an m x n matrix into U diag(w) V^T
// (Golub-Reinsch); svbksb solves from such a decomposition, dropping the
// components of zero singular values; svdfit and lfit fit linear combinations
// of basis functions (by SVD, and by normal equations with a mask of fitted
// parameters); fit is the straight-line fit with uncertainties.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "base/numlib_matrix.h"

namespace zarn {

float hypotenuse_sp(float p, float q);
double hypotenuse_dp(double p, double q);
float unit_hypotenuse_sp(float x);
double unit_hypotenuse_dp(double x);
matrix<double> outer_product_dp(std::span<const double> p, std::span<const double> q);

/// a (m x n) is replaced by U; w (n) receives the singular values (unsorted,
/// non-negative) and v (n x n) the matrix V.
void svdcmp_sp(matrix_view<float> a, std::span<float> w, matrix_view<float> v);
void svdcmp_dp(matrix_view<double> a, std::span<double> w, matrix_view<double> v);

/// Solves U diag(w) V^T x = b in the least-squares sense; zero w(j) drop
/// their components.
void svbksb_sp(matrix_view<const float> u, std::span<const float> w, matrix_view<const float> v,
               std::span<const float> b, std::span<float> x);
void svbksb_dp(matrix_view<const double> u, std::span<const double> w, matrix_view<const double> v,
               std::span<const double> b, std::span<double> x);

/// Basis-function routine of svdfit: the m basis values at x.
using svdfit_basis = std::function<std::vector<float>(float x, int m)>;
/// The powers 1, x, ..., x^(m-1).
std::vector<float> power_basis(float x, int m);

/// Fits a (m coefficients) to the points (x, y, sig) by SVD of the weighted
/// design matrix; singular values below 1e-5 of the largest are set to zero.
void svdfit(std::span<const float> x, std::span<const float> y, std::span<const float> sig,
            std::span<float> a, matrix_view<float> v, std::span<float> w, float& chisq,
            const svdfit_basis& funcs);

/// Basis-function routine of lfit: fills the m basis values at x.
using lfit_basis = std::function<void(float x, std::span<float> afunc)>;

/// Normal-equation fit of the parameters whose mask element is true (the
/// others are held); covar (m x m) receives the covariance over all m
/// parameters. No fitted parameter, or a singular normal matrix, stops.
void lfit(std::span<const float> x, std::span<const float> y, std::span<const float> sig, std::span<float> a,
          const std::vector<bool>& ia, matrix_view<float> covar, float& chisq, const lfit_basis& funcs);

/// Spreads the covariance of the fitted parameters (leading block) over the
/// positions of the full parameter list; rows and columns of held ones are 0.
void covsrt(matrix_view<float> covar, const std::vector<bool>& ia);

/// Straight line y = a + b x by least squares, with optional standard
/// deviations of y. q is the goodness-of-fit probability (1 without sig or
/// for n <= 2). Degenerate data (equal abscissae; fewer than 3 points without
/// sig; no points) stop with a message instead of dividing by zero.
void fit(std::span<const float> x, std::span<const float> y, float& a, float& b, float& siga, float& sigb,
         float& chi2, float& q, std::optional<std::span<const float>> sig = std::nullopt);

}  // namespace zarn
