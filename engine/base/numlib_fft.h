// Numerical library: fast Fourier transforms and convolution.
//
// The transforms use the factor e^(+2 pi i jk/n) for isign = +1 and
// e^(-2 pi i jk/n) for isign = -1, and do not normalise. Lengths must be
// powers of two. four1 transforms one complex sequence by the four-step
// method (row transforms of a matrix view, twiddle factors, transposition);
// fourrow transforms every row of a complex matrix. realft transforms a real
// sequence to its packed spectrum (X0, X(n/2), then X1 .. X(n/2-1) as complex
// pairs) and back (the inverse returns n/2 times the data).
#pragma once

#include <complex>
#include <span>
#include <vector>

#include "base/numlib_matrix.h"

namespace zarn {

void fourrow_sp(matrix_view<std::complex<float>> data, int isign);
void fourrow_dp(matrix_view<std::complex<double>> data, int isign);
void four1_sp(std::span<std::complex<float>> data, int isign);
void four1_dp(std::span<std::complex<double>> data, int isign);

/// Real transform of data (n values, n a power of two, n >= 2). With zdata
/// (n/2 complex values) the forward spectrum goes there and data is left
/// unchanged; the inverse takes its spectrum from zdata (which it overwrites).
void realft_sp(std::span<float> data, int isign, std::span<std::complex<float>>* zdata = nullptr);
void realft_dp(std::span<double> data, int isign, std::span<std::complex<double>>* zdata = nullptr);

/// Circular convolution (isign +1) or deconvolution (isign -1) of data (n a
/// power of two) with respns (odd length m <= n, in wrap-around order: lag 0,
/// lags 1 .. L, lags -L .. -1).
std::vector<float> convlv(std::span<const float> data, std::span<const float> respns, int isign);

}  // namespace zarn
