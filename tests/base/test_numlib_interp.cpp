#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/numlib_interp.h"
#include "base/numlib_util.h"

namespace zarn {
namespace {

TEST(NumlibSpline, ClampedSplineIsExactOnCubics) {
    // A clamped spline with the true end slopes reproduces any cubic.
    auto f = [](float t) { return 0.5f * t * t * t - 2.0f * t * t + t - 3.0f; };
    auto df = [](float t) { return 1.5f * t * t - 4.0f * t + 1.0f; };
    std::vector<float> x{-2.0f, -1.2f, 0.0f, 0.5f, 1.7f, 3.0f}, y, y2(6);
    for (float t : x) y.push_back(f(t));
    spline(x, y, df(x.front()), df(x.back()), y2);
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(y2[i], 3.0f * x[i] - 4.0f, 2e-4f);
    for (float t = -2.0f; t <= 3.0f; t += 0.137f) EXPECT_NEAR(splint(x, y, y2, t), f(t), 2e-4f) << t;
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(splint(x, y, y2, x[i]), y[i], 1e-5f);
    // Outside the table the end cubics are extrapolated.
    EXPECT_NEAR(splint(x, y, y2, -2.5f), f(-2.5f), 1e-3f);
    EXPECT_NEAR(splint(x, y, y2, 3.4f), f(3.4f), 1e-3f);
    // Descending knots give the same curve.
    std::vector<float> xr(x.rbegin(), x.rend()), yr(y.rbegin(), y.rend()), y2r(6);
    spline(xr, yr, df(xr.front()), df(xr.back()), y2r);
    EXPECT_NEAR(splint(xr, yr, y2r, 0.9f), f(0.9f), 2e-4f);
}

TEST(NumlibSpline, EndConditions) {
    std::vector<float> x{1, 3}, y{2, 6}, y2(2);
    spline(x, y, 0.0f, 0.0f, y2);  // s = 2, h = 2
    EXPECT_NEAR(y2[0], 6.0f, 1e-6f);
    EXPECT_NEAR(y2[1], -6.0f, 1e-6f);
    spline(x, y, 1e30f, 1e30f, y2);
    EXPECT_EQ(y2, (std::vector<float>{0, 0}));
    EXPECT_FLOAT_EQ(splint(x, y, y2, 2.5f), 5.0f);  // linear
    spline(x, y, 0.99e30f, 1e30f, y2);              // exactly 0.99e30 is a slope
    EXPECT_NE(y2[0], 0.0f);
    std::vector<float> bad{1, 1}, z(2, 0.0f);
    try {
        splint(bad, y, z, 1.0f);
        FAIL();
    } catch (const NumlibStop& e) {
        EXPECT_STREQ(e.what(), "nrerror: bad xa input in splint");
    }
    std::vector<float> three(3);
    EXPECT_THROW(spline(x, y, 0, 0, three), NumlibStop);
}

TEST(NumlibTridag, SolvesAndStops) {
    std::vector<float> a{1, 1, 1}, b{4, 4, 4, 4}, c{1, 1, 1}, x{1, -2, 3, 0.5f}, r(4), u(4, 7.0f);
    for (int i = 0; i < 4; ++i)
        r[i] = b[i] * x[i] + (i > 0 ? a[i - 1] * x[i - 1] : 0) + (i < 3 ? c[i] * x[i + 1] : 0);
    tridag_ser(a, b, c, r, u);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(u[i], x[i], 1e-6f);
    std::vector<float> b0{0, 4, 4, 4}, untouched(4, 7.0f);
    try {
        tridag_ser(a, b0, c, r, untouched);
        FAIL();
    } catch (const NumlibStop& e) {
        EXPECT_STREQ(e.what(), "nrerror: tridag_ser: Error at code stage 1");
    }
    EXPECT_EQ(untouched, std::vector<float>(4, 7.0f));
    std::vector<float> b2{1, 1, 4, 4};  // second pivot 1 - 1*1 = 0
    EXPECT_THROW(tridag_ser(a, b2, c, r, u), NumlibStop);
}

TEST(NumlibLocate, BracketsInBothDirections) {
    std::vector<float> up{1, 2, 3, 4, 5}, down{5, 4, 3, 2, 1}, one{2};
    struct Case {
        const std::vector<float>* t;
        float x;
        int j;
    };
    for (const Case& c : {Case{&up, 0.5f, 0}, Case{&up, 9, 5}, Case{&up, 1, 1}, Case{&up, 5, 4},
                          Case{&up, 2.5f, 2}, Case{&up, 3, 3}, Case{&down, 9, 0}, Case{&down, 0, 5},
                          Case{&down, 3.5f, 2}, Case{&down, 5, 1}, Case{&down, 1, 4}, Case{&one, 2, 1}})
        EXPECT_EQ(locate_bracket(*c.t, c.x), c.j) << c.x;
}

TEST(NumlibPolint, ReproducesPolynomialAndStopsOnEqualAbscissae) {
    std::vector<float> xa{-1, 0, 1, 2.5f}, ya;
    for (float t : xa) ya.push_back(t * t * t - t + 2.0f);
    float y, dy = -99;
    polint(xa, ya, 0.3f, y, dy);
    EXPECT_NEAR(y, 0.027f - 0.3f + 2.0f, 1e-5f);
    std::vector<float> x1{3}, y1{7};
    dy = -99;
    polint(x1, y1, 10.0f, y, dy);
    EXPECT_EQ(y, 7.0f);
    EXPECT_EQ(dy, -99.0f);
    std::vector<float> same{1, 2, 1}, v{1, 2, 3};
    try {
        polint(same, v, 1.5f, y, dy);
        FAIL();
    } catch (const NumlibStop& e) {
        EXPECT_STREQ(e.what(), "nrerror: polint: calculation failure");
    }
}

TEST(NumlibChebyshev, FitEvalAndDerivativeOnKnownFunctions) {
    float a = -0.5f, b = 2.0f;
    // exp on [a, b]: 12 terms reach single precision.
    auto c = chebyshev_fit(a, b, 12, [](std::span<const float> x) {
        std::vector<float> f;
        for (float t : x) f.push_back(std::exp(t));
        return f;
    });
    for (float t = a; t <= b; t += 0.1f)
        EXPECT_NEAR(chebyshev_eval(a, b, c, t), std::exp(t), 3e-6f * std::exp(t));
    auto d = chebyshev_derivative(a, b, c);
    EXPECT_EQ(d.back(), 0.0f);
    for (float t = a; t <= b; t += 0.1f)
        EXPECT_NEAR(chebyshev_eval(a, b, d, t), std::exp(t), 5e-5f * std::exp(t));
    // A polynomial of degree below n is reproduced.
    auto p = chebyshev_fit(0.0f, 1.0f, 4, [](std::span<const float> x) {
        std::vector<float> f;
        for (float t : x) f.push_back(2 * t * t - t + 0.25f);
        return f;
    });
    EXPECT_NEAR(chebyshev_eval(0.0f, 1.0f, p, 0.8f), 0.73f, 1e-6f);
    std::vector<float> two{2, 0, 0}, lin{0, 1}, half{3};
    EXPECT_FLOAT_EQ(chebyshev_eval(a, b, two, 7.0f), 1.0f);
    EXPECT_FLOAT_EQ(chebyshev_eval(0.0f, 4.0f, lin, 3.0f), 0.5f);
    EXPECT_FLOAT_EQ(chebyshev_eval(0.0f, 4.0f, half, -9.0f), 1.5f);
    auto dl = chebyshev_derivative(0.0f, 4.0f, std::vector<float>{5, 3});
    EXPECT_EQ(dl, (std::vector<float>{3.0f, 0.0f}));  // 2*3*2/4
}

TEST(NumlibChebyshev, CumulativeSum) {
    std::vector<float> v(40);
    for (int i = 0; i < 40; ++i) v[i] = 0.5f * i - 3.0f;
    for (int n : {0, 1, 15, 16, 17, 40}) {
        auto r = cumulative_sum(std::span<const float>(v).first(n), 2.0f);
        ASSERT_EQ(static_cast<int>(r.size()), n);
        float s = 2.0f;
        for (int i = 0; i < n; ++i) {
            s += v[i];
            EXPECT_FLOAT_EQ(r[i], s) << n;
        }
    }
}

}  // namespace
}  // namespace zarn
