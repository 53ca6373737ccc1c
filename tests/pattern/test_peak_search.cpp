#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "pattern/peaks/peak_search.h"
#include "pbso4_fixture.h"

using namespace zarn;

namespace {

struct line {
    double centre, fwhm, height;
};

/// Gaussians on a flat net background of `base`, sampled from x0 in steps.
struct pattern {
    std::vector<float> x, y;
};

pattern gaussians(const std::vector<line>& lines, double x0, double x1, double step, double base = 0.0) {
    pattern p;
    const int n = static_cast<int>(std::lround((x1 - x0) / step)) + 1;
    for (int i = 0; i < n; ++i) {
        const double t = x0 + i * step;
        double v = base;
        for (const line& l : lines) v += l.height * std::exp(-4.0 * std::log(2.0) * std::pow((t - l.centre) / l.fwhm, 2));
        p.x.push_back(static_cast<float>(t));
        p.y.push_back(static_cast<float>(v));
    }
    return p;
}

PEAK_SEARCH_TYPE all_peaks() {
    PEAK_SEARCH_TYPE s;  // type defaults: whole pattern, 1.5 %, no cut, no second pass
    return s;
}

}  // namespace

TEST(PeakSearch, RecoversPositionsAndWidthsOfSyntheticGaussians) {
    const std::vector<line> lines = {
        {15.013, 0.10, 1000}, {22.507, 0.12, 400}, {31.002, 0.15, 250}, {44.011, 0.20, 120}, {52.49, 0.25, 60}};
    const pattern p = gaussians(lines, 10.0, 60.0, 0.02, 0.0);
    PEAK_SEARCH_TYPE s = all_peaks();
    s.expected_fwhm = estimate_peak_width(p.x, p.y, 1.54056f);
    peak_array peaks, found;
    peak_search(p.x, p.y, peaks, s, 1.54056f, &found);
    ASSERT_EQ(peak_list_size(peaks), 5);
    for (int k = 1; k <= 5; ++k) {
        const line& l = lines[static_cast<std::size_t>(k - 1)];
        EXPECT_NEAR(peaks(k).two_theta, l.centre, 0.0101) << k;  // at the highest point
        EXPECT_NEAR(peaks(k).fwhm, l.fwhm, 0.002 * l.fwhm) << k;  // the log of a Gaussian is a parabola
        EXPECT_NEAR(peaks(k).height, l.height, 0.02 * l.height) << k;
        EXPECT_NEAR(peaks(k).d_spacing, 1.54056 / (2 * std::sin(peaks(k).two_theta * M_PI / 360)), 1e-4);
        EXPECT_EQ(peaks(k).refine_flag, 1);
    }
    EXPECT_EQ(found, peaks);
    // The three highest (0.10, 0.12, 0.15 wide) set the expected width.
    EXPECT_NEAR(s.expected_fwhm, 0.9 * (0.10 + 0.12 + 0.15) / 3, 1e-3);
}

TEST(PeakSearch, WindowRuleFromTheExpectedWidth) {
    std::vector<float> x;
    for (int i = 0; i < 2000; ++i) x.push_back(10.0f + 0.02f * static_cast<float>(i));
    struct Case {
        float width;
        std::int32_t points;
    } cases[] = {{0.1f, 5}, {0.025f, 2}, {0.005f, 2}, {0.02f * 300, 100}, {0.22f, 11}};
    for (const Case& c : cases) {
        PEAK_SEARCH_TYPE s;
        s.expected_fwhm = c.width;
        EXPECT_EQ(smooth_points_from_fwhm(x, s, 3), c.points) << c.width;
    }
    // At the data wavelength 1.54056 Å the converted default width is 0.15°;
    // a pattern without peaks returns it.
    std::vector<float> flat(x.size(), 0.0f);
    EXPECT_FLOAT_EQ(estimate_peak_width(x, flat, 1.54056f), 0.15f);
}

