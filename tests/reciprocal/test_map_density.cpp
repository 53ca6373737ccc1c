// Grid transforms and the density synthesis: telling coefficients, the
// analysis helpers, PbSO4 against gemmi's map on the same grid, the
// back-transform, the absolute scale and the statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "reciprocal/grid_transforms.h"
#include "reciprocal/map_density.h"
#include "reciprocal_test_support.h"

namespace zarn {
namespace {

std::size_t at(int nx, int ny, int x, int y, int z) {
    return static_cast<std::size_t>(x) + static_cast<std::size_t>(nx) * (static_cast<std::size_t>(y) + static_cast<std::size_t>(ny) * z);
}

TEST(GridTransforms, SingleCoefficientsGiveCosineWaves) {
    const int nx = 8, ny = 6, nz = 10;
    std::vector<float> g(static_cast<std::size_t>(nx) * ny * (nz + 2), 0.0f);
    // (1, 0, 0) with its conjugate at (-1, 0, 0) in the zero plane.
    g[at(nx, ny, 1, 0, 0)] = 1.0f;
    g[at(nx, ny, nx - 1, 0, 0)] = 1.0f;
    hermitian_synthesis_3d(g.data(), nx, ny, nz);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                ASSERT_NEAR(g[at(nx, ny, x, y, z)], 2.0 * std::cos(2.0 * M_PI * x / nx), 1e-5);
    // (0, 0, 1) alone: plane pair 1.
    std::fill(g.begin(), g.end(), 0.0f);
    g[at(nx, ny, 0, 0, 2)] = 1.0f;
    hermitian_synthesis_3d(g.data(), nx, ny, nz);
    for (int z = 0; z < nz; ++z) EXPECT_NEAR(g[at(nx, ny, 3, 2, z)], 2.0 * std::cos(2.0 * M_PI * z / nz), 1e-5);
}

TEST(GridTransforms, AnalysisInP1GivesHalfAmplitudesAndTheirPhases) {
    testing::install_crystal({10, 10, 10, 90, 90, 90}, "P 1");
    const int nx = 8, ny = 4, nz = 6;
    const std::vector<std::int32_t> idx{1, 0, 0, -1, 0, 0};
    const std::vector<std::int32_t> codes{1, 1};
    std::vector<std::int32_t> ph(2);
    std::vector<float> amp(2);
    for (int wave = 0; wave < 2; ++wave) {
        std::vector<float> g(static_cast<std::size_t>(nx) * ny * (nz + 2), 0.0f);
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x) {
                    const double a = 2.0 * M_PI * x / nx;
                    g[at(nx, ny, x, y, z)] = static_cast<float>(wave == 0 ? std::cos(a) : std::sin(a));
                }
        map_to_structure_factors(idx.data(), codes.data(), ph.data(), amp.data(), 2, nx, ny, nz, g.data());
        EXPECT_NEAR(amp[0], 0.5, 1e-5);
        EXPECT_NEAR(amp[1], 0.5, 1e-5);
        EXPECT_EQ(ph[0], wave == 0 ? 0 : 90);
        EXPECT_EQ(ph[1], wave == 0 ? 0 : 270);
    }
    // A zero map: amplitude 0, phase 0, the restricted one at the allowed
    // value nearer to 0 (code 11: 150 or 330 -> 330).
    std::vector<float> g(static_cast<std::size_t>(nx) * ny * (nz + 2), 0.0f);
    const std::vector<std::int32_t> codes2{1, 11};
    map_to_structure_factors(idx.data(), codes2.data(), ph.data(), amp.data(), 2, nx, ny, nz, g.data());
    EXPECT_EQ(amp[0], 0.0f);
    EXPECT_EQ(ph[0], 0);
    EXPECT_EQ(ph[1], 330);
}

TEST(GridTransforms, PhaseRestrictionAndIndexWrap) {
    struct row {
        int code;
        float in;
        float out;
    };
    for (const row& r : {row{13, 170.0f, 180.0f}, row{13, 10.0f, 360.0f}, row{-1, 170.0f, 180.0f},
                         row{11, -170.0f, 150.0f}, row{11, -100.0f, 330.0f}, row{13, 90.0f, 360.0f},
                         row{13, 269.4f, 180.0f}, row{13, 269.5f, 360.0f}}) {
        float p = r.in;
        restrict_phase(r.code, p);
        EXPECT_EQ(p, r.out) << r.code << " " << r.in;
    }
    const int n = 8;
    EXPECT_EQ(wrap_grid_index(-1, n), 7);
    EXPECT_EQ(wrap_grid_index(0, n), 0);
    EXPECT_EQ(wrap_grid_index(n - 1, n), 7);
    EXPECT_EQ(wrap_grid_index(n, n), 0);
    EXPECT_EQ(wrap_grid_index(-n, n), 0);
    EXPECT_TRUE(in_stored_half(0, 1, 0));
    EXPECT_FALSE(in_stored_half(0, -1, 0));
    EXPECT_FALSE(in_stored_half(-1, 5, 0));
    EXPECT_TRUE(in_stored_half(-1, -5, 1));
    EXPECT_EQ(phase_of_complex({0.005f, 0.005f}), 0.0f);
}

// PbSO4 (Pnma) from its Wyckoff CIF: |F| and phases by gemmi, the map
// synthesised here against gemmi's map of the same coefficients on the same
// grid, the back-transform, and F(000) on the absolute scale.
TEST(DensitySynthesis, PbSO4MatchesGemmiAndTransformsBack) {
    const std::string cif = (testing::shared_data() / "powder/pbso4/PbSO4-Wyckoff.cif").string();
    const int nx = 36, ny = 24, nz = 30;
    const std::string out = testing::run_python(R"(
import gemmi, numpy as np
st = gemmi.read_small_structure(')" + cif + R"(')
sg = gemmi.SpaceGroup(st.spacegroup_hm)
hkl = gemmi.make_miller_array(st.cell, sg, 1.0)
calc = gemmi.StructureFactorCalculatorX(st.cell)
f = np.array([calc.calculate_sf_from_small_structure(st, tuple(int(x) for x in h)) for h in hkl])
ph = np.round(np.degrees(np.angle(f))).astype(int) % 360
vals = (np.abs(f) * np.exp(1j * np.radians(ph))).astype(np.complex64)
m = np.array(gemmi.ComplexAsuData(st.cell, sg, hkl.astype(np.int32), vals).transform_f_phi_to_map(exact_size=[36, 24, 30]), copy=False)
print(len(hkl))
for h, a, p in zip(hkl, np.abs(f), ph): print(h[0], h[1], h[2], a, p)
print(' '.join('%.6g' % v for v in m.transpose(2, 1, 0).ravel()))
)");
    const auto v = testing::numbers_of(out);
    ASSERT_GT(v.size(), 1u);
    const int n = static_cast<int>(v[0]);
    ASSERT_EQ(v.size(), static_cast<std::size_t>(1 + 5 * n + nx * ny * nz));
    std::vector<std::int32_t> idx, ph;
    std::vector<float> amp, w;
    for (int i = 0; i < n; ++i) {
        idx.push_back(static_cast<int>(v[1 + 5 * i]));
        idx.push_back(static_cast<int>(v[2 + 5 * i]));
        idx.push_back(static_cast<int>(v[3 + 5 * i]));
        amp.push_back(static_cast<float>(v[4 + 5 * i]));
        ph.push_back(static_cast<int>(v[5 + 5 * i]));
        w.push_back(1.0f);
    }
    testing::install_crystal({8.48f, 5.398f, 6.958f, 90, 90, 90}, "P n m a", "Pb4 S4 O16");
    map_density_module().grid_points = {nx, ny, nz};
    allocate_map(1);
    auto& grid = map_density_module().density_grid;
    compute_density_grid(idx.data(), amp.data(), ph.data(), w.data(), n, false, grid.data());
    const CELL_TYPE cell = cell_from_parameters(current_crystal().current_cell);
    double worst = 0.0, peak = 0.0;
    const double* gem = v.data() + 1 + 5 * n;
    for (int i = 0; i < nx * ny * nz; ++i) {
        worst = std::max(worst, std::abs(grid[static_cast<std::size_t>(i)] / cell.volume - gem[i]));
        peak = std::max(peak, std::abs(gem[i]));
    }
    EXPECT_LT(worst, 2e-5 * peak) << "largest deviation " << worst << " of " << peak;

    // The back-transform returns the coefficients (phases of Pnma 0 or 180).
    std::vector<float> copy(grid.begin(), grid.end()), amp_back(static_cast<std::size_t>(n));
    std::vector<std::int32_t> ph_back(static_cast<std::size_t>(n)), codes(static_cast<std::size_t>(n), 1);
    map_to_structure_factors(idx.data(), codes.data(), ph_back.data(), amp_back.data(), n, nx, ny, nz, copy.data());
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(amp_back[static_cast<std::size_t>(i)], amp[static_cast<std::size_t>(i)], 2e-4f * amp[0] + 1e-3f) << i;
        if (amp[static_cast<std::size_t>(i)] > 1.0f) {
            EXPECT_EQ(ph_back[static_cast<std::size_t>(i)], ph[static_cast<std::size_t>(i)] % 360) << i;
        }
    }

