// Numerical library: square sparse matrices in coordinate form and the
// preconditioned biconjugate-gradient solver.
//
// A sparse record stores, for each kept element, its value with its 1-based
// row and column, column by column and by ascending row within a column.
// The solver works on the module's one double-precision matrix,
// linbcg_matrix(), which the caller fills with sprsin_dp first.
#pragma once

#include <span>
#include <vector>

#include "base/numlib_matrix.h"

namespace zarn {

struct SPARSE_SP_TYPE {
    int order = 0;
    int stored = 0;
    std::vector<float> values;
    std::vector<int> row_index;     // 1-based
    std::vector<int> column_index;  // 1-based
};

struct SPARSE_DP_TYPE {
    int order = 0;
    int stored = 0;
    std::vector<double> values;
    std::vector<int> row_index;     // 1-based
    std::vector<int> column_index;  // 1-based
};

/// Module state of the sparse solver.
struct numlib_sparse_state {
    SPARSE_DP_TYPE linbcg_matrix;  // the matrix that linbcg, atimes and asolve work on
};
numlib_sparse_state& numlib_sparse_module();
/// The solver's matrix; empty until the first conversion into it.
inline SPARSE_DP_TYPE& linbcg_matrix() {
    return numlib_sparse_module().linbcg_matrix;
}

/// Keeps the elements of the square dense matrix a with |a(i,j)| > thresh.
void sprsin_sp(matrix_view<const float> a, float thresh, SPARSE_SP_TYPE& sa);
void sprsin_dp(matrix_view<const double> a, double thresh, SPARSE_DP_TYPE& sa);
/// b = A x.
void sprsax_sp(const SPARSE_SP_TYPE& sa, std::span<const float> x, std::span<float> b);
void sprsax_dp(const SPARSE_DP_TYPE& sa, std::span<const double> x, std::span<double> b);
/// b = A^T x.
void sprstx_sp(const SPARSE_SP_TYPE& sa, std::span<const float> x, std::span<float> b);
void sprstx_dp(const SPARSE_DP_TYPE& sa, std::span<const double> x, std::span<double> b);
/// The diagonal of A (0 where no element is stored).
void sprsdiag_sp(const SPARSE_SP_TYPE& sa, std::span<float> d);
void sprsdiag_dp(const SPARSE_DP_TYPE& sa, std::span<double> d);

/// r = A x (itrnsp 0) or A^T x (otherwise), A = linbcg_matrix().
void atimes(std::span<const double> x, std::span<double> r, int itrnsp);
/// Diagonal preconditioner: x = b / diag(A); status -1 on a zero diagonal element.
void asolve(std::span<const double> b, std::span<double> x, int itrnsp, int& status);
/// Euclidean norm (itol <= 3) or largest magnitude (itol > 3).
double linbcg_norm(std::span<const double> v, int itol);

/// Solves linbcg_matrix() x = b by the preconditioned biconjugate-gradient
/// method, starting from x. itol (1..4) picks the stopping criterion; at most
/// itmax + 1 iterations. iter and err receive the iteration count and error
/// estimate; status is 0, or -1 when the diagonal has a zero element.
void linbcg(std::span<const double> b, std::span<double> x, int itol, double tol, int itmax, int& iter,
            double& err, int& status);

}  // namespace zarn