TEST(PeakSearch, IntervalSecondPassAndCutRewriteTheSettings) {
    const pattern p = gaussians({{20, 0.1, 1000}, {25, 0.1, 800}, {30, 0.1, 600}, {35, 0.1, 500}, {40, 0.1, 100}},
                                15.0, 45.0, 0.02);
    peak_array peaks = peak_array{PEAK_TYPE{}};
    PEAK_SEARCH_TYPE s = all_peaks();
    s.tth_min = 30.0f;
    s.tth_max = 25.0f;  // above the max: nothing is searched, nothing changes
    const PEAK_SEARCH_TYPE before = s;
    peak_search(p.x, p.y, peaks, s, 1.54056f);
    EXPECT_EQ(s, before);
    EXPECT_EQ(peak_list_size(peaks), 1);

    s = all_peaks();
    s.expected_fwhm = 0.1f;
    s.max_peaks = 3;  // heights 1000, 800, 600, 500, 100: keeps three, threshold from the fourth
    peak_search(p.x, p.y, peaks, s, 1.54056f);
    ASSERT_EQ(peak_list_size(peaks), 3);
    EXPECT_NEAR(peaks(1).two_theta, 20.0f, 1e-3f);
    EXPECT_NEAR(peaks(3).two_theta, 30.0f, 1e-3f);
    EXPECT_NEAR(s.threshold, 50.0f, 0.5f);
    EXPECT_EQ(s.smooth_points, 5);

    s = all_peaks();
    s.expected_fwhm = 0.1f;
    s.min_peaks = 20;  // five found at 1.5 %: the threshold holds all the same
    s.tth_min = 0.0f;  // a value, not an unset limit: the first point
    peak_search(p.x, p.y, peaks, s, 1.54056f);
    EXPECT_EQ(peak_list_size(peaks), 5);
    EXPECT_FLOAT_EQ(s.threshold, 1.5f);
}

TEST(PeakSearch, ThresholdCloseNeighboursAndGrowth) {
    // The weak peak (0.5 % of the strongest) lies below the threshold but is
    // kept in `found`; of two peaks closer than 0.15 × the sum of their widths
    // only the stronger stays, whichever comes first.
    std::vector<line> lines = {{20, 0.1, 1000}, {30, 0.1, 5}, {40.0, 0.3, 200}, {40.04, 0.3, 400},
                               {50.0, 0.3, 400}, {50.04, 0.3, 200}};
    const pattern p = gaussians(lines, 15.0, 55.0, 0.005);
    PEAK_SEARCH_TYPE s = all_peaks();
    s.expected_fwhm = 0.1f;
    s.auto_smooth = false;
    s.smooth_points = 5;
    peak_array peaks, found;
    std::int32_t count = 0;
    detect_peaks(s, p.x, p.y, peaks, count, 1.0f, &found);
    EXPECT_EQ(count, peak_list_size(peaks));
    for (const PEAK_TYPE& q : peaks) EXPECT_NE(std::lround(q.two_theta), 30) << q.two_theta;
    bool weak_found = false;
    for (const PEAK_TYPE& q : found) weak_found |= std::fabs(q.two_theta - 30.0f) < 0.01f;
    EXPECT_TRUE(weak_found);
    int near40 = 0, near50 = 0;
    for (const PEAK_TYPE& q : peaks) {
        near40 += std::fabs(q.two_theta - 40.02f) < 0.1f;
        near50 += std::fabs(q.two_theta - 50.02f) < 0.1f;
    }
    EXPECT_EQ(near40, 1);
    EXPECT_EQ(near50, 1);

    // 150 separated peaks: the list grows past its first 100 places.
    std::vector<line> many;
    for (int k = 0; k < 150; ++k) many.push_back({10.0 + 0.5 * k, 0.08, 500.0 + k});
    const pattern q = gaussians(many, 9.0, 86.0, 0.01);
    PEAK_SEARCH_TYPE t = all_peaks();
    t.expected_fwhm = 0.08f;
    peak_search(q.x, q.y, peaks, t, 1.54056f);
    EXPECT_EQ(peak_list_size(peaks), 150);
}

