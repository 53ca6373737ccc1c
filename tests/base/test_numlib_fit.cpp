#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "base/numlib_fit.h"
#include "base/numlib_util.h"
#include "common/test_support.h"

namespace zarn {
namespace {

template <class T>
void expect_reconstructs(const matrix<T>& a, const matrix<T>& u, const std::vector<T>& w, const matrix<T>& v,
                         double tol) {
    for (T s : w) EXPECT_GE(s, T(0));
    for (int i = 0; i < a.rows(); ++i)
        for (int j = 0; j < a.cols(); ++j) {
            double s = 0;
            for (int k = 0; k < a.cols(); ++k) s += double(u(i, k)) * w[k] * v(j, k);
            EXPECT_NEAR(s, a(i, j), tol) << i << "," << j;
        }
}

TEST(NumlibSvd, ReconstructsTallWideAndRankDeficient) {
    std::mt19937 gen(21);
    std::uniform_real_distribution<double> dist(-2, 2);
    for (auto [m, n] : std::vector<std::pair<int, int>>{{6, 4}, {4, 6}, {5, 5}, {1, 3}, {7, 1}}) {
        matrix<double> a(m, n);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i) a(i, j) = dist(gen);
        if (n >= 3)  // column 3 a copy of column 1: rank deficient
            for (int i = 0; i < m; ++i) a(i, 2) = a(i, 0);
        matrix<double> u(a), v(n, n);
        std::vector<double> w(n);
        svdcmp_dp(u, w, v);
        expect_reconstructs(a, u, w, v, 1e-12);
        matrix<float> af(m, n);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i) af(i, j) = static_cast<float>(a(i, j));
        matrix<float> uf(af), vf(n, n);
        std::vector<float> wf(n);
        svdcmp_sp(uf, wf, vf);
        expect_reconstructs(af, uf, wf, vf, 2e-5);
    }
}

TEST(NumlibSvd, SingularValuesAgreeWithNumpy) {
    matrix<double> a = matrix<double>::from_rows({{1, 2, 3}, {4, 5, 6.5}, {7, 8.5, 9}, {-1, 0, 2}});
    matrix<double> v(3, 3);
    std::vector<double> w(3);
    svdcmp_dp(a, w, v);
    std::sort(w.begin(), w.end());
    std::istringstream out(testing::run_python(
        "import numpy as np\n"
        "a=np.array([[1,2,3],[4,5,6.5],[7,8.5,9],[-1,0,2]])\n"
        "print(' '.join(repr(float(s)) for s in sorted(np.linalg.svd(a,compute_uv=False))))\n"));
    for (double s : w) {
        double ref;
        out >> ref;
        EXPECT_NEAR(s, ref, 1e-12);
    }
}

TEST(NumlibSvd, SmallCasesAndChecks) {
    matrix<float> a = matrix<float>::from_rows({{2}}), v(1, 1);
    std::vector<float> w(1);
    svdcmp_sp(a, w, v);
    EXPECT_EQ(a(0, 0), -1.0f);
    EXPECT_EQ(w[0], 2.0f);
    EXPECT_EQ(v(0, 0), -1.0f);
    matrix<float> neg = matrix<float>::from_rows({{-2}});
    svdcmp_sp(neg, w, v);
    EXPECT_EQ(neg(0, 0), -1.0f);
    EXPECT_EQ(w[0], 2.0f);
    EXPECT_EQ(v(0, 0), 1.0f);
    // A diagonal matrix keeps the order of its singular values.
    matrix<double> dg = matrix<double>::from_rows({{1, 0}, {0, 2}}), vd(2, 2);
    std::vector<double> wd(2);
    svdcmp_dp(dg, wd, vd);
    EXPECT_EQ(wd, (std::vector<double>{1, 2}));
    EXPECT_EQ(dg(0, 0), -1.0);
    EXPECT_EQ(vd(1, 1), -1.0);
    matrix<float> z(3, 2), vz(2, 2);
    std::vector<float> wz(2);
    svdcmp_sp(z, wz, vz);
    EXPECT_EQ(wz, (std::vector<float>{0, 0}));
    EXPECT_EQ(z(0, 0), 1.0f);
    EXPECT_EQ(z(1, 1), 1.0f);
    EXPECT_EQ(z(2, 1), 0.0f);
    EXPECT_EQ(vz(0, 0), 1.0f);
    EXPECT_EQ(vz(0, 1), 0.0f);
    matrix<float> bad(3, 2), vb(2, 3);
    try {
        svdcmp_sp(bad, wz, vb);
        FAIL();
    } catch (const NumlibStop& e) {
        EXPECT_STREQ(e.what(), "nrerror: an assert_eq failed with this tag:svdcmp_sp");
    }
    EXPECT_EQ(hypotenuse_sp(0, 0), 0.0f);
    EXPECT_EQ(hypotenuse_sp(-3, 4), 5.0f);
    EXPECT_EQ(unit_hypotenuse_dp(0), 1.0);
    EXPECT_DOUBLE_EQ(hypotenuse_dp(1e200, 1e200), std::sqrt(2.0) * 1e200);
}