    // F(000) from the cell content; on the absolute scale the map integrates
    // to the cell's electrons (4 x (82 + 16 + 4 x 8) = 520).
    const float f000 = model_f000(atom_list{}, current_crystal().job_species, current_crystal().current_space_group, 0);
    EXPECT_FLOAT_EQ(f000, 520.0f);
    scale_map_absolute(f000, cell);
    double integral = 0.0;
    for (int i = 0; i < nx * ny * nz; ++i) integral += grid[static_cast<std::size_t>(i)];
    integral *= cell.volume / (nx * ny * nz);
    EXPECT_NEAR(integral, 520.0, 0.05);
    float mn = 0, mx = 0, mean = 0, rms = 0;
    int count = 0;
    map_statistics(&mn, &mx, mean, rms, &count, false);
    EXPECT_EQ(count, nx * ny * nz);
    EXPECT_NEAR(mean, 520.0 / cell.volume, 1e-4);
    EXPECT_NEAR(mx, peak + 520.0 / cell.volume, 1e-3 * peak);
    // The viewer's query reads the same grid, and nothing outside it.
    const std::int32_t i = 3, j = 2, k = 5, out_of_range = nz;
    EXPECT_EQ(map_density_at(&i, &j, &k), grid[at(nx, ny, 3, 2, 5)]);
    EXPECT_EQ(map_density_at(&i, &j, &out_of_range), 0.0f);
    allocate_map(0);
}

