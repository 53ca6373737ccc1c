// Parameter vectors, vector and triangular kernels, QR factorisation and
// secant update of the adaptive nonlinear least-squares solver.
#include "base/nl2sol.h"

#include <algorithm>
#include <cmath>

namespace zarn {

namespace {

constexpr double kTiny = 2.2250738585072014e-308;
constexpr double kSq = 1.4916681462400413e-154;  // 2^-511, the underflow guard
constexpr double kMachep = 2.220446049250313e-16;
constexpr double kSqrtMachep = 1.4901161193847656e-08;
constexpr double kSqrtBig = 1.3407807929942596e154;
constexpr double kBig = 1.7976931348623157e308;

// A product a*b is added to a guarded inner product only when it cannot underflow.
inline bool product_counts(double a, double b) {
    double t = std::max(std::fabs(a), std::fabs(b));
    if (t > 1.0) return true;
    if (t < kSq) return false;
    return std::fabs((a / kSq) * b) >= kSq;
}

struct tunable {
    double def, lo, hi;
};

// Defaults and valid ranges (inclusive) of V(19)..V(45).
const tunable kTunables[27] = {
    {0.1, 0.001, 0.9},                       // 19 epslon
    {-0.1, -0.99, -0.001},                   // 20 phmnfc
    {0.1, 0.001, 10.0},                      // 21 phmxfc
    {0.5, 0.01, 0.8},                        // 22 decfac
    {2.0, 1.2, 100.0},                       // 23 incfac
    {0.1, 0.01, 0.8},                        // 24 rdfcmn
    {4.0, 1.2, 100.0},                       // 25 rdfcmx
    {0.1, 0.0, 0.5},                         // 26 tuner1
    {0.0001, 0.0, 0.5},                      // 27 tuner2
    {0.75, 0.001, 1.0},                      // 28 tuner3
    {0.5, -1.0, 1.0},                        // 29 tuner4
    {0.75, kMachep, kBig},                   // 30 tuner5
    {1e-20, kTiny, kBig},                    // 31 afctol
    {1e-10, kMachep, 0.1},                   // 32 rfctol
    {1e-5, 0.0, 1.0},                        // 33 xctol
    {100.0 * kMachep, 0.0, 1.0},             // 34 xftol
    {500.0, kTiny, kBig},                    // 35 lmax0
    {kSqrtMachep, kMachep, 1.0},             // 36 dltfdj
    {1.0, 0.0, kBig},                        // 37 d0init
    {0.0, -10.0, kBig},                      // 38 dinit
    {1e-6, 0.0, kBig},                       // 39 jtinit
    {6.0554544523933395e-06, kMachep, 1.0},  // 40 dltfdc
    {0.6, 0.0, 1.0},                         // 41 dfac
    {kSqrtBig, 1e10, kSqrtBig},              // 42 rlimit
    {1e-6, kMachep, 1.0},                    // 43 cosmin
    {kSqrtMachep, kMachep, 1.0},             // 44 delta0
    {1.5, 1.01, 100.0},                      // 45 fuzz
};

}  // namespace

nl2sol_state& nl2sol_module() {
    static nl2sol_state state;
    return state;
}

double rmdcon(int k) {
    switch (k) {
        case 1:
            return kTiny;
        case 2:
            return kSq;
        case 3:
            return kMachep;
        case 4:
            return kSqrtMachep;
        case 5:
            return kSqrtBig;
        case 6:
            return kBig;
        default:
            return 0.0;
    }
}

void dfault(int* iv, double* v) {
    using namespace nl2sol_iv;
    iv[0] = 12;
    iv[COVPRT - 1] = 0;
    iv[COVREQ - 1] = 0;
    iv[DTYPE - 1] = 1;
    iv[MXFCAL - 1] = 200;
    iv[MXITER - 1] = 50;
    iv[OUTLEV - 1] = 1;
    iv[PARPRT - 1] = 1;
    iv[PRUNIT - 1] = 0;
    iv[SOLPRT - 1] = 0;
    iv[STATPR - 1] = 0;
    iv[X0PRT - 1] = 0;
    iv[INITS - 1] = 0;
    for (int k = 19; k <= 45; ++k) v[k - 1] = kTunables[k - 19].def;
}

void parchk(int* iv, int n, int nn, int p, double* v) {
    if (iv[0] == 0) dfault(iv, v);
    if (iv[0] == 12 && (nn < n || n < p || p < 1)) {
        iv[0] = 16;
        return;
    }
    int m = 0;
    int inits = iv[nl2sol_iv::INITS - 1];
    if (inits < 0 || inits > 2) m = 18;
    for (int k = 19; k <= 45; ++k) {
        const tunable& t = kTunables[k - 19];
        double x = v[k - 1];
        if (!(x >= t.lo && x <= t.hi)) m = k;  // a NaN is never within its range
    }
    if (!(iv[0] == 12 && v[nl2sol_v::JTINIT - 1] > 0.0)) {
        for (int i = 1; i <= p; ++i)
            if (!(v[86 + i - 1] > 0.0)) m = 86 + i;
    }
    if (m != 0) iv[0] = m;
}

double dotprd(int n, const double* x, const double* y) {
    double r = 0.0;
    for (int i = 0; i < n; ++i)
        if (product_counts(x[i], y[i])) r += x[i] * y[i];
    return r;
}

double v2norm(int n, const double* x) {
    if (n <= 0) return 0.0;
    int i = 0;
    while (i < n && x[i] == 0.0) ++i;
    if (i == n) return 0.0;
    double scale = std::fabs(x[i]);
    if (i == n - 1) return scale;
    double t = 1.0;
    for (int j = i + 1; j < n; ++j) {
        double xj = std::fabs(x[j]);
        if (xj > scale) {
            double r = scale / xj;
            if (r <= kSq) r = 0.0;
            t = 1.0 + t * r * r;
            scale = xj;
        } else {
            double r = xj / scale;
            if (r > kSq) t += r * r;
        }
    }
    return scale * std::sqrt(t);
}

void vaxpy(int n, double* w, double a, const double* x, const double* y) {
    for (int i = 0; i < n; ++i) w[i] = a * x[i] + y[i];
}

void slvmul(int n, double* y, const double* s, const double* x) {
    // Row i of the lower triangle starts at position i(i-1)/2 (0-based: k).
    int k = 0;
    for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int j = 0; j <= i; ++j)
            if (product_counts(s[k + j], x[j])) sum += s[k + j] * x[j];
        y[i] = sum;
        k += i + 1;
    }
    k = 1;  // start of row 2
    for (int i = 1; i < n; ++i) {
        for (int j = 0; j < i; ++j) y[j] += s[k + j] * x[i];
        k += i + 1;
    }
}

