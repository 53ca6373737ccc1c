#include <cmath>

#include "base/numlib_fit.h"
#include "base/numlib_linalg.h"
#include "base/numlib_functions.h"
#include "base/numlib_util.h"

namespace zarn {

void covsrt(matrix_view<float> covar, const std::vector<bool>& ia) {
    int ma = assert_eq3(covar.rows(), covar.cols(), static_cast<int>(ia.size()), "covsrt");
    int mfit = 0;
    for (bool b : ia)
        if (b) ++mfit;
    for (int j = 0; j < ma; ++j)
        for (int i = mfit; i < ma; ++i) covar(i, j) = 0.0f;
    for (int j = mfit; j < ma; ++j)
        for (int i = 0; i < ma; ++i) covar(i, j) = 0.0f;
    int k = mfit - 1;  // 0-based rank of the next fitted parameter from the end
    for (int j = ma - 1; j >= 0; --j) {
        if (!ia[j]) continue;
        for (int i = 0; i < ma; ++i) std::swap(covar(i, k), covar(i, j));
        for (int i = 0; i < ma; ++i) std::swap(covar(k, i), covar(j, i));
        --k;
    }
}

void lfit(std::span<const float> x, std::span<const float> y, std::span<const float> sig, std::span<float> a,
          const std::vector<bool>& ia, matrix_view<float> covar, float& chisq, const lfit_basis& funcs) {
    int n = assert_eq3(extent(x), extent(y), extent(sig), "lfit: n");
    int ma = assert_eq4(static_cast<int>(ia.size()), extent(a), covar.rows(), covar.cols(), "lfit: ma");
    int mfit = 0;
    for (bool b : ia)
        if (b) ++mfit;
    if (mfit == 0) nrerror("lfit: no parameters to be fitted");
    for (int j = 0; j < mfit; ++j)
        for (int i = 0; i < mfit; ++i) covar(i, j) = 0.0f;
    std::vector<float> beta(mfit, 0.0f), afunc(ma);
    for (int i = 0; i < n; ++i) {
        std::fill(afunc.begin(), afunc.end(), 0.0f);
        funcs(x[i], afunc);
        float ym = y[i];
        if (mfit < ma) {
            float fixed = 0.0f;
            for (int l = 0; l < ma; ++l)
                if (!ia[l]) fixed += a[l] * afunc[l];
            ym -= fixed;
        }
        float sig2i = 1.0f / (sig[i] * sig[i]);
        int j = 0;
        for (int l = 0; l < ma; ++l) {
            if (!ia[l]) continue;
            float wt = afunc[l] * sig2i;
            int k = 0;
            for (int lp = 0; lp <= l; ++lp) {
                if (!ia[lp]) continue;
                covar(j, k) += wt * afunc[lp];
                ++k;
            }
            beta[j] += ym * wt;
            ++j;
        }
    }
    for (int j = 0; j < mfit; ++j) covar(j, j) *= 0.5f;
    for (int j = 0; j < mfit; ++j)
        for (int i = j; i < mfit; ++i) {
            float s = covar(i, j) + covar(j, i);
            covar(i, j) = s;
            covar(j, i) = s;
        }
    gaussj(covar.block(0, 0, mfit, mfit), matrix_view<float>(beta.data(), mfit, 1));
    int j = 0;
    for (int l = 0; l < ma; ++l)
        if (ia[l]) a[l] = beta[j++];
    float chi = 0.0f;
    for (int i = 0; i < n; ++i) {
        std::fill(afunc.begin(), afunc.end(), 0.0f);
        funcs(x[i], afunc);
        float model = 0.0f;
        for (int l = 0; l < ma; ++l) model += a[l] * afunc[l];
        float r = (y[i] - model) / sig[i];
        chi += r * r;
    }
    chisq = chi;
    covsrt(covar, ia);
}

void fit(std::span<const float> x, std::span<const float> y, float& a, float& b, float& siga, float& sigb,
         float& chi2, float& q, std::optional<std::span<const float>> sig) {
    int n;
    float ss = 0.0f, sx = 0.0f, sy = 0.0f;
    std::vector<float> t;
    if (sig) {
        const auto& s = *sig;
        n = assert_eq3(extent(x), extent(y), extent(s), "fit");
        for (int i = 0; i < n; ++i) {
            float wt = 1.0f / (s[i] * s[i]);
            ss += wt;
            sx += x[i] * wt;
            sy += y[i] * wt;
        }
    } else {
        n = assert_eq2(extent(x), extent(y), "fit");
        ss = static_cast<float>(n);
        for (int i = 0; i < n; ++i) {
            sx += x[i];
            sy += y[i];
        }
        // The scatter of the residuals needs n - 2 degrees of freedom.
        if (n < 3) nrerror("fit: fewer than 3 points");
    }
    if (n < 2) nrerror("fit: fewer than 2 points");
    float sxoss = sx / ss;
    t.resize(n);
    for (int i = 0; i < n; ++i) {
        t[i] = x[i] - sxoss;
        if (sig) t[i] = t[i] / (*sig)[i];
    }
    float bnum = 0.0f, st2 = 0.0f;
    for (int i = 0; i < n; ++i) bnum += (sig ? t[i] / (*sig)[i] : t[i]) * y[i];
    for (int i = 0; i < n; ++i) st2 += t[i] * t[i];
    // Equal abscissae leave the slope undetermined.
    if (st2 == 0.0f) nrerror("fit: all abscissae are equal");
    b = bnum / st2;
    a = (sy - sx * b) / ss;
    float sa = std::sqrt((1.0f + sx * sx / (ss * st2)) / ss);
    float sb = std::sqrt(1.0f / st2);
    for (int i = 0; i < n; ++i) t[i] = (y[i] - a) - b * x[i];
    q = 1.0f;
    float chi = 0.0f;
    if (sig) {
        for (int i = 0; i < n; ++i) t[i] = t[i] / (*sig)[i];
        for (int i = 0; i < n; ++i) chi += t[i] * t[i];
        chi2 = chi;
        siga = sa;
        sigb = sb;
        if (n > 2) q = gammq_s(static_cast<float>(n - 2) * 0.5f, chi * 0.5f);
    } else {
        for (int i = 0; i < n; ++i) chi += t[i] * t[i];
        chi2 = chi;
        float sdat = std::sqrt(chi / static_cast<float>(n - 2));
        siga = sa * sdat;
        sigb = sb * sdat;
    }
}

}  // namespace zarn