TEST(DensitySynthesis, ModelF000AndStatisticsEdges) {
    testing::install_crystal({5, 5, 5, 90, 90, 90}, "P -1", "C2 O2");
    const element_list& sp = current_crystal().job_species;
    // Atoms: m x sum Z occupancy site factor (X-rays).
    atom_list atoms(std::vector<ATOM_TYPE>(2));
    atom_set_element_by_z(atoms[0], 6, elements_module().element_table);
    atom_set_element_by_z(atoms[1], 8, elements_module().element_table);
    atoms[1].occupancy = 0.5f;
    EXPECT_FLOAT_EQ(model_f000(atoms, sp, current_crystal().current_space_group, 0), 2.0f * (6.0f + 4.0f));
    EXPECT_FLOAT_EQ(model_f000(atoms, element_list{}, current_crystal().current_space_group, 0), 0.0f);

    // A map without positive values: the positive-only statistics are empty,
    // with the mean 0 instead of a division by zero.
    map_density_module().grid_points = {4, 4, 4};
    allocate_map(1);
    std::fill(map_density_module().density_grid.begin(), map_density_module().density_grid.end(), -1.0f);
    float mn = 0, mx = 0, mean = 5, rms = 5;
    int count = 7;
    map_statistics(&mn, &mx, mean, rms, &count, true);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(mean, 0.0f);
    EXPECT_EQ(rms, 0.0f);
    EXPECT_EQ(mx, -3.4028235e38f);
    EXPECT_EQ(mn, 3.4028235e38f);
    allocate_map(0);
}

}  // namespace
}  // namespace zarn