void litvmu(int n, double* x, const double* l, const double* y) {
    if (n <= 0) return;
    if (x != y)
        for (int i = 0; i < n; ++i) x[i] = y[i];
    int i0 = n * (n + 1) / 2;  // one past the diagonal of row n (0-based)
    for (int i = n; i >= 1; --i) {
        x[i - 1] /= l[i0 - 1];
        if (i == 1) break;
        i0 -= i;  // now the start of row i (0-based)
        double xi = x[i - 1];
        if (xi != 0.0)
            for (int j = 1; j < i; ++j) x[j - 1] -= xi * l[i0 + j - 1];
    }
}

void livmul(int n, double* x, const double* l, const double* y) {
    int k = 1;
    for (; k <= n; ++k) {
        if (y[k - 1] != 0.0) break;
        x[k - 1] = 0.0;
    }
    if (k > n) return;
    int j = k * (k + 1) / 2;
    x[k - 1] = y[k - 1] / l[j - 1];
    if (k >= n) return;
    for (int i = k + 1; i <= n; ++i) {
        int row = i * (i - 1) / 2;  // 0-based start of row i
        double t = dotprd(i - 1, l + row, x);
        x[i - 1] = (y[i - 1] - t) / l[row + i - 1];
    }
}

void lsqrt(int n1, int n, double* l, const double* a, int& irc) {
    (void)n1;  // every caller starts at row 1
    for (int i = 1; i <= n; ++i) {
        int i0 = i * (i - 1) / 2;
        double td = 0.0;
        for (int j = 1; j < i; ++j) {
            int j0 = j * (j - 1) / 2;
            double t = 0.0;
            for (int k = 1; k < j; ++k) t += l[i0 + k - 1] * l[j0 + k - 1];
            t = (a[i0 + j - 1] - t) / l[j0 + j - 1];
            l[i0 + j - 1] = t;
            td += t * t;
        }
        double t = a[i0 + i - 1] - td;
        if (t <= 0.0) {
            l[i0 + i - 1] = t;
            irc = i;
            return;
        }
        l[i0 + i - 1] = std::sqrt(t);
    }
    irc = 0;
}

void vcopy(int p, double* y, const double* x, int incy, int incx) {
    for (int i = 0; i < p; ++i) y[i * incy] = x[i * incx];
}

void vscopy(int p, double* y, double s) {
    for (int i = 0; i < p; ++i) y[i] = s;
}

