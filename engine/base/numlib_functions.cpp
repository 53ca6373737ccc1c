#include "base/numlib_functions.h"

#include <cmath>
#include <limits>

#include "base/numlib_util.h"

namespace zarn {

namespace {

constexpr int ITMAX = 100;
constexpr float EPS = 1.1920929e-07f;    // 2^-23
constexpr float FPMIN = 9.8607613e-32f;  // 2^-103
constexpr float CSTART = 1.0141205e31f;  // 2^103
constexpr double C0 = 1.000000000190015;
constexpr double COF[6] = {76.18009172947146,  -86.50532032941678,   24.01409824083091,
                           -1.231739572450155, 0.001208650973866179, -5.395239384953e-06};
constexpr double STP = 2.5066282746310007;

}  // namespace

float gammln_s(float xx) {
    assert1(xx > 0.0f, "gammln_s arg");
    double x = xx;
    double tmp = x + 5.5;
    double sum = 0.0;
    for (int i = 0; i < 6; ++i) sum += COF[i] / (x + (i + 1));
    double ser = sum + C0;
    return static_cast<float>((std::log(STP * ser / x) + (x + 0.5) * std::log(tmp)) - tmp);
}

std::vector<float> gammln_v(std::span<const float> xx) {
    std::vector<float> r(xx.size());
    if (xx.empty()) return r;
    bool all_positive = true;
    for (float v : xx)
        if (!(v > 0.0f)) all_positive = false;
    assert1(all_positive, "gammln_v arg");
    for (std::size_t i = 0; i < xx.size(); ++i) {
        double x = xx[i];
        double tmp = (x + 0.5) * std::log(x + 5.5) - (x + 5.5);
        double ser = C0;
        for (int k = 0; k < 6; ++k) ser += COF[k] / (x + (k + 1));
        r[i] = static_cast<float>(tmp + std::log(STP * ser / x));
    }
    return r;
}

float gser_s(float a, float x, float* gln) {
    if (x == 0.0f) return 0.0f;
    float sum = 1.0f / a;
    float term = sum;
    float ap = a;
    bool converged = false;
    for (int n = 1; n <= ITMAX; ++n) {
        term = x * term;
        ap = ap + 1.0f;
        term = term / ap;
        sum = sum + term;
        if (std::fabs(term) < std::fabs(sum) * EPS) {
            converged = true;
            break;
        }
    }
    if (!converged) nrerror("a too large, ITMAX too small in gser_s");
    float lg = gammln_s(a);
    if (gln) *gln = lg;
    return sum * std::exp(a * std::log(x) - x - lg);
}

float gcf_s(float a, float x, float* gln) {
    if (x == 0.0f) return 1.0f;
    float b = (x + 1.0f) - a;
    float c = CSTART;
    float d = 1.0f / b;
    float h = d;
    bool converged = false;
    for (int i = 1; i <= ITMAX; ++i) {
        float fi = static_cast<float>(i);
        float an = -fi * (fi - a);
        b = b + 2.0f;
        d = an * d + b;
        if (std::fabs(d) < FPMIN) d = FPMIN;
        c = b + an / c;
        if (std::fabs(c) < FPMIN) c = FPMIN;
        d = 1.0f / d;
        float del = d * c;
        h = h * del;
        if (std::fabs(del - 1.0f) <= EPS) {
            converged = true;
            break;
        }
    }
    if (!converged) nrerror("a too large, ITMAX too small in gcf_s");
    float lg = gammln_s(a);
    if (gln) *gln = lg;
    return std::exp(a * std::log(x) - x - lg) * h;
}

float gammq_s(float a, float x) {
    assert2(x >= 0.0f, a > 0.0f, "gammq_s args");
    if (x < a + 1.0f) return 1.0f - gser_s(a, x);
    return gcf_s(a, x);
}

std::vector<float> gser_v(std::span<const float> a, std::span<const float> x, std::span<float>* gln) {
    int n = assert_eq2(extent(a), extent(x), "gser_v");
    std::vector<float> r(n, 0.0f), sum(n), term(n), ap(n);
    std::vector<bool> done(n), active(n);
    for (int i = 0; i < n; ++i) {
        done[i] = x[i] == 0.0f;
        sum[i] = 1.0f / a[i];
        term[i] = sum[i];
        ap[i] = a[i];
    }
    bool all = true;
    for (int i = 0; i < n; ++i) all = all && done[i];
    for (int k = 1; k <= ITMAX && !all; ++k) {
        for (int i = 0; i < n; ++i) active[i] = !done[i];
        for (int i = 0; i < n; ++i)
            if (active[i]) {
                ap[i] = ap[i] + 1.0f;
                term[i] = term[i] * x[i] / ap[i];
                sum[i] = sum[i] + term[i];
                done[i] = std::fabs(term[i]) < std::fabs(sum[i]) * EPS;
            }
        all = true;
        for (int i = 0; i < n; ++i) all = all && done[i];
    }
    if (!all) nrerror("a too large, ITMAX too small in gser_v");
    if (gln && extent(*gln) < n) nrerror("gser: Not enough space for gln");
    std::vector<float> lg = gammln_v(a);
    if (gln)
        for (int i = 0; i < n; ++i) (*gln)[i] = lg[i];
    for (int i = 0; i < n; ++i)
        if (x[i] != 0.0f) r[i] = sum[i] * std::exp(a[i] * std::log(x[i]) - x[i] - lg[i]);
    return r;
}

std::vector<float> gcf_v(std::span<const float> a, std::span<const float> x, std::span<float>* gln) {
    int n = assert_eq2(extent(a), extent(x), "gcf_v");
    std::vector<float> r(n, 1.0f), b(n), c(n), d(n), h(n);
    std::vector<bool> done(n);
    for (int i = 0; i < n; ++i) {
        done[i] = x[i] == 0.0f;
        if (!done[i]) {
            b[i] = (x[i] + 1.0f) - a[i];
            c[i] = CSTART;
            d[i] = 1.0f / b[i];
            h[i] = d[i];
        }
    }
    bool all = true;
    for (int i = 0; i < n; ++i) all = all && done[i];
    for (int k = 1; k <= ITMAX && !all; ++k) {
        float fk = static_cast<float>(k);
        std::vector<bool> active(n);
        for (int i = 0; i < n; ++i) active[i] = !done[i];
        for (int i = 0; i < n; ++i)
            if (active[i]) {
                float an = -fk * (fk - a[i]);
                b[i] = b[i] + 2.0f;
                d[i] = an * d[i] + b[i];
                if (std::fabs(d[i]) < FPMIN) d[i] = FPMIN;
                c[i] = b[i] + an / c[i];
                if (std::fabs(c[i]) < FPMIN) c[i] = FPMIN;
                d[i] = 1.0f / d[i];
                float del = d[i] * c[i];
                h[i] = h[i] * del;
                done[i] = std::fabs(del - 1.0f) <= EPS;
            }
        all = true;
        for (int i = 0; i < n; ++i) all = all && done[i];
    }
    if (!all) nrerror("a too large, ITMAX too small in gcf_v");
    if (gln && extent(*gln) < n) nrerror("gser: Not enough space for gln");
    std::vector<float> lg = gammln_v(a);
    if (gln)
        for (int i = 0; i < n; ++i) (*gln)[i] = lg[i];
    for (int i = 0; i < n; ++i)
        if (x[i] != 0.0f) r[i] = std::exp(a[i] * std::log(x[i]) - x[i] - lg[i]) * h[i];
    return r;
}

std::vector<float> gammq_v(std::span<const float> a, std::span<const float> x) {
    int n = assert_eq2(extent(a), extent(x), "gammq_v");
    bool x_ok = true, a_ok = true;
    for (int i = 0; i < n; ++i) {
        if (!(x[i] >= 0.0f)) x_ok = false;
        if (!(a[i] > 0.0f)) a_ok = false;
    }
    assert2(x_ok, a_ok, "gammq_v args");
    std::vector<bool> mask(n);
    std::vector<float> xs(n, 0.0f), xf(n, 0.0f);
    for (int i = 0; i < n; ++i) {
        mask[i] = x[i] < a[i] + 1.0f;
        (mask[i] ? xs : xf)[i] = x[i];
    }
    std::vector<float> p = gser_v(a, xs);
    std::vector<float> f = gcf_v(a, xf);
    std::vector<float> r(n);
    for (int i = 0; i < n; ++i) r[i] = mask[i] ? 1.0f - p[i] : f[i];
    return r;
}

float dfridr(const std::function<float(float)>& func, float x, float h, float& err) {
    constexpr int NTAB = 10;
    constexpr float CON = 1.4f;
    constexpr float CON2 = CON * CON;
    constexpr float BIG = std::numeric_limits<float>::max();
    constexpr float SAFE = 2.0f;
    assert1(h != 0.0f, "dfridr arg");
    float a[NTAB][NTAB] = {};  // a[j][i]: j-th extrapolation (0-based) of step i
    float hh = h;
    a[0][0] = (func(x + hh) - func(x - hh)) / (hh + hh);
    err = BIG;
    std::vector<float> fac = geometric_progression(CON2, CON2, NTAB - 1);
    float errt[NTAB - 1];
    float ans = 0.0f;
    for (int i = 1; i < NTAB; ++i) {
        hh = hh / CON;
        a[0][i] = (func(x + hh) - func(x - hh)) / (hh + hh);
        for (int j = 1; j <= i; ++j)
            a[j][i] = (a[j - 1][i] * fac[j - 1] - a[j - 1][i - 1]) / (fac[j - 1] - 1.0f);
        for (int k = 0; k < i; ++k)
            errt[k] = std::max(std::fabs(a[k + 1][i] - a[k][i]), std::fabs(a[k + 1][i] - a[k][i - 1]));
        int m = position_of_min(std::span<const float>(errt, i)) - 1;
        if (errt[m] <= err) {
            err = errt[m];
            ans = a[m + 1][i];
        }
        if (std::fabs(a[i][i] - a[i - 1][i - 1]) >= SAFE * err) break;
    }
    return ans;
}

}  // namespace zarn
