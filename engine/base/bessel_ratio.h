// Fast single-precision approximations of the ratio I1(x)/I0(x) of the
// modified Bessel functions of the first kind, and of its inverse. Their
// modest accuracy (about 0.01 in the ratio) is part of their behaviour: the
// phasing stages were tuned with them.
#pragma once

namespace zarn {

/// Piecewise-polynomial I1(x)/I0(x), with the sign of x (0 below 1e-6, ±1 above 99).
float bessel_i1_i0_ratio(float x);
/// The x with I1(x)/I0(x) = m (m itself below 1e-6 in magnitude, 100 above 0.9949).
float inverse_bessel_ratio(float m);
/// Rational approximation of I1(x)/I0(x), at most 1 in magnitude, with the sign of x.
void bessel_ratio_rational(float x, float& r);

}  // namespace zarn
