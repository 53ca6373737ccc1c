// The cell list: its layout, metric tensors against gemmi, the activation's
// derived coefficients and cell record, the cosine form and older lists.
#include <array>
#include <cmath>
#include <sstream>

#include "crystal/current_crystal.h"
#include "store/cell_list.h"
#include "store_test_support.h"

namespace zarn {
namespace {

using testing::StoreTest;

std::array<float, 13> cell13(float a, float b, float c, float al, float be, float ga) {
    return {a, b, c, al, be, ga, 0, 0, 0, 0, 0, 0, 0};
}

TEST_F(StoreTest, CellListMetricsAgreeWithGemmi) {
    const std::array<std::array<float, 6>, 3> cells{{{8.48f, 5.398f, 6.958f, 90, 90, 90},
                                                     {5.1f, 6.2f, 7.3f, 81.5f, 97.25f, 103.75f},
                                                     {9.5f, 9.5f, 12.0f, 90, 90, 120}}};
    std::ostringstream py;
    py << "import gemmi\n";
    for (const auto& c : cells)
        py << "u=gemmi.UnitCell(" << c[0] << "," << c[1] << "," << c[2] << "," << c[3] << "," << c[4] << ","
           << c[5] << ")\ng=u.metric_tensor(); r=u.reciprocal_metric_tensor()\n"
           << "print(u.volume, g.u11,g.u22,g.u33,g.u12,g.u13,g.u23, r.u11,r.u22,r.u33,r.u12,r.u13,r.u23,"
              " u.calculate_1_d2([3,-2,5])/4)\n";
    std::istringstream out(testing::run_python(py.str()));
    for (const auto& c : cells) {
        SCOPED_TRACE(c[3]);
        ASSERT_TRUE(store_cell_list(cell13(c[0], c[1], c[2], c[3], c[4], c[5])));
        double v, g[6], r[6], stol2;
        out >> v;
        for (double& x : g) out >> x;
        for (double& x : r) out >> x;
        out >> stol2;
        list_store().ws_next_free = 1;
        ASSERT_TRUE(load_cell_list());
        auto w = [](int k) { return ws_real(k); };  // the resident list starts at word 1
        EXPECT_NEAR(w(12), v, 1e-4 * v);
        EXPECT_NEAR(1.0 / w(19), v, 1e-4 * v);
        // G and G* column by column.
        const int order[6][2] = {{1, 1}, {2, 2}, {3, 3}, {1, 2}, {1, 3}, {2, 3}};
        for (int t = 0; t < 6; ++t) {
            const int i = order[t][0], j = order[t][1];
            EXPECT_NEAR(w(20 + (j - 1) * 3 + i - 1), g[t], 1e-4 * (1 + std::fabs(g[0])));
            EXPECT_NEAR(w(20 + (i - 1) * 3 + j - 1), g[t], 1e-4 * (1 + std::fabs(g[0])));
            EXPECT_NEAR(w(29 + (j - 1) * 3 + i - 1), r[t], 1e-6);
        }
        // sin²θ/λ² through the resolution coefficients (h², k², l², hk, hl, kl).
        const auto& q = cell_list_module().resolution_coefficients;
        const float s2 = q[0] * 9 + q[1] * 4 + q[2] * 25 + q[3] * -6 + q[4] * 15 + q[5] * -10;
        EXPECT_NEAR(s2, stol2, 1e-5 * stol2);
        // Cell record: a, b, c, angles in degrees, their sines.
        const auto& rec = cell_list_module().dm_cell_record;
        EXPECT_FLOAT_EQ(rec[0], c[0]);
        EXPECT_FLOAT_EQ(rec[4], c[4]);
        EXPECT_NEAR(rec[7], std::sin(c[4] * M_PI / 180), 1e-6);
        // The derived block behind the 75 words: -2π²a*² first, the free pointer behind it.
        EXPECT_NEAR(w(77), -19.73921 * r[0], 1e-5);
        EXPECT_EQ(list_store().ws_next_free, 75 + 16 + 1);
        EXPECT_EQ(cell_list_module().pointers.coefficients, 76 + 10);
    }
    EXPECT_EQ(current_crystal().cell_stored, 1);
    EXPECT_EQ(list_loaded(1), 1);
    EXPECT_EQ(loaded_list(1)->last, 76 + 15);  // e = 76, the block ends at e + 15
}

TEST_F(StoreTest, CellListStoresCosinesAndTheValuesAsPassed) {
    // α below 1.5: the angles are cosines (cos 90° = 0, cos 120° = -0.5).
    ASSERT_TRUE(store_cell_list(cell13(9.5f, 9.5f, 12.0f, 0.0f, 0.0f, -0.5f)));
    EXPECT_NEAR(ws_real(11) * 57.295776f, 120.0f, 1e-3f);
    EXPECT_EQ(ws_real(75), -0.5f);  // word 75 keeps the value as passed
    ASSERT_TRUE(load_cell_list());
    EXPECT_EQ(cell_list_module().dm_cell_record[5], -0.5f);  // the record gets the cosines back
    EXPECT_EQ(cell_list_module().shape, (std::array<int, 4>{3, 1, 3, 1}));
    // A degenerate cell is refused, not stored with an undefined reciprocal cell.
    EXPECT_FALSE(store_cell_list(cell13(5, 5, 5, 0, 90, 90)));
    EXPECT_FALSE(store_cell_list(cell13(5, 0, 5, 90, 90, 90)));
}

TEST_F(StoreTest, OlderCellListsOf55WordsLoad) {
    ASSERT_TRUE(store_cell_list(cell13(4, 5, 6, 90, 100, 90)));
    std::vector<std::int32_t> old(&ws_word(1), &ws_word(1) + 55);
    ASSERT_TRUE(store_list(1, old));
    list_store().ws_next_free = 1;
    ASSERT_TRUE(load_cell_list());
    EXPECT_EQ(cell_list_module().pointers.extra, 0);
    EXPECT_NEAR(cell_list_module().dm_cell_record[4], 100.0f, 1e-3f);
    EXPECT_EQ(list_store().ws_next_free, 55 + 17);
    // store_job_cell_list writes the record back with seven zeros.
    ASSERT_TRUE(store_job_cell_list());
    for (int k = 56; k <= 62; ++k) EXPECT_EQ(ws_real(k), 0.0f);
}

}  // namespace
}  // namespace zarn
