#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "common/test_support.h"
#include "pattern/background.h"
#include "pattern/datasetmod.h"
#include "pattern/pattern_readers.h"

namespace {

using namespace zarn;

TEST(BackgroundSeries, TellingValues) {
    std::vector<float> tt = {10, 20, 30, 40, 50}, bg(5, -1.0f);
    const float c1[1] = {4.0f};
    evaluate_background(0, bg, tt, c1, 0.0f);
    for (float v : bg) EXPECT_FLOAT_EQ(v, 2.0f);  // c(1) at half weight
    const float c2[2] = {4.0f, 1.0f};
    evaluate_background(0, bg, tt, c2, 0.0f);
    EXPECT_FLOAT_EQ(bg[0], 1.0f);
    EXPECT_FLOAT_EQ(bg[2], 2.0f);
    EXPECT_FLOAT_EQ(bg[4], 3.0f);
    // Chebyshev T2 at the ends and the middle.
    const float c3[3] = {0.0f, 0.0f, 1.0f};
    evaluate_background(0, bg, tt, c3, 0.0f);
    EXPECT_FLOAT_EQ(bg[0], 1.0f);
    EXPECT_FLOAT_EQ(bg[2], -1.0f);
    const float p[3] = {5.0f, 2.0f, 3.0f};
    evaluate_background(1, bg, tt, p, 30.0f);
    EXPECT_FLOAT_EQ(bg[2], 5.0f);                                   // at the reference
    EXPECT_NEAR(bg[4], 5 + 2 * (2.0f / 3) + 3 * (4.0f / 9), 1e-5);  // u = 50/30 - 1
    evaluate_background(2, bg, tt, p, 0.0f);
    EXPECT_NEAR(bg[0], 5 + 2 * std::cos(10 * 0.017453294f) + 3 * std::cos(20 * 0.017453294f), 1e-5);
    std::vector<float> zero_tt = {0.0f}, one(1, 9.0f);
    evaluate_background(2, one, zero_tt, p, 0.0f);
    EXPECT_FLOAT_EQ(one[0], 10.0f);
    evaluate_background(2, one, zero_tt, std::span<const float>(), 0.0f);
    EXPECT_FLOAT_EQ(one[0], 0.0f);
    std::vector<float> keep(5, 7.0f);
    for (int k : {3, 6, -1}) {
        evaluate_background(k, keep, tt, p, 1.0f);
        EXPECT_EQ(keep, std::vector<float>(5, 7.0f));
    }
}

TEST(BackgroundFit, RecoversSeriesThroughPoints) {
    for (int kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        const float truth[4] = {100.0f, 10.0f, -4.0f, 1.5f};
        std::vector<float> x(25), y(25);
        for (int i = 0; i < 25; ++i) x[static_cast<std::size_t>(i)] = 10.0f + 4.0f * i;
        evaluate_background(kind, y, x, truth, 58.0f);
        point_list pts;
        for (int i = 0; i < 25; ++i)
            pts.push_back({x[static_cast<std::size_t>(i)], y[static_cast<std::size_t>(i)]});
        std::vector<float> c(36, 0.0f);
        ASSERT_TRUE(fit_background_through_points(kind, pts, 4, c, 10.0f, 106.0f, 58.0f));
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(c[static_cast<std::size_t>(j)], truth[j], 2e-2 * std::max(1.0f, std::fabs(truth[j])));
    }
    // Too few points for the terms: the coefficients stay.
    point_list two = {{1, 1}, {2, 2}};
    std::vector<float> c(4, 9.0f);
    EXPECT_FALSE(fit_background_through_points(0, two, 4, c, 1, 2, 0));
    EXPECT_EQ(c, std::vector<float>(4, 9.0f));
}

TEST(BackgroundFit, AutomaticTermLimits) {
    std::vector<float> tt(200), y(200), bg(200);
    for (int i = 0; i < 200; ++i) {
        tt[static_cast<std::size_t>(i)] = 10.0f + 0.1f * i;
        y[static_cast<std::size_t>(i)] = 50.0f + 0.2f * i;
    }
    std::vector<float> c(36, 0.0f);
    std::int32_t n = 6;
    point_list none;
    fit_background_auto(tt, y, bg, 0, none, 20.0f, c, n);
    EXPECT_EQ(n, 6);  // nothing tried
    point_list one = {{15.0f, 60.0f}};
    fit_background_auto(tt, y, bg, 0, one, 20.0f, c, n);
    EXPECT_EQ(n, 1);
    EXPECT_FLOAT_EQ(bg[0], 60.0f);
    point_list line;
    for (int k = 0; k < 10; ++k) {
        const int i = 10 + 20 * k;
        line.push_back({tt[static_cast<std::size_t>(i)], y[static_cast<std::size_t>(i)]});
    }
    fit_background_auto(tt, y, bg, 1, line, 20.0f, c, n);
    EXPECT_LE(n, 7);  // NINT(0.7 × 10)
    EXPECT_GE(n, 2);  // a line needs two terms
    for (int i = 0; i < 200; i += 37)
        EXPECT_NEAR(bg[static_cast<std::size_t>(i)], y[static_cast<std::size_t>(i)], 0.05);
    std::vector<float> keep(200, 3.0f);
    fit_background_auto(tt, y, keep, 4, line, 20.0f, c, n);
    EXPECT_EQ(keep, std::vector<float>(200, 3.0f));
}

TEST(BackgroundFit, DensifyAcceptsDipsAndRejectsPeaks) {
    point_list pattern;
    for (int i = 0; i <= 100; ++i) {
        const float x = 10.0f + 0.1f * i;
        float y = 100.0f;
        if (x > 12.3f && x < 13.5f) y = 5000.0f;  // a strong peak under two candidates
        if (x > 16.5f && x < 17.5f) y = 50.0f;    // a dip
        pattern.push_back({x, y});
    }
    point_list pts = {{10.0f, 100.0f}, {15.0f, 100.0f}, {20.0f, 100.0f}};
    densify_background_points(pts, 1, 3, pattern, 0.5f);
    // Five candidates per gap; those under the peak are dropped, the dip pulls one down.
    EXPECT_EQ(point_count(pts), 3 + 5 + 5 - 2);
    for (std::size_t i = 1; i < pts.size(); ++i) EXPECT_LT(pts[i - 1].x, pts[i].x);
    bool dip = false;
    for (const auto& p : pts) {
        EXPECT_LT(p.y, 1000.0f);
        dip = dip || p.y == 50.0f;
    }
    EXPECT_TRUE(dip);
    point_list small = {{10.0f, 100.0f}, {10.2f, 100.0f}};
    densify_background_points(small, 1, 2, pattern, 0.5f);
    ASSERT_EQ(point_count(small), 3);  // one candidate at the middle
    EXPECT_NEAR(small[1].x, 10.1f, 1e-5);
}

TEST(BackgroundEstimation, WindowedMinimaRecentreOnEdges) {
    // Windows of 4 points; a minimum on a window's edge re-centres the window,
    // and the next window starts after the re-centred window's end.
    const float y[12] = {5, 9, 9, 1, 9, 9, 9, 9, 9, 9, 9, 9};
    point_list pattern;
    for (int i = 0; i < 12; ++i) pattern.push_back({static_cast<float>(i + 1), y[i]});
    point_list pts;
    coarse_background_minima(pattern, 4, pts);
    std::vector<float> xs;
    for (const auto& p : pts) xs.push_back(p.x);
    EXPECT_EQ(xs, (std::vector<float>{4, 5, 7, 9}));
}

TEST(BackgroundEstimation, KindsOnTheRealPbso4Pattern) {
    pattern_read_result r;
    read_pattern_file(zarn::testing::shared_file("powder/pbso4/PBSO4_xray.gda").string(), 4, r);
    ASSERT_FALSE(r.status.error);
    std::vector<float> x, y;
    for (const auto& p : r.points) {
        x.push_back(p.x);
        y.push_back(p.y);
    }
    const std::size_t n = x.size();
    const float mean = std::accumulate(y.begin(), y.end(), 0.0f) / static_cast<float>(n);
    for (int kind : {0, 1, 2, 3, 4, 5}) {
        SCOPED_TRACE(kind);
        BKG_SETTINGS_TYPE s;
        s.kind = kind;
        s.min_2theta = 0.0f;
        s.max_2theta = 200.0f;
        std::vector<float> bg(n, -1.0f), coef(36, 0.0f);
        point_list pts;
        float ref = 0.0f;
        estimate_background(x, y, bg, pts, coef, ref, s, 1.54056f);
        EXPECT_FLOAT_EQ(ref, 0.5f * (x.front() + x.back()));
        ASSERT_GT(pts.size(), 10u);
        EXPECT_EQ(pts.front().x, x.front());
        for (std::size_t i = 1; i < pts.size(); ++i) EXPECT_LE(pts[i - 1].x, pts[i].x);
        // The background stays under the counts: below them at most points,
        // and its mean well below the pattern's mean.
        std::size_t above = 0;
        double bsum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (bg[i] > y[i] + 3.0f * std::sqrt(std::max(y[i], 1.0f))) ++above;
            bsum += bg[i];
        }
        EXPECT_LT(above, n / 20);
        EXPECT_LT(bsum / n, 0.9 * mean);
        EXPECT_GT(bsum / n, 0.3 * mean);
        if (kind <= 2) {
            EXPECT_GE(s.n_coefficients, 1);
            EXPECT_LE(s.n_coefficients, kind == 0 ? 20 : 8);
        }
    }
}

