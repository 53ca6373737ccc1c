#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "base/numlib_linalg.h"
#include "base/numlib_util.h"
#include "common/test_support.h"

namespace zarn {
namespace {

matrix<float> random_matrix(int n, unsigned seed, float diag_boost) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    matrix<float> a(n, n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) a(i, j) = d(gen) + (i == j ? diag_boost : 0.0f);
    return a;
}

std::vector<float> times(const matrix<float>& a, const std::vector<float>& x) {
    std::vector<float> r(a.rows(), 0.0f);
    for (int j = 0; j < a.cols(); ++j)
        for (int i = 0; i < a.rows(); ++i) r[i] += a(i, j) * x[j];
    return r;
}

TEST(NumlibLu, SolvesWellConditionedSystems) {
    for (int n : {1, 2, 5, 20}) {
        matrix<float> a = random_matrix(n, 3u + n, 2.0f);
        std::vector<float> x(n);
        for (int i = 0; i < n; ++i) x[i] = static_cast<float>(i + 1) * 0.5f - 2.0f;
        std::vector<float> b = times(a, x);
        b.push_back(123.0f);  // beyond n: untouched
        matrix<float> lu(a);
        std::vector<int> indx(n);
        float d = 0;
        int status = 7;
        ludcmp(lu, indx, d, &status);
        ASSERT_EQ(status, 0);
        lubksb(lu, indx, b);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(b[i], x[i], 1e-4f) << n;
        EXPECT_EQ(b[n], 123.0f);
    }
}

TEST(NumlibLu, PivotingFollowsScaledColumn) {
    // Row 2 wins column 1 on the scaled comparison, although row 1 holds the larger element.
    matrix<float> a = matrix<float>::from_rows({{2, 1000}, {1, 1}});
    std::vector<int> indx(2);
    float d = 0;
    ludcmp(a, indx, d);
    EXPECT_EQ(indx, (std::vector<int>{2, 2}));
    EXPECT_EQ(d, -1.0f);
    // Permutation matrix: one exchange, factors are the identity.
    matrix<float> p = matrix<float>::from_rows({{0, 1}, {1, 0}});
    ludcmp(p, indx, d);
    EXPECT_EQ(indx, (std::vector<int>{2, 2}));
    EXPECT_EQ(d, -1.0f);
    EXPECT_EQ(p(0, 0), 1.0f);
    EXPECT_EQ(p(0, 1), 0.0f);
    EXPECT_EQ(p(1, 0), 0.0f);
    EXPECT_EQ(p(1, 1), 1.0f);
}

TEST(NumlibLu, SingularMatricesAreReported) {
    // A zero row: nothing is changed; equal rows: the zero pivot is reported, not patched.
    struct Case {
        matrix<float> a;
        bool unchanged;
    };
    std::vector<Case> cases;
    cases.push_back({matrix<float>::from_rows({{0}}), true});
    cases.push_back({matrix<float>::from_rows({{1, 2}, {0, 0}}), true});
    cases.push_back({matrix<float>::from_rows({{1, 1}, {1, 1}}), false});
    cases.push_back({matrix<float>::from_rows({{1, 2, 3}, {2, 4, 6}, {1, 0, 1}}), false});
    for (auto& c : cases) {
        matrix<float> a(c.a);
        int n = a.rows();
        std::vector<int> indx(n, -5);
        float d = 0;
        int status = 0;
        ludcmp(a, indx, d, &status);
        EXPECT_EQ(status, -1);
        if (c.unchanged) {
            EXPECT_EQ(indx[0], -5);
            EXPECT_EQ(d, 1.0f);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) EXPECT_EQ(a(i, j), c.a(i, j));
        }
        matrix<float> again(c.a);
        if (!c.unchanged) {
            EXPECT_THROW(ludcmp(again, indx, d), NumlibStop);
        }
    }
    matrix<float> empty(0, 0);
    std::vector<int> none;
    float d = 0;
    int status = 5;
    ludcmp(empty, none, d, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(d, 1.0f);
}

TEST(NumlibLu, ExtentMismatchStops) {
    matrix<float> a(2, 3);
    std::vector<int> indx(2);
    float d;
    EXPECT_THROW(ludcmp(a, indx, d), NumlibStop);
}

TEST(NumlibCholesky, FactorAndSolve) {
    // Upper triangle [[4,2],[.,5]] with junk below the diagonal.
    matrix<double> a = matrix<double>::from_rows({{4, 2}, {NAN, 5}});
    std::vector<double> p(2), x(2);
    int status = 9;
    choldc(a, p, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(p[0], 2.0);
    EXPECT_EQ(p[1], 2.0);
    EXPECT_EQ(a(1, 0), 1.0);
    EXPECT_EQ(a(0, 1), 2.0);
    std::vector<double> b{8, 9};
    cholsl(a, p, b, x);
    EXPECT_DOUBLE_EQ(x[0], 1.375);
    EXPECT_DOUBLE_EQ(x[1], 1.25);

    // A larger SPD system: A = M^T M + I.
    int n = 12;
    std::mt19937 gen(4);
    std::uniform_real_distribution<double> dist(-1, 1);
    matrix<double> m(n, n), spd(n, n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) m(i, j) = dist(gen);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = i == j ? 1.0 : 0.0;
            for (int k = 0; k < n; ++k) s += m(k, i) * m(k, j);
            spd(i, j) = s;
        }
    std::vector<double> xt(n), rhs(n, 0.0), xs(n), pp(n);
    for (int i = 0; i < n; ++i) xt[i] = i - 3.5;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) rhs[i] += spd(i, j) * xt[j];
    choldc(spd, pp, status);
    ASSERT_EQ(status, 0);
    cholsl(spd, pp, rhs, xs);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(xs[i], xt[i], 1e-10);
}

