// Small sorts of single-precision data and integer keys, a Jacobi eigen-
// solver for symmetric 3x3 matrices, 3x3 products, and the splitting of
// packed integer codes. 3x3 matrices are stored by columns: element (i, j)
// at [(i - 1) + 3 (j - 1)].
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/hkl_code.h"
#include "base/numeric_routines.h"

namespace zarn {

/// Exchange sort of values(1..n): ascending for flag >= 0, descending for flag < 0.
void shell_sort(std::int32_t flag, std::span<float> values, std::int32_t n);
/// Reorders the n rows of m values that start at 1-based position s of
/// table by their value in column |k|: ascending for k > 0, descending for
/// k < 0. A key column outside 1..m leaves the table unchanged; rows that do
/// not fit in the table stop the step.
void shell_sort_rows(std::span<float> table, std::int32_t s, std::int32_t n, std::int32_t m, std::int32_t k);
/// keys(1..n) into descending order, companion entries moving with their keys.
void gapped_insertion_sort_pairs(std::span<std::int32_t> keys, std::span<std::int32_t> companion,
                                 std::int32_t n);
/// Eigenvalues and eigenvectors (columns of v) of the symmetric matrix a (its
/// diagonal and upper triangle are read; a is overwritten). status 1 when
/// converged, 0 for a numerically zero matrix or no convergence in 50 sweeps.
void jacobi_eigen_3x3(real_matrix_3x3& a, std::array<float, 3>& eigenvalues, real_matrix_3x3& v,
                      std::int32_t& status);
/// c = a · b.
void multiply_3x3(const real_matrix_3x3& a, const real_matrix_3x3& b, real_matrix_3x3& c);
/// w = m · v.
void matrix_vector_3x3(const real_matrix_3x3& m, const std::array<float, 3>& v, std::array<float, 3>& w);
/// w = transpose(m) · v.
void matrix_t_vector_3x3(const real_matrix_3x3& m, const std::array<float, 3>& v, std::array<float, 3>& w);
/// Undoes v = (a + 4096) 262144 + (b + 4096) 32 + (c + 1), v = |code|.
void unpack_code_triple(std::int32_t code, std::int32_t& a, std::int32_t& b, std::int32_t& c);

}  // namespace zarn
