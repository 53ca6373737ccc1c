#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/numlib_util.h"

namespace zarn {
namespace {

template <class F>
NumlibStop caught(F f) {
    try {
        f();
    } catch (const NumlibStop& e) {
        return e;
    }
    ADD_FAILURE() << "no stop";
    return NumlibStop("", "");
}

TEST(NumlibChecks, PassingChecksReturnTheCommonExtent) {
    assert_v({}, "empty");
    assert1(true, "t");
    assert4(true, true, true, true, "t");
    EXPECT_EQ(assert_eq2(0, 0, "t"), 0);
    EXPECT_EQ(assert_eq3(5, 5, 5, "t"), 5);
    EXPECT_EQ(assert_eq4(2, 2, 2, 2, "t"), 2);
    EXPECT_EQ(assert_eqn({7}, "t"), 7);
}

TEST(NumlibChecks, FailuresCarryLineAndStopText) {
    struct Case {
        std::function<void()> f;
        std::string line, stop;
    };
    std::vector<Case> cases{
        {[] { assert1(false, "dfridr arg"); }, "nrerror: an assertion failed with this tag:dfridr arg",
         "program terminated by assert1"},
        {[] { assert3(true, true, false, "x"); }, "nrerror: an assertion failed with this tag:x",
         "program terminated by assert3"},
        {[] {
             assert_v({true, false}, "v");
         },
         "nrerror: an assertion failed with this tag:v", "program terminated by assert_v"},
        {[] { assert_eq4(1, 1, 1, 2, "indexx_sp"); }, "nrerror: an assert_eq failed with this tag:indexx_sp",
         "program terminated by assert_eq4"},
        {[] { assert_eq3(2, 1, 1, "a"); }, "nrerror: an assert_eq failed with this tag:a",
         "program terminated by assert_eq3"},
        {[] {
             assert_eqn({3, 3, 3, 3, 4}, "cholsl");
         },
         "nrerror: an assert_eq failed with this tag:cholsl", "program terminated by assert_eqn"},
        {[] { nrerror("indexx: NSTACK too small"); }, "nrerror: indexx: NSTACK too small",
         "program terminated by nrerror"},
    };
    for (const auto& c : cases) {
        NumlibStop e = caught(c.f);
        EXPECT_EQ(e.what(), c.line);
        EXPECT_EQ(e.stop_text(), c.stop);
    }
}

TEST(NumlibArrays, CopyPositionsAndSwaps) {
    std::vector<float> src{1, 2, 3, 4, 5}, small(3), big(7, -1.0f);
    int copied, not_copied;
    copy_array_real(src, small, copied, not_copied);
    EXPECT_EQ(copied, 3);
    EXPECT_EQ(not_copied, 2);
    copy_array_real(src, big, copied, not_copied);
    EXPECT_EQ(copied, 5);
    EXPECT_EQ(not_copied, 0);
    EXPECT_EQ(big[6], -1.0f);
    EXPECT_EQ(position_of_min(std::vector<float>{3, 1, 1}), 2);
    EXPECT_EQ(position_of_min(std::vector<float>{}), 1);
    EXPECT_EQ(position_of_min(std::vector<float>{NAN, NAN}), 1);
    EXPECT_EQ(position_of_max(std::vector<float>{-1, -1}), 1);
    EXPECT_EQ(position_of_max(std::vector<float>{-1, 4, 4}), 2);
    std::vector<float> a{1, 2, 3}, b{4, 5, 6};
    swap_real_vectors_where(a, b, {true, false, true});
    EXPECT_EQ(a, (std::vector<float>{4, 2, 6}));
    EXPECT_EQ(b, (std::vector<float>{1, 5, 3}));
    swap_real_vectors_where(a, b, {false, false, false});
    EXPECT_EQ(a, (std::vector<float>{4, 2, 6}));
}

TEST(NumlibArrays, DiagonalOuterScatterNorm) {
    matrix<float> m(3, 5, 2.0f);
    diagmult_rv(m, std::vector<float>{1, 2, 3});
    EXPECT_EQ(m(2, 2), 6.0f);
    EXPECT_EQ(m(0, 1), 2.0f);
    EXPECT_THROW(diagmult_rv(m, std::vector<float>(5, 1.0f)), NumlibStop);
    auto o = outer_product(std::vector<float>{1, 2}, std::vector<float>{3, 4, 5});
    EXPECT_EQ(o.rows(), 2);
    EXPECT_EQ(o(1, 2), 10.0f);
    std::vector<float> dest{0, 0, 0};
    scatter_add_r(dest, std::vector<float>{1, 2, 4, 8, 16}, std::vector<int>{0, -1, 4, 2, 2});
    EXPECT_EQ(dest, (std::vector<float>{0, 24, 0}));
    EXPECT_THROW(scatter_add_r(dest, std::vector<float>{1}, std::vector<int>{1, 2}), NumlibStop);
    EXPECT_EQ(vector_norm(std::vector<float>{3, 4}), 5.0f);
    EXPECT_EQ(vector_norm(std::vector<float>{}), 0.0f);
}

TEST(NumlibSequences, ProgressionsFollowTheirSchemes) {
    EXPECT_TRUE(arithmetic_progression(1, 1, 0).empty());
    for (int n : {1, 16, 17, 40, 1000}) {
        auto v = arithmetic_progression(-2.0f, 0.25f, n);
        ASSERT_EQ(static_cast<int>(v.size()), n);
        for (int k = 0; k < n; ++k) EXPECT_FLOAT_EQ(v[k], -2.0f + 0.25f * k);  // exact in binary
        auto d = arithmetic_progression_dp(1.0, 0.1, n);
        EXPECT_NEAR(d.back(), 1.0 + 0.1 * (n - 1), 1e-12);
    }
    // n = 17: element 17 is the doubled step added to element 1.
    float inc = 0.1f;
    auto v = arithmetic_progression(0.3f, inc, 17);
    float step = inc * 8.0f;
    EXPECT_EQ(v[16], (step + step) + v[0]);
    EXPECT_EQ(v[9], step + v[1]);
    std::vector<int> seq(20);
    arithmetic_progression_int(seq, 1, 1, 20);
    EXPECT_EQ(seq[19], 20);
    auto g = geometric_progression(3.0f, 1.1f, 5);
    float s = 1.1f * 1.1f;
    EXPECT_EQ(g[2], s * g[0]);
    EXPECT_EQ(g[4], (s * s) * g[0]);
    auto c = cumulative_sum_int(std::vector<int>(16, 1), 10);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(c[i], 11 + i);
    auto w = cumulative_sum_int(std::vector<int>{std::numeric_limits<int>::max(), 1});
    EXPECT_EQ(w[1], std::numeric_limits<int>::min());  // wraps
}

TEST(NumlibSequences, RootsOfUnityAndPolynomials) {
    auto r = roots_of_unity(4, 4);
    EXPECT_NEAR(r[1].real(), 0.0f, 1e-7f);
    EXPECT_NEAR(r[1].imag(), 1.0f, 1e-7f);
    EXPECT_NEAR(r[2].real(), -1.0f, 1e-7f);
    EXPECT_NEAR(r[3].imag(), -1.0f, 1e-6f);
    auto many = roots_of_unity(-64, 40);
    for (int j = 0; j < 40; ++j) {
        EXPECT_NEAR(many[j].real(), std::cos(-2 * M_PI * j / 64), 2e-6);
        EXPECT_NEAR(many[j].imag(), std::sin(-2 * M_PI * j / 64), 2e-6);
    }
    EXPECT_TRUE(roots_of_unity(4, 0).empty());
    EXPECT_STREQ(caught([] { roots_of_unity(0, 3); }).what(), "nrerror: roots_of_unity: n must not be zero");

    std::vector<float> nine(9, 1.0f);
    EXPECT_EQ(poly_eval(2.0f, nine), 511.0f);
    EXPECT_EQ(poly_eval(2.0f, std::vector<float>{}), 0.0f);
    EXPECT_EQ(poly_eval(123.0f, std::vector<float>{4}), 4.0f);
    // Horner across points and folding per point agree with a direct sum.
    std::vector<float> coef{1, -0.5f, 0.25f, 2, -1, 0.125f, 0.5f, -0.25f, 0.1f};
    for (int m : {1, 3, 9, 12}) {
        std::vector<float> x(m);
        for (int i = 0; i < m; ++i) x[i] = -1.0f + 0.3f * i;
        auto vals = polynomial_values(x, coef);
        for (int i = 0; i < m; ++i) {
            double ref = 0, p = 1;
            for (float cc : coef) ref += cc * p, p *= x[i];
            EXPECT_NEAR(vals[i], ref, 1e-4 * (1 + std::fabs(ref))) << m;
        }
    }
    EXPECT_EQ(polynomial_values(std::vector<float>{1, 2}, std::vector<float>{}), (std::vector<float>{0, 0}));
}

}  // namespace
}  // namespace zarn