TEST(NumlibSvdfit, PolynomialFitAndDegenerateBasis) {
    std::vector<float> x, y, sig;
    for (int i = 0; i < 11; ++i) {
        float t = -1.0f + 0.2f * i;
        x.push_back(t);
        y.push_back(1.5f - 2.0f * t + 0.75f * t * t);
        sig.push_back(1.0f);
    }
    std::vector<float> a(3), w(3);
    matrix<float> v(3, 3);
    float chisq = -1;
    int calls = 0;
    svdfit(x, y, sig, a, v, w, chisq, [&](float t, int m) {
        ++calls;
        return power_basis(t, m);
    });
    EXPECT_EQ(calls, 11);
    EXPECT_NEAR(a[0], 1.5f, 1e-5f);
    EXPECT_NEAR(a[1], -2.0f, 1e-5f);
    EXPECT_NEAR(a[2], 0.75f, 1e-5f);
    EXPECT_LT(chisq, 1e-9f);
    // Two identical basis functions: one singular value is zeroed, the fit still completes.
    std::vector<float> a2(2), w2(2);
    matrix<float> v2(2, 2);
    svdfit(x, y, sig, a2, v2, w2, chisq, [](float, int) { return std::vector<float>{1.0f, 1.0f}; });
    EXPECT_EQ(std::min(w2[0], w2[1]), 0.0f);
    EXPECT_NEAR(a2[0] + a2[1], 1.8f, 1e-5f);  // the mean of y
    EXPECT_NEAR(a2[0], a2[1], 1e-6f);         // the minimum-norm split
    std::vector<float> shorter(10);
    EXPECT_THROW(svdfit(shorter, y, sig, a, v, w, chisq, power_basis), NumlibStop);
    EXPECT_EQ(power_basis(2.0f, 6), (std::vector<float>{1, 2, 4, 8, 16, 32}));
    EXPECT_EQ(power_basis(3.0f, 9).back(), 6561.0f);
    EXPECT_TRUE(power_basis(2.0f, 0).empty());
}

TEST(NumlibLfit, MaskedLineAndCovariance) {
    // y = 1 + 2x with unit errors.
    std::vector<float> x{0, 1, 2}, y{1, 3, 5}, sig{1, 1, 1}, a{0, 0};
    matrix<float> c(2, 2);
    float chisq = -1;
    auto line = [](float t, std::span<float> f) { f[0] = 1.0f, f[1] = t; };
    lfit(x, y, sig, a, {true, true}, c, chisq, line);
    EXPECT_NEAR(a[0], 1.0f, 1e-5f);
    EXPECT_NEAR(a[1], 2.0f, 1e-5f);
    EXPECT_NEAR(chisq, 0.0f, 1e-8f);
    // inverse of [[3,3],[3,5]]
    EXPECT_NEAR(c(0, 0), 5.0f / 6, 1e-6f);
    EXPECT_NEAR(c(0, 1), -0.5f, 1e-6f);
    EXPECT_NEAR(c(1, 1), 0.5f, 1e-6f);
    // Middle parameter held at 5.
    auto quad = [](float t, std::span<float> f) { f[0] = 1.0f, f[1] = t * t, f[2] = t; };
    std::vector<float> a3{0, 5, 0};
    std::vector<float> y3{1, 3 + 5, 5 + 20};  // 1 + 2x + 5x^2
    matrix<float> c3(3, 3, 9.0f);
    lfit(x, y3, sig, a3, {true, false, true}, c3, chisq, quad);
    EXPECT_EQ(a3[1], 5.0f);
    EXPECT_NEAR(a3[0], 1.0f, 1e-4f);
    EXPECT_NEAR(a3[2], 2.0f, 1e-4f);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(c3(1, k), 0.0f);
        EXPECT_EQ(c3(k, 1), 0.0f);
    }
    EXPECT_NEAR(c3(2, 2), 0.5f, 1e-5f);
    try {
        lfit(x, y, sig, a, {false, false}, c, chisq, line);
        FAIL();
    } catch (const NumlibStop& e) {
        EXPECT_STREQ(e.what(), "nrerror: lfit: no parameters to be fitted");
    }
}