TEST(PeakSearch, LocalBackgroundAndSelectionRules) {
    // A weak peak within two widths of a stronger one: the lowest point of its
    // own left window lies beyond the strong peak, so its left background
    // point moves to the lowest point between the two peaks.
    const pattern p = gaussians({{20.0, 0.1, 1000}, {20.25, 0.2, 100}}, 19.0, 21.5, 0.01, 50.0);
    peak_array l;
    PEAK_TYPE a, b;
    a.two_theta = 20.0f;
    a.fwhm = 0.1f;
    b.two_theta = 20.25f;
    b.fwhm = 0.2f;
    add_peak(l, a, 1);
    add_peak(l, b, 1);
    peak_heights_from_pattern(l, p.x, p.y);
    const float raw = l(2).height;
    peak_background_area(l, p.x, p.y);
    auto index_of = [&](double t) { return static_cast<std::size_t>(std::lround((t - 19.0) / 0.01)); };
    auto lowest = [&](double t1, double t2) {
        std::size_t best = index_of(t1);
        for (std::size_t i = index_of(t1); i <= index_of(t2); ++i)
            if (p.y[i] < p.y[best]) best = i;
        return best;
    };
    const std::size_t left = lowest(20.0, 20.25), right = lowest(20.25, 20.65);
    ASSERT_GT(p.x[left], 20.0f);
    const double slope = (p.y[right] - p.y[left]) / (p.x[right] - p.x[left]);
    const double line_at = p.y[left] + slope * (20.25 - p.x[left]);
    EXPECT_NEAR(l(2).height, raw - line_at, 0.05);
    double area = 0;
    for (std::size_t i = left + 1; i <= right; ++i) area += 0.5 * (p.y[i - 1] + p.y[i]) * (p.x[i] - p.x[i - 1]);
    EXPECT_NEAR(l(2).area, area, 1e-3 * area);  // the counts themselves, no line subtracted

    peak_array h;
    for (float v : {1000.0f, 20.0f, 10.0f}) {
        PEAK_TYPE q;
        q.height = v;
        add_peak(h, q, 1);
    }
    std::int32_t count = -1;
    filter_peaks_by_height(h, 0.015f, count);
    EXPECT_EQ(count, 2);
    EXPECT_FLOAT_EQ(h(2).height, 20.0f);
    peak_array w;
    PEAK_TYPE narrow, broad;
    narrow.height = 100.0f;
    narrow.fwhm = 0.1f;  // 1000 per degree
    broad.height = 60.0f;
    broad.fwhm = 0.1f;  // 600 per degree
    add_peak(w, narrow, 1);
    add_peak(w, broad, 1);
    filter_peaks(w, 0.5f, count, 2);
    EXPECT_EQ(count, 2);
    filter_peaks(w, 0.7f, count, 2);
    EXPECT_EQ(count, 1);

    peak_array c;
    for (float t : {20.00f, 20.01f, 20.02f, 21.0f}) {
        PEAK_TYPE q;
        q.two_theta = t;
        add_peak(c, q, 1);
    }
    drop_close_peaks(c, 0.015f);  // a chain keeps only its first member
    EXPECT_EQ(peak_positions(c), (std::vector<float>{20.00f, 21.0f}));
}

TEST(PeakSearch, MaximaCloserThanHalfTheirWidthAreOneLine) {
    // La(OH)3's measured pattern splits broad lines into two maxima 0.08 and
    // 0.11° apart (FWHM 0.15-0.31°): each pair is one line, kept at the
    // stronger maximum. Lines 0.2° apart with FWHM 0.1° are resolved and stay;
    // a chain of three close maxima keeps only the strongest.
    struct maximum {
        float two_theta, fwhm, height;
    };
    const std::vector<maximum> found = {{30.244f, 0.177f, 1.6f}, {30.323f, 0.148f, 4.6f}, {40.0f, 0.1f, 10.0f},
                                        {40.2f, 0.1f, 5.0f},     {58.763f, 0.259f, 3.7f}, {58.868f, 0.314f, 3.9f},
                                        {70.0f, 0.3f, 2.0f},     {70.06f, 0.3f, 6.0f},   {70.12f, 0.3f, 3.0f}};
    peak_array peaks;
    for (const maximum& m : found) {
        PEAK_TYPE q;
        q.two_theta = m.two_theta;
        q.fwhm = m.fwhm;
        q.height = m.height;
        add_peak(peaks, q, 1);
    }
    EXPECT_EQ(drop_unresolved_peaks(peaks), 4);
    EXPECT_EQ(peak_positions(peaks), (std::vector<float>{30.323f, 40.0f, 40.2f, 58.868f, 70.06f}));
}

