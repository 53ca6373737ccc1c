// Euler angles of frames: the canonical range, rotations through their
// angles and back, and a matrix that is no rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "directspace/geometry/euler_angles.h"

namespace zarn {
namespace {

constexpr double pi = std::numbers::pi;

TEST(EulerAngles, CanonicalRange) {
    double f = 4.0, t = 1.0, p = 1.0;
    canonical_euler_angles(f, t, p);
    EXPECT_NEAR(f, 4.0 + pi - 2.0 * pi, 1e-12);
    EXPECT_NEAR(t, 2.0 * pi - 1.0, 1e-12);
    EXPECT_NEAR(p, 1.0 + pi, 1e-12);
    // The canonical triple is the same rotation.
    const mat3d a = euler_rotation_matrix(4.0, 1.0, 1.0), b = euler_rotation_matrix(f, t, p);
    for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(a[k], b[k], 1e-12);
    f = -0.1, t = 0.5, p = 0.2;
    canonical_euler_angles(f, t, p);
    EXPECT_NEAR(f, 2.0 * pi - 0.1 + pi - 2.0 * pi, 1e-12);  // below 0 gains 2 pi first, then the phi >= pi branch
}

TEST(EulerAngles, RotationsGiveBackTheirAngles) {
    for (const auto& [f, t, p] : {std::array{0.3, 1.2, 2.5}, std::array{2.9, 2.0, 5.5}, std::array{1.0, 0.0004, 0.5},
                                  std::array{0.7, pi - 0.3, 4.0}}) {
        const mat3d r = euler_rotation_matrix(f, t, p);
        double a = 0, b = 0, c = 0;
        ASSERT_TRUE(euler_angles_from_rotation(r, a, b, c));
        const mat3d back = euler_rotation_matrix(a, b, c);
        for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(back[k], r[k], 1e-9) << f;
        EXPECT_LT(a, pi);
    }
    // R33 slightly beyond 1 counts as 1; at 1.001 the matrix is refused.
    mat3d r = euler_rotation_matrix(0.4, 0.0, 0.1);
    r[8] = 1.0005;
    double a = 9, b = 9, c = 9;
    ASSERT_TRUE(euler_angles_from_rotation(r, a, b, c));
    EXPECT_EQ(b, 0.0);
    EXPECT_NEAR(std::cos(a + c), r[0], 1e-9);
    r[8] = 1.001;
    a = b = c = 9;
    EXPECT_FALSE(euler_angles_from_rotation(r, a, b, c));
    EXPECT_EQ(a, 9.0);
    r[8] = -1.001;
    EXPECT_FALSE(euler_angles_from_rotation(r, a, b, c));
}

}  // namespace
}  // namespace zarn
