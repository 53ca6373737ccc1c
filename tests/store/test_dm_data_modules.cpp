// Direct-methods data modules: sizes from the reflection count, the reset of
// initial values on every allocation, and the pseudo-translation table.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "store/dm_data_modules.h"
#include "store/riflessi.h"

namespace zarn {
namespace {

TEST(DirectMethodsModules, RiflessiFollowsTheReflectionCount) {
    auto& r = riflessi_module();
    alloc_riflessi_arrays(2);
    r.refl_count = 40;
    alloc_riflessi_arrays(1);
    EXPECT_EQ(r.refl_hkl_codes.data.size(), 200u);  // nref × 5
    EXPECT_EQ(r.refl_hkl_copy.rows, 3);
    EXPECT_EQ(r.refl_hkl_copy.cols, 40);
    EXPECT_EQ(r.refl_weight(40), 1.0f);

    // A second allocation keeps the contents and resets the initial values.
    r.refl_e(4) = 7.0f;
    r.refl_weight(4) = 9.0f;
    r.refl_intensities(4, 4) = 3.0f;
    alloc_riflessi_arrays(1);
    EXPECT_EQ(r.refl_e(4), 7.0f);
    EXPECT_EQ(r.refl_weight(4), 1.0f);
    EXPECT_EQ(r.refl_intensities(4, 4), 0.0f);

    // A new count without a release: every array follows it, so nothing
    // is ever written past an array of the old size.
    r.refl_count = 50;
    alloc_riflessi_arrays(1);
    EXPECT_EQ(r.refl_e.data.size(), 50u);
    EXPECT_EQ(r.refl_two_theta.data.size(), 50u);
    EXPECT_EQ(r.refl_hkl_copy.cols, 50);

    alloc_riflessi_arrays(2);
    EXPECT_FALSE(r.refl_hkl_codes.present);
    r.refl_count = 0;  // empty: nothing allocated
    alloc_riflessi_arrays(1);
    EXPECT_FALSE(r.refl_e.present);
    alloc_riflessi_arrays(2);
}

TEST(DirectMethodsModules, InvariantsWithIsrAndPhasing) {
    auto& d = dm_data_modules();
    d.isr_count = 12;
    alloc_invarstuff_arrays(1);
    EXPECT_EQ(d.invarstuff(4).size(), 30000u);
    EXPECT_EQ(d.isr(1).size(), 12u);
    d.invarstuff(5).reals[0] = 3.0f;
    alloc_invarstuff_arrays(2);
    EXPECT_FALSE(d.isr(1).present);
    EXPECT_FALSE(d.invarstuff(1).present);
    alloc_invarstuff_arrays(1);
    EXPECT_EQ(d.invarstuff(5).reals[0], 0.0f);
    alloc_invarstuff_arrays(2);

    riflessi_module().refl_count = 10;
    alloc_phasestuff_arrays(1);
    EXPECT_EQ(d.phasestuff(1).size(), 30u);
    EXPECT_EQ(d.phasestuff(14).size(), 35000u);
    alloc_phasestuff_arrays(2);
    EXPECT_FALSE(d.phasestuff(6).present);
    riflessi_module().refl_count = 0;
}

TEST(DirectMethodsModules, PseudoTranslationTable) {
    auto& m = dm_data_modules().pseudostuff;
    alloc_pseudostuff_arrays(1);
    const auto& groups = m(15).ints;
    ASSERT_EQ(groups.size(), 74u);
    EXPECT_EQ(std::count(groups.begin(), groups.begin() + 64, 1), 64);
    EXPECT_EQ(std::count(groups.begin() + 64, groups.begin() + 71, 2), 7);
    EXPECT_EQ(groups[71], 3);
    EXPECT_EQ(groups[72], 0);
    EXPECT_EQ(groups[73], 0);
    const auto& t = m(17).ints;
    ASSERT_EQ(t.size(), 12u * 74u);
    // Entry 59: (0, 1/3, 1/4).
    EXPECT_EQ((std::vector<std::int32_t>(t.begin() + 58 * 12, t.begin() + 58 * 12 + 4)),
              (std::vector<std::int32_t>{0, 4, 3, 12}));
    // Entry 72: three half translations.
    EXPECT_EQ((std::vector<std::int32_t>(t.begin() + 71 * 12, t.begin() + 72 * 12)),
              (std::vector<std::int32_t>{1, 0, 0, 2, 0, 1, 0, 2, 0, 0, 1, 2}));
    EXPECT_EQ(m(9).size(), 12u * 3u * 74u);
    alloc_pseudostuff_arrays(2);
    EXPECT_FALSE(m(17).present);
}

}  // namespace
}  // namespace zarn