TEST(NumlibLfit, CovsrtSpreadsTheBlock) {
    matrix<float> c = matrix<float>::from_rows({{11, 12, 7}, {21, 22, 7}, {7, 7, 7}});
    covsrt(c, {true, false, true});
    matrix<float> e = matrix<float>::from_rows({{11, 0, 12}, {0, 0, 0}, {21, 0, 22}});
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(c(i, j), e(i, j));
}

TEST(NumlibLineFit, PublishedCases) {
    float a, b, sa, sb, chi2, q;
    std::vector<float> x{1, 2, 3, 4}, y{1, 3, 5, 7}, ones(4, 1.0f);
    fit(x, y, a, b, sa, sb, chi2, q, std::span<const float>(ones));
    EXPECT_NEAR(a, -1.0f, 1e-6f);
    EXPECT_NEAR(b, 2.0f, 1e-6f);
    EXPECT_NEAR(sa, 1.2247449f, 1e-6f);
    EXPECT_NEAR(sb, 0.4472136f, 1e-6f);
    EXPECT_EQ(q, 1.0f);
    std::vector<float> x5{1, 2, 3, 4, 5}, y5{1, 3, 5, 8, 9}, s1(5, 1.0f), s05(5, 0.5f);
    fit(x5, y5, a, b, sa, sb, chi2, q, std::span<const float>(s1));
    EXPECT_NEAR(a, -1.1f, 1e-5f);
    EXPECT_NEAR(b, 2.1f, 1e-6f);
    EXPECT_NEAR(chi2, 0.7f, 1e-5f);
    EXPECT_NEAR(sa, 1.0488088f, 1e-6f);
    EXPECT_NEAR(q, 0.87320f, 1e-5f);
    fit(x5, y5, a, b, sa, sb, chi2, q, std::span<const float>(s05));
    EXPECT_NEAR(chi2, 2.8f, 1e-5f);
    EXPECT_NEAR(sb, 0.1581139f, 1e-6f);
    EXPECT_NEAR(q, 0.42350f, 1e-5f);
    fit(x5, y5, a, b, sa, sb, chi2, q);
    EXPECT_NEAR(sa, 0.5066229f, 1e-6f);
    EXPECT_NEAR(sb, 0.1527525f, 1e-6f);
    EXPECT_EQ(q, 1.0f);
}

TEST(NumlibLineFit, DegenerateDataStopsWithAMessage) {
    float a, b, sa, sb, chi2, q;
    std::vector<float> two{1, 2}, same{3, 3, 3}, y3{1, 2, 3}, ones(3, 1.0f);
    try {
        fit(two, two, a, b, sa, sb, chi2, q);
        FAIL();
    } catch (const NumlibStop& e) {
        EXPECT_STREQ(e.what(), "nrerror: fit: fewer than 3 points");
    }
    EXPECT_THROW(fit(same, y3, a, b, sa, sb, chi2, q), NumlibStop);
    EXPECT_THROW(fit(same, y3, a, b, sa, sb, chi2, q, std::span<const float>(ones)), NumlibStop);
    // Two points with deviations are a valid exact fit.
    std::vector<float> s2{1, 1};
    fit(two, two, a, b, sa, sb, chi2, q, std::span<const float>(s2));
    EXPECT_NEAR(b, 1.0f, 1e-6f);
    EXPECT_EQ(q, 1.0f);
    std::vector<float> y6(6), x5(5);
    EXPECT_THROW(fit(x5, y6, a, b, sa, sb, chi2, q), NumlibStop);
}

}  // namespace
}  // namespace zarn