void qrfact(int m, int n, double* qr, double* alpha, int* ipivot, int& ierr, int nopivk, double* sum) {
    constexpr double ufeta = kTiny;
    constexpr double rktol1 = 0.01 * kSqrtMachep;
    auto QR = [&](int i, int k) -> double& { return qr[(i - 1) + static_cast<long>(k - 1) * m]; };
    ierr = 0;
    for (int j = 1; j <= n; ++j) {
        sum[j - 1] = v2norm(m, &QR(1, j));
        ipivot[j - 1] = j;
    }
    int kfail = 0;
    int minum = std::min(m, n);
    for (int k = 1; k <= minum; ++k) {
        if (k > nopivk) {
            double sigma = 0.0;
            int jbar = 0;
            for (int j = k; j <= n; ++j)
                if (sum[j - 1] > sigma) {
                    sigma = sum[j - 1];
                    jbar = j;
                }
            if (jbar == 0) {
                ierr = k;
                kfail = k;
                break;
            }
            if (jbar != k) {
                std::swap(ipivot[k - 1], ipivot[jbar - 1]);
                sum[jbar - 1] = sum[k - 1];
                sum[k - 1] = sigma;
                for (int i = 1; i <= m; ++i) std::swap(QR(i, k), QR(i, jbar));
            }
        }
        double qrkmax = 0.0;
        for (int i = k; i <= m; ++i) qrkmax = std::max(qrkmax, std::fabs(QR(i, k)));
        if (qrkmax < ufeta) {
            ierr = -k;
            kfail = k;
            break;
        }
        double alphak = v2norm(m - k + 1, &QR(k, k)) / qrkmax;
        double sigma = alphak * alphak;
        double qrkk = QR(k, k);
        if (qrkk >= 0.0) alphak = -alphak;
        alpha[k - 1] = alphak * qrkmax;
        double beta = qrkmax * std::sqrt(sigma - (qrkk * alphak / qrkmax));
        QR(k, k) = qrkk - alpha[k - 1];
        for (int i = k; i <= m; ++i) QR(i, k) /= beta;
        for (int j = k + 1; j <= n; ++j) {
            double t = -dotprd(m - k + 1, &QR(k, k), &QR(k, j));
            for (int i = k; i <= m; ++i) QR(i, j) += t * QR(i, k);
            if (k + 1 > m) continue;
            if (sum[j - 1] < ufeta) continue;
            double ratio = std::fabs(QR(k, j) / sum[j - 1]);
            if (ratio < rktol1) continue;
            if (ratio < 0.99)
                sum[j - 1] *= std::sqrt(1.0 - ratio * ratio);
            else
                sum[j - 1] = v2norm(m - k, &QR(k + 1, j));
        }
    }
    if (kfail > 0) {
        // Clear the unfinished part of R.
        for (int i = kfail; i <= n; ++i) {
            alpha[i - 1] = 0.0;
            for (int r = kfail; r <= i - 1; ++r) QR(r, i) = 0.0;
        }
    }
}

void qapply(int n, int p, const double* j, double* r, int ierr) {
    int k = ierr == 0 ? p : std::abs(ierr) - 1;
    for (int l = 1; l <= k; ++l) {
        const double* col = j + static_cast<long>(l - 1) * n;
        double t = -dotprd(n - l + 1, col + (l - 1), r + (l - 1));
        for (int i = l; i <= n; ++i) r[i - 1] += t * col[i - 1];
    }
}

void rptmul(int func, const int* ipivot, const double* j, int nn, int p, const double* rd, const double* x,
            double* y, double* z) {
    auto J = [&](int i, int k) { return j[(i - 1) + static_cast<long>(k - 1) * nn]; };
    if (p <= 0) return;
    // Z = R' * Y in place on the vector y (used by both functions).
    auto rt_times = [&](const double* in, double* out) {
        out[0] = rd[0] * in[0];
        for (int i = 2; i <= p; ++i)
            out[i - 1] = rd[i - 1] * in[i - 1] + dotprd(i - 1, &j[static_cast<long>(i - 1) * nn], in);
    };
    if (func == 3) {
        for (int i = 0; i < p; ++i) y[i] = x[i];
        rt_times(y, z);
    } else if (func == 2) {
        for (int i = 0; i < p; ++i) z[i] = x[ipivot[i] - 1];
        y[0] = rd[0] * z[0];
        for (int jj = 2; jj <= p; ++jj) {
            double zj = z[jj - 1];
            for (int i = 1; i < jj; ++i) y[i - 1] += zj * J(i, jj);
            y[jj - 1] = rd[jj - 1] * zj;
        }
        rt_times(y, z);
    } else {
        return;
    }
    for (int i = 0; i < p; ++i) y[ipivot[i] - 1] = z[i];
}

void slupdt(double* a, double cosmin, int p, double size, const double* step, double* u, double* w,
            const double* wchmtd, double& wscale, const double* y) {
    double sdotwm = dotprd(p, step, wchmtd);
    double denmin = cosmin * v2norm(p, step) * v2norm(p, wchmtd);
    wscale = 1.0;
    if (denmin != 0.0) wscale = std::min(1.0, std::fabs(sdotwm / denmin));
    double t = sdotwm != 0.0 ? wscale / sdotwm : 0.0;
    for (int i = 0; i < p; ++i) w[i] = t * wchmtd[i];
    slvmul(p, u, a, step);
    t = 0.5 * (size * dotprd(p, step, u) - dotprd(p, step, y));
    for (int i = 0; i < p; ++i) u[i] = t * w[i] + y[i] - size * u[i];
    int k = 0;
    for (int i = 0; i < p; ++i)
        for (int jj = 0; jj <= i; ++jj, ++k) a[k] = size * a[k] + u[i] * w[jj] + w[i] * u[jj];
}

}  // namespace zarn
