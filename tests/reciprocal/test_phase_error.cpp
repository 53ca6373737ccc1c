// Phase error over the permissible origins: a set shifted by a permissible
// origin, its enantiomorph, a shift along the polar axis of P2(1), the
// result line and the lowest error of the run.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/base2_capture.h"
#include "reciprocal/phase_error.h"
#include "reciprocal/recycling_state.h"
#include "reciprocal_test_support.h"

namespace zarn {
namespace {

struct phase_set {
    std::vector<std::int32_t> hkl, ref, trial;
    std::vector<float> w;
};

/// Random reflections and reference phases; trial = f * (ref + 360 h.s), whole degrees.
phase_set shifted_set(const std::array<float, 3>& s, int f, unsigned seed) {
    phase_set p;
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> idx(-6, 6), phase(0, 359);
    for (int i = 0; i < 80; ++i) {
        const int h = idx(gen), k = idx(gen), l = idx(gen);
        p.hkl.insert(p.hkl.end(), {h, k, l});
        const int r = phase(gen);
        p.ref.push_back(r);
        const float t = static_cast<float>(r) + 360.0f * (h * s[0] + k * s[1] + l * s[2]);
        int v = static_cast<int>(std::lround(f * t)) % 360;
        p.trial.push_back(v < 0 ? v + 360 : v);
        p.w.push_back(1.0f);
    }
    return p;
}

void compare(const phase_set& p, int label, int print) {
    phase_error_best_origin(label, p.hkl.data(), p.ref.data(), p.trial.data(), static_cast<int>(p.ref.size()), 0,
                            p.w.data(), print);
}

TEST(PhaseError, DifferenceOfOneReflection) {
    EXPECT_FLOAT_EQ(phase_difference(1, 2, 3, {0, 0, 0}, 1.0f, 350, 10), 20.0f);
    EXPECT_FLOAT_EQ(phase_difference(1, 0, 0, {0.5f, 0, 0}, 1.0f, 10, 10), 180.0f);
    EXPECT_FLOAT_EQ(phase_difference(2, 0, 0, {0.25f, 0, 0}, -1.0f, 30, 330), 180.0f);
}

TEST(PhaseError, PermissibleOriginAndEnantiomorphGiveZero) {
    testing::install_crystal({10, 11, 12, 90, 90, 90}, "P 21 21 21");
    phase_error_release();
    recycling_module().nrefl_phased = 0;
    // Shifted by the permissible origin (1/2, 0, 1/2): the + sign at that shift.
    compare(shifted_set({0.5f, 0.0f, 0.5f}, 1, 1), 3, 0);
    const phase_error_state& st = phase_error_module();
    EXPECT_EQ(st.mean_phase_error, 0.0f);
    EXPECT_EQ(st.best_origin_sign, 1.0f);
    EXPECT_EQ(st.best_origin_shift, (std::array<float, 3>{0.5f, 0.0f, 0.5f}));
    EXPECT_GT(st.phase_error_minus[0], 30.0f);
    EXPECT_EQ(st.phase_error_count, 80);
    // The enantiomorph of a set shifted by (0, 1/2, 1/2): the - sign.
    compare(shifted_set({0.0f, 0.5f, 0.5f}, -1, 2), 4, 0);
    EXPECT_EQ(st.mean_phase_error, 0.0f);
    EXPECT_EQ(st.best_origin_sign, -1.0f);
    EXPECT_EQ(st.best_origin_shift, (std::array<float, 3>{0.0f, 0.5f, 0.5f}));
    EXPECT_EQ(st.lowest_phase_error, 0.0f);
    EXPECT_EQ(st.lowest_phase_error_label, 3.0f);  // the first call reached 0 first
    // Weights at or below zero do not count; no reflection used leaves the results.
    phase_set p = shifted_set({0, 0, 0}, 1, 3);
    for (std::size_t i = 0; i < p.w.size(); i += 2) p.w[i] = 0.0f;
    compare(p, 5, 0);
    EXPECT_EQ(st.phase_error_count, 40);
    std::fill(p.w.begin(), p.w.end(), -1.0f);
    compare(p, 6, 1);
    EXPECT_EQ(st.phase_error_count, 0);
}

TEST(PhaseError, ResultLineLayout) {
    testing::install_crystal({10, 11, 12, 90, 90, 90}, "P 21 21 21");
    phase_error_release();
    const auto lines = testing::capture_unit(6, [] { compare(shifted_set({0.5f, 0.5f, 0.0f}, 1, 4), 12, 1); });
    ASSERT_EQ(lines.size(), 1u);
    const std::string& l = lines[0];
    EXPECT_EQ(l.substr(0, 22), "   12)  0.50 0.50 0.00");
    EXPECT_EQ(l.substr(22, 18), "    0.00    0.00  ");
    EXPECT_EQ(l.size(), 40u + 15u + 16u + 6u);
    EXPECT_EQ(l.substr(l.size() - 6), "    80");
}

TEST(PhaseError, PolarAxisOfP21IsSearchedOnAGrid) {
    testing::install_crystal({10, 11, 12, 90, 100, 90}, "P 1 21 1");
    phase_error_release();
    // Shifted by (1/2, 1/4, 0): 1/2 is a permissible origin along a, 1/4 a
    // free shift along the polar axis b.
    compare(shifted_set({0.5f, 0.25f, 0.0f}, 1, 5), 8, 0);
    const phase_error_state& st = phase_error_module();
    EXPECT_EQ(st.mean_phase_error, 0.0f);
    EXPECT_EQ(st.best_origin_sign, 1.0f);
    EXPECT_NEAR(st.best_origin_shift[0], 0.5f, 1e-6);
    EXPECT_NEAR(st.best_origin_shift[1], 0.25f, 1e-6);
    EXPECT_NEAR(st.best_origin_shift[2], 0.0f, 1e-6);
    EXPECT_EQ(st.polar_re.size(), 2u * 256u * 2u);
    // The enantiomorph along the polar axis.
    compare(shifted_set({0.0f, 0.75f, 0.5f}, -1, 6), 9, 0);
    EXPECT_EQ(st.mean_phase_error, 0.0f);
    EXPECT_EQ(st.best_origin_sign, -1.0f);
    // Print 10 in a polar group writes nothing.
    EXPECT_TRUE(testing::capture_unit(6, [] { compare(shifted_set({0, 0, 0}, 1, 7), 1, 10); }).empty());
    // A non-polar group frees the polar grid.
    testing::install_crystal({10, 11, 12, 90, 90, 90}, "P 21 21 21");
    compare(shifted_set({0, 0, 0}, 1, 8), 1, 0);
    EXPECT_TRUE(phase_error_module().polar_re.empty());
}

}  // namespace
}  // namespace zarn
