#include "base/numlib_linalg.h"

#include <cmath>

#include "base/numlib_util.h"

namespace zarn {

namespace {

// Single-precision real to a non-negative integer power by repeated squaring.
float powi(float x, int p) {
    float r = 1.0f;
    float b = x;
    while (p > 0) {
        if (p & 1) r *= b;
        p >>= 1;
        if (p > 0) b *= b;
    }
    return r;
}

void swap_rows(matrix_view<float> a, int r1, int r2) {
    for (int k = 0; k < a.cols(); ++k) {
        float t = a(r1, k);
        a(r1, k) = a(r2, k);
        a(r2, k) = t;
    }
}

}  // namespace

void ludcmp(matrix_view<float> a, std::span<int> indx, float& d, int* status) {
    if (status) *status = 0;
    int n = assert_eq3(a.rows(), a.cols(), extent(indx), "ludcmp");
    d = 1.0f;
    std::vector<float> vv(n);
    for (int i = 0; i < n; ++i) {
        float big = 0.0f;
        for (int j = 0; j < n; ++j) big = std::max(big, std::fabs(a(i, j)));
        vv[i] = big;
    }
    for (int i = 0; i < n; ++i)
        if (vv[i] == 0.0f) {
            if (status) *status = -1;
            return;
        }
    for (int i = 0; i < n; ++i) vv[i] = 1.0f / vv[i];
    for (int j = 0; j < n; ++j) {
        int imax = j;
        float best = vv[j] * std::fabs(a(j, j));
        for (int i = j + 1; i < n; ++i) {
            float t = vv[i] * std::fabs(a(i, j));
            if (t > best) {
                best = t;
                imax = i;
            }
        }
        if (imax != j) {
            swap_rows(a, imax, j);
            d = -d;
            vv[imax] = vv[j];
        }
        indx[j] = imax + 1;
        if (a(j, j) == 0.0f) {
            // An exactly zero pivot means a singular matrix: solving with it
            // would only produce meaningless huge numbers.
            if (status) {
                *status = -1;
                return;
            }
            nrerror("ludcmp: singular matrix");
        }
        for (int i = j + 1; i < n; ++i) a(i, j) = a(i, j) / a(j, j);
        for (int k = j + 1; k < n; ++k)
            for (int i = j + 1; i < n; ++i) a(i, k) = a(i, k) - a(i, j) * a(j, k);
    }
}

void lubksb(matrix_view<const float> a, std::span<const int> indx, std::span<float> b) {
    int n = assert_eq3(a.rows(), a.cols(), extent(indx), "lubksb");
    assert1(extent(b) >= n, "lubksb");
    int s = 0;  // 1-based row of the first non-zero value, 0 while none
    for (int i = 1; i <= n; ++i) {
        int l = indx[i - 1];
        float t = b[l - 1];
        b[l - 1] = b[i - 1];
        if (s != 0) {
            float sum = 0.0f;
            for (int k = s; k <= i - 1; ++k) sum += a(i - 1, k - 1) * b[k - 1];
            t -= sum;
        } else if (!(t == 0.0f)) {
            s = i;
        }
        b[i - 1] = t;
    }
    for (int i = n - 1; i >= 0; --i) {
        float sum = 0.0f;
        for (int k = i + 1; k < n; ++k) sum += a(i, k) * b[k];
        b[i] = (b[i] - sum) / a(i, i);
    }
}

void choldc(matrix_view<double> a, std::span<double> p, int& status) {
    status = 0;
    int n = assert_eq3(a.rows(), a.cols(), extent(p), "choldc");
    std::vector<double> sums(n);
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int k = 0; k < i; ++k) s += a(i, k) * a(i, k);
        s = a(i, i) - s;
        if (s <= 0.0) {
            status = -1;
            return;
        }
        p[i] = std::sqrt(s);
        for (int j = i + 1; j < n; ++j) {
            double t = 0.0;
            for (int k = 0; k < i; ++k) t += a(j, k) * a(i, k);
            sums[j] = t;
        }
        for (int j = i + 1; j < n; ++j) a(j, i) = (a(i, j) - sums[j]) / p[i];
    }
}

