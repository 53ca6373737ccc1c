#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

#include "common/test_support.h"
#include "pattern/datasetmod.h"
#include "pattern/pattern_readers.h"
#include "pattern/pattern_smoothing.h"

namespace {

using namespace zarn;

std::vector<float> pbso4_counts(std::size_t n) {
    pattern_read_result r;
    read_pattern_file(zarn::testing::shared_file("powder/pbso4/PBSO4_xray.gda").string(), 4, r);
    EXPECT_FALSE(r.status.error);
    std::vector<float> y;
    for (std::size_t i = 0; i < n && i < r.points.size(); ++i) y.push_back(r.points[i].y);
    return y;
}

std::vector<double> numbers(const std::string& text) {
    std::istringstream in(text);
    std::vector<double> v;
    double d;
    while (in >> d) v.push_back(d);
    return v;
}

TEST(Smoothing, SavitzkyGolayAgainstScipy) {
    const std::vector<float> y = pbso4_counts(300);
    const int half = 4, order = 5;
    std::vector<float> out(y.size());
    savgol_smooth(out, y, half, half, 0, order);

    auto dir = zarn::testing::fresh_temp_dir("savgol");
    {
        std::ofstream f(dir / "y.txt");
        for (float v : y) f << v << "\n";
    }
    // Middle points: scipy's filter; point 3 (two on the left): the asymmetric window's weights.
    const std::string py =
        "import numpy as np\nfrom scipy.signal import savgol_filter, savgol_coeffs\n"
        "y=np.loadtxt('" +
        (dir / "y.txt").string() +
        "')\n"
        "s=savgol_filter(y,9,5)\n"
        "c=savgol_coeffs(7,5,pos=2,use='dot')\n"
        "print(' '.join(repr(v) for v in s))\nprint(repr(float(np.dot(c,y[0:7]))))\n";
    const std::vector<double> ref = numbers(zarn::testing::run_python(py));
    ASSERT_EQ(ref.size(), y.size() + 1);
    for (std::size_t i = half; i + half < y.size(); ++i)
        EXPECT_NEAR(out[i], ref[i], 2e-3 * std::max(1.0, std::fabs(ref[i]))) << i;
    EXPECT_NEAR(out[2], ref.back(), 2e-3 * std::fabs(ref.back()));
    // Ends: the first and last points are the input's; point 2's cut window
    // holds six points, which an order-5 polynomial passes through exactly.
    EXPECT_EQ(out.front(), y.front());
    EXPECT_EQ(out.back(), y.back());
    EXPECT_NEAR(out[1], y[1], 0.05);
}

TEST(Smoothing, SavitzkyGolayReproducesPolynomialsAndDerivativeOfConstant) {
    std::vector<float> p(40), out(40);
    for (int i = 0; i < 40; ++i) p[static_cast<std::size_t>(i)] = 0.01f * i * i * i - 0.5f * i + 3.0f;
    savgol_smooth(out, p, 4, 4, 0, 3);
    for (int i = 0; i < 40; ++i)
        EXPECT_NEAR(out[static_cast<std::size_t>(i)], p[static_cast<std::size_t>(i)], 2e-3) << i;
    std::vector<float> c(20, 7.0f), d(20, 1.0f);
    savgol_smooth(d, c, 3, 3, 1, 2);
    for (float v : d) EXPECT_NEAR(v, 0.0f, 1e-5);
    // Derivative of a line of slope 2 is 2 everywhere in the middle.
    std::vector<float> line(20), dl(20);
    for (int i = 0; i < 20; ++i) line[static_cast<std::size_t>(i)] = 2.0f * i;
    savgol_smooth(dl, line, 3, 3, 1, 2);
    for (int i = 3; i < 17; ++i) EXPECT_NEAR(dl[static_cast<std::size_t>(i)], 2.0f, 1e-4);
    // A window far wider than the pattern (as a huge "smoo" number gives)
    // leaves the counts as they are.
    const int huge = std::numeric_limits<int>::max();
    std::vector<float> kept(20, -1.0f);
    savgol_smooth(kept, line, huge, huge, 0, 3);
    EXPECT_EQ(kept, line);
    // nl = nr = 2, m = 4: points 2 and n - 1 keep their input.
    std::vector<float> y = {1, 5, 2, 8, 3, 9, 4}, o(7);
    savgol_smooth(o, y, 2, 2, 0, 4);
    EXPECT_EQ(o[1], 5);
    EXPECT_EQ(o[5], 9);
    // Outside the filter's domain the input comes back.
    savgol_smooth(o, y, 1, 1, 0, 4);
    EXPECT_EQ(o, y);
}

TEST(Smoothing, MovingWindow) {
    std::vector<float> y = {1, 2, 9, 4, 5}, o(5);
    window_smooth(o, y, 2);
    EXPECT_FLOAT_EQ(o[0], 1);
    EXPECT_FLOAT_EQ(o[1], 4);  // mean of 1..3
    EXPECT_FLOAT_EQ(o[2], 21.0f / 5);
    EXPECT_FLOAT_EQ(o[3], 6);  // mean of 3..5
    EXPECT_FLOAT_EQ(o[4], 5);
    std::vector<float> four = {1, 2, 3, 4}, o4(4);
    window_smooth(o4, four, 2);  // 2w = n: unchanged
    EXPECT_EQ(o4, four);
    std::vector<float> line(30), ol(30);
    for (int i = 0; i < 30; ++i) line[static_cast<std::size_t>(i)] = 3.0f * i + 1.0f;
    window_smooth(ol, line, 5);
    for (int i = 0; i < 30; ++i)
        EXPECT_NEAR(ol[static_cast<std::size_t>(i)], line[static_cast<std::size_t>(i)], 1e-4);
}

TEST(Smoothing, SettingsAndDataSet) {
    std::vector<float> y = {1, 2, 9, 4, 5}, o = {0, 0, 0, 0, 0};
    SMOOTH_SETTINGS_TYPE s;
    s.mode = 2;
    smooth_pattern(o, y, s);
    EXPECT_EQ(o, std::vector<float>(5, 0.0f));
    s.mode = 1;
    s.window_half_width = 2;
    smooth_pattern(o, y, s);
    EXPECT_FLOAT_EQ(o[1], 4);

    DATASET_TYPE ds;
    std::vector<float> x = {1, 2, 3, 4, 5};
    set_dataset_pattern(ds, x, y, 5, "p", 1);
    ds.smooth_settings = s;
    dataset_take_smoothed_counts(ds);  // nothing smoothed yet
    EXPECT_EQ(ds.counts, y);
    dataset_smooth_counts(ds);
    EXPECT_EQ(ds.counts, y);
    dataset_take_smoothed_counts(ds);
    EXPECT_FLOAT_EQ(ds.counts[1], 4);
    EXPECT_FALSE(ds.smoothed_counts.has_value());
}

}  // namespace
