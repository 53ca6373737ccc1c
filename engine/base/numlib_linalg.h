// Numerical library: dense linear systems and Savitzky-Golay weights.
//
// LU factorisation with row-scaled partial pivoting (single precision),
// Cholesky factorisation of symmetric positive-definite matrices (double
// precision), Gauss-Jordan elimination with full pivoting, and the
// Savitzky-Golay filter coefficients that are solved with the LU routines.
// Pivot records hold 1-based row numbers.
#pragma once

#include <span>
#include <vector>

#include "base/numlib_matrix.h"

namespace zarn {

/// Factors a (n x n) in place into L (unit diagonal, below) and U (diagonal
/// and above) of a row-permuted copy; indx(j) receives the 1-based row
/// exchanged with row j at step j, d the parity (+1 or -1). status (when
/// given) is 0 on success and -1 when the matrix is singular: a row that is
/// entirely zero (nothing is changed then) or a pivot that comes out exactly
/// zero (a then holds the partial factorisation). Without a status a
/// singular matrix stops the step ("ludcmp: singular matrix").
void ludcmp(matrix_view<float> a, std::span<int> indx, float& d, int* status = nullptr);

/// Solves A x = b from the factorisation of ludcmp; b (at least n long)
/// receives x in its first n elements.
void lubksb(matrix_view<const float> a, std::span<const int> indx, std::span<float> b);

/// Cholesky factor of the symmetric positive-definite a: reads the upper
/// triangle, writes L's off-diagonal elements below the diagonal and its
/// diagonal into p. status is 0, or -1 when a is not positive definite.
void choldc(matrix_view<double> a, std::span<double> p, int& status);

/// Solves A x = b from the factor of choldc.
void cholsl(matrix_view<const double> a, std::span<const double> p, std::span<const double> b,
            std::span<double> x);

/// Gauss-Jordan elimination with full pivoting: a (n x n) is replaced by its
/// inverse, the columns of b (n x k) by the solutions. A singular matrix
/// stops the step ("gaussj: singular matrix (2)").
void gaussj(matrix_view<float> a, matrix_view<float> b);

/// Savitzky-Golay weights for a window of nl points left and nr right of the
/// centre, derivative order ld and polynomial order m (0 <= ld <= m <= nl+nr).
/// The weight of offset k stands at 0-based position (np - k) mod np, np =
/// nl + nr + 1: the centre first, then offsets -1 .. -nl, then +nr .. +1.
std::vector<float> savgol(int nl, int nr, int ld, int m);

}  // namespace zarn