TEST(BackgroundEstimation, NoneOtherKindsAndFilterClip) {
    std::vector<float> x(50), y(50);
    for (int i = 0; i < 50; ++i) {
        x[static_cast<std::size_t>(i)] = 10.0f + 0.5f * i;
        y[static_cast<std::size_t>(i)] = (i == 25) ? 1000.0f : 10.0f + i;
    }
    std::vector<float> bg(50, 5.0f), coef(36, 0.0f);
    point_list pts;
    float ref = 0;
    BKG_SETTINGS_TYPE s;
    s.kind = 7;
    estimate_background(x, y, bg, pts, coef, ref, s, 1.54056f);
    EXPECT_EQ(bg, std::vector<float>(50, 5.0f));
    EXPECT_FALSE(pts.empty());
    EXPECT_FLOAT_EQ(ref, 22.25f);
    s.kind = 6;
    estimate_background(x, y, bg, pts, coef, ref, s, 1.54056f);
    EXPECT_EQ(bg, std::vector<float>(50, 0.0f));
    s.kind = 5;
    s.iterations = 0;
    s.min_2theta = 10.0f;
    s.max_2theta = 34.5f;
    estimate_background(x, y, bg, pts, coef, ref, s, 1.54056f);
    EXPECT_FLOAT_EQ(bg[25], 0.5f * (1000.0f + 10.0f));  // clipped at the mid-level
    EXPECT_FLOAT_EQ(bg[3], 13.0f);
    s.min_2theta = 30.0f;
    s.max_2theta = 20.0f;
    std::fill(bg.begin(), bg.end(), 1.0f);
    estimate_background(x, y, bg, pts, coef, ref, s, 1.54056f);
    EXPECT_EQ(bg, std::vector<float>(50, 1.0f));
}

