// Numerical routines of the MAD code: the parabolic interpolators in the
// scattering-curve tables on the sin θ/λ grid, a small double-precision LU
// decomposition with inverse and determinant (Crout, implicit partial
// pivoting, column-major storage with a leading dimension), and the
// Bessel-function ratio I1(x)/I0(x) with its inverse.
#pragma once

#include <span>

namespace zarn {

/// Largest matrix order the LU routines take (the callers use at most 8).
inline constexpr int MAD_MAX_MATRIX_ORDER = 8;

/// Curve `curve` (1-based) of a 270 × m table at s² = (sin θ/λ)²: the
/// parabola through the three grid points nearest to 100·sin θ/λ. Points
/// beyond the table's end are read on its last three points.
float sthl_curve_value(float s2, std::span<const double> table, int curve);
/// Slot `slot`, set `set` of a 270 × 8 × m table.
float sthl_species_curve_value(float s2, std::span<const double> table, int slot, int set);

/// LU decomposition in place of the n × n matrix a (leading dimension np).
/// perm receives the pivot rows (1-based), parity ±1. False for a row of
/// zeros ("Singular matrix." is written to the listing); the matrix is then
/// left partly decomposed and must not be used.
bool mad_lu_decompose(double* a, int n, int np, int* perm, double& parity);
/// y := a⁻¹ (a is overwritten by its decomposition). False when singular.
bool mad_invert_matrix(double* a, double* y, int np, int n);
/// det := det(a) (a is overwritten; 1 when n < 1). False when singular.
bool mad_determinant(double* a, int np, int n, double& det);

/// I1(x)/I0(x) by the piecewise polynomials of the MAD code, with the sign
/// of x and at most 1 in magnitude.
float mad_bessel_ratio(float x);
/// The x whose ratio is m.
float mad_inverse_bessel_ratio(float m);

}  // namespace zarn
