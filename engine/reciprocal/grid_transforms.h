// Crystallographic transforms between a real map on the grid and its
// half-complex Fourier coefficients, built on the complex kernel of
// fft_kernel.h, and the small reciprocal-space helpers of the map code.
//
// Grid layout (the map grid's): single precision, x = 0 .. nx-1,
// y = 0 .. ny-1, z = 0 .. nz+1, x fastest, element (x, y, z) at
// x + nx (y + ny z); nz even, N = nz / 2. Planes 0 .. nz-1 hold a real map;
// the two further planes are workspace of the analysis.
//
// Half-complex layout: coefficient (h, k, l), 0 <= l <= N, in plane pair l:
// real part at (h mod nx, k mod ny, 2l), imaginary part at (.., .., 2l + 1).
// Coefficients with l < 0 are the conjugates of (-h, -k, -l).
//
// Synthesis: rho(x, y, z) = sum C(h, k, l) e^(-2 pi i (h x/nx + k y/ny + l z/nz))
// over the stored half and its conjugates, unscaled. Analysis: the structure
// factor F(h) = conj G(h) / (nx ny nz), G the unscaled transform with the
// same sign, averaged over the operators of the current group.
#pragma once

#include <array>
#include <complex>
#include <cstdint>

#include "base/fft_kernel.h"

namespace zarn {

/// In place: the coefficients in plane pairs 0 .. N-1 become the real map in
/// planes 0 .. nz-1. The zero plane must hold each (h, k, 0) together with its
/// conjugate at (-h, -k, 0) (as the density synthesis stores it).
void hermitian_synthesis_3d(float* grid, int nx, int ny, int nz);

/// Transforms the map in planes 0 .. nz-1 into half-complex coefficients (the
/// whole grid is overwritten) and fills, for the n reflections,
/// amplitudes |F| and phases in whole degrees 0 .. 359, averaged over the
/// operators of the current group (symmetry_area). indices: 3 n integers,
/// (h, k, l) of reflection i at [3 i .. 3 i + 2]; codes: 1 general, any other
/// value c restricts the phase to 15 ((|c| - 1) mod 12) degrees or that + 180.
void map_to_structure_factors(const std::int32_t* indices, const std::int32_t* codes, std::int32_t* phases,
                              float* amplitudes, int n, int nx, int ny, int nz, float* grid);

/// The three passes of the analysis without the reflection step.
void map_to_half_complex_3d(float* grid, int nx, int ny, int nz);

/// Real sequences of 2N points along the descriptor (point 2t in re, 2t+1 in
/// im at position t) to their coefficients 0 .. N at positions 0 .. N.
void real_to_hermitian_transform(float* re, float* im, int N, const transform_descriptor& d);
/// The inverse: H(0) .. H(N-1) (the real part of H(N) in the imaginary slot
/// of position 0) to the real points, even points in re, odd points in im.
void hermitian_to_real_transform(float* re, float* im, int N, const transform_descriptor& d);

/// The same two transforms for the out-of-core map code: n real points (n
/// even) per vector of the dimension record, interleaved complex storage.
void real_to_hermitian_fft(float* x, int n, const dimension_record& d);
void hermitian_to_real_fft(float* x, int n, const dimension_record& d);

/// cos a + i sin a (a in radians): real part first.
std::array<float, 2> unit_phasor(float a);
/// i in 0 .. n-1: i itself, i mod n above, n + ((i + 1) mod n) - 1 below 0.
int wrap_grid_index(int i, int n);
/// The nearer of the two allowed phases phi0 = 15 ((|code| - 1) mod 12) and
/// phi0 + 180 to the phase (degrees, first taken to the nearest whole degree;
/// ties go to phi0); a result of 0 is returned as 360.
void restrict_phase(int code, float& phase);
/// l > 0, or l = 0 and h > 0, or l = h = 0 and k > 0.
bool in_stored_half(int h, int k, int l);
/// atan2(im, re) in radians when the modulus (in double) exceeds 0.01, else 0.
float phase_of_complex(std::complex<float> z);

}  // namespace zarn
