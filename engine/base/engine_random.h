// The engine's own random generator and a few small shared routines.
//
// random_uniform is a stateless multiplicative congruential generator
// (seed × 65539 modulo 2^31): each caller keeps its own seed, passes it in and
// copies the next seed back after every draw. The usual starting seed is 67543.
#pragma once

#include <array>
#include <cstdint>

namespace zarn {

/// The engine's usual starting seed.
inline constexpr std::int32_t ENGINE_RANDOM_START_SEED = 67543;

/// next_seed = seed × 65539 in 32-bit arithmetic with the sign bit cleared
/// (0 .. 2^31 - 1); r = next_seed × 2^-31 in single precision, always in
/// [0, 1): the few largest seeds, whose value rounds to 1.0, give the largest
/// single below 1 instead. A seed of 0 stays 0.
void random_uniform(std::int32_t seed, std::int32_t& next_seed, float& r);

/// Integer 3 x 3 matrix, stored by columns: element (i, j) at [i - 1 + 3 (j - 1)].
using int_matrix_3x3 = std::array<std::int32_t, 9>;

/// Inverse of an integer 3 x 3 matrix through its adjugate: det is written;
/// when det ≠ 0, inv = adjugate / det element-wise (integer division
/// truncating toward zero: the exact inverse for det = ±1). A singular matrix
/// lists the matrix and its adjugate on the listing and leaves inv zero.
void int_matrix_adjugate(const int_matrix_3x3& m, std::int32_t& det, int_matrix_3x3& inv);

/// Exchange two 8-byte and two 4-byte values.
void swap_8byte(double& a, double& b);
void swap_8byte(std::int64_t& a, std::int64_t& b);
void swap_4byte(float& a, float& b);
void swap_4byte(std::int32_t& a, std::int32_t& b);

}  // namespace zarn
