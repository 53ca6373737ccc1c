// Metric measurements of the model code: guarded angles, torsions through
// the cell metric against the Cartesian torsion, the minimum image that
// must move, symmetry images and the angle wrap.
#include <gtest/gtest.h>

#include <cmath>

#include "crystal/current_crystal.h"
#include "crystal/molecular_geometry.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"
#include "directspace/geometry/metric_geometry.h"
#include "directspace/geometry/search_frame.h"

namespace zarn {
namespace {

TEST(MetricGeometry, WrapGuardsAndImages) {
    for (const auto& [in, out] : {std::pair{540.0f, 180.0f}, std::pair{-180.0f, 180.0f}, std::pair{190.0f, -170.0f},
                                  std::pair{-1000.0f, 80.0f}, std::pair{0.0f, 0.0f}})
        EXPECT_NEAR(wrap_angle_180(in), out, 1e-4f) << in;
    const CELL_TYPE cell = cell_from_parameters({5, 7, 9, 90, 90, 90});
    const mat3f& g = cell.cell_metric_tensor();
    EXPECT_EQ(metric_angle_guarded(g, {0.1f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.1f}, {0.3f, 0, 0}), 0.0f);
    EXPECT_NEAR(metric_angle_guarded(g, {0.2f, 0, 0}, {0, 0, 0}, {0, 0.2f, 0}), 1.5707964f, 1e-6f);
    EXPECT_NEAR(zmat_metric_distance(g, {0.95f, 0, 0}, {0.05f, 0, 0}), 4.5f, 1e-5f);
    float d = 0.0f;
    vec3 v{};
    min_image_position({0.2f, 0.3f, 0.4f}, {0.2f, 0.3f, 0.4f}, g, d, v);  // identical: the shortest translation
    EXPECT_NEAR(d, 5.0f, 1e-5f);
    min_image_position({0.95f, 0, 0}, {0.05f, 0, 0}, g, d, v);
    EXPECT_NEAR(v[0], 0.1f, 1e-6f);
    EXPECT_NEAR(d, 0.5f, 1e-5f);

    SPACEG_TYPE inversion;
    inversion.n_operators = 2;
    for (int i = 0; i < 3; ++i) {
        inversion.operators[0].rotation[i][i] = 1;
        inversion.operators[1].rotation[i][i] = -1;
    }
    const auto images = symmetry_equivalents({0.1f, 0.2f, 0.3f}, inversion);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_FLOAT_EQ(images[1][0], -0.1f);  // not moved into the cell
    EXPECT_EQ(distinct_symmetry_positions({0, 0, 0.5f}, g, inversion).size(), 1u);
    EXPECT_EQ(distinct_symmetry_positions({0.1f, 0.2f, 0.3f}, g, inversion).size(), 2u);
}

TEST(MetricGeometry, MetricTorsionFollowsTheCartesianTorsion) {
    current_crystal_release();
    current_crystal().current_cell = {9.0f, 11.0f, 7.5f, 84.0f, 103.0f, 95.0f};
    const CELL_TYPE cell = cell_from_parameters(current_crystal().current_cell);
    const mat3f& g = cell.cell_metric_tensor();
    const mat3f& to_fractional = cell.cell_fractionalisation_matrix();
    const std::array<vec3, 4> chain = {vec3{0, 0, 0}, vec3{1.5f, 0, 0}, vec3{2.0f, 1.4f, 0}, vec3{3.5f, 1.5f, 0.0f}};
    for (const float z : {0.8f, -0.8f, 0.0001f, 2.5f}) {
        std::array<vec3, 4> c = chain;
        c[3][2] = z;
        std::array<vec3, 4> f{};
        for (std::size_t k = 0; k < 4; ++k) f[k] = matrix_times_point(to_fractional, c[k]);
        auto minus = [](const vec3& a, const vec3& b) { return vec3{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
        // Torsion of (k, k-1, k-2, k-3) from (k - (k-1)), ((k-1) - (k-2)), ((k-2) - (k-3)).
        const float metric = metric_torsion(g, minus(f[3], f[2]), minus(f[2], f[1]), minus(f[1], f[0])) * RAD_TO_DEG;
        const float cartesian = cartesian_torsion(c[3], c[2], c[1], c[0]);
        // The cosine is held within 0.999999 of 1: 0.08 degrees off a straight torsion.
        EXPECT_NEAR(std::fabs(metric), std::fabs(cartesian), 0.1f) << z;
        if (std::fabs(cartesian) > 1.0f && std::fabs(cartesian) < 179.0f) {
            EXPECT_EQ(metric > 0, cartesian > 0) << z;
        }
    }
    current_crystal_release();
    search_frame_release();
}

}  // namespace
}  // namespace zarn
