// The working reflection arrays: allocation, transfers from and to a
// phase's reflection list, and the working quantities of the overlap groups.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "store/riflessi.h"

namespace zarn {
namespace {

REFLECTION_TYPE make_reflection(int h, int k, int l, float tt, float fo, int pref, int code) {
    REFLECTION_TYPE r;
    r.h = h;
    r.k = k;
    r.l = l;
    r.multiplicity = 2 + h;
    r.two_theta = {tt, tt + 0.1f};
    r.stol2 = 99.0f;
    r.f_obs = fo;
    r.f_calc = 3.5f;
    r.phase_calc = 270;
    r.f_ref = 12.25f;
    r.phase_ref = pref;
    r.phase_code = code;
    r.lp = {4.5f, 2.0f};
    r.width = {0.07f, 0.09f};
    r.po_factor = 0.8f;
    r.mark = 5;
    return r;
}

class ReflectionTransfers : public ::testing::Test {
protected:
    void SetUp() override {
        riflessi_release();
    }
    void TearDown() override {
        riflessi_release();
    }
};

TEST_F(ReflectionTransfers, RoundTripKeepsTheTransferredComponents) {
    reflection_list list{make_reflection(1, 0, 0, 20.0f, 7.0f, 13, 13),
                         make_reflection(1, 1, -2, 35.5f, 0.0f, -1, -13),
                         make_reflection(2, 3, 4, 60.25f, 1.0e-3f, 90, 0)};
    reflections_to_module_arrays(list);

    auto& r = riflessi_module();
    ASSERT_EQ(r.refl_count, 3);
    EXPECT_EQ(r.refl_hkl_codes(1, 5), 13 * 32 + 13);  // 429
    EXPECT_EQ(r.refl_hkl_codes(2, 5), -45);
    EXPECT_EQ(r.refl_hkl_codes(2, 3), -2);
    EXPECT_EQ(r.refl_hkl_copy(3, 2), -2);
    EXPECT_FLOAT_EQ(r.refl_intensities(1, 4), 49.0f);
    EXPECT_FLOAT_EQ(r.refl_two_theta(3), 60.25f);

    // Back into a list that already holds three records: the components the
    // arrays do not carry stay as they were.
    reflection_list back = list;
    for (auto& x : back) {
        x.f_calc = -8.0f;
        x.two_theta[1] = 111.0f;
        x.lp[1] = 0.25f;
        x.absorption = {0.5f, 0.6f};
        x.po_factor = 1.7f;
        x.range_widths = 3.0f;
        x.range_scale = 4.0f;
        x.mark = 9;
    }
    fill_phase_reflection_list(back);
    ASSERT_EQ(back.size(), 3);
    for (std::size_t i = 0; i < 3; ++i) {
        const REFLECTION_TYPE &a = list[i], &b = back[i];
        EXPECT_EQ(b.h, a.h);
        EXPECT_EQ(b.k, a.k);
        EXPECT_EQ(b.l, a.l);
        EXPECT_EQ(b.multiplicity, a.multiplicity);
        EXPECT_FLOAT_EQ(b.two_theta[0], a.two_theta[0]);
        EXPECT_NEAR(b.f_obs, a.f_obs, 1e-6f * (1.0f + a.f_obs));
        EXPECT_EQ(b.phase_calc, a.phase_calc);
        EXPECT_FLOAT_EQ(b.f_ref, a.f_ref);
        EXPECT_EQ(b.phase_ref, a.phase_ref);
        EXPECT_EQ(b.phase_code, a.phase_code);
        EXPECT_FLOAT_EQ(b.lp[0], a.lp[0]);
        EXPECT_FLOAT_EQ(b.width[0], a.width[0]);
        EXPECT_FLOAT_EQ(b.width[1], a.width[0]);  // both widths from the one array
        // stol2 recomputed from 2θ: 1/(4d²) with Bragg's law.
        const double th = a.two_theta[0] * M_PI / 360.0;
        EXPECT_NEAR(b.stol2, std::pow(std::sin(th) / 1.54056, 2), 1e-6);
        EXPECT_FLOAT_EQ(b.f_calc, -8.0f);
        EXPECT_FLOAT_EQ(b.two_theta[1], 111.0f);
        EXPECT_FLOAT_EQ(b.lp[1], 0.25f);
        EXPECT_FLOAT_EQ(b.absorption[0], 0.5f);
        EXPECT_FLOAT_EQ(b.po_factor, 1.7f);
        EXPECT_FLOAT_EQ(b.range_widths, 3.0f);
        EXPECT_FLOAT_EQ(b.range_scale, 4.0f);
        EXPECT_EQ(b.mark, 9);
    }
    // The packed code -45 splits toward zero.
    EXPECT_EQ(back[1].phase_ref, -1);
    EXPECT_EQ(back[1].phase_code, -13);
}

TEST_F(ReflectionTransfers, FillOfADifferentSizeStartsFromDefaults) {
    reflection_list list{make_reflection(1, 0, 0, 20.0f, 7.0f, 0, 13)};
    reflections_to_module_arrays(list);
    // A negative intensity left by a later stage gives no NaN amplitude.
    riflessi_module().refl_intensities(1, 4) = -4.0f;
    reflection_list other{REFLECTION_TYPE{}, REFLECTION_TYPE{}};
    other[0].mark = 7;
    fill_phase_reflection_list(other);
    ASSERT_EQ(other.size(), 1);
    EXPECT_EQ(other[0].mark, 0);  // a fresh default record
    EXPECT_EQ(other[0].h, 1);
    EXPECT_EQ(other[0].f_obs, 0.0f);
}

TEST_F(ReflectionTransfers, EmptyListLeavesNoArrays) {
    reflection_list list{make_reflection(1, 0, 0, 20.0f, 7.0f, 0, 13)};
    reflections_to_module_arrays(list);
    EXPECT_TRUE(riflessi_module().refl_hkl_codes.present);

    reflections_to_module_arrays(reflection_list{});
    EXPECT_EQ(riflessi_module().refl_count, 0);
    EXPECT_FALSE(riflessi_module().refl_hkl_codes.present);

    // n = 0: a list of another size becomes absent, an absent one stays so.
    fill_phase_reflection_list(list);
    EXPECT_EQ(reflection_list_size(list), 0);
    reflection_list absent;
    fill_phase_reflection_list(absent);
    EXPECT_EQ(reflection_list_size(absent), 0);
}


// n reflections with 2θ, width, multiplicity, intensity and σ.
struct refl_row {
    float two_theta, width;
    int mult;
    float intensity, sigma;
};

void load_rows(const std::vector<refl_row>& rows, const std::vector<int>& codes = {}) {
    riflessi_release();
    auto& r = riflessi_module();
    r.refl_count = static_cast<int>(rows.size());
    alloc_riflessi_arrays(1);
    for (int i = 1; i <= r.refl_count; ++i) {
        const refl_row& x = rows[static_cast<std::size_t>(i - 1)];
        r.refl_hkl_codes(i, 1) = i;
        r.refl_hkl_codes(i, 4) = codes.empty() ? 1 : codes[static_cast<std::size_t>(i - 1)];
        r.refl_hkl_codes(i, 5) = 32 * 90 + 1;
        r.refl_two_theta(i) = x.two_theta;
        r.refl_width(i) = x.width;
        r.refl_multiplicity(i) = x.mult;
        r.refl_intensities(i, 4) = x.intensity;
        r.refl_intensities(i, 2) = x.sigma;
    }
}

TEST(OverlapRuns, NeighboursWithinTheWindowFormAGroup) {
    load_rows({{10.00f, 0.1f, 2, 5.0f, 1.0f}, {10.05f, 0.1f, 4, 3.0f, 1.0f}, {10.30f, 0.1f, 6, 1.0f, 1.0f}});
    auto& r = riflessi_module();
    r.overlap_width_factor = 1.0f;
    mark_overlap_runs();
    EXPECT_EQ(r.refl_hkl_codes(1, 4), 2);
    EXPECT_EQ(r.refl_hkl_codes(2, 4), 0);
    EXPECT_EQ(r.refl_hkl_codes(3, 4), 1);
    EXPECT_FLOAT_EQ(r.refl_intensities(1, 1), 2 * 5.0f + 4 * 3.0f);
    EXPECT_FLOAT_EQ(r.refl_intensities(2, 1), 0.0f);
    EXPECT_FLOAT_EQ(r.refl_intensities(3, 1), 6.0f);
}

TEST(OverlapRuns, ANegativeMemberFlagsTheGroup) {
    load_rows({{10.00f, 0.1f, 1, 5.0f, 1.0f}, {10.05f, 0.1f, 1, -0.5f, 1.0f}, {20.0f, 0.1f, 1, 1.0f, 1.0f}});
    auto& r = riflessi_module();
    r.overlap_width_factor = 1.0f;
    mark_overlap_runs();
    EXPECT_EQ(r.refl_hkl_codes(1, 4), -2);
    amplitudes_from_intensities();
    EXPECT_EQ(r.refl_link(1), -1);
    EXPECT_FLOAT_EQ(r.refl_weight(1), 0.0f);
    EXPECT_EQ(r.refl_group_word(1), -1024);
}

TEST(OverlapRuns, WithoutWidthsTheGroupsOfTheListAreKept) {
    load_rows({{10.0f, -1.0f, 2, 5.0f, 1.0f}, {10.5f, 0.1f, 3, 3.0f, 1.0f}, {11.0f, 0.1f, 1, 7.0f, 1.0f},
               {12.0f, 0.1f, 1, 2.0f, 1.0f}},
              {2, 0, -1, 1});
    auto& r = riflessi_module();
    mark_overlap_runs();
    EXPECT_EQ(r.refl_hkl_codes(1, 4), 2);
    EXPECT_EQ(r.refl_hkl_codes(3, 4), -1);
    EXPECT_FLOAT_EQ(r.refl_intensities(1, 1), 2 * 5.0f + 3 * 3.0f);
    EXPECT_FLOAT_EQ(r.refl_intensities(3, 1), 0.0f);  // flagged
    EXPECT_FLOAT_EQ(r.refl_intensities(4, 1), 2.0f);
}

TEST(Amplitudes, FromIntensitiesWithTheirSigmas) {
    struct row {
        float intensity, sigma, f, sigma_f;
    };
    const row rows[] = {{4.0f, 1.0f, 2.0f, 0.25f}, {1.0f, 4.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 0.0f},
                        {-2.0f, 1.0f, 0.0f, 0.0f}};
    std::vector<refl_row> in;
    for (const row& x : rows) in.push_back({10.0f, 0.1f, 1, x.intensity, x.sigma});
    load_rows(in);
    amplitudes_from_intensities();
    auto& r = riflessi_module();
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(r.refl_f(i), rows[i - 1].f);
        EXPECT_FLOAT_EQ(r.refl_sigma_f(i), rows[i - 1].sigma_f);
        EXPECT_EQ(r.refl_key(i), (i + 512) * 1050625 + 512 * 1025 + 512);
        EXPECT_EQ(r.refl_symmetry_word(i), 32 * 90 + 1);
        EXPECT_FLOAT_EQ(r.refl_width_x10(i), 1.0f);
    }
}

TEST(Amplitudes, WeightsLinksAndGroupWords) {
    load_rows(std::vector<refl_row>(6, {10.0f, 0.1f, 1, 1.0f, 0.1f}), {2, 0, 1, 3, 0, 0});
    auto& r = riflessi_module();
    amplitudes_from_intensities();
    const int links[] = {2, 1, 0, 6, 4, 5};
    const float weights[] = {1 / std::sqrt(2.0f), 1 / std::sqrt(2.0f), 1.0f, 1 / std::sqrt(3.0f),
                             1 / std::sqrt(3.0f), 1 / std::sqrt(3.0f)};
    for (int i = 1; i <= 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.refl_link(i), links[i - 1]);
        EXPECT_FLOAT_EQ(r.refl_weight(i), weights[i - 1]);
        EXPECT_EQ(r.refl_group_word(i), 1024 * links[i - 1] + static_cast<int>(1000.0f * weights[i - 1]));
    }
    // The unit-weight switch keeps every weight at 1; the remote-wavelength
    // flag keeps the amplitudes and keys of the second wavelength.
    r.unit_weight_switch = 1;
    r.remote_wavelength_flag = 1;
    r.refl_f(1) = 99.0f;
    amplitudes_from_intensities();
    EXPECT_FLOAT_EQ(r.refl_weight(2), 1.0f);
    EXPECT_FLOAT_EQ(r.refl_f(1), 99.0f);
}

TEST(ReflectionKeys, PackAndUnpack) {
    riflessi_release();
    std::int32_t h = -512, k = -512, l = -512, key = 0;
    pack_reflection_key(key, h, k, l);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(h, 0);  // the offsets are added in place
    unpack_reflection_key(key, h, k, l);
    EXPECT_EQ((std::array<int, 3>{h, k, l}), (std::array<int, 3>{-512, -512, -512}));
    EXPECT_EQ(reflection_key(512, 512, 512), 1024 * 1050625 + 1024 * 1025 + 1024);
    unpack_reflection_key(reflection_key(512, 512, 512), h, k, l);
    EXPECT_EQ((std::array<int, 3>{h, k, l}), (std::array<int, 3>{512, 512, 512}));
    unpack_reflection_key(reflection_key(-3, 7, -200), h, k, l);
    EXPECT_EQ((std::array<int, 3>{h, k, l}), (std::array<int, 3>{-3, 7, -200}));
}

}  // namespace
}  // namespace zarn
