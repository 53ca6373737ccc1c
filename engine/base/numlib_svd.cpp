#include <cmath>
#include <limits>
#include <string_view>

#include "base/numlib_fit.h"
#include "base/numlib_util.h"

namespace zarn {

namespace {

template <class T>
T hypot_t(T p, T q) {
    T ap = std::fabs(p), aq = std::fabs(q);
    if (ap > aq) return ap * std::sqrt((aq / ap) * (aq / ap) + T(1));
    if (aq == T(0)) return T(0);
    return aq * std::sqrt((ap / aq) * (ap / aq) + T(1));
}

template <class T>
T unit_hypot_t(T x) {
    T ax = std::fabs(x);
    if (ax > T(1)) return ax * std::sqrt(T(1) + (T(1) / ax) * (T(1) / ax));
    return std::sqrt(T(1) + ax * ax);
}

// Golub-Reinsch decomposition. Indices in the body are 1-based through A, V,
// W and E, so that the loops read as the method is usually written.
template <class T>
void svd_decompose(matrix_view<T> a, std::span<T> w, matrix_view<T> v, std::string_view tag) {
    int n = assert_eq4(a.cols(), v.rows(), v.cols(), extent(w), tag);
    int m = a.rows();
    auto A = [&](int i, int j) -> T& { return a(i - 1, j - 1); };
    auto V = [&](int i, int j) -> T& { return v(i - 1, j - 1); };
    auto W = [&](int i) -> T& { return w[i - 1]; };
    std::vector<T> e(n + 1, T(0)), t(std::max(m, n) + 1, T(0));
    auto E = [&](int i) -> T& { return e[i]; };
    auto sign_of = [](T g, T f) { return f < T(0) ? -std::fabs(g) : std::fabs(g); };

    T g = 0, scale = 0;
    for (int i = 1; i <= n; ++i) {
        int l = i + 1;
        E(i) = scale * g;
        g = 0;
        scale = 0;
        if (i <= m) {
            for (int k = i; k <= m; ++k) scale += std::fabs(A(k, i));
            if (scale != T(0)) {
                for (int k = i; k <= m; ++k) A(k, i) /= scale;
                T s = 0;
                for (int k = i; k <= m; ++k) s += A(k, i) * A(k, i);
                T f = A(i, i);
                g = f < T(0) ? std::sqrt(s) : -std::sqrt(s);
                T h = f * g - s;
                A(i, i) = f - g;
                for (int j = l; j <= n; ++j) {
                    T sum = 0;
                    for (int k = i; k <= m; ++k) sum += A(k, i) * A(k, j);
                    t[j] = sum / h;
                }
                for (int j = l; j <= n; ++j)
                    for (int k = i; k <= m; ++k) A(k, j) += A(k, i) * t[j];
                for (int k = i; k <= m; ++k) A(k, i) *= scale;
            }
        }
        W(i) = scale * g;
        g = 0;
        scale = 0;
        if (i <= m && i != n) {
            for (int j = l; j <= n; ++j) scale += std::fabs(A(i, j));
            if (scale != T(0)) {
                for (int j = l; j <= n; ++j) A(i, j) /= scale;
                T s = 0;
                for (int j = l; j <= n; ++j) s += A(i, j) * A(i, j);
                T f = A(i, l);
                g = f < T(0) ? std::sqrt(s) : -std::sqrt(s);
                T h = f * g - s;
                A(i, l) = f - g;
                for (int j = l; j <= n; ++j) E(j) = A(i, j) / h;
                for (int k = l; k <= m; ++k) {
                    T sum = 0;
                    for (int j = l; j <= n; ++j) sum += A(k, j) * A(i, j);
                    t[k] = sum;
                }
                for (int j = l; j <= n; ++j)
                    for (int k = l; k <= m; ++k) A(k, j) += t[k] * E(j);
                for (int j = l; j <= n; ++j) A(i, j) *= scale;
            }
        }
    }
    T anorm = 0;
    for (int i = 1; i <= n; ++i) anorm = std::max(anorm, std::fabs(W(i)) + std::fabs(E(i)));

    // Right-hand transformations.
    for (int i = n; i >= 1; --i) {
        int l = i + 1;
        if (i < n) {
            if (g != T(0)) {
                for (int j = l; j <= n; ++j) V(j, i) = (A(i, j) / A(i, l)) / g;
                for (int j = l; j <= n; ++j) {
                    T sum = 0;
                    for (int k = l; k <= n; ++k) sum += A(i, k) * V(k, j);
                    t[j] = sum;
                }
                for (int j = l; j <= n; ++j)
                    for (int k = l; k <= n; ++k) V(k, j) += V(k, i) * t[j];
            }
            for (int j = l; j <= n; ++j) V(i, j) = V(j, i) = 0;
        }
        V(i, i) = 1;
        g = E(i);
    }

    // Left-hand transformations.
    for (int i = std::min(m, n); i >= 1; --i) {
        int l = i + 1;
        g = W(i);
        for (int j = l; j <= n; ++j) A(i, j) = 0;
        if (g != T(0)) {
            g = T(1) / g;
            for (int j = l; j <= n; ++j) {
                T sum = 0;
                for (int k = l; k <= m; ++k) sum += A(k, i) * A(k, j);
                t[j] = (sum / A(i, i)) * g;
            }
            for (int j = l; j <= n; ++j)
                for (int k = i; k <= m; ++k) A(k, j) += A(k, i) * t[j];
            for (int k = i; k <= m; ++k) A(k, i) *= g;
        } else {
            for (int k = i; k <= m; ++k) A(k, i) = 0;
        }
        A(i, i) += 1;
    }

    // Negligible against the reference magnitude: the rounded sum must be
    // formed and compared, not replaced by a tolerance.
    auto negligible = [&](T x) {
        volatile T sum = anorm + std::fabs(x);
        return sum == anorm;
    };
    auto rotate = [](matrix_view<T> mat, int rows, int c1, int c2, T c, T s) {
        for (int r = 0; r < rows; ++r) {
            T p = mat(r, c1 - 1), q = mat(r, c2 - 1);
            mat(r, c1 - 1) = c * p + s * q;
            mat(r, c2 - 1) = c * q - s * p;
        }
    };
    std::string message = std::string(tag) + ": no convergence in svdcmp";
    for (int k = n; k >= 1; --k) {
        for (int its = 1; its <= 30; ++its) {
            int l = k;
            for (; l >= 1; --l) {
                if (l == 1 || negligible(E(l))) break;  // E(1) is always 0
                if (negligible(W(l - 1))) {
                    T c = 0, s = 1;
                    for (int i = l; i <= k; ++i) {
                        T f = s * E(i);
                        E(i) = c * E(i);
                        if (negligible(f)) break;
                        g = W(i);
                        T h = hypot_t(f, g);
                        W(i) = h;
                        h = T(1) / h;
                        c = g * h;
                        s = -(f * h);
                        rotate(a, m, l - 1, i, c, s);
                    }
                    break;
                }
            }
            T z = W(k);
            if (l == k) {
                if (z < T(0)) {
                    W(k) = -z;
                    for (int r = 1; r <= n; ++r) V(r, k) = -V(r, k);
                }
                break;
            }
            if (its == 30) nrerror(message);
            T x = W(l);
            T y = W(k - 1);
            g = E(k - 1);
            T h = E(k);
            T f = ((y - z) * (y + z) + (g - h) * (g + h)) / (y * (h + h));
            g = unit_hypot_t(f);
            f = ((x - z) * (x + z) + h * (y / (f + sign_of(g, f)) - h)) / x;
            T c = 1, s = 1;
            for (int j = l; j <= k - 1; ++j) {
                int i = j + 1;
                g = E(i);
                y = W(i);
                h = s * g;
                g = c * g;
                z = hypot_t(f, h);
                E(j) = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y = y * c;
                rotate(v, n, j, i, c, s);
                z = hypot_t(f, h);
                W(j) = z;
                if (z != T(0)) {
                    z = T(1) / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                rotate(a, m, j, i, c, s);
            }
            E(l) = 0;
            E(k) = f;
            W(k) = x;
        }
    }
}

template <class T>
void sv_backsub(matrix_view<const T> u, std::span<const T> w, matrix_view<const T> v, std::span<const T> b,
                std::span<T> x, std::string_view tag_m, std::string_view tag_n) {
    int mdum = assert_eq2(u.rows(), extent(b), tag_m);
    int ndum = assert_eqn({u.cols(), extent(x), extent(w), v.rows(), v.cols()}, tag_n);
    std::vector<T> s(ndum);
    for (int j = 0; j < ndum; ++j) {
        T sum = 0;
        for (int i = 0; i < mdum; ++i) sum += u(i, j) * b[i];
        s[j] = w[j] != T(0) ? sum / w[j] : T(0);
    }
    for (int i = 0; i < ndum; ++i) x[i] = 0;
    for (int k = 0; k < ndum; ++k)
        for (int i = 0; i < ndum; ++i) x[i] += s[k] * v(i, k);
}

}  // namespace

float hypotenuse_sp(float p, float q) {
    return hypot_t(p, q);
}
double hypotenuse_dp(double p, double q) {
    return hypot_t(p, q);
}
float unit_hypotenuse_sp(float x) {
    return unit_hypot_t(x);
}
double unit_hypotenuse_dp(double x) {
    return unit_hypot_t(x);
}

matrix<double> outer_product_dp(std::span<const double> p, std::span<const double> q) {
    matrix<double> r(extent(p), extent(q));
    for (int j = 0; j < r.cols(); ++j)
        for (int i = 0; i < r.rows(); ++i) r(i, j) = p[i] * q[j];
    return r;
}

void svdcmp_sp(matrix_view<float> a, std::span<float> w, matrix_view<float> v) {
    svd_decompose(a, w, v, "svdcmp_sp");
}
void svdcmp_dp(matrix_view<double> a, std::span<double> w, matrix_view<double> v) {
    svd_decompose(a, w, v, "svdcmp_dp");
}

void svbksb_sp(matrix_view<const float> u, std::span<const float> w, matrix_view<const float> v,
               std::span<const float> b, std::span<float> x) {
    sv_backsub(u, w, v, b, x, "svbksb_sp: mdum", "svbksb_sp: ndum");
}
void svbksb_dp(matrix_view<const double> u, std::span<const double> w, matrix_view<const double> v,
               std::span<const double> b, std::span<double> x) {
    sv_backsub(u, w, v, b, x, "svbksb_dp: mdum", "svbksb_dp: ndum");
}

std::vector<float> power_basis(float x, int m) {
    std::vector<float> p;
    if (m <= 0) return p;
    p.resize(m);
    p[0] = 1.0f;
    if (m <= 4) {
        for (int j = 1; j < m; ++j) p[j] = x * p[j - 1];
        return p;
    }
    p[1] = x;
    float s = x * x;
    int k = 2;
    while (k < m) {
        int c = std::min(2 * k, m) - k;
        for (int t = 0; t < c; ++t) p[k + t] = s * p[t];
        s = s * s;
        k *= 2;
    }
    return p;
}

void svdfit(std::span<const float> x, std::span<const float> y, std::span<const float> sig,
            std::span<float> a, matrix_view<float> v, std::span<float> w, float& chisq,
            const svdfit_basis& funcs) {
    int n = assert_eq3(extent(x), extent(y), extent(sig), "svdfit: n");
    int ma = assert_eq4(extent(a), v.rows(), v.cols(), extent(w), "svdfit: ma");
    std::vector<float> tmp(n), b(n);
    for (int i = 0; i < n; ++i) {
        tmp[i] = 1.0f / sig[i];
        b[i] = y[i] * tmp[i];
    }
    matrix<float> u(n, ma);
    for (int i = 0; i < n; ++i) {
        std::vector<float> row = funcs(x[i], ma);
        assert1(static_cast<int>(row.size()) >= ma, "svdfit: basis");
        for (int j = 0; j < ma; ++j) u(i, j) = row[j] * tmp[i];
    }
    matrix<float> design(u);
    svdcmp_sp(u, w, v);
    float wmax = -std::numeric_limits<float>::infinity();
    for (float t : w) wmax = std::max(wmax, t);
    float thresh = 1.0e-5f * wmax;
    for (float& t : w)
        if (t < thresh) t = 0.0f;
    svbksb_sp(u, w, v, b, a);
    float chi = 0.0f;
    for (int i = 0; i < n; ++i) {
        float model = 0.0f;
        for (int j = 0; j < ma; ++j) model += design(i, j) * a[j];
        float r = model - b[i];
        chi += r * r;
    }
    chisq = chi;
}

}  // namespace zarn
