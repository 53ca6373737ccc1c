// The section peak search on gemmi densities of known structures: every atom
// of the asymmetric unit found within 0.1 A, with occupancy 1 / site order;
// and the search's telling small cases.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "reciprocal/emap_synthesis.h"
#include "reciprocal/fourier_cell.h"
#include "reciprocal/fourier_options.h"
#include "reciprocal/map_density.h"
#include "reciprocal/map_peaks.h"
#include "reciprocal/map_scratch.h"
#include "reciprocal/map_symmetry.h"
#include "reciprocal_test_support.h"

namespace zarn {
namespace {

struct site {
    std::string label;
    float x, y, z;
    float occupancy;  // 1 / order of the site-symmetry group
};

/// Writes an integer map (value (x, y, z) at x + n1 (y + n2 z)) to the map file.
void write_map_file(const std::vector<std::int32_t>& map, int n1, int n2, int n3) {
    int status = 0;
    open_map_scratch_files(status);
    ASSERT_EQ(status, 0);
    record_stream& jrel = map_scratch_module().jrel;
    std::vector<std::int32_t> row(static_cast<std::size_t>(n1));
    for (int y = 0; y < n2; ++y)
        for (int z = 0; z < n3; ++z) {
            for (int x = 0; x < n1; ++x)
                row[static_cast<std::size_t>(x)] = map[static_cast<std::size_t>(x) + static_cast<std::size_t>(n1) * (y + static_cast<std::size_t>(n2) * z)];
            ASSERT_TRUE(jrel.write_values(std::span<const std::int32_t>(row)));
        }
    jrel.rewind();
}

/// The map geometry and the peak-count settings of the Fourier procedure.
void prepare_search(int n1, int n2, int n3) {
    map_density_module().grid_points = {n1, n2, n3};
    prepare_fourier_cell();
    fourier_cell_module().d_sep = 0.85f;
    setup_map_geometry();
    fourier_options_release();
    fourier_options_module().integration_radius = 0.0f;
    map_peaks_release();
    ASSERT_TRUE(apply_peak_count_rule(0));
}

/// Shortest distance (A) from p to any symmetry image of s.
float distance_to_site(const peak_record& p, const site& s) {
    const CELL_TYPE cell = cell_from_parameters(current_crystal().current_cell);
    float best = 1e9f;
    for (int n = 1; n <= current_crystal().current_space_group.n_operators; ++n) {
        map_vec3 e{};
        nth_equivalent_position(n, e, s.x, s.y, s.z);
        std::array<float, 3> d{};
        for (int i = 0; i < 3; ++i) {
            d[static_cast<std::size_t>(i)] = p[static_cast<std::size_t>(i)] - e[static_cast<std::size_t>(i)];
            d[static_cast<std::size_t>(i)] -= std::round(d[static_cast<std::size_t>(i)]);
        }
        float q = 0.0f;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) q += d[static_cast<std::size_t>(i)] * d[static_cast<std::size_t>(j)] * m3(cell.metric, i + 1, j + 1);
        best = std::min(best, std::sqrt(std::max(q, 0.0f)));
    }
    return best;
}

/// gemmi's density of the structure on the grid (to d_min, every atom with
/// U = u), as integers with the largest value 9000.
std::vector<std::int32_t> gemmi_density(const std::string& structure_setup, int n1, int n2, int n3, double d_min,
                                        double u) {
    const std::string out = testing::run_python("import gemmi, numpy as np\n" + structure_setup +
                                                "for s in st.sites: s.u_iso = " + std::to_string(u) + "\n" +
                                                "d_min = " + std::to_string(d_min) + R"(
st.setup_cell_images()
sg = gemmi.SpaceGroup(st.spacegroup_hm)
hkl = gemmi.make_miller_array(st.cell, sg, d_min)
calc = gemmi.StructureFactorCalculatorX(st.cell)
f = np.array([calc.calculate_sf_from_small_structure(st, tuple(int(x) for x in h)) for h in hkl]).astype(np.complex64)
m = np.array(gemmi.ComplexAsuData(st.cell, sg, hkl.astype(np.int32), f).transform_f_phi_to_map(exact_size=[)" +
                                                std::to_string(n1) + "," + std::to_string(n2) + "," + std::to_string(n3) + R"(]), copy=False)
m = np.rint(m * 9000.0 / m.max()).astype(int)
print(' '.join(str(v) for v in m.transpose(2, 1, 0).ravel()))
)");
    std::vector<std::int32_t> map;
    for (double v : testing::numbers_of(out)) map.push_back(static_cast<std::int32_t>(v));
    return map;
}

void expect_every_site_found(const std::vector<site>& sites) {
    const map_peaks_state& pk = map_peaks_module();
    for (const site& s : sites) {
        int found = -1;
        float best = 1e9f;
        for (int i = 0; i < pk.count; ++i) {
            const float d = distance_to_site(pk.peaks[static_cast<std::size_t>(i)], s);
            if (d < best) {
                best = d;
                found = i;
            }
        }
        ASSERT_GE(found, 0) << s.label;
        EXPECT_LT(best, 0.1f) << s.label;
        EXPECT_FLOAT_EQ(pk.occupancy[static_cast<std::size_t>(found)], s.occupancy) << s.label;
    }
}

TEST(MapPeakSearch, FindsEveryAtomOfPbSO4) {
    const std::string cif = (testing::shared_data() / "powder/pbso4/PbSO4-Wyckoff.cif").string();
    const int n1 = 48, n2 = 32, n3 = 40;  // about 1/6 A
    // At 0.8 A the oxygen maxima of this map lie up to 0.2 A off the atoms
    // (series termination next to lead); at 0.6 A they sit on them.
    const auto map = gemmi_density("st = gemmi.read_small_structure('" + cif + "')\n", n1, n2, n3, 0.6, 0.025);
    ASSERT_EQ(map.size(), static_cast<std::size_t>(n1 * n2 * n3));
    testing::install_crystal({8.48f, 5.398f, 6.958f, 90, 90, 90}, "P n m a", "Pb4 S4 O16");
    prepare_search(n1, n2, n3);
    write_map_file(map, n1, n2, n3);
    int status = 0;
    search_map_peaks(0, map_symmetry_module().y_section_symmetry, 0, status);
    ASSERT_EQ(status, 0);
    expect_every_site_found({{"Pb", 0.1882f, 0.25f, 0.167f, 0.5f},
                             {"S", 0.063f, 0.25f, 0.686f, 0.5f},
                             {"O1", -0.095f, 0.25f, 0.6f, 0.5f},
                             {"O2", 0.181f, 0.25f, 0.543f, 0.5f},
                             {"O3", 0.085f, 0.026f, 0.806f, 1.0f}});
    // The strongest peak is lead, its height weighted by its occupancy.
    EXPECT_LT(distance_to_site(map_peaks_module().peaks[0], {"Pb", 0.1882f, 0.25f, 0.167f, 0.5f}), 0.1f);
    EXPECT_EQ(map_peaks_module().peaks[0][4], -1.0f);
    map_scratch_release();
}

TEST(MapPeakSearch, FindsEveryAtomOfFluorapatite) {
    // Coordinates of FAP.EXP (GSAS experiment file), read here by columns.
    const std::string exp = (testing::shared_data() / "powder/fluorapatite/FAP.EXP").string();
    const int n1 = 36, n2 = 36, n3 = 30;
    const auto map = gemmi_density(R"(
st = gemmi.SmallStructure()
st.cell = gemmi.UnitCell(9.371724, 9.371724, 6.885867, 90, 90, 120)
st.spacegroup_hm = 'P 63/m'
for line in open(')" + exp + R"('):
    if line.startswith('CRS1  AT') and line[11] == 'A':
        s = gemmi.SmallStructure.Site()
        s.label = line[14:].split()[0].capitalize()
        s.type_symbol = s.label
        s.element = gemmi.Element(s.label)
        w = line[14:].split()
        s.fract = gemmi.Fractional(float(w[1]), float(w[2]), float(w[3]))
        s.occ = 1.0
        s.u_iso = 0.01
        st.add_site(s)
)",
                                    n1, n2, n3, 0.8, 0.01);
    ASSERT_EQ(map.size(), static_cast<std::size_t>(n1 * n2 * n3));
    testing::install_crystal({9.371724f, 9.371724f, 6.885867f, 90, 90, 120}, "P 63/m", "Ca10 P6 O24 F2");
    prepare_search(n1, n2, n3);
    write_map_file(map, n1, n2, n3);
    int status = 0;
    search_map_peaks(0, map_symmetry_module().y_section_symmetry, 0, status);
    ASSERT_EQ(status, 0);
    expect_every_site_found({{"Ca1", 0.333333f, 0.666667f, 0.001913f, 1.0f / 3.0f},
                             {"Ca2", 0.241976f, 0.992603f, 0.25f, 0.5f},
                             {"P3", 0.397416f, 0.367704f, 0.25f, 0.5f},
                             {"F4", 0.0f, 0.0f, 0.25f, 1.0f / 6.0f},
                             {"O5", 0.325053f, 0.484763f, 0.25f, 0.5f},
                             {"O6", 0.591494f, 0.469954f, 0.25f, 0.5f},
                             {"O7", 0.33951f, 0.258126f, 0.070641f, 1.0f}});
    map_scratch_release();
}

TEST(MapPeakSearch, SinglePointAndFaceAndTooSmallRing) {
    testing::install_crystal({8, 8, 8, 90, 90, 90}, "P 1", "C8");
    const int n = 8;
    prepare_search(n, n, n);
    // One positive value: one peak at that grid point with zero shifts; on
    // the face x = 0 the neighbours come from the opposite face.
    for (int x0 : {3, 0}) {
        std::vector<std::int32_t> map(static_cast<std::size_t>(n * n * n), 0);
        map[static_cast<std::size_t>(x0 + n * (2 + n * 5))] = 500;
        write_map_file(map, n, n, n);
        map_peaks_module().peaks_considered = 20;
        map_peaks_module().peaks_kept = 20;
        int status = 0;
        search_map_peaks(0, 0, 0, status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(map_peaks_module().count, 1);
        const peak_record& p = map_peaks_module().peaks[0];
        EXPECT_FLOAT_EQ(p[0], x0 / 8.0f);
        EXPECT_FLOAT_EQ(p[1], 2.0f / 8.0f);
        EXPECT_FLOAT_EQ(p[2], 5.0f / 8.0f);
        EXPECT_FLOAT_EQ(p[3], 500.0f);
        map_scratch_release();
    }
    // Less room than three sections need.
    map_peaks_module().section_space = 3 * 10 * 10 - 1;
    int status = 0;
    search_map_peaks(0, 0, 0, status);
    EXPECT_EQ(status, -1);
}

}  // namespace
}  // namespace zarn
