// The map code's fast Fourier transform: one mixed-radix complex kernel that
// transforms one dimension of a multi-dimensional single-precision array in
// place, for every sequence that runs along that dimension in one call.
//
// Convention: X(k) = sum_t x(t) e^(-2 pi i t k / N), k = 0 .. N-1, natural
// order on input and output, no scaling. Lengths may be any product of the
// primes 2 .. 19 with at most 14 prime digits. Decimation in frequency with
// radix-2, 3, 4, 5 and 8 butterflies and one general kernel for the odd
// primes 7 .. 19, followed by an in-place digit-reversal permutation done by
// exchanges only.
//
// Real and imaginary parts are two arrays addressed by the same 0-based
// element index; they may be two views of one buffer (the imaginary part one
// plane after the real part, or one real after it for interleaved storage)
// as long as no location is reached through both.
//
// The older interface of the out-of-core map code (fft_symmetric_factors,
// fft_one_dimension, ...) runs on the same kernel with the limits 5 and 4.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zarn {

/// Which elements form the sequences of one transform. For point t of a
/// sequence of length N the elements t * point_stride + o * outer_step + q are
/// visited for every o >= 0 with t * point_stride + o * outer_step < span and
/// every q = 0, inner_step, 2 inner_step, ... < inner_extent; (o, q) names the sequence.
struct transform_descriptor {
    std::int32_t span = 0;
    std::int32_t point_stride = 1;
    std::int32_t outer_step = 1;
    std::int32_t inner_extent = 1;
    std::int32_t inner_step = 1;
};

/// Most prime digits of a length, and the length of the 0-terminated lists.
inline constexpr int FFT_MAX_DIGITS = 14;
inline constexpr int FFT_LIST_LENGTH = 16;

/// Result of the factorisation of a length.
struct factor_plan {
    std::array<std::int32_t, FFT_LIST_LENGTH> factors{};       // radices in pass order, 1 = empty pass
    std::array<std::int32_t, FFT_LIST_LENGTH> sym_digits{};    // palindromic digit radices, 0-terminated
    std::array<std::int32_t, FFT_LIST_LENGTH> unsym_digits{};  // square-free core primes (2 or more)
    std::int32_t paired_product = 1;                           // product of the paired primes
    bool error = false;
};

/// Factorises n with primes up to max_prime, grouping runs of twos up to
/// two_group (4 or 8). Every map transform passes 19 and 8. A length that
/// cannot be factorised sets the error flag after a line on the standard
/// output ("0LARGEST FACTOR EXCEEDS ..." or "0FACTOR COUNT EXCEEDS ...").
factor_plan factorize_transform_length(int n, int max_prime, int two_group);

/// The kernel passes of `factors` (0-terminated) over every sequence of the descriptor.
void MDFTKD(int n, const std::int32_t* factors, const transform_descriptor& d, float* re, float* im);

/// One pass of the general odd-prime kernel (7 <= p <= 19): m points per
/// sub-sequence, r = m * point_stride elements between the p legs.
void odd_prime_kernel(int n, int m, int p, int r, float* re, float* im, const transform_descriptor& d);

/// Brings the kernel output from digit-reversed into natural order, in place.
void digit_reverse_reorder(int n, const std::int32_t* sym_digits, int paired_product,
                           const std::int32_t* unsym_digits, const transform_descriptor& d, float* re,
                           float* im);

/// The complete transform of one dimension (factorisation with 19 and 8,
/// passes, reordering). n < 2 does nothing; a length that cannot be factorised
/// writes "0INVALID NUMBER OF POINTS FOR CMPL FT.  N =" and leaves the data.
/// Returns false in that case.
bool complex_transform_1d(float* re, float* im, int n, const transform_descriptor& d);

// ---------------------------------------------------------------------------
// The out-of-core map code's interface (lengths with factors 2, 3 and 5)
// ---------------------------------------------------------------------------

/// Dimension record D1..D5: the same rule as transform_descriptor, in reals of
/// an interleaved complex array (the imaginary part one real after the real part).
using dimension_record = std::array<std::int32_t, 5>;

/// The factor lists of the older interface (the map code's module data).
struct fft_factor_lists {
    std::array<std::int32_t, FFT_LIST_LENGTH> factor{};
    std::array<std::int32_t, FFT_LIST_LENGTH> sym{};
    std::int32_t psym = 1;
    std::array<std::int32_t, FFT_LIST_LENGTH> unsym{};
};

/// Fills the factor lists for N (primes up to 5, twos grouped up to 4);
/// status -1 when N has a larger prime factor (the lists are then unusable).
fft_factor_lists fft_symmetric_factors(int n, int& status);
/// The passes over the vectors of the dimension record (x: the interleaved array).
void fft_radix_passes(int n, const fft_factor_lists& lists, const dimension_record& d, float* x);
/// The permutation into natural order.
void fft_digit_reversal(int n, const fft_factor_lists& lists, const dimension_record& d, float* x);
/// Factorisation, passes and permutation; status -1 (nothing transformed) for
/// a length with a prime factor above 5. N = 1 transforms nothing.
void fft_one_dimension(float* x, int n, const dimension_record& d, int& status);
// ---------------------------------------------------------------------------
// Module state: plans cached per length (rebuilt on demand, no other state)
// ---------------------------------------------------------------------------

struct fft_cached_plan;
struct fft_kernel_state {
    std::vector<fft_cached_plan*> plans;
    ~fft_kernel_state();
};
fft_kernel_state& fft_kernel_module();
void fft_kernel_release();

}  // namespace zarn
