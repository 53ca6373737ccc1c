// The map code's symmetry: equivalent positions against gemmi's general
// positions, the section indicator, the centring tables, the record sort
// and the map geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "base/base2_capture.h"
#include "reciprocal/fourier_cell.h"
#include "reciprocal/map_symmetry.h"
#include "reciprocal_test_support.h"

namespace zarn {
namespace {

using key = std::array<long, 3>;

key key_of(double x, double y, double z) {
    auto f = [](double v) {
        v -= std::floor(v);
        long k = std::lround(v * 1.0e4);
        return k % 10000;
    };
    return {f(x), f(y), f(z)};
}

TEST(MapSymmetry, EquivalentPositionsMatchGemmiGeneralPositions) {
    // Each group with a cell of its own system (the symmetry set-up reads the cell).
    const std::vector<std::pair<std::string, cell6>> cases = {
        {"P 1", {10, 11, 12, 80, 85, 95}},        {"P -1", {10, 11, 12, 80, 85, 95}},
        {"P 1 21/c 1", {10, 11, 12, 90, 95, 90}}, {"P n m a", {10, 11, 12, 90, 90, 90}},
        {"C 1 2/c 1", {10, 11, 12, 90, 95, 90}},  {"I 41/a m d", {10, 10, 12, 90, 90, 90}},
        {"F m -3 m", {10, 10, 10, 90, 90, 90}},   {"R -3", {10, 10, 12, 90, 90, 120}},
        {"P 63/m", {10, 10, 12, 90, 90, 120}},    {"F d d 2", {10, 11, 12, 90, 90, 90}},
        {"P 21 21 21", {10, 11, 12, 90, 90, 90}}, {"I a -3 d", {10, 10, 10, 90, 90, 90}}};
    // gemmi's operators of the same setting, by the group's Hall symbol.
    std::string script = "import gemmi\n";
    for (const auto& [g, cell] : cases) {
        testing::install_crystal(cell, g);
        script += "ops = list(gemmi.symops_from_hall('" + current_crystal().current_space_group.hall_symbol +
                  "'))\n"
                  "print(len(ops))\n"
                  "for op in ops:\n"
                  "    p = op.apply_to_xyz([0.1234, 0.2345, 0.3456])\n"
                  "    print(p[0], p[1], p[2])\n";
    }
    const auto v = testing::numbers_of(testing::run_python(script));
    std::size_t pos = 0;
    for (const auto& [g, cell] : cases) {
        testing::install_crystal(cell, g);
        const int n = static_cast<int>(v[pos++]);
        std::set<key> gemmi_set;
        for (int i = 0; i < n; ++i, pos += 3) gemmi_set.insert(key_of(v[pos], v[pos + 1], v[pos + 2]));
        const int total = current_crystal().current_space_group.n_operators;
        EXPECT_EQ(total, n) << g;
        std::set<key> ours;
        for (int k = 1; k <= total; ++k) {
            map_vec3 r{};
            nth_equivalent_position(k, r, 0.1234f, 0.2345f, 0.3456f);
            ours.insert(key_of(r[0], r[1], r[2]));
        }
        EXPECT_EQ(ours, gemmi_set) << g;
    }
}

TEST(MapSymmetry, SectionIndicatorAndCentringVectors) {
    struct row {
        std::string group;
        int indicator;
        int centring;
    };
    for (const row& r : {row{"P 1", 0, 1}, row{"P -1", -1, 1}, row{"P 1 21 1", 1, 1}, row{"P 1 m 1", -1, 1},
                         row{"C 1 2 1", 1, 2}, row{"F d d 2", 1, 4}, row{"R 3", 0, 3}}) {
        testing::install_crystal({10, 11, 12, 90, 95, 90}, r.group);
        const map_symmetry_state& m = map_symmetry_module();
        EXPECT_EQ(m.y_section_symmetry, r.indicator) << r.group;
        EXPECT_EQ(m.map_centring_count, r.centring) << r.group;
    }
    // F: the three face vectors; R: (1/3, 2/3, 2/3) first, while apply_symop's
    // second rhombohedral vector is (0.6666, 0.3333, 0.3333).
    testing::install_crystal({10, 10, 10, 90, 90, 90}, "F d d 2");
    EXPECT_EQ(map_symmetry_module().map_centring_vectors[2], (map_vec3{0.5f, 0.0f, 0.5f}));
    testing::install_crystal({10, 10, 12, 90, 90, 120}, "R 3");
    EXPECT_EQ(map_symmetry_module().map_centring_vectors[1], (map_vec3{0.333333f, 0.666667f, 0.666667f}));
    map_vec3 r{};
    apply_symop({0.0f, 0.0f, 0.0f}, 1, 1.0f, r, 2);
    EXPECT_EQ(r, (map_vec3{0.6666f, 0.3333f, 0.3333f}));
    // The sign negates only the rotated part.
    testing::install_crystal({10, 11, 12, 90, 95, 90}, "P 1 21 1");
    apply_symop({0.1f, 0.2f, 0.3f}, 2, -1.0f, r, 1);
    EXPECT_NEAR(r[0], 0.1f, 1e-6);
    EXPECT_NEAR(r[1], -0.2f + 0.5f, 1e-6);
    EXPECT_NEAR(r[2], 0.3f, 1e-6);
}

TEST(MapSymmetry, RecordSortDescendsByTheKeyColumn) {
    // Ten records: gaps 5, 2, 1. Equal keys are never exchanged within a
    // pass, but the gap-5 pass already carries record 8 past record 4.
    std::vector<float> rec;
    const float keys[10] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3};
    for (int i = 0; i < 10; ++i) rec.insert(rec.end(), {keys[i], static_cast<float>(i), 0, 0, 0});
    shell_sort_records(rec, 10, 1);
    std::vector<float> order, sorted;
    for (int i = 0; i < 10; ++i) {
        sorted.push_back(rec[static_cast<std::size_t>(5 * i)]);
        order.push_back(rec[static_cast<std::size_t>(5 * i + 1)]);
    }
    EXPECT_EQ(sorted, (std::vector<float>{9, 6, 5, 5, 4, 3, 3, 2, 1, 1}));
    EXPECT_EQ(order, (std::vector<float>{5, 7, 8, 4, 2, 0, 9, 6, 1, 3}));
    const map_vec3 a{1, 0, 0}, b{0, 1, 0};
    const std::array<float, 9> G{4, 1, 0, 1, 9, 0, 0, 0, 16};
    EXPECT_EQ(metric_scalar_product(a, b, G), 1.0f);
    EXPECT_EQ(metric_scalar_product(b, b, G), 9.0f);
}

TEST(MapSymmetry, MapGeometryAndHalfMapLine) {
    testing::install_crystal({10, 20, 30, 90, 90, 90}, "P -1", "C6");
    testing::job().print_level = 1;
    fourier_cell_module().d_sep = 0.85f;
    const auto lines = testing::capture_unit(6, [] { setup_map_geometry(); });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "   ** since space group symmetry permits, only half the map will be searched **");
    const fourier_cell_state& f = fourier_cell_module();
    EXPECT_NEAR(f.d_sep, 0.85f * 0.85f, 1e-6);
    EXPECT_NEAR(f.e_a, 0.085f, 1e-6);
    EXPECT_NEAR(f.e_c, 0.85f / 30.0f, 1e-6);
    EXPECT_FLOAT_EQ(f.G[4], 400.0f);
    // The cell block: distance coefficients and the expected atoms (6 C over 2 positions).
    EXPECT_EQ(prepare_fourier_cell(), 3);
    EXPECT_FLOAT_EQ(fourier_cell_module().d22, 400.0f);
    EXPECT_NEAR(fourier_cell_module().d12, 0.0f, 1e-3);
    EXPECT_NEAR(fourier_cell_module().gamma, 1.5707964f, 1e-6);
    // P 1 at print level 1: no line.
    testing::install_crystal({10, 20, 30, 90, 90, 90}, "P 1");
    testing::job().print_level = 1;
    fourier_cell_module().d_sep = 0.85f;
    EXPECT_TRUE(testing::capture_unit(6, [] { setup_map_geometry(); }).empty());
}

}  // namespace
}  // namespace zarn
