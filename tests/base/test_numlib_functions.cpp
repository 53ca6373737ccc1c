#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "base/numlib_functions.h"
#include "base/numlib_util.h"
#include "common/test_support.h"

namespace zarn {
namespace {

void expect_stop(const std::function<void()>& f, const char* line) {
    try {
        f();
        FAIL() << line;
    } catch (const NumlibStop& e) {
        EXPECT_STREQ(e.what(), line);
    }
}

TEST(NumlibGamma, LogGammaAtKnownPoints) {
    EXPECT_NEAR(gammln_s(1.0f), 0.0f, 1e-7f);
    EXPECT_NEAR(gammln_s(2.0f), 0.0f, 1e-7f);
    EXPECT_NEAR(gammln_s(0.5f), 0.5723649f, 1e-6f);
    EXPECT_NEAR(gammln_s(10.0f), 12.801827f, 1e-5f);
    std::vector<float> xs{0.5f, 3.0f, 10.0f};
    auto v = gammln_v(xs);
    EXPECT_NEAR(v[1], std::log(2.0f), 1e-6f);
    EXPECT_NEAR(v[2], 12.801827f, 1e-5f);
    expect_stop([] { gammln_s(0.0f); }, "nrerror: an assertion failed with this tag:gammln_s arg");
    expect_stop(
        [] {
            gammln_v(std::vector<float>{1, -1});
        },
        "nrerror: an assertion failed with this tag:gammln_v arg");
    EXPECT_TRUE(gammln_v(std::vector<float>{}).empty());
}

TEST(NumlibGamma, IncompleteGammaAgainstScipy) {
    std::vector<float> a{0.5f, 1.0f, 1.5f, 1.5f, 3.0f, 7.5f, 100.0f, 2.0f, 0.2f};
    std::vector<float> x{1.0f, 2.0f, 0.35f, 1.4f, 4.0f, 2.0f, 100.0f, 0.0f, 6.0f};
    std::ostringstream py;
    py << "from scipy.special import gammaincc\nprint(' '.join(repr(float(gammaincc(a,x))) for a,x in [";
    for (std::size_t i = 0; i < a.size(); ++i) py << "(" << a[i] << "," << x[i] << "),";
    py << "]))\n";
    std::istringstream out(testing::run_python(py.str()));
    auto qv = gammq_v(a, x);
    for (std::size_t i = 0; i < a.size(); ++i) {
        double ref;
        out >> ref;
        EXPECT_NEAR(gammq_s(a[i], x[i]), ref, 2e-6 + 2e-5 * ref) << a[i] << " " << x[i];
        EXPECT_NEAR(qv[i], gammq_s(a[i], x[i]), 1e-6f);
    }
    EXPECT_EQ(gammq_s(2.0f, 0.0f), 1.0f);
    float gln = -7.0f;
    EXPECT_EQ(gser_s(2.0f, 0.0f, &gln), 0.0f);
    EXPECT_EQ(gcf_s(2.0f, 0.0f, &gln), 1.0f);
    EXPECT_EQ(gln, -7.0f);  // not assigned on the early return
    gser_s(3.0f, 1.0f, &gln);
    EXPECT_NEAR(gln, std::log(2.0f), 1e-6f);
}

TEST(NumlibGamma, StopsAndArrayChecks) {
    expect_stop([] { gammq_s(2500.0f, 2500.0f); }, "nrerror: a too large, ITMAX too small in gser_s");
    expect_stop([] { gammq_s(100000.0f, 100001.0f); }, "nrerror: a too large, ITMAX too small in gcf_s");
    expect_stop([] { gammq_s(1.0f, -0.5f); }, "nrerror: an assertion failed with this tag:gammq_s args");
    expect_stop([] { gammq_s(0.0f, 1.0f); }, "nrerror: an assertion failed with this tag:gammq_s args");
    expect_stop([] { gammq_v(std::vector<float>(3, 1.0f), std::vector<float>(4, 1.0f)); },
                "nrerror: an assert_eq failed with this tag:gammq_v");
    expect_stop(
        [] {
            gammq_v(std::vector<float>{1.0f, 2500.0f}, std::vector<float>{0.5f, 2500.0f});
        },
        "nrerror: a too large, ITMAX too small in gser_v");
    std::vector<float> a{1, 2, 3}, x{0.5f, 0.5f, 0.5f}, g2(2), g3(3);
    std::span<float> s2(g2), s3(g3);
    expect_stop([&] { gser_v(a, x, &s2); }, "nrerror: gser: Not enough space for gln");
    gser_v(a, x, &s3);
    EXPECT_NEAR(g3[2], std::log(2.0f), 1e-6f);
    EXPECT_TRUE(gammq_v(std::vector<float>{}, std::vector<float>{}).empty());
}

TEST(NumlibDfridr, DerivativesWithErrorEstimate) {
    int calls = 0;
    float err = -1;
    float d = dfridr(
        [&](float t) {
            ++calls;
            return 3.0f * t * t - t;
        },
        2.0f, 0.5f, err);
    EXPECT_NEAR(d, 11.0f, 1e-4f);
    EXPECT_LT(err, 1e-3f);
    EXPECT_LE(calls, 20);
    d = dfridr([](float t) { return std::sin(t); }, 1.0f, -0.3f, err);  // negative step
    EXPECT_NEAR(d, std::cos(1.0f), 1e-4f);
    EXPECT_LT(err, 1e-3f);
    expect_stop(
        [] {
            float e;
            dfridr([](float t) { return t; }, 0.0f, 0.0f, e);
        },
        "nrerror: an assertion failed with this tag:dfridr arg");
}

}  // namespace
}  // namespace zarn