TEST(NumlibCholesky, NotPositiveDefinite) {
    for (auto rows : {matrix<double>::from_rows({{0}}), matrix<double>::from_rows({{-1}}),
                      matrix<double>::from_rows({{1, 1}, {1, 1}})}) {
        std::vector<double> p(rows.rows(), -7.0);
        int status = 0;
        choldc(rows, p, status);
        EXPECT_EQ(status, -1);
        EXPECT_EQ(p.back(), -7.0);  // the failing step writes nothing
    }
    matrix<double> a(2, 2);
    std::vector<double> p(2), b(2), x(3);
    EXPECT_THROW(cholsl(a, p, b, x), NumlibStop);
}

TEST(NumlibGaussj, InvertsAndSolves) {
    int n = 6;
    matrix<float> a = random_matrix(n, 11u, 3.0f);
    matrix<float> inv(a);
    matrix<float> b(n, 2);
    std::vector<float> x1(n), x2(n);
    for (int i = 0; i < n; ++i) x1[i] = 1.0f + i, x2[i] = -0.5f * i;
    auto b1 = times(a, x1), b2 = times(a, x2);
    for (int i = 0; i < n; ++i) b(i, 0) = b1[i], b(i, 1) = b2[i];
    gaussj(inv, b);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(b(i, 0), x1[i], 1e-4f);
        EXPECT_NEAR(b(i, 1), x2[i], 1e-4f);
        for (int j = 0; j < n; ++j) {
            float s = 0;
            for (int k = 0; k < n; ++k) s += a(i, k) * inv(k, j);
            EXPECT_NEAR(s, i == j ? 1.0f : 0.0f, 1e-5f);
        }
    }
    // Symmetric pivot tie: the first pivot is (2,1); the result is the plain inverse.
    matrix<float> t = matrix<float>::from_rows({{1, 3}, {3, 1}});
    matrix<float> none(2, 0);
    gaussj(t, none);
    EXPECT_FLOAT_EQ(t(0, 0), -0.125f);
    EXPECT_FLOAT_EQ(t(0, 1), 0.375f);
    EXPECT_FLOAT_EQ(t(1, 0), 0.375f);
    EXPECT_FLOAT_EQ(t(1, 1), -0.125f);
}

TEST(NumlibGaussj, SingularStops) {
    matrix<float> a = matrix<float>::from_rows({{1, 2}, {2, 4}});
    matrix<float> b(2, 1);
    try {
        gaussj(a, b);
        FAIL();
    } catch (const NumlibStop& e) {
        EXPECT_STREQ(e.what(), "nrerror: gaussj: singular matrix (2)");
        EXPECT_EQ(e.stop_text(), "program terminated by nrerror");
    }
}

TEST(NumlibSavgol, PublishedWeights) {
    struct Case {
        int nl, nr, ld, m;
        std::vector<double> expected;
    };
    std::vector<Case> cases{
        {0, 0, 0, 0, {1}},
        {2, 2, 0, 0, {0.2, 0.2, 0.2, 0.2, 0.2}},
        {2, 2, 0, 2, {17 / 35., 12 / 35., -3 / 35., -3 / 35., 12 / 35.}},
        {2, 2, 1, 2, {0, -0.1, -0.2, 0.2, 0.1}},
        {2, 2, 2, 2, {-2 / 14., -1 / 14., 2 / 14., 2 / 14., -1 / 14.}},
        {3, 3, 0, 2, {1 / 3., 2 / 7., 1 / 7., -2 / 21., -2 / 21., 1 / 7., 2 / 7.}},
        {1, 1, 0, 2, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        auto w = savgol(c.nl, c.nr, c.ld, c.m);
        ASSERT_EQ(w.size(), c.expected.size());
        for (std::size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(w[i], c.expected[i], 2e-6) << i;
    }
}

TEST(NumlibSavgol, AgreesWithScipyIncludingOneSidedWindows) {
    struct Case {
        int nl, nr, ld, m;
    };
    std::vector<Case> cases{{0, 2, 0, 1}, {2, 0, 0, 2}, {4, 6, 1, 3},
                            {7, 7, 0, 4}, {5, 3, 2, 4}, {6, 6, 3, 6}};
    std::ostringstream py;
    py << "import math\nfrom scipy.signal import savgol_coeffs\n";
    for (const auto& c : cases)
        py << "print(' '.join(repr(float(v)/math.factorial(" << c.ld << ")) for v in savgol_coeffs("
           << c.nl + c.nr + 1 << "," << c.m << ",deriv=" << c.ld << ",pos=" << c.nl << ",use='dot')))\n";
    std::istringstream out(testing::run_python(py.str()));
    for (const auto& c : cases) {
        int np = c.nl + c.nr + 1;
        std::vector<double> ref(np);  // by offset -nl .. nr
        for (auto& v : ref) out >> v;
        auto w = savgol(c.nl, c.nr, c.ld, c.m);
        for (int k = -c.nl; k <= c.nr; ++k) EXPECT_NEAR(w[(np - k) % np], ref[k + c.nl], 2e-5) << k;
    }
}

TEST(NumlibSavgol, BadArgumentsStopBeforeWriting) {
    for (auto args : std::vector<std::vector<int>>{
             {1, 1, 0, 3}, {2, 2, 3, 2}, {-3, 2, 0, 0}, {2, -1, 0, 0}, {2, 2, -1, 2}, {2, 2, -2, -1}}) {
        try {
            savgol(args[0], args[1], args[2], args[3]);
            FAIL();
        } catch (const NumlibStop& e) {
            EXPECT_STREQ(e.what(), "nrerror: an assertion failed with this tag:savgol args");
        }
    }
}

}  // namespace
}  // namespace zarn
