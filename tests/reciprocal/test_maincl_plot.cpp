// The line-printer plot of the labelling: the least-squares plane of a set of
// points under an oblique metric (numpy's eigen-decomposition as the
// reference), equal eigenvalues, and the placing of crowded labels on a line.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/base2_capture.h"
#include "reciprocal/maincl.h"
#include "reciprocal_test_support.h"

namespace zarn {
namespace {

double g_dot(const std::array<float, 3>& u, const std::array<double, 3>& v, const mat3& g) {
    double s = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            s += u[static_cast<std::size_t>(i)] * g[static_cast<std::size_t>(3 * j + i)] *
                 v[static_cast<std::size_t>(j)];
    return s;
}

TEST(LabellingPlot, PrincipalAxesAgreeWithNumpy) {
    // Monoclinic metric, a flattened cloud of points.
    const mat3 g = metric_tensor_from_parameters({7.0f, 9.0f, 11.0f, 90.0f, 103.0f, 90.0f});
    std::vector<std::array<float, 3>> pts;
    for (int k = 0; k < 12; ++k) {
        const float t = 0.5f * static_cast<float>(k);
        pts.push_back({0.3f + 0.15f * std::cos(t), 0.4f + 0.12f * std::sin(t),
                       0.5f + 0.01f * std::sin(3 * t) + 0.02f * std::cos(t)});
    }
    std::string script = "import numpy as np\nG = np.array([";
    for (int i = 0; i < 3; ++i) {
        script += "[";
        for (int j = 0; j < 3; ++j) script += std::to_string(g[static_cast<std::size_t>(3 * j + i)]) + ",";
        script += "],";
    }
    script += "])\nX = np.array([";
    for (const auto& p : pts)
        script += "[" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "],";
    script += R"(])
X = X - X.mean(axis=0)
S = X.T @ (X @ G.T)
w, v = np.linalg.eig(S)
o = np.argsort(w.real)
for k in o:
    x = v[:, k].real
    x = x / np.sqrt(x @ G @ x)
    print(w[k].real, *x)
)";
    const std::vector<double> ref = testing::numbers_of(testing::run_python(script));
    ASSERT_EQ(ref.size(), 12u);
    std::array<float, 3> centre{};
    std::array<float, 9> moments{};
    centroid_and_moments(pts, std::vector<float>(pts.size(), 1.0f), g, centre, moments);
    EXPECT_NEAR(centre[0], 0.3f, 0.02f);
    std::array<float, 3> values{};
    std::array<std::array<float, 3>, 3> vectors{};
    principal_axes(g, moments, values, vectors);
    for (int k = 0; k < 3; ++k) {
        const double lam = ref[static_cast<std::size_t>(4 * k)];
        EXPECT_NEAR(values[static_cast<std::size_t>(k)], lam, 1e-4 * std::max(1.0, std::fabs(ref[8])));
        const std::array<double, 3> v{ref[static_cast<std::size_t>(4 * k + 1)],
                                      ref[static_cast<std::size_t>(4 * k + 2)],
                                      ref[static_cast<std::size_t>(4 * k + 3)]};
        // Length 1 under G and parallel to numpy's vector (either sign).
        EXPECT_NEAR(std::fabs(g_dot(vectors[static_cast<std::size_t>(k)], v, g)), 1.0, 1e-3) << "axis " << k;
    }
}

TEST(LabellingPlot, EqualEigenvaluesStillGiveThisMatrixsAxes) {
    // Points on a circle in the ab plane of a cubic cell: two equal
    // eigenvalues. The axes are an orthonormal set with the normal along c,
    // whatever an earlier call computed.
    const mat3 g = metric_tensor_from_parameters({10, 10, 10, 90, 90, 90});
    std::array<float, 3> values{};
    std::array<std::array<float, 3>, 3> vectors{};
    const std::array<float, 9> other{3, 0, 0, 0, 2, 0, 0, 0, 1};
    principal_axes(g, other, values, vectors);  // an earlier, different matrix
    std::vector<std::array<float, 3>> pts;
    for (int k = 0; k < 8; ++k) {
        const float t = 0.7853982f * static_cast<float>(k);
        pts.push_back({0.5f + 0.1f * std::cos(t), 0.5f + 0.1f * std::sin(t), 0.5f});
    }
    std::array<float, 3> centre{};
    std::array<float, 9> moments{};
    centroid_and_moments(pts, std::vector<float>(pts.size(), 1.0f), g, centre, moments);
    principal_axes(g, moments, values, vectors);
    EXPECT_NEAR(values[0], 0.0f, 1e-4f);
    EXPECT_NEAR(values[1], values[2], 1e-3f * values[2]);
    // The smallest axis is the normal of the plane: along c.
    EXPECT_NEAR(std::fabs(vectors[0][2]) * 10.0f, 1.0f, 1e-4f);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            const std::array<double, 3> v{vectors[static_cast<std::size_t>(b)][0],
                                          vectors[static_cast<std::size_t>(b)][1],
                                          vectors[static_cast<std::size_t>(b)][2]};
            EXPECT_NEAR(g_dot(vectors[static_cast<std::size_t>(a)], v, g), a == b ? 1.0 : 0.0, 1e-4)
                << a << b;
        }
}

TEST(LabellingPlot, CrowdedLabelsOnALine) {
    struct row {
        const char* what;
        std::vector<std::array<int, 2>> pairs;
        float scale;
        int np;
        std::string expect;  // the line's first characters, or the whole line when it ends with '|'
        int at;              // column (1-based) where `expect` starts
    };
    const std::vector<row> rows = {
        {"same column: the left one ends just before the right one", {{10, 5}, {10, 7}}, 2.0f, 200, "75", 9},
        {"a bond point is a star above 1 cm/A", {{20, 25}}, 2.0f, 20, "*", 20},
        {"a bond point is blank at 1 cm/A or less", {{20, 25}}, 1.0f, 20, " ", 20},
        {"a two-digit label at column 1 moves right", {{1, 12}}, 2.0f, 200, "12", 1},
        {"three digits end at column 78", {{90, 123}}, 2.0f, 200, "123", 76},
        {"no room to the left: the label to the right makes room", {{1, 12}, {1, 13}}, 2.0f, 200, "1312", 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string line;
        testing::capture_unit(6, [&] { line = print_plot_line(r.pairs, r.np, r.scale); });
        ASSERT_EQ(line.size(), 78u);
        EXPECT_EQ(line.substr(static_cast<std::size_t>(r.at - 1), r.expect.size()), r.expect)
            << "[" << line << "]";
    }
    // A label with no room anywhere is left out.
    std::vector<std::array<int, 2>> full;
    for (int c = 78; c >= 1; --c) full.push_back({c, 1});
    full.push_back({1, 99});
    std::string line;
    testing::capture_unit(6, [&] { line = print_plot_line(full, 200, 2.0f); });
    EXPECT_EQ(line, std::string(78, '1'));
}

}  // namespace
}  // namespace zarn
