// Bond search by distance windows: window bounds with tolerances, density
// peaks, subset modes, the covalent-radius fallback, regrouping of a molecule
// split by a cell edge, and the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/base2_capture.h"
#include "common/crystal_tables.h"
#include "crystal/atom_lists.h"
#include "crystal/connect_mod.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"
#include "structure/bond_search.h"

namespace zarn {
namespace {

/// Covalent radius of element Z from the element table.
float covalent_radius_of(int z) {
    const element_list& t = elements_module().element_table;
    return z >= t.lower && z <= t.upper() ? t(z).covalent_radius : 0.0f;
}

class BondSearch : public ::testing::Test {
protected:
    void SetUp() override {
        testing::load_support_tables();
        cell = cell_from_parameters({10, 10, 10, 90, 90, 90});
        group = testing::library_group("P 1");
    }
    /// Atoms along x (A in a 10 A cube), each with its atomic number (0: a density peak).
    atom_list along_x(const std::vector<std::pair<int, float>>& at) {
        atom_list a;
        for (const auto& [z, x] : at) {
            ATOM_TYPE atom;
            atom.x = x / 10.0f, atom.y = 0.5f, atom.z = 0.5f;
            if (z > 0) {
                if (find_element_by_z(species, z) == 0) add_element_to_content(species, z, 1.5406f, 0);
                atom_set_element_by_z(atom, z, species);
            }
            atom.set_label("A" + std::to_string(a.size() + 1));
            add_atom(a, atom);
        }
        return a;
    }
    static std::vector<std::pair<int, int>> pairs_of(const bond_list& b) {
        std::vector<std::pair<int, int>> v;
        for (const BOND_TYPE& x : b) v.emplace_back(x.atom1, x.atom2);
        return v;
    }
    CELL_TYPE cell;
    SPACEG_TYPE group;
    element_list species;
};

TEST_F(BondSearch, WindowBoundsAndTolerances) {
    const float lo = bond_dist_min(1, 6, 6), hi = bond_dist_max(1, 6, 6);
    ASSERT_GT(hi, lo);
    // The last kind's maximum: beyond it no kind accepts.
    float top = hi;
    for (int k = 2; k <= 3 && bond_dist_max(k, 6, 6) > 0.0f; ++k) top = std::max(top, bond_dist_max(k, 6, 6));
    float bottom = lo;
    for (int k = 2; k <= 3 && bond_dist_max(k, 6, 6) > 0.0f; ++k)
        bottom = std::min(bottom, bond_dist_min(k, 6, 6));
    struct row {
        const char* what;
        float d, min_tol, max_tol;
        bool bonded;
    };
    const std::vector<row> rows = {
        {"inside", 0.5f * (lo + hi), 0, 0, true},
        {"at the maximum plus tolerance", top + 0.0999f, 0, 0.1f, true},
        {"just beyond it", top + 0.1001f, 0, 0.1f, false},
        {"between the shrunken and the table maximum", top - 0.05f, 0, -0.1f, false},
        {"at the minimum plus tolerance", bottom + 0.0501f, 0.05f, 0, true},
        {"just below it", bottom + 0.0499f, 0.05f, 0, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        atom_list a = along_x({{6, 2.0f}, {6, 2.0f + r.d}});
        bond_list b;
        search_bonds_options o;
        o.min_tolerance = r.min_tol;
        o.max_tolerance = r.max_tol;
        search_bonds(a, &b, cell, group, o);
        ASSERT_EQ(b.size(), r.bonded ? 1 : 0);
        if (r.bonded) {
            EXPECT_EQ(b(1).atom1, 1);
            EXPECT_NEAR(b(1).length, r.d, 1e-4f);
            EXPECT_FLOAT_EQ(b(1).aux, 0.3f);
            EXPECT_EQ(b(1).kind, 1);
        }
    }
    // A density peak at bonding distance is never bonded.
    atom_list peaks = along_x({{6, 2.0f}, {0, 2.0f + 0.5f * (lo + hi)}});
    bond_list b;
    search_bonds(peaks, &b, cell, group, {});
    EXPECT_EQ(b.size(), 0);
}

TEST_F(BondSearch, SubsetModes) {
    // Ten carbons 1.5 A apart: neighbours bond.
    std::vector<std::pair<int, float>> at;
    for (int i = 0; i < 10; ++i) at.push_back({6, 0.5f + 1.5f * static_cast<float>(i)});
    atom_list a = along_x(at);
    // Mode 1 with {5}: only pairs (5, j), appended behind the bonds present, 5 first.
    bond_list b;
    b.allocate(0);
    b.values().push_back(BOND_TYPE{1, 2, 1.0f, 0.3f, 1});
    search_bonds_options o;
    o.subset = std::vector<std::int32_t>{5};
    search_bonds(a, &b, cell, group, o);
    std::vector<std::pair<int, int>> want{{1, 2}, {5, 4}, {5, 6}};
    // Only the neighbours lie within the C-C windows.
    EXPECT_EQ(pairs_of(b), want);
    // Mode 3, groups (1, 1, 2, 0) on four atoms at 1.5 A steps along a square.
    atom_list sq;
    const float s = 1.5f;
    for (const auto& p : std::vector<std::array<float, 2>>{{0, 0}, {s, 0}, {s, s}, {0, s}}) {
        ATOM_TYPE atom;
        atom.x = (2.0f + p[0]) / 10.0f, atom.y = (2.0f + p[1]) / 10.0f, atom.z = 0.5f;
        if (find_element_by_z(species, 6) == 0) add_element_to_content(species, 6, 1.5406f, 0);
        atom_set_element_by_z(atom, 6, species);
        add_atom(sq, atom);
    }
    o.subset = std::vector<std::int32_t>{1, 1, 2, 0};
    o.subset_mode = 3;
    bond_list c;
    search_bonds(sq, &c, cell, group, o);
    // Square sides: (1,2) same group, (2,3) groups 1 and 2 refused, (3,4) and (1,4) with group 0.
    EXPECT_EQ(pairs_of(c), (std::vector<std::pair<int, int>>{{1, 2}, {1, 4}, {3, 4}}));
}

TEST_F(BondSearch, CovalentFallbackForPairsWithoutAWindow) {
    // The first element pair (Z, Z) of the table without any window.
    int z = 0;
    for (int k = 2; k <= 90 && z == 0; ++k)
        if (!(bond_dist_max(1, k, k) > 0.0f) && covalent_radius_of(k) > 0.3f) z = k;
    ASSERT_GT(z, 0);
    const float r = 2.0f * covalent_radius_of(z);
    for (const float f : {0.81f, 1.0f, 1.19f}) {
        atom_list a = along_x({{z, 1.0f}, {z, 1.0f + f * r}});
        for (const bool fallback : {false, true}) {
            bond_list b;
            search_bonds_options o;
            o.covalent_fallback = fallback;
            search_bonds(a, &b, cell, group, o);
            EXPECT_EQ(b.size(), fallback && f == 1.0f ? 1 : 0)
                << "Z " << z << " f " << f << " fallback " << fallback;
        }
    }
}

TEST_F(BondSearch, RegroupJoinsAMoleculeSplitByTheCellEdge) {
    // A C-C-C chain across x = 1: the last atom sits at the other side.
    atom_list a = along_x({{6, 8.8f}, {6, 10.0f - 0.05f}, {6, 1.35f - 0.05f}});
    a(2).y = 0.5f + 0.09f;
    bond_list b;
    search_bonds(a, &b, cell, group, {});
    EXPECT_EQ(b.size(), 1);
    search_bonds_options o;
    o.regroup = true;
    search_bonds(a, &b, cell, group, o);
    EXPECT_EQ(b.size(), 2);
    const vec3 c = centroid(a);
    for (int k = 0; k < 3; ++k) {
        EXPECT_GE(c[static_cast<std::size_t>(k)], 0.0f);
        EXPECT_LT(c[static_cast<std::size_t>(k)], 1.0f);
    }
    // Already one fragment: only the whole-cell shift of the centroid.
    atom_list one = along_x({{6, 12.0f}, {6, 13.5f}});
    bond_list ob;
    search_bonds(one, &ob, cell, group, o);
    EXPECT_EQ(ob.size(), 1);
    EXPECT_NEAR(one(1).x, 0.2f, 1e-5f);
    EXPECT_NEAR(one(2).x, 0.35f, 1e-5f);
}

TEST_F(BondSearch, Report) {
    atom_list a = along_x({{6, 2.0f}});
    search_bonds_options o;
    o.verbosity = 1;
    o.min_tolerance = -0.1f;
    o.check_angles = true;
    const auto lines = testing::capture_unit(6, [&] { search_bonds(a, nullptr, cell, group, o); });
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[0], " " + std::string(79, '='));
    EXPECT_EQ(lines[1], std::string(30, ' ') + "Creating Connectivity");
    EXPECT_EQ(lines[3], "    distance >= mindist - 0.100");
    EXPECT_EQ(lines[4], "    distance <= maxdist + 0.000");
    EXPECT_EQ(lines[5], "  Angle checking            : angle < 38.00 will be rejected");
    EXPECT_EQ(lines[6], "  Regroup                   : disabled");
    EXPECT_EQ(lines[8], "  0 bonds were found");
    EXPECT_EQ(lines.back(), " " + std::string(79, '='));
    // Verbosity 0 writes nothing.
    o.verbosity = 0;
    EXPECT_TRUE(testing::capture_unit(6, [&] { search_bonds(a, nullptr, cell, group, o); }).empty());
}

}  // namespace
}  // namespace zarn
