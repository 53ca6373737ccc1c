#include "base/numlib_sparse.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <type_traits>

#include "base/numlib_util.h"

namespace zarn {

numlib_sparse_state& numlib_sparse_module() {
    static numlib_sparse_state state;
    return state;
}

namespace {

template <class T, class Sparse>
void sparse_from_dense(matrix_view<const T> a, T thresh, Sparse& sa, std::string_view tag) {
    int n = assert_eq2(a.rows(), a.cols(), tag);
    std::vector<int> seq(std::max(n, 0));
    arithmetic_progression_int(seq, 1, 1, n);
    int count = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            if (std::fabs(a(i, j)) > thresh) ++count;
    sa.order = n;
    sa.stored = count;
    sa.values.assign(count, T(0));
    sa.row_index.assign(count, 0);
    sa.column_index.assign(count, 0);
    int k = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            if (std::fabs(a(i, j)) > thresh) {
                sa.values[k] = a(i, j);
                sa.row_index[k] = seq[i];
                sa.column_index[k] = seq[j];
                ++k;
            }
}

// Product of a sparse record (or its transpose) with x: products first, then
// a scatter-add in storage order. A hand-built record whose gather index lies
// outside x contributes nothing for that element.
template <class T, class Sparse>
void sparse_product(const Sparse& sa, std::span<const T> x, std::span<T> b, bool transpose,
                    std::string_view tag) {
    assert_eq3(sa.order, extent(x), extent(b), tag);
    const std::vector<int>& gather = transpose ? sa.row_index : sa.column_index;
    const std::vector<int>& scatter = transpose ? sa.column_index : sa.row_index;
    int nv = static_cast<int>(sa.values.size());
    assert_eq2(static_cast<int>(gather.size()), nv, tag);
    for (auto& v : b) v = T(0);
    std::vector<T> products(nv);
    for (int k = 0; k < nv; ++k) {
        int c = gather[k];
        products[k] = (c >= 1 && c <= extent(x)) ? sa.values[k] * x[c - 1] : T(0);
    }
    if constexpr (std::is_same_v<T, float>)
        scatter_add_r(b, products, scatter);
    else
        scatter_add_d(b, products, scatter);
}

template <class T, class Sparse>
void sparse_diagonal(const Sparse& sa, std::span<T> d, std::string_view tag) {
    int n = assert_eq2(extent(d), sa.order, tag);
    int nv = std::min({sa.stored, static_cast<int>(sa.values.size()), static_cast<int>(sa.row_index.size()),
                       static_cast<int>(sa.column_index.size())});
    std::vector<int> pick;
    for (int k = 0; k < nv; ++k)
        if (sa.row_index[k] == sa.column_index[k]) pick.push_back(k);
    int take = std::min(static_cast<int>(pick.size()), n);
    for (auto& v : d) v = T(0);
    for (int t = 0; t < take; ++t) {
        int k = pick[t];
        int r = sa.row_index[k];
        if (r >= 1 && r <= n) d[r - 1] = sa.values[k];
    }
}

double dot(std::span<const double> a, std::span<const double> b) {
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

}  // namespace

void sprsin_sp(matrix_view<const float> a, float thresh, SPARSE_SP_TYPE& sa) {
    sparse_from_dense(a, thresh, sa, "sprsin_sp");
}
void sprsin_dp(matrix_view<const double> a, double thresh, SPARSE_DP_TYPE& sa) {
    sparse_from_dense(a, thresh, sa, "sprsin_dp");
}
void sprsax_sp(const SPARSE_SP_TYPE& sa, std::span<const float> x, std::span<float> b) {
    sparse_product(sa, x, b, false, "sprsax_sp");
}
void sprsax_dp(const SPARSE_DP_TYPE& sa, std::span<const double> x, std::span<double> b) {
    sparse_product(sa, x, b, false, "sprsax_dp");
}
void sprstx_sp(const SPARSE_SP_TYPE& sa, std::span<const float> x, std::span<float> b) {
    sparse_product(sa, x, b, true, "sprstx_sp");
}
void sprstx_dp(const SPARSE_DP_TYPE& sa, std::span<const double> x, std::span<double> b) {
    sparse_product(sa, x, b, true, "sprstx_dp");
}
void sprsdiag_sp(const SPARSE_SP_TYPE& sa, std::span<float> d) {
    sparse_diagonal(sa, d, "sprsdiag_sp");
}
void sprsdiag_dp(const SPARSE_DP_TYPE& sa, std::span<double> d) {
    sparse_diagonal(sa, d, "sprsdiag_dp");
}

void atimes(std::span<const double> x, std::span<double> r, int itrnsp) {
    assert_eq2(extent(x), extent(r), "atimes");
    if (itrnsp == 0)
        sprsax_dp(linbcg_matrix(), x, r);
    else
        sprstx_dp(linbcg_matrix(), x, r);
}

void asolve(std::span<const double> b, std::span<double> x, int itrnsp, int& status) {
    (void)itrnsp;  // the diagonal preconditioner is its own transpose
    status = 0;
    int n = assert_eq2(extent(b), extent(x), "asolve");
    sprsdiag_dp(linbcg_matrix(), x);
    for (int i = 0; i < n; ++i)
        if (x[i] == 0.0) {
            status = -1;
            return;
        }
    for (int i = 0; i < n; ++i) x[i] = b[i] / x[i];
}

double linbcg_norm(std::span<const double> v, int itol) {
    if (itol <= 3) return std::sqrt(dot(v, v));
    double m = -std::numeric_limits<double>::max();
    for (double t : v) m = std::max(m, std::fabs(t));
    return m;
}

void linbcg(std::span<const double> b, std::span<double> x, int itol, double tol, int itmax, int& iter,
            double& err, int& status) {
    const double EPS = 1.0e-14;
    int n = assert_eq2(extent(b), extent(x), "linbcg");
    status = 0;
    iter = 0;
    std::vector<double> r(n), rr(n), z(n), zz(n), p(n), pp(n);
    atimes(x, r, 0);
    for (int j = 0; j < n; ++j) r[j] = b[j] - r[j];
    rr = r;
    double bnrm = 0.0, znrm = 0.0;
    switch (itol) {
        case 1:
            bnrm = linbcg_norm(b, itol);
            asolve(r, z, 0, status);
            break;
        case 2:
        case 3:
        case 4:
            asolve(b, z, 0, status);
            if (status == -1) return;
            bnrm = linbcg_norm(z, itol);
            asolve(r, z, 0, status);
            if (status == -1) return;
            if (itol >= 3) znrm = linbcg_norm(z, itol);
            break;
        default:
            nrerror("illegal itol in linbcg");
    }
    if (status == -1) return;
    // A starting vector that already solves the system needs no iteration
    // (the first step would divide zero by zero).
    bool solved = true;
    for (double v : r)
        if (v != 0.0) solved = false;
    if (solved) {
        err = 0.0;
        return;
    }
    // A zero right-hand side makes the relative criteria absolute.
    if (bnrm == 0.0) bnrm = 1.0;
    const int limit = itmax;
    double bkden = 0.0;
    while (true) {
        if (iter > limit) return;
        ++iter;
        asolve(rr, zz, 1, status);
        if (status == -1) return;
        double bk = dot(z, rr);
        if (iter == 1) {
            p = z;
            pp = zz;
        } else {
            if (bkden == 0.0) return;  // breakdown: no further progress possible
            double bknum = bk / bkden;
            for (int j = 0; j < n; ++j) {
                p[j] = bknum * p[j] + z[j];
                pp[j] = bknum * pp[j] + zz[j];
            }
        }
        bkden = bk;
        atimes(p, z, 0);
        double akden = dot(z, pp);
        if (akden == 0.0) return;  // breakdown
        double ak = bk / akden;
        atimes(pp, zz, 1);
        for (int j = 0; j < n; ++j) {
            x[j] += ak * p[j];
            r[j] -= ak * z[j];
            rr[j] -= ak * zz[j];
        }
        asolve(r, z, 0, status);
        if (status == -1) return;
        if (itol == 1) {
            err = linbcg_norm(r, itol) / bnrm;
        } else if (itol == 2) {
            err = linbcg_norm(z, itol) / bnrm;
        } else {
            double zm1nrm = znrm;
            znrm = linbcg_norm(z, itol);
            bool tested = false;
            if (std::fabs(zm1nrm - znrm) > EPS * znrm) {
                err = std::fabs(ak) * (znrm / std::fabs(zm1nrm - znrm)) * linbcg_norm(p, itol);
                double xnrm = linbcg_norm(x, itol);
                if (err <= 0.5 * xnrm) {
                    err /= xnrm;
                    tested = true;
                }
            }
            if (!tested) {
                err = znrm / bnrm;
                continue;
            }
        }
        if (err <= tol) return;
    }
}

}  // namespace zarn