/// 2θ of the Kα2 component of a line at `tth` for the ratio λ2/λ1.
double kalpha2_position(double tth, double ratio) {
    return 360.0 / M_PI * std::asin(ratio * std::sin(tth * M_PI / 360.0));
}

TEST(PeakSearch, KalphaDoubletsBecomeOneLineAtTheKalpha1Position) {
    // Cu Kα1/Kα2 lines resolved above 40° (separation 0.11-0.19°, FWHM 0.08),
    // a weak true line 0.5° above one of them, and at 75° a strong line
    // lying where the Kα2 component of a weaker line would be.
    const double ratio = 1.5443 / 1.5405;
    std::vector<line> lines;
    for (double t : {42.0, 55.0, 68.0}) {
        lines.push_back({t, 0.08, 1000.0});
        lines.push_back({kalpha2_position(t, ratio), 0.08, 500.0});
    }
    lines.push_back({55.5, 0.08, 60.0});
    lines.push_back({75.0, 0.08, 100.0});
    lines.push_back({kalpha2_position(75.0, ratio), 0.08, 400.0});
    const pattern p = gaussians(lines, 38.0, 80.0, 0.01);
    PEAK_SEARCH_TYPE s = all_peaks();
    s.expected_fwhm = 0.08f;
    peak_array peaks;
    peak_search(p.x, p.y, peaks, s, 1.5405f);
    ASSERT_EQ(peaks.size(), 9) << ::testing::PrintToString(peak_positions(peaks));

    peak_array same = peaks;
    EXPECT_EQ(drop_second_wavelength_peaks(same, 1.0f), 0);  // one wavelength
    EXPECT_EQ(same.size(), 9);

    EXPECT_EQ(drop_second_wavelength_peaks(peaks, static_cast<float>(ratio)), 3);
    const std::vector<float> kept = peak_positions(peaks);
    const std::vector<double> expected{42.0, 55.0, 55.5, 68.0, 75.0, kalpha2_position(75.0, ratio)};
    ASSERT_EQ(kept.size(), expected.size());
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_NEAR(kept[i], expected[i], 0.006) << i;
}

TEST(PeakSearch, PiecesOfTheLoop) {
    const float a[] = {9, 5, 6, 7, 3, 8};  // edge maxima peeled until 7 is inside
    EXPECT_EQ(interior_maximum(a, 1, 6), 4);
    EXPECT_EQ(interior_maximum(a, 2, 2), 2);
    std::vector<PEAK_TYPE> p(6);
    for (int i = 0; i < 6; ++i) p[static_cast<std::size_t>(i)].fwhm = static_cast<float>(i + 1);
    EXPECT_FLOAT_EQ(neighbour_mean_fwhm(1, std::span(p).first(1), 5), 0.2f);
    EXPECT_FLOAT_EQ(neighbour_mean_fwhm(1, p, 2), 2.5f);
    EXPECT_FLOAT_EQ(neighbour_mean_fwhm(6, p, 2), 4.5f);
    EXPECT_FLOAT_EQ(neighbour_mean_fwhm(3, p, 1), 3.0f);

    const pattern g = gaussians({{30.0, 0.3, 500}}, 29.0, 31.0, 0.02);
    float centre = 0, height = 0, fwhm = 0;
    std::int32_t failed = -1;
    fit_gaussian_peak(g.x, g.y, 51, 8, centre, height, fwhm, failed);
    EXPECT_EQ(failed, 0);
    EXPECT_NEAR(centre, 30.0f, 1e-3f);
    EXPECT_NEAR(height, 500.0f, 1.0f);
    EXPECT_NEAR(fwhm, 0.3f, 1e-3f);
    std::vector<float> holes = g.y;
    holes[50] = 0.0f;
    fit_gaussian_peak(g.x, holes, 51, 8, centre, height, fwhm, failed);
    EXPECT_EQ(failed, 1);
}

