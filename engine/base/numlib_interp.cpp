#include "base/numlib_interp.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/numlib_util.h"

namespace zarn {

void tridag_ser(std::span<const float> a, std::span<const float> b, std::span<const float> c,
                std::span<const float> r, std::span<float> u) {
    int n = assert_eqn({extent(a) + 1, extent(b), extent(c) + 1, extent(r), extent(u)}, "tridag_ser");
    std::vector<float> g(n);
    float p = b[0];
    if (p == 0.0f) nrerror("tridag_ser: Error at code stage 1");
    u[0] = r[0] / p;
    for (int j = 1; j < n; ++j) {
        g[j] = c[j - 1] / p;
        p = b[j] - a[j - 1] * g[j];
        if (p == 0.0f) nrerror("tridag_ser: Error at code stage 2");
        u[j] = (r[j] - a[j - 1] * u[j - 1]) / p;
    }
    for (int j = n - 2; j >= 0; --j) u[j] = u[j] - g[j + 1] * u[j + 1];
}

void spline(std::span<const float> x, std::span<const float> y, float yp1, float ypn, std::span<float> y2) {
    int n = assert_eq3(extent(x), extent(y), extent(y2), "spline");
    if (n < 2) nrerror("spline: fewer than 2 knots");
    const float natural = 0.99e30f;
    std::vector<float> h(n - 1), s(n - 1), a(n), b(n), c(n), r(n);
    for (int i = 0; i < n - 1; ++i) {
        h[i] = x[i + 1] - x[i];
        s[i] = 6.0f * (y[i + 1] - y[i]) / h[i];
    }
    for (int j = 1; j < n - 1; ++j) {
        a[j] = h[j - 1];
        b[j] = 2.0f * (h[j - 1] + h[j]);
        c[j] = h[j];
        r[j] = s[j] - s[j - 1];
    }
    b[0] = 1.0f;
    b[n - 1] = 1.0f;
    if (yp1 > natural) {
        c[0] = 0.0f;
        r[0] = 0.0f;
    } else {
        c[0] = 0.5f;
        r[0] = (3.0f / h[0]) * ((y[1] - y[0]) / h[0] - yp1);
    }
    if (ypn > natural) {
        a[n - 1] = 0.0f;
        r[n - 1] = 0.0f;
    } else {
        a[n - 1] = 0.5f;
        r[n - 1] = (-3.0f / h[n - 2]) * ((y[n - 1] - y[n - 2]) / h[n - 2] - ypn);
    }
    tridag_ser(std::span<const float>(a).subspan(1), b, std::span<const float>(c).first(n - 1), r, y2);
}

int locate_bracket(std::span<const float> table, float x) {
    int n = extent(table);
    if (n == 0) return 0;
    bool ascending = table[n - 1] >= table[0];
    int lower = 0, upper = n + 1;
    while (upper - lower > 1) {
        int mid = (lower + upper) / 2;
        if ((x >= table[mid - 1]) == ascending)
            lower = mid;
        else
            upper = mid;
    }
    if (x == table[0]) return 1;
    if (x == table[n - 1]) return n - 1;
    return lower;
}

float splint(std::span<const float> xa, std::span<const float> ya, std::span<const float> y2, float x) {
    int n = assert_eq3(extent(xa), extent(ya), extent(y2), "splint");
    if (n < 2) nrerror("splint: fewer than 2 knots");
    int lo = std::clamp(locate_bracket(xa, x), 1, n - 1);  // 1-based
    int hi = lo + 1;
    float w = xa[hi - 1] - xa[lo - 1];
    if (w == 0.0f) nrerror("bad xa input in splint");
    float a = (xa[hi - 1] - x) / w;
    float b = (x - xa[lo - 1]) / w;
    return (a * ya[lo - 1] + b * ya[hi - 1]) +
           w * w * ((a * a * a - a) * y2[lo - 1] + (b * b * b - b) * y2[hi - 1]) / 6.0f;
}

void polint(std::span<const float> xa, std::span<const float> ya, float x, float& y, float& dy) {
    int n = assert_eq2(extent(xa), extent(ya), "polint");
    if (n < 1) nrerror("polint: no points");
    std::vector<float> c(ya.begin(), ya.end()), d(ya.begin(), ya.end()), o(n), q(n), t(n);
    for (int i = 0; i < n; ++i) o[i] = xa[i] - x;
    int p = 1;
    float best = std::fabs(x - xa[0]);
    for (int i = 1; i < n; ++i)
        if (std::fabs(x - xa[i]) < best) {
            best = std::fabs(x - xa[i]);
            p = i + 1;
        }
    y = ya[p - 1];
    int k = p - 1;  // 1-based tableau index
    for (int m = 1; m <= n - 1; ++m) {
        for (int i = 0; i < n - m; ++i) q[i] = o[i] - o[i + m];
        for (int i = 0; i < n - m; ++i)
            if (q[i] == 0.0f) nrerror("polint: calculation failure");
        for (int i = 0; i < n - m; ++i) t[i] = (c[i + 1] - d[i]) / q[i];
        for (int i = 0; i < n - m; ++i) {
            d[i] = o[i + m] * t[i];
            c[i] = o[i] * t[i];
        }
        if (2 * k < n - m) {
            dy = c[k];
        } else {
            dy = d[k - 1];
            --k;
        }
        y = y + dy;
    }
}

float chebyshev_eval(float a, float b, std::span<const float> c, float x) {
    int m = extent(c);
    if (m == 0) return 0.0f;
    float y = ((2.0f * x - a) - b) / (b - a);
    float t = y + y;
    float d = 0.0f, e = 0.0f;
    for (int j = m - 1; j >= 1; --j) {
        float old = d;
        d = (t * d - e) + c[j];
        e = old;
    }
    return (y * d - e) + 0.5f * c[0];
}

std::vector<float> chebyshev_fit(float a, float b, int n, const chebyshev_function& func) {
    std::vector<float> c;
    if (n <= 0) return c;
    double bma = 0.5 * static_cast<double>(b - a);
    double bpa = 0.5 * static_cast<double>(b + a);
    std::vector<double> theta(n);
    std::vector<float> nodes(n);
    for (int k = 0; k < n; ++k) {
        theta[k] = std::numbers::pi * (k + 0.5) / n;
        nodes[k] = static_cast<float>(bpa + bma * std::cos(theta[k]));
    }
    std::vector<float> f = func(nodes);
    assert1(extent(std::span<const float>(f)) >= n, "chebyshev_fit");
    c.resize(n);
    for (int j = 0; j < n; ++j) {
        double s = 0.0;
        for (int k = 0; k < n; ++k) s += static_cast<double>(f[k]) * std::cos(j * theta[k]);
        c[j] = static_cast<float>(2.0 * s / n);
    }
    return c;
}

std::vector<float> cumulative_sum(std::span<const float> v, std::optional<float> seed) {
    int n = extent(v);
    std::vector<float> r(n);
    if (n == 0) return r;
    r[0] = seed ? v[0] + *seed : v[0];
    if (n < 16) {
        for (int i = 1; i < n; ++i) r[i] = r[i - 1] + v[i];
        return r;
    }
    std::vector<float> p(n / 2);
    for (int i = 0; i < n / 2; ++i) p[i] = v[2 * i] + v[2 * i + 1];
    std::vector<float> q = cumulative_sum(p, seed.value_or(0.0f));
    // 1-based: r(2i) = q(i); r(2i+1) = r(2i) + v(2i+1)
    for (int i = 1; i <= n / 2; ++i) r[2 * i - 1] = q[i - 1];
    for (int i = 1; i <= (n - 1) / 2; ++i) r[2 * i] = r[2 * i - 1] + v[2 * i];
    return r;
}

std::vector<float> chebyshev_derivative(float a, float b, std::span<const float> c) {
    int n = extent(c);
    std::vector<float> d(n);
    if (n == 0) return d;
    // w in reverse order of degree: w(1) = 0, w(n-j+1) = 2 j c(j+1).
    std::vector<float> w(n);
    w[0] = 0.0f;
    for (int j = n - 1; j >= 1; --j) w[n - j] = (2.0f * c[j]) * static_cast<float>(j);
    std::vector<float> odd, even;  // w(1), w(3), ... and w(2), w(4), ...
    for (int i = 0; i < n; ++i) (i % 2 == 0 ? odd : even).push_back(w[i]);
    std::vector<float> so = cumulative_sum(odd), se = cumulative_sum(even);
    for (std::size_t i = 0; i < so.size(); ++i) d[n - 1 - 2 * i] = so[i];
    for (std::size_t i = 0; i < se.size(); ++i) d[n - 2 - 2 * i] = se[i];
    float con = 2.0f / (b - a);
    for (float& v : d) v *= con;
    return d;
}

}  // namespace zarn
