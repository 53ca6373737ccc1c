// E-map synthesis through the scratch streams and its inverse: telling
// coefficients, agreement with the in-core synthesis, the half stored, the
// space check, negation, the peak-count rule, the section listing and the
// moduli of the inverse transform.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/base2_capture.h"
#include "base/engine_stop.h"
#include "reciprocal/emap_synthesis.h"
#include "reciprocal/fourier_cell.h"
#include "reciprocal/fourier_options.h"
#include "reciprocal/grid_transforms.h"
#include "reciprocal/map_density.h"
#include "reciprocal/map_inverse.h"
#include "reciprocal/map_peaks.h"
#include "reciprocal/map_scratch.h"
#include "reciprocal_test_support.h"

namespace zarn {
namespace {

struct coefficients {
    std::vector<std::int32_t> hkl;
    std::vector<float> a, b;
    void add(int h, int k, int l, float A, float B) {
        hkl.insert(hkl.end(), {h, k, l});
        a.push_back(A);
        b.push_back(B);
    }
    int size() const { return static_cast<int>(a.size()); }
};

/// Grid, index limits and scale of a synthesis in P1, and fresh scratch streams.
void prepare(int n1, int n2, int n3, int hmax, int kmax, int lmax, float scale = 1.0f) {
    testing::install_crystal({10, 10, 10, 90, 90, 90}, "P 1", "C10");
    map_density_module().grid_points = {n1, n2, n3};
    fourier_cell_state& f = fourier_cell_module();
    f.hmax = hmax, f.kmax = kmax, f.lmax = lmax;
    emap_module().map_scale = scale;
    fourier_options_release();
    map_scratch_release();
    int status = 0;
    open_map_scratch_files(status);
    ASSERT_EQ(status, 0);
}

std::vector<std::int32_t> synthesise(const coefficients& c, int space = 29999) {
    int status = 0;
    write_emap_coefficients(c.hkl.data(), c.a.data(), c.b.data(), c.size(), status);
    EXPECT_EQ(status, 0);
    const auto& g = map_density_module().grid_points;
    emap_fft_synthesis(space, g[0], g[1], g[2], status);
    EXPECT_EQ(status, 0);
    std::vector<std::int32_t> map;
    EXPECT_TRUE(read_integer_map(map));
    return map;
}

TEST(EmapSynthesis, TellingCoefficients) {
    prepare(4, 4, 4, 1, 1, 1);
    coefficients origin;
    origin.add(0, 0, 0, 1.0f, 0.0f);
    for (int v : synthesise(origin)) EXPECT_EQ(v, 1);
    // F(1,0,0) = 1 stored once: rho = 2 cos(2 pi x / 4) everywhere, scaled by 10.
    prepare(4, 4, 4, 1, 1, 1, 10.0f);
    coefficients one;
    one.add(1, 0, 0, 1.0f, 0.0f);
    const auto map = synthesise(one);
    const int expected[4] = {20, 0, -20, 0};
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(map[static_cast<std::size_t>(x + 4 * (y + 4 * z))], expected[x]);
    EXPECT_EQ(emap_module().largest_written, 20);
    EXPECT_EQ(emap_module().smallest_written, -20);
}

// Random P1 coefficients: the out-of-core map equals the in-core density
// synthesis, in one strip and in many (the extremes cover the whole map),
// and the h = l = 0 line stored for k > 0 only is completed by its conjugates.
TEST(EmapSynthesis, AgreesWithTheInCoreSynthesis) {
    const int n1 = 12, n2 = 10, n3 = 16, hmax = 4, kmax = 3, lmax = 5;
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    coefficients c;
    for (int h = -hmax; h <= hmax; ++h)
        for (int k = -kmax; k <= kmax; ++k)
            for (int l = 0; l <= lmax; ++l)
                if (in_stored_half(h, k, l)) c.add(h, k, l, u(gen), u(gen));
    std::vector<std::int32_t> idx = c.hkl, ph;
    std::vector<float> amp, w;
    for (int i = 0; i < c.size(); ++i) {
        amp.push_back(std::hypot(c.a[static_cast<std::size_t>(i)], c.b[static_cast<std::size_t>(i)]));
        ph.push_back(0);
        w.push_back(1.0f);
    }
    prepare(n1, n2, n3, hmax, kmax, lmax, 100.0f);
    map_density_module().grid_points = {n1, n2, n3};
    allocate_map(1);
    std::vector<float> re(static_cast<std::size_t>(c.size())), im(re.size());
    // The in-core synthesis with A + iB (amplitude as real_only, then imaginary parts by a second map).
    auto& grid = map_density_module().density_grid;
    std::vector<float> a_only(grid.size()), b_only(grid.size());
    compute_density_grid(idx.data(), c.a.data(), ph.data(), w.data(), c.size(), true, a_only.data());
    std::vector<std::int32_t> ph90(ph.size(), 90);
    compute_density_grid(idx.data(), c.b.data(), ph90.data(), w.data(), c.size(), false, b_only.data());
    for (int space : {29999, 600}) {
        prepare(n1, n2, n3, hmax, kmax, lmax, 100.0f);
        const auto map = synthesise(c, space);
        int worst = 0, largest = -1000000;
        for (int i = 0; i < n1 * n2 * n3; ++i) {
            const float ref = 100.0f * (a_only[static_cast<std::size_t>(i)] + b_only[static_cast<std::size_t>(i)]);
            worst = std::max(worst, std::abs(map[static_cast<std::size_t>(i)] - static_cast<int>(std::lround(ref))));
            largest = std::max(largest, map[static_cast<std::size_t>(i)]);
        }
        EXPECT_LE(worst, 1) << "space " << space;
        EXPECT_EQ(emap_module().largest_written, largest) << "space " << space;
    }
    allocate_map(0);
    map_scratch_release();
}

TEST(EmapSynthesis, SpaceCheckNegationAndPeakCountRule) {
    prepare(8, 8, 8, 2, 2, 2);
    coefficients c;
    c.add(1, 1, 1, 1.0f, 0.5f);
    int status = 0;
    write_emap_coefficients(c.hkl.data(), c.a.data(), c.b.data(), c.size(), status);
    const auto lines = testing::capture_unit(6, [&] { emap_fft_synthesis(2 * 8 * 3 - 1, 8, 8, 8, status); });
    EXPECT_EQ(status, -1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "        request too large. space available is        47 and space requested is larger of        48 and        64");
    // Both transforms share the check: a grid length of 14 (2 x 7) is refused
    // with its reason, an odd third length as too large a request.
    bool fits = true;
    const auto factor = testing::capture_unit(6, [&] { fits = map_transform_fits(100000, 10, 10, true, 14, 8, 8); });
    EXPECT_FALSE(fits);
    ASSERT_EQ(factor.size(), 1u);
    EXPECT_EQ(factor[0], " The map grid length    14 has a prime factor above 5: no transform");
    EXPECT_FALSE(map_transform_fits(100000, 10, 10, true, 8, 8, 9));
    EXPECT_TRUE(map_transform_fits(100000, 10, 10, true, 8, 8, 8));
    // Negating twice restores the map.
    prepare(8, 8, 8, 2, 2, 2, 50.0f);
    const auto map = synthesise(c);
    negate_map_file();
    std::vector<std::int32_t> neg;
    ASSERT_TRUE(read_integer_map(neg));
    for (std::size_t i = 0; i < map.size(); ++i) EXPECT_EQ(neg[i], -map[i]);
    negate_map_file();
    ASSERT_TRUE(read_integer_map(neg));
    EXPECT_EQ(neg, map);
    // Peak counts: b = 10 with capacity 300 gives P = 27 and K = 33; b = 1 gives 20 and 20.
    testing::install_crystal({10, 10, 10, 90, 90, 90}, "P -1", "C20");
    map_peaks_release();
    ASSERT_TRUE(apply_peak_count_rule(0));
    EXPECT_EQ(map_peaks_module().peaks_considered, 27);
    EXPECT_EQ(map_peaks_module().peaks_kept, 33);
    testing::install_crystal({10, 10, 10, 90, 90, 90}, "P -1", "C2");
    ASSERT_TRUE(apply_peak_count_rule(0));
    EXPECT_EQ(map_peaks_module().peaks_considered, 20);
    EXPECT_EQ(map_peaks_module().peaks_kept, 20);
    // A user's number is clipped to C - 20; a negative set number means no search.
    map_peaks_module().user_peaks = 500;
    ASSERT_TRUE(apply_peak_count_rule(0));
    EXPECT_EQ(map_peaks_module().peaks_kept, 280);
    fourier_options_module().current_set = -1;
    EXPECT_FALSE(apply_peak_count_rule(0));
    map_scratch_release();
}

TEST(EmapSynthesis, SectionListingStopsAtTheLimit) {
    prepare(8, 20, 8, 2, 3, 2, 100.0f);
    fourier_options_state& o = fourier_options_module();
    o.map_output_unit = 6;
    o.section_axis = 1;
    o.emap_limits = {1.0f, 0.5f, 1.0f};
    coefficients c;
    c.add(1, 1, 1, 1.0f, 0.0f);
    std::vector<std::int32_t> map;
    const auto lines = testing::capture_unit(6, [&] { map = synthesise(c); });
    int sections = 0;
    for (const auto& l : lines)
        if (l.rfind(" Section  y =", 0) == 0) ++sections;
    EXPECT_EQ(sections, 11);
    EXPECT_EQ(o.map_output_unit, 0);
    map_scratch_release();
}

TEST(InverseFft, ModuliOfTheMapReflections) {
    const int n1 = 12, n2 = 10, n3 = 16, hmax = 4, kmax = 3, lmax = 5;
    prepare(n1, n2, n3, hmax, kmax, lmax, 100.0f);
    std::mt19937 gen(9);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    coefficients c;
    std::vector<std::int32_t> lookup(static_cast<std::size_t>(lmax + (2 * lmax + 1) * kmax + (2 * lmax + 1) * (2 * kmax + 1) * hmax + 1), 0);
    for (int h = -hmax; h <= hmax; ++h)
        for (int k = -kmax; k <= kmax; ++k)
            for (int l = 0; l <= lmax; ++l)
                if (in_stored_half(h, k, l)) {
                    c.add(h, k, l, 10.0f * u(gen), 10.0f * u(gen));
                    const long j = l + (2 * lmax + 1) * k + (2 * lmax + 1) * (2 * kmax + 1) * h;
                    lookup[static_cast<std::size_t>(std::labs(j))] = c.size();
                }
    synthesise(c);
    std::vector<float> moduli(static_cast<std::size_t>(c.size()), -1.0f);
    int status = 0;
    invfft(29999, n1, n2, n3, 0, lookup, moduli, status);
    EXPECT_EQ(status, 0);
    for (int i = 0; i < c.size(); ++i)
        EXPECT_NEAR(moduli[static_cast<std::size_t>(i)], std::hypot(c.a[static_cast<std::size_t>(i)], c.b[static_cast<std::size_t>(i)]), 0.01f) << i;
    // Too little space for one section: the synthesis's message.
    const auto lines = testing::capture_unit(6, [&] { invfft(n1 * (n3 + 2) - 1, n1, n2, n3, 0, lookup, moduli, status); });
    EXPECT_EQ(status, -1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(0, 26), "        request too large.");
    map_scratch_release();
}

TEST(InverseFft, ShortMapFileStopsTheEngine) {
    prepare(4, 4, 4, 1, 1, 1, 10.0f);
    coefficients one;
    one.add(1, 0, 0, 1.0f, 0.0f);
    synthesise(one);
    // Drop the last record.
    record_stream& jrel = map_scratch_module().jrel;
    jrel.rewind();
    for (int r = 0; r < 15; ++r) jrel.skip();
    jrel.end_here();
    std::vector<std::int32_t> lookup(40, 0);
    lookup[static_cast<std::size_t>(1 * 9)] = 1;
    std::vector<float> moduli(1, 0.0f);
    int status = 0;
    bool stopped = false;
    const auto lines = testing::capture_unit(6, [&] {
        try {
            invfft(29999, 4, 4, 4, 0, lookup, moduli, status);
        } catch (const EngineStop& e) {
            stopped = std::string(e.what()) == "Reading End in invfft";
        }
    });
    EXPECT_TRUE(stopped);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], " Reading End in invfft");
    map_scratch_release();
}

}  // namespace
}  // namespace zarn
