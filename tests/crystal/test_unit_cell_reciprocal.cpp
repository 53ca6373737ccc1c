// Setting one reciprocal parameter of a cell, checked against gemmi's
// reciprocal cells.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

#include "common/test_support.h"
#include "crystal/crystal_phase.h"
#include "crystal/crystal_phase_reciprocal.h"
#include "crystal/unit_cell_reciprocal.h"

namespace {

using namespace zarn;

const cell6 triclinic_cell = {5.1f, 6.3f, 7.7f, 81.0f, 97.5f, 112.3f};

TEST(CellReciprocalParameter, MatchesGemmi) {
    // For each i, gemmi changes the same reciprocal parameter and rebuilds
    // the direct cell as the reciprocal of the changed reciprocal cell.
    const std::string script = R"(
import gemmi, math
c = gemmi.UnitCell(5.1, 6.3, 7.7, 81.0, 97.5, 112.3)
r = c.reciprocal()
base = [r.a, r.b, r.c, math.cos(math.radians(r.alpha)), math.cos(math.radians(r.beta)), math.cos(math.radians(r.gamma))]
vals = [base[0]*1.1, base[1]*0.9, base[2]*1.05, base[3]+0.05, base[4]-0.04, base[5]+0.03]
for i in range(6):
    p = list(base); p[i] = vals[i]
    rr = gemmi.UnitCell(p[0], p[1], p[2], math.degrees(math.acos(p[3])), math.degrees(math.acos(p[4])), math.degrees(math.acos(p[5])))
    d = rr.reciprocal()
    print(repr(vals[i]), d.a, d.b, d.c, d.alpha, d.beta, d.gamma, d.volume)
)";
    std::istringstream out(zarn::testing::run_python(script));
    for (int i = 1; i <= 6; ++i) {
        double value = 0, a = 0, b = 0, c = 0, al = 0, be = 0, ga = 0, vol = 0;
        ASSERT_TRUE(out >> value >> a >> b >> c >> al >> be >> ga >> vol) << "oracle line " << i;
        CELL_TYPE cell = cell_from_parameters(triclinic_cell);
        cell.cell_set_constraint_code(2, 5);
        cell.cell_set_uncertainty(3, 0.25f);
        ASSERT_TRUE(cell_set_reciprocal_parameter(cell, i, static_cast<float>(value)));
        EXPECT_NEAR(cell.a, a, 2e-5 * a) << i;
        EXPECT_NEAR(cell.b, b, 2e-5 * b) << i;
        EXPECT_NEAR(cell.c, c, 2e-5 * c) << i;
        EXPECT_NEAR(cell.alpha, al, 2e-4) << i;
        EXPECT_NEAR(cell.beta, be, 2e-4) << i;
        EXPECT_NEAR(cell.gamma, ga, 2e-4) << i;
        EXPECT_NEAR(cell.volume, vol, 1e-4 * vol) << i;
        // The derived members follow and the other reciprocal values stay.
        const cell6 r = reciprocal_parameters_from_parameters(cell.cell_parameters());
        EXPECT_NEAR(r[i - 1], value, 1e-5 * (1.0 + std::fabs(value))) << i;
        EXPECT_NEAR(std::sqrt(cell.reciprocal_metric[0]), r[0], 1e-5f) << i;
        EXPECT_EQ(cell.cell_constraint_code(2), 5);
        EXPECT_FLOAT_EQ(cell.cell_uncertainty(3), 0.25f);
    }
}

TEST(CellReciprocalParameter, RoundTripAndRejectedValues) {
    // Setting a value to what it already is leaves the cell as it was.
    CELL_TYPE cell = cell_from_parameters(triclinic_cell);
    const cell6 r0 = reciprocal_parameters_from_parameters(triclinic_cell);
    for (int i = 1; i <= 6; ++i) {
        ASSERT_TRUE(cell_set_reciprocal_parameter(cell, i, r0[i - 1]));
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(cell.cell_parameters()[k], triclinic_cell[k], 2e-4f) << i;
    }
    // Doubling c* of an orthogonal cell halves c.
    CELL_TYPE ortho = cell_from_parameters({4.0f, 5.0f, 6.0f, 90.0f, 90.0f, 90.0f});
    ASSERT_TRUE(cell_set_reciprocal_parameter(ortho, 3, 2.0f / 6.0f));
    EXPECT_NEAR(ortho.c, 3.0f, 1e-5f);
    EXPECT_NEAR(ortho.alpha, 90.0f, 1e-4f);

    // Values that leave no lattice change nothing.
    struct bad {
        int i;
        float value;
    };
    const bad cases[] = {{0, 0.1f},
                         {7, 0.1f},
                         {1, 0.0f},
                         {2, -0.2f},
                         {4, 1.0f},
                         {5, -1.5f},
                         {3, NAN},
                         // with cos α* = cos β* = -0.6, cos γ* = -0.9 gives det G* < 0
                         {6, -0.9f}};
    CELL_TYPE strained = cell_from_parameters({5.0f, 5.0f, 5.0f, 90.0f, 90.0f, 90.0f});
    ASSERT_TRUE(cell_set_reciprocal_parameter(strained, 4, -0.6f));
    ASSERT_TRUE(cell_set_reciprocal_parameter(strained, 5, -0.6f));
    for (const bad& b : cases) {
        const CELL_TYPE before = strained;
        EXPECT_FALSE(cell_set_reciprocal_parameter(strained, b.i, b.value)) << b.i << " " << b.value;
        EXPECT_EQ(std::memcmp(&before, &strained, sizeof(CELL_TYPE)), 0) << b.i;
    }

    // The phase operation works on the phase's cell.
    CRYSTAL_PHASE_T phase;
    phase.phase_set_cell_parameters({4.0f, 5.0f, 6.0f, 90.0f, 90.0f, 90.0f});
    ASSERT_TRUE(phase_set_cell_reciprocal_parameter(phase, 1, 0.5f));
    EXPECT_NEAR(phase.cell.a, 2.0f, 1e-5f);
    EXPECT_NEAR(phase.phase_reciprocal_parameters()[0], 0.5f, 1e-6f);
}

}  // namespace
