// Fragments and torsion axes of a model: the fragment search, the rotatable
// bonds with the atoms they move, the random start and the rigid moves.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/errormod.h"
#include "base/fortran_io.h"
#include "base/library_random.h"
#include "crystal/atom_lists.h"
#include "crystal/molecular_geometry.h"
#include "crystal/unit_cell.h"
#include "directspace/fragments/fragment_moves.h"
#include "directspace/fragments/fragment_search.h"
#include "directspace/fragments/rotation_axes.h"
#include "directspace/fragments/rotation_centres.h"

namespace zarn {
namespace {

// Staggered butane (Cartesian, A): C1-C4, then the hydrogens of C1, C4, C2, C3.
const std::vector<vec3> butane_cartesian = {
    {0.0000f, 0.0000f, 0.0000f},   {1.5300f, 0.0000f, 0.0000f},  {2.0407f, 1.4422f, 0.0000f},
    {3.5707f, 1.4422f, 0.0000f},   {-0.3638f, 0.5137f, 0.8898f}, {-0.3638f, -1.0275f, 0.0000f},
    {-0.3638f, 0.5137f, -0.8898f}, {3.9346f, 0.9285f, 0.8898f},  {3.9346f, 2.4697f, 0.0000f},
    {3.9346f, 0.9285f, -0.8898f},  {1.8928f, -0.5145f, -0.8898f}, {1.8928f, -0.5145f, 0.8898f},
    {1.6779f, 1.9567f, -0.8898f},  {1.6779f, 1.9567f, 0.8898f}};
const std::vector<std::pair<int, int>> butane_bonds = {{1, 2},  {2, 3},  {3, 4},  {1, 5},  {1, 6},
                                                       {1, 7},  {4, 8},  {4, 9},  {4, 10}, {2, 11},
                                                       {2, 12}, {3, 13}, {3, 14}};

atom_list atoms_in_cell(const std::vector<vec3>& cartesian, const CELL_TYPE& cell, float offset = 0.3f) {
    atom_list a;
    a.allocate(static_cast<std::int32_t>(cartesian.size()));
    for (std::size_t k = 0; k < cartesian.size(); ++k) {
        const vec3 f = matrix_times_point(cell.cell_fractionalisation_matrix(), cartesian[k]);
        a[k].x = f[0] + offset;
        a[k].y = f[1] + offset;
        a[k].z = f[2] + offset;
        a[k].set_label((k < 4 ? "C" : "H") + std::to_string(k + 1));
    }
    return a;
}

bond_list bonds_from_pairs(const std::vector<std::pair<int, int>>& pairs) {
    bond_list b;
    b.allocate(static_cast<std::int32_t>(pairs.size()));
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        b[k].atom1 = pairs[k].first;
        b[k].atom2 = pairs[k].second;
    }
    return b;
}

std::vector<std::int32_t> rotated_of(const ROTATION_TYPE& r) {
    return r.rotated_atoms.values();
}

float cartesian_pair_distance(const atom_list& atoms, const CELL_TYPE& cell, int i, int j) {
    const mat3f& m = cell.cell_orthogonalisation_matrix();
    return cartesian_distance(matrix_times_point(m, atom_position(atoms(i))),
                              matrix_times_point(m, atom_position(atoms(j))));
}

TEST(FragmentSearch, IsolatedAtomsFirstThenGroupsInBondOrder) {
    const CELL_TYPE cell = cell_from_parameters({10, 10, 10, 90, 90, 90});
    atom_list atoms;
    atoms.allocate(7);
    for (std::int32_t i = 1; i <= 7; ++i) atoms(i).x = 0.1f * static_cast<float>(i);
    // Atoms 5-6 bonded first in the list, then the chain 1-2-3 with a ring
    // closure, atoms 4 and 7 alone.
    fragment_list f;
    std::int32_t n = 0;
    find_fragments(atoms, cell, bonds_from_pairs({{5, 6}, {1, 2}, {2, 3}, {3, 1}}), n, f);
    ASSERT_EQ(n, 4);
    ASSERT_EQ(fragment_count(f), 4);
    EXPECT_EQ(f(1).atom_indices.values(), (std::vector<std::int32_t>{4}));
    EXPECT_EQ(f(2).atom_indices.values(), (std::vector<std::int32_t>{7}));
    EXPECT_EQ(f(3).atom_indices.values(), (std::vector<std::int32_t>{5, 6}));
    EXPECT_EQ(f(4).atom_indices.values(), (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(f(1).dof_codes, (std::array<std::int32_t, 6>{1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(f(4).dof_codes, (std::array<std::int32_t, 6>{1, 1, 1, 1, 1, 1}));
    EXPECT_NEAR(f(4).centre[0], 0.2f, 1e-6f);
    EXPECT_EQ(f(4).atoms.size(), 3);
    EXPECT_EQ(f(4).translation_upper, (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(f(4).rotation_upper, 1.0f);
    // Queries by atom.
    EXPECT_EQ(find_fragment_of_atom(f, 2), 4);
    EXPECT_EQ(fragment_size_of_atom(f, 6), 2);
    const std::vector<std::int32_t> same{1, 3}, apart{1, 5};
    EXPECT_EQ(common_fragment_of_atoms(f, same), 4);
    EXPECT_EQ(common_fragment_of_atoms(f, apart), 0);
    // A second search replaces the list.
    find_fragments(atoms, cell, bond_list{}, n, f);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(fragment_count(f), 7);
}

TEST(FragmentSearch, FragmentPlacedOnTargetAndTableListed) {
    const CELL_TYPE cell = cell_from_parameters({10, 10, 10, 90, 90, 90});
    atom_list atoms = atoms_in_cell(butane_cartesian, cell);
    fragment_list f;
    std::int32_t n = 0;
    find_fragments(atoms, cell, bonds_from_pairs(butane_bonds), n, f);
    ASSERT_EQ(n, 1);
    const atom_list before = atoms;
    fragment_atoms(f(1), {0.5f, 0.5f, 0.5f}, atoms, 0, false);
    EXPECT_NEAR(centroid(atoms)[0], 0.5f, 1e-5f);
    EXPECT_NEAR(atoms(1).x - before(1).x, last_fragment_shift()[0], 1e-6f);
    EXPECT_FLOAT_EQ(f(1).atoms(1).x, before(1).x);  // without update the copies stay
    fragment_atoms(f(1), {0.1f, 0.2f, 0.3f}, atoms, 2);
    EXPECT_NEAR(atoms(2).x, 0.1f, 1e-6f);
    EXPECT_FLOAT_EQ(f(1).atoms(2).y, atoms(2).y);
    EXPECT_EQ(f(1).centre, (std::array<float, 3>{0.1f, 0.2f, 0.3f}));

    const auto path = std::filesystem::temp_directory_path() / "zarn_fragment_table.lis";
    const int unit = fio::free_unit();
    ASSERT_TRUE(fio::open_unit(unit, path, fio::open_mode::replace));
    f(1).centre_atom = 0;
    print_fragment_table(f, atoms, unit);
    fio::close_unit(unit);
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::filesystem::remove(path);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[2], std::string(15, ' ') + "List of fragments");
    EXPECT_EQ(lines[4], "     n.  Refined DOFs     Origin for rotation    Atoms");
    EXPECT_EQ(lines[6].substr(0, 36), "     1       6        centre of mass");
    EXPECT_EQ(lines[6].substr(49, 9), "C1,C2,C3,");
}

TEST(TorsionAxes, ButaneTurnsAboutItsThreeCarbonBonds) {
    const CELL_TYPE cell = cell_from_parameters({12, 13, 14, 90, 100, 90});
    const atom_list atoms = atoms_in_cell(butane_cartesian, cell);
    const bond_list bonds = bonds_from_pairs(butane_bonds);
    container_array neighbours;
    build_neighbour_lists(atoms.size(), bonds, neighbours);
    rotation_list r;
    std::int32_t n = 0;
    find_torsion_axes(atoms, neighbours, bonds, cell, n, r, false);
    ASSERT_EQ(n, 3);
    ASSERT_EQ(rotation_count(r), 3);
    // C1-C2 moves the methyl hydrogens of C1; C2-C3 has seven atoms on each
    // side and moves the side of its second atom; C3-C4 the hydrogens of C4.
    EXPECT_EQ(r(1).axis_atom1, 1);
    EXPECT_EQ(r(1).axis_atom2, 2);
    EXPECT_EQ(rotated_of(r(1)), (std::vector<std::int32_t>{5, 6, 7}));
    EXPECT_EQ(r(2).rotated_count, 6);
    EXPECT_EQ(rotated_of(r(2)), (std::vector<std::int32_t>{4, 8, 9, 10, 13, 14}));
    EXPECT_EQ(rotated_of(r(3)), (std::vector<std::int32_t>{8, 9, 10}));
    for (const ROTATION_TYPE& x : r) {
        EXPECT_EQ(x.refined, 1);
        EXPECT_EQ(x.range_low, -180.0f);
        EXPECT_EQ(x.range_high, 180.0f);
        EXPECT_EQ(x.torsion_atoms[1], x.axis_atom1);
        EXPECT_EQ(x.torsion_atoms[2], x.axis_atom2);
    }
    // The central torsion C1-C2-C3-C4 is anti: 180 degrees.
    EXPECT_EQ(r(2).torsion_atoms, (std::array<std::int32_t, 4>{1, 2, 3, 4}));
    EXPECT_NEAR(std::fabs(r(2).torsion_angle), 180.0f, 0.05f);
    EXPECT_EQ(find_rotation_by_axis(r, 3, 2), 2);
    EXPECT_EQ(rotations_inside(r, 2), (std::vector<std::int32_t>{3}));
    EXPECT_EQ(count_nested_rotations(r), 1);
    // Nesting order: the outer C2-C3 rotation first, with C3-C4 inside it.
    order_rotations(r);
    EXPECT_EQ(r(1).axis_atom1, 2);
    EXPECT_EQ(r(2).axis_atom1, 3);
    EXPECT_EQ(r(3).axis_atom1, 1);
}

TEST(TorsionAxes, NearLinearPivotIsSkippedOrHeld) {
    // Bond (1, 2) has four atoms on each side (1, 5, 6, 8 against 2, 3, 4,
    // 7), so atom 2's side moves: the angle 1-2-3 at that two-neighbour
    // pivot decides.
    const CELL_TYPE cell = cell_from_parameters({20, 20, 20, 90, 90, 90});
    const bond_list bonds = bonds_from_pairs({{1, 2}, {2, 3}, {3, 4}, {1, 5}, {1, 6}, {3, 7}, {5, 8}});
    struct probe {
        float angle;
        std::int32_t axes_on_first_bond;
        std::int32_t refined;
    };
    for (const probe& p : {probe{179.0f, 0, 0}, probe{175.0f, 1, 0}, probe{170.0f, 1, 1}}) {
        const float t = (180.0f - p.angle) * DEG_TO_RAD;
        std::vector<vec3> xyz = {{0, 0, 0}, {1.5f, 0, 0}, {1.5f + 1.5f * std::cos(t), 1.5f * std::sin(t), 0},
                                 {4.5f, 1, 1}, {-1, 1, 0}, {-1, -1, 0.5f}, {4.5f, -1, 0.5f}, {-2, 1, 1}};
        const atom_list atoms = atoms_in_cell(xyz, cell);
        container_array neighbours;
        build_neighbour_lists(atoms.size(), bonds, neighbours);
        rotation_list r;
        std::int32_t n = 0;
        find_torsion_axes(atoms, neighbours, bonds, cell, n, r, true);
        const std::int32_t k = find_rotation_by_axis(r, 1, 2);
        EXPECT_EQ(k > 0 ? 1 : 0, p.axes_on_first_bond) << p.angle;
        if (k > 0) {
            EXPECT_EQ(r(k).refined, p.refined) << p.angle;
        }
    }
}

TEST(TorsionAxes, RangesByKind) {
    struct range_case {
        std::int32_t kind;
        float angle, width;
        std::int32_t kind_after;
        std::array<float, 4> expected;  // low, high, second low, second high
    };
    for (const range_case& c : {range_case{2, 20.0f, 10.0f, 4, {10, 30, -170, -150}},
                                range_case{2, 160.0f, 10.0f, 4, {150, 170, -30, -10}},
                                range_case{2, 60.0f, 10.0f, 2, {50, 70, -50, -70}},
                                range_case{3, 60.0f, 10.0f, 3, {50, 70, 170, 190}},
                                range_case{2, 60.0f, 0.0f, 2, {-180, 180, 0, 0}}}) {
        ROTATION_TYPE r;
        r.range_kind = c.kind;
        r.torsion_angle = c.angle;
        set_torsion_range(r, c.width);
        EXPECT_EQ(r.range_kind, c.kind_after);
        EXPECT_NEAR(r.range_low, c.expected[0], 1e-4f);
        EXPECT_NEAR(r.range_high, c.expected[1], 1e-4f);
        EXPECT_NEAR(r.range2_low, c.expected[2], 1e-4f);
        EXPECT_NEAR(r.range2_high, c.expected[3], 1e-4f);
        if (c.kind == 3) {
            EXPECT_NEAR(r.range3_low, -70.0f, 1e-4f);
        }
    }
}

TEST(TorsionAxes, AddingToAShortCountKeepsTheList) {
    const CELL_TYPE cell = cell_from_parameters({12, 13, 14, 90, 100, 90});
    const atom_list atoms = atoms_in_cell(butane_cartesian, cell);
    const bond_list bonds = bonds_from_pairs(butane_bonds);
    container_array neighbours;
    build_neighbour_lists(atoms.size(), bonds, neighbours);
    rotation_list r;
    std::int32_t n = 0;
    find_torsion_axes(atoms, neighbours, bonds, cell, n, r, false);
    std::int32_t stale = 1;  // a count below the list's length
    const std::vector<std::int32_t> moved{13, 14};
    add_rotation(neighbours, stale, r, 3, 4, moved, atoms, cell, 0, 15.0f);
    EXPECT_EQ(stale, 4);
    ASSERT_EQ(rotation_count(r), 4);
    EXPECT_EQ(rotated_of(r(3)), (std::vector<std::int32_t>{8, 9, 10}));
    EXPECT_NEAR(r(4).range_high - r(4).range_low, 30.0f, 1e-3f);
    std::int32_t unchanged = 4;
    add_rotation(neighbours, unchanged, r, 3, 4, {}, atoms, cell, 0);  // an empty list adds nothing
    EXPECT_EQ(rotation_count(r), 4);

    const auto path = std::filesystem::temp_directory_path() / "zarn_internal_dofs.lis";
    const int unit = fio::free_unit();
    ASSERT_TRUE(fio::open_unit(unit, path, fio::open_mode::replace));
    print_rotations(atoms, rotation_list{}, unit, 1);  // nothing, not even the title
    print_rotations(atoms, r, unit, 1);
    fio::close_unit(unit);
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::filesystem::remove(path);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[2], std::string(15, ' ') + "List of Internal DOFs");
    EXPECT_EQ(lines[7].substr(0, 19), "     2      Y      ");
    EXPECT_EQ(lines[7].substr(19, 23), "C1(1):C2(2)-C3(3):C4(4)");
    EXPECT_EQ(lines[7].substr(51), "C4,H8,H9,H10,H13,H14");
    EXPECT_EQ(lines[9].substr(12, 1), "N");
}

TEST(FragmentMoves, RandomStartIsReproducibleAndRigid) {
    const CELL_TYPE cell = cell_from_parameters({12, 13, 14, 90, 100, 90});
    const atom_list start = atoms_in_cell(butane_cartesian, cell);
    const bond_list bonds = bonds_from_pairs(butane_bonds);
    atom_list a = start, b = start;
    init_random_seed(12345);
    randomize_model(a, bonds, cell);
    init_random_seed(12345);
    randomize_model(b, bonds, cell);
    for (std::int32_t i = 1; i <= a.size(); ++i) {
        EXPECT_EQ(a(i).x, b(i).x);
        EXPECT_EQ(a(i).z, b(i).z);
    }
    // Bond lengths survive the rigid move and the torsion turns; the
    // centroid lands inside the cell.
    for (const auto& [i, j] : butane_bonds)
        EXPECT_NEAR(cartesian_pair_distance(a, cell, i, j), cartesian_pair_distance(start, cell, i, j), 2e-3f);
    const vec3 c = centroid(a);
    for (float v : c) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LT(v, 1.0f);
    }
    EXPECT_GT(std::fabs(a(1).x - start(1).x) + std::fabs(a(1).y - start(1).y), 1e-3f);
}

TEST(FragmentMoves, FixedFragmentsAndRotationsDrawNothing) {
    const CELL_TYPE cell = cell_from_parameters({12, 13, 14, 90, 100, 90});
    const atom_list start = atoms_in_cell(butane_cartesian, cell);
    const bond_list bonds = bonds_from_pairs(butane_bonds);
    fragment_list f;
    std::int32_t n = 0;
    find_fragments(start, cell, bonds, n, f);
    f(1).dof_codes = {0, 0, 0, 0, 0, 0};
    rotation_list none;
    none.allocate(0);
    atom_list a = start;
    init_random_seed(7);
    randomize_model(a, bonds, cell, &f, &none);
    for (std::int32_t i = 1; i <= a.size(); ++i) EXPECT_EQ(a(i).x, start(i).x);
    // Translation held by equal bounds: the centroid lands on the held point.
    f(1).dof_codes = {1, 1, 1, 0, 0, 0};
    f(1).translation_lower = f(1).translation_upper = {0.25f, 0.5f, 0.75f};
    randomize_model(a, bonds, cell, &f, &none);
    EXPECT_NEAR(centroid(a)[0], 0.25f, 1e-5f);
    EXPECT_NEAR(centroid(a)[2], 0.75f, 1e-5f);
}

TEST(FragmentMoves, MoveFragmentTurnsAboutItsCentreAndShifts) {
    const CELL_TYPE cell = cell_from_parameters({12, 13, 14, 90, 100, 90});
    const atom_list start = atoms_in_cell(butane_cartesian, cell);
    std::vector<std::int32_t> group(14);
    for (std::int32_t i = 0; i < 14; ++i) group[static_cast<std::size_t>(i)] = i + 1;
    atom_list a = start;
    move_fragment(a, group, {0.1f, 0, 0}, {0.3f, 0.6f, 0.2f}, 1, 0, cell, 0);
    for (std::int32_t i = 1; i <= a.size(); ++i) {
        EXPECT_NEAR(a(i).x, start(i).x + 0.1f, 1e-6f);
        EXPECT_EQ(a(i).y, start(i).y);
    }
    // Turned about atom 2: atom 2 stays, distances stay.
    a = start;
    move_fragment(a, group, {0, 0, 0}, {0.3f, 0.6f, 1.3f}, 0, 1, cell, 2);
    EXPECT_NEAR(a(2).x, start(2).x, 1e-5f);
    EXPECT_NEAR(cartesian_pair_distance(a, cell, 1, 4), cartesian_pair_distance(start, cell, 1, 4), 1e-3f);
    // p3 beyond 1 acts as 1.
    atom_list b = start;
    move_fragment(b, group, {0, 0, 0}, {0.3f, 0.6f, 1.0f}, 0, 1, cell, 2);
    EXPECT_NEAR(a(5).y, b(5).y, 1e-6f);
    // Turned about the centroid: the centroid stays.
    a = start;
    move_fragment(a, group, {0, 0, 0}, {0.7f, 0.1f, 0.4f}, 0, 1, cell, 0);
    EXPECT_NEAR(centroid(a)[1], centroid(start)[1], 1e-5f);
}

TEST(FragmentMoves, WrappingShiftsWholeCellEdges) {
    const CELL_TYPE cell = cell_from_parameters({10, 10, 10, 90, 90, 90});
    atom_list atoms;
    atoms.allocate(3);
    atoms(1).x = 1.25f;
    atoms(2).x = -0.25f;
    atoms(3).x = 0.999f;
    fragment_list f;
    std::int32_t n = 0;
    find_fragments(atoms, cell, bond_list{}, n, f);
    wrap_fragments_into_cell(f);  // copies only
    EXPECT_NEAR(f(1).atoms(1).x, 0.25f, 1e-6f);
    EXPECT_EQ(atoms(1).x, 1.25f);
    wrap_fragments_into_cell(f, &atoms);
    EXPECT_NEAR(atoms(1).x, 0.25f, 1e-6f);
    EXPECT_NEAR(atoms(2).x, 0.75f, 1e-6f);
    EXPECT_NEAR(atoms(3).x, 0.999f, 1e-6f);
}

TEST(RotationCentres, BranchAtomsAndTheDirective) {
    // A sulfate (S bonded to four O), a water molecule and a two-atom fragment.
    const CELL_TYPE cell = cell_from_parameters({10, 10, 10, 90, 90, 90});
    atom_list atoms;
    atoms.allocate(10);
    const std::vector<std::string> labels{"S1", "O1", "O2", "O3", "O4", "Ow", "H1", "H2", "C1", "N5"};
    for (std::int32_t i = 1; i <= 10; ++i) atoms(i).set_label(labels[static_cast<std::size_t>(i - 1)]);
    const bond_list bonds = bonds_from_pairs({{1, 2}, {1, 3}, {1, 4}, {1, 5}, {6, 7}, {6, 8}, {9, 10}});
    container_array neighbours;
    build_neighbour_lists(atoms.size(), bonds, neighbours);
    fragment_list f;
    std::int32_t n = 0;
    find_fragments_from_neighbours(atoms, cell, &bonds, neighbours, n, f);
    ASSERT_EQ(n, 3);
    choose_centre_atoms(f, neighbours);
    EXPECT_EQ(f(1).centre_atom, 1);
    EXPECT_EQ(f(2).centre_atom, 6);
    EXPECT_EQ(f(3).centre_atom, 0);
    ERROR_TYPE status;
    parse_centre_of_rotation("@COM o3", f, atoms, status);
    EXPECT_FALSE(status.error);
    EXPECT_EQ(f(1).centre_atom, 0);
    parse_centre_of_rotation("c1 N5", f, atoms, status);
    EXPECT_EQ(f(3).centre_atom, 9);
    parse_centre_of_rotation("S1 Ow", f, atoms, status);  // the water turns about S1
    EXPECT_EQ(f(2).centre_atom, 1);
    struct directive_case {
        std::string text, message;
    };
    for (const directive_case& c : {directive_case{"@com", "Error in directive centre_of_rotation"},
                                    directive_case{"S1 O1 O2", "Error in directive centre_of_rotation"},
                                    directive_case{"X1 X2", "Undefined atom(s) X1, X2"},
                                    directive_case{"@com Q7", "Undefined atom(s) Q7"}}) {
        parse_centre_of_rotation(c.text, f, atoms, status);
        EXPECT_EQ(status.message, c.message) << c.text;
    }
    EXPECT_EQ(f(2).centre_atom, 1);  // errors change nothing
    parse_centre_of_rotation("   ", f, atoms, status);
    EXPECT_FALSE(status.error);
}

}  // namespace
}  // namespace zarn