void cholsl(matrix_view<const double> a, std::span<const double> p, std::span<const double> b,
            std::span<double> x) {
    int n = assert_eqn({a.rows(), a.cols(), extent(p), extent(b), extent(x)}, "cholsl");
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int k = 0; k < i; ++k) s += a(i, k) * x[k];
        x[i] = (b[i] - s) / p[i];
    }
    for (int i = n - 1; i >= 0; --i) {
        double s = 0.0;
        for (int k = i + 1; k < n; ++k) s += a(k, i) * x[k];
        x[i] = (x[i] - s) / p[i];
    }
}

void gaussj(matrix_view<float> a, matrix_view<float> b) {
    int n = assert_eq3(a.rows(), a.cols(), b.rows(), "gaussj");
    int k = b.cols();
    std::vector<int> ipiv(n, 0), indxr(n), indxc(n);
    std::vector<float> dum(n);
    for (int s = 0; s < n; ++s) {
        int irow = -1, icol = -1;
        float big = 0.0f;
        for (int c = 0; c < n; ++c) {
            if (ipiv[c] != 0) continue;
            for (int r = 0; r < n; ++r) {
                if (ipiv[r] != 0) continue;
                float v = std::fabs(a(r, c));
                if (irow < 0 || v > big) {
                    big = v;
                    irow = r;
                    icol = c;
                }
            }
        }
        ipiv[icol] += 1;
        if (irow != icol) {
            swap_rows(a, irow, icol);
            swap_rows(b, irow, icol);
        }
        indxr[s] = irow;
        indxc[s] = icol;
        if (a(icol, icol) == 0.0f) nrerror("gaussj: singular matrix (2)");
        float pivinv = 1.0f / a(icol, icol);
        a(icol, icol) = 1.0f;
        for (int j = 0; j < n; ++j) a(icol, j) *= pivinv;
        for (int j = 0; j < k; ++j) b(icol, j) *= pivinv;
        for (int r = 0; r < n; ++r) dum[r] = a(r, icol);
        for (int r = 0; r < n; ++r) a(r, icol) = 0.0f;
        a(icol, icol) = pivinv;
        for (int r = 0; r < n; ++r) {
            if (r == icol) continue;
            for (int j = 0; j < n; ++j) a(r, j) -= dum[r] * a(icol, j);
            for (int j = 0; j < k; ++j) b(r, j) -= dum[r] * b(icol, j);
        }
    }
    for (int l = n - 1; l >= 0; --l)
        for (int r = 0; r < n; ++r) {
            float t = a(r, indxr[l]);
            a(r, indxr[l]) = a(r, indxc[l]);
            a(r, indxc[l]) = t;
        }
}

std::vector<float> savgol(int nl, int nr, int ld, int m) {
    assert4(nl >= 0, nr >= 0, ld <= m, nl + nr >= m, "savgol args");
    // Negative orders would index outside the right-hand side.
    assert2(ld >= 0, m >= 0, "savgol args");
    int np = nl + nr + 1;
    int mm = m + 1;
    matrix<float> a(mm, mm);
    std::vector<float> right = arithmetic_progression(1.0f, 1.0f, nr);
    std::vector<float> left = arithmetic_progression(-1.0f, -1.0f, nl);
    for (int p = 0; p <= 2 * m; ++p) {
        float s1 = 0.0f, s2 = 0.0f;
        for (float k : right) s1 += powi(k, p);
        for (float k : left) s2 += powi(k, p);
        float sum = s1 + s2;
        if (p == 0) sum += 1.0f;
        // Hankel matrix: a(i,j) = S(i+j) with 0-based i, j.
        for (int i = std::max(0, p - m); i <= std::min(p, m); ++i) a(i, p - i) = sum;
    }
    std::vector<int> indx(mm);
    float d;
    ludcmp(a, indx, d);
    std::vector<float> b(mm, 0.0f);
    b[ld] = 1.0f;
    lubksb(a, indx, b);
    std::vector<float> offsets(np);
    for (int i = 0; i < np; ++i) offsets[i] = static_cast<float>(i - nl);
    std::vector<float> w = polynomial_values(offsets, b);
    std::vector<float> c(np);
    for (int i = 0; i < np; ++i) {
        int k = i - nl;
        c[(np - k) % np] = w[i];
    }
    return c;
}

}  // namespace zarn
