#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/numlib_sparse.h"
#include "base/numlib_util.h"

namespace zarn {
namespace {

TEST(NumlibSparse, ConversionProductsAndDiagonal) {
    // Columns (4,0,1), (0,5,0), (2,0,0).
    matrix<double> a = matrix<double>::from_rows({{4, 0, 2}, {0, 5, 0}, {1, 0, 0}});
    SPARSE_DP_TYPE s;
    sprsin_dp(a, 0.5, s);
    EXPECT_EQ(s.order, 3);
    EXPECT_EQ(s.stored, 4);
    EXPECT_EQ(s.values, (std::vector<double>{4, 1, 5, 2}));
    EXPECT_EQ(s.row_index, (std::vector<int>{1, 3, 2, 1}));
    EXPECT_EQ(s.column_index, (std::vector<int>{1, 1, 2, 3}));
    std::vector<double> x{1, 1, 1}, b{9, 9, 9}, d(3, 9);
    sprsax_dp(s, x, b);
    EXPECT_EQ(b, (std::vector<double>{6, 5, 1}));
    sprstx_dp(s, x, b);
    EXPECT_EQ(b, (std::vector<double>{5, 5, 2}));
    sprsdiag_dp(s, d);
    EXPECT_EQ(d, (std::vector<double>{4, 5, 0}));

    matrix<float> f = matrix<float>::from_rows({{1, -0.5f}, {NAN, 0}});
    SPARSE_SP_TYPE sf;
    sprsin_sp(f, 0.5f, sf);  // equal to the threshold and NaN are not kept
    EXPECT_EQ(sf.stored, 1);
    sprsin_sp(f, -1.0f, sf);  // negative threshold: all but the NaN
    EXPECT_EQ(sf.stored, 3);
    matrix<float> rect(2, 3);
    EXPECT_THROW(sprsin_sp(rect, 0.0f, sf), NumlibStop);
    std::vector<float> xs(2), bs(3);
    sprsin_sp(f, 0.0f, sf);
    EXPECT_THROW(sprsax_sp(sf, xs, bs), NumlibStop);
}

TEST(NumlibSparse, HandBuiltRecordOutsideRowsIsDropped) {
    SPARSE_SP_TYPE s;
    s.order = 2;
    s.stored = 2;
    s.values = {3, 7};
    s.row_index = {1, 5};
    s.column_index = {1, 2};
    std::vector<float> x{1, 1}, b{4, 4};
    sprsax_sp(s, x, b);
    EXPECT_EQ(b, (std::vector<float>{3, 0}));
}

void fill_linbcg(const matrix<double>& a) {
    sprsin_dp(a, 1.0e-6, linbcg_matrix());
}

TEST(NumlibLinbcg, SolvesNonSymmetricSystemUnderEveryCriterion) {
    int n = 30;
    std::mt19937 gen(8);
    std::uniform_real_distribution<double> dist(-1, 1);
    matrix<double> a(n, n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) a(i, j) = (std::abs(i - j) <= 2 ? dist(gen) : 0.0) + (i == j ? 6.0 : 0.0);
    fill_linbcg(a);
    std::vector<double> xt(n), b(n, 0.0);
    for (int i = 0; i < n; ++i) xt[i] = std::sin(0.3 * i);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) b[i] += a(i, j) * xt[j];
    for (int itol : {1, 2, 3, 4}) {
        std::vector<double> x(n, 0.0);
        int iter = -1, status = -5;
        double err = -1;
        linbcg(b, x, itol, 1e-10, 200, iter, err, status);
        EXPECT_EQ(status, 0);
        EXPECT_LE(err, 1e-10) << itol;
        for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], xt[i], 1e-7) << itol;
    }
}

TEST(NumlibLinbcg, IterationLimitZeroDiagonalAndBadItol) {
    // A system too large to be solved exactly within the limit.
    int n = 200;
    matrix<double> a(n, n);
    for (int i = 0; i < n; ++i) {
        a(i, i) = 2.0 + 0.01 * i;
        if (i + 1 < n) a(i, i + 1) = 1.0, a(i + 1, i) = -0.7;
    }
    fill_linbcg(a);
    std::vector<double> b(n, 1.0), x(n, 0.0);
    int iter, status;
    double err;
    linbcg(b, x, 1, -1.0, 40, iter, err, status);  // negative tolerance never passes
    EXPECT_EQ(iter, 41);
    EXPECT_EQ(status, 0);
    std::fill(x.begin(), x.end(), 0.0);
    linbcg(b, x, 1, -1.0, 0, iter, err, status);
    EXPECT_EQ(iter, 1);
    // Diagonal matrix: one iteration gives the exact solution.
    fill_linbcg(matrix<double>::from_rows({{2, 0}, {0, 4}}));
    std::vector<double> b2{2, 2}, x2{0, 0};
    linbcg(b2, x2, 1, 1e-12, 40, iter, err, status);
    EXPECT_EQ(iter, 1);
    EXPECT_NEAR(x2[0], 1.0, 1e-15);
    EXPECT_NEAR(x2[1], 0.5, 1e-15);
    // Starting at the solution: no division by zero, x kept.
    linbcg(b2, x2, 1, 1e-12, 40, iter, err, status);
    EXPECT_EQ(status, 0);
    EXPECT_DOUBLE_EQ(x2[0], 1.0);
    // A missing diagonal element.
    fill_linbcg(matrix<double>::from_rows({{0, 1}, {1, 2}}));
    std::vector<double> x3{0.25, 0.5};
    linbcg(b2, x3, 1, 1e-6, 40, iter, err, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(iter, 0);
    EXPECT_EQ(x3, (std::vector<double>{0.25, 0.5}));
    for (int bad : {0, 5}) {
        try {
            linbcg(b2, x3, bad, 1e-6, 40, iter, err, status);
            FAIL();
        } catch (const NumlibStop& e) {
            EXPECT_STREQ(e.what(), "nrerror: illegal itol in linbcg");
        }
    }
    EXPECT_EQ(linbcg_norm(std::vector<double>{}, 1), 0.0);
    EXPECT_EQ(linbcg_norm(std::vector<double>{}, 4), -std::numeric_limits<double>::max());
    EXPECT_EQ(linbcg_norm(std::vector<double>{3, -4}, 4), 4.0);
}

}  // namespace
}  // namespace zarn