TEST(PeakSearch, AlternativeLoops) {
    // Centres between sample points: a symmetric sampling puts an exact zero of
    // every odd derivative on the top point, which is no sign change.
    const pattern p = gaussians({{25.005, 0.2, 800}, {35.007, 0.2, 400}}, 20.0, 40.0, 0.02);
    PEAK_SEARCH_TYPE s = all_peaks();
    s.expected_fwhm = 0.2f;
    peak_array peaks;
    std::int32_t count = 0;
    detect_peaks_second_derivative(s, p.x, p.y, peaks, count, 1000.0f / 800.0f);
    ASSERT_EQ(count, 2);
    EXPECT_NEAR(peaks(1).two_theta, 25.0f, 0.011f);
    // The negative run of the second derivative spans about one FWHM / 0.85.
    EXPECT_GT(peaks(1).fwhm, 0.15f);
    EXPECT_LT(peaks(1).fwhm, 0.35f);

    PEAK_SEARCH_TYPE t = all_peaks();
    t.expected_fwhm = 0.2f;
    detect_peaks_traced(t, p.x, p.y, peaks, count, 1000.0f / 800.0f);
    ASSERT_EQ(count, 2);
    EXPECT_NEAR(peaks(2).two_theta, 35.0f, 0.011f);
    EXPECT_NEAR(peaks(2).fwhm, 0.2f, 0.01f);
    t.expected_fwhm = 0.001f;  // below half a step: the window is clamped, not refused
    detect_peaks_traced(t, p.x, p.y, peaks, count, 1000.0f / 800.0f);
    EXPECT_GE(count, 2);

    point_list maxima;
    find_pattern_maxima(p.x, p.y, 5, maxima, count);
    ASSERT_EQ(count, 2);
    EXPECT_NEAR(maxima[1].x, 35.0f, 0.011f);
    EXPECT_NEAR(maxima[1].y, 400.0f, 2.0f);
}

TEST(PeakSearch, AutomaticSearchOnThePbSO4PatternPutsItsStrongestPeaksOnReflections) {
    const DATASET_TYPE ds = zarn::testing::load_pbso4_xray();
    ASSERT_EQ(ds.background_curve.size(), ds.counts.size());
    std::vector<float> net(ds.counts.size());
    for (std::size_t i = 0; i < net.size(); ++i) net[i] = ds.counts[i] - ds.background_curve[i];
    // The job's search: the initialize command's settings, the width estimated
    // from the pattern.
    PEAK_SEARCH_TYPE s = job_default_search_settings();
    const float wl = ds.wavelengths[0];
    s.expected_fwhm = estimate_peak_width(ds.two_theta, net, wl);
    peak_array peaks;
    peak_search(ds.two_theta, net, peaks, s, wl);
    EXPECT_EQ(peak_list_size(peaks), 70);
    EXPECT_GT(s.expected_fwhm, 0.08f);
    EXPECT_LT(s.expected_fwhm, 0.16f);
    // The 20 highest peaks lie on reflections of the reference cell (gemmi),
    // up to the pattern's common zero offset: each within 0.03°.
    const auto refl = zarn::testing::pbso4_strongest_reflections(0);
    ASSERT_GT(refl.size(), 300u);
    sort_peak_list(peaks, -2);
    std::vector<float> offset;
    for (std::int32_t k = 1; k <= 20; ++k) {
        float best = 1e9f;
        for (const auto& r : refl)
            if (std::fabs(peaks(k).two_theta - r.two_theta) < std::fabs(best)) best = peaks(k).two_theta - r.two_theta;
        offset.push_back(best);
    }
    std::vector<float> sorted = offset;
    std::nth_element(sorted.begin(), sorted.begin() + 10, sorted.end());
    const float zero = sorted[10];
    EXPECT_LT(std::fabs(zero), 0.05f);
    for (std::size_t k = 0; k < offset.size(); ++k)
        EXPECT_LE(std::fabs(offset[k] - zero), 0.03f) << "peak at " << peaks(static_cast<std::int32_t>(k + 1)).two_theta;
}
