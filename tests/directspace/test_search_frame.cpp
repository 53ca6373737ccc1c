// The Cartesian frame of the model search and the current cell's metrics,
// against the cell's own lengths and angles and gemmi's reciprocal cell.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "common/test_support.h"
#include "crystal/current_crystal.h"
#include "crystal/molecular_geometry.h"
#include "directspace/geometry/search_frame.h"

namespace zarn {
namespace {

float column_length(const mat3f& m, int j) {
    return std::sqrt(m3(m, 1, j) * m3(m, 1, j) + m3(m, 2, j) * m3(m, 2, j) + m3(m, 3, j) * m3(m, 3, j));
}

float column_angle(const mat3f& m, int i, int j) {
    const float d = m3(m, 1, i) * m3(m, 1, j) + m3(m, 2, i) * m3(m, 2, j) + m3(m, 3, i) * m3(m, 3, j);
    return std::acos(d / (column_length(m, i) * column_length(m, j))) * RAD_TO_DEG;
}

TEST(SearchFrame, TriclinicFrameRoundTripAndMetrics) {
    search_frame_release();
    ASSERT_TRUE(cell_conversion_matrix(5, 7, 9, 80, 100, 110, 0));
    ASSERT_TRUE(cell_conversion_matrix(5, 7, 9, 80, 100, 110, 1));
    const search_frame_state& s = search_frame_module();
    const mat3f& m = s.search_orthogonalisation_matrix;
    EXPECT_NEAR(column_length(m, 1), 5.0f, 1e-5f);
    EXPECT_NEAR(column_length(m, 2), 7.0f, 1e-5f);
    EXPECT_NEAR(column_length(m, 3), 9.0f, 1e-5f);
    EXPECT_NEAR(column_angle(m, 2, 3), 80.0f, 1e-3f);
    EXPECT_NEAR(column_angle(m, 1, 3), 100.0f, 1e-3f);
    EXPECT_NEAR(column_angle(m, 1, 2), 110.0f, 1e-3f);
    // b along y, c in the y-z plane.
    EXPECT_EQ(m3(m, 1, 2), 0.0f);
    EXPECT_EQ(m3(m, 3, 2), 0.0f);
    EXPECT_EQ(m3(m, 1, 3), 0.0f);
    const mat3f product = matrix_times_matrix(s.search_fractionalisation_matrix, m);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) EXPECT_NEAR(m3(product, i, j), i == j ? 1.0f : 0.0f, 1e-6f);
    // An orthogonal cell gives diagonal matrices.
    ASSERT_TRUE(cell_conversion_matrix(4, 5, 6, 90, 90, 90, 0));
    ASSERT_TRUE(cell_conversion_matrix(4, 5, 6, 90, 90, 90, 1));
    EXPECT_NEAR(m3(s.search_orthogonalisation_matrix, 1, 1), 4.0f, 1e-6f);
    EXPECT_NEAR(m3(s.search_fractionalisation_matrix, 3, 3), 1.0f / 6.0f, 1e-7f);
    EXPECT_NEAR(m3(s.search_fractionalisation_matrix, 2, 1), 0.0f, 1e-6f);
    // A flat cell has no frame: the call fails and leaves the matrix.
    const mat3f kept = s.search_fractionalisation_matrix;
    EXPECT_FALSE(cell_conversion_matrix(4, 5, 6, 90, 180, 90, 1));
    EXPECT_FALSE(cell_conversion_matrix(4, 5, 6, 60, 120, 60, 0));
    EXPECT_EQ(s.search_fractionalisation_matrix, kept);
}

TEST(SearchFrame, CurrentCellMetricsAgreeWithGemmi) {
    current_crystal_release();
    current_crystal().current_cell = {5, 7, 9, 80, 100, 110};
    current_cell_metric();
    const mat3f& g = search_frame_module().cell_metric_matrix;
    EXPECT_NEAR(m3(g, 1, 2), 35.0f * std::cos(110.0f * DEG_TO_RAD), 1e-4f);
    EXPECT_EQ(m3(g, 2, 3), m3(g, 3, 2));
    mat3f gs{};
    float volume = 0.0f;
    reciprocal_metric_and_volume(gs, volume);
    std::istringstream out(testing::run_python(R"PY(
import gemmi
c = gemmi.UnitCell(5, 7, 9, 80, 100, 110)
r = c.reciprocal()
import math
ca, cb, cg = (math.cos(math.radians(x)) for x in (r.alpha, r.beta, r.gamma))
print(c.volume, r.a*r.a, r.b*r.b, r.c*r.c, r.a*r.b*cg, r.a*r.c*cb, r.b*r.c*ca)
)PY"));
    double v, g11, g22, g33, g12, g13, g23;
    out >> v >> g11 >> g22 >> g33 >> g12 >> g13 >> g23;
    EXPECT_NEAR(volume, v, 1e-3 * v);
    EXPECT_NEAR(m3(gs, 1, 1), g11, 1e-4 * g11);
    EXPECT_NEAR(m3(gs, 3, 3), g33, 1e-4 * g33);
    EXPECT_NEAR(m3(gs, 1, 2), g12, 1e-6);
    EXPECT_NEAR(m3(gs, 3, 1), g13, 1e-6);
    EXPECT_NEAR(m3(gs, 2, 3), g23, 1e-6);
    current_crystal_release();
    search_frame_release();
}

TEST(SearchFrame, RandomRotationsAreProperRotations) {
    const mat3f r0 = random_rotation_matrix({0, 0, 0});
    const mat3f expected{-1, 0, 0, 0, -1, 0, 0, 0, 1};
    for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(r0[k], expected[k], 1e-6f);
    for (const vec3 u : {vec3{0.1f, 0.7f, 0.3f}, vec3{0.9f, 0.2f, 0.99f}, vec3{0.5f, 0.5f, 0.5f}}) {
        const mat3f r = random_rotation_matrix(u);
        const mat3f t{r[0], r[3], r[6], r[1], r[4], r[7], r[2], r[5], r[8]};
        const mat3f p = matrix_times_matrix(t, r);
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) EXPECT_NEAR(m3(p, i, j), i == j ? 1.0f : 0.0f, 1e-5f);
        const float det = m3(r, 1, 1) * (m3(r, 2, 2) * m3(r, 3, 3) - m3(r, 2, 3) * m3(r, 3, 2)) -
                          m3(r, 1, 2) * (m3(r, 2, 1) * m3(r, 3, 3) - m3(r, 2, 3) * m3(r, 3, 1)) +
                          m3(r, 1, 3) * (m3(r, 2, 1) * m3(r, 3, 2) - m3(r, 2, 2) * m3(r, 3, 1));
        EXPECT_NEAR(det, 1.0f, 1e-5f);
    }
}

}  // namespace
}  // namespace zarn