TEST(BackgroundEstimation, BezierAndSplineShapes) {
    std::vector<std::array<double, 2>> c = {{0, 0}, {5, 10}, {10, 0}};
    std::vector<float> x = {0.0f, 5.0f, 10.0f}, bg(3);
    bezier_background(x, c, bg);
    EXPECT_NEAR(bg[0], 0.0f, 1e-4);
    EXPECT_NEAR(bg[2], 0.0f, 1e-4);
    EXPECT_NEAR(bg[1], 5.0f, 0.05);  // not through the middle control point
    std::vector<float> xa = {0, 5, 10}, ya = {1, 3, 1}, s(3);
    spline_background(x, xa, ya, s);
    EXPECT_FLOAT_EQ(s[1], 3.0f);
}

TEST(BackgroundEstimation, DataSetProcedure) {
    DATASET_TYPE ds;
    std::vector<float> x(400), y(400);
    for (int i = 0; i < 400; ++i) {
        x[static_cast<std::size_t>(i)] = 10.0f + 0.05f * i;
        y[static_cast<std::size_t>(i)] = 100.0f + (i % 50 == 25 ? 2000.0f : 0.0f);
    }
    set_dataset_pattern(ds, x, y, 400, "p", 1);
    set_dataset_range(ds, 11, 390);
    estimate_dataset_background(ds);
    EXPECT_EQ(ds.background_curve.size(), 380u);
    EXPECT_EQ(ds.background_coefficients.size(), 36u);
    EXPECT_EQ(count_refined_background_terms(ds), 0);
    for (float b : ds.background_curve) EXPECT_NEAR(b, 100.0f, 1.0f);
}

}  // namespace
