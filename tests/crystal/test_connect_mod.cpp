// Bond lists, the standard bond-distance table, neighbour lists, reachability,
// angle lists and the ring search.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <tuple>

#include "base/fortran_io.h"
#include "crystal/connect_mod.h"

using namespace zarn;

namespace {
bond_list bonds_of(std::initializer_list<std::pair<int, int>> pairs) {
    std::vector<BOND_TYPE> v;
    for (auto [a, b] : pairs) v.push_back(BOND_TYPE{a, b, 0.0f, 0.3f, 1});
    return bond_list(std::move(v));
}
std::vector<std::pair<int, int>> pairs_of(const bond_list& bonds) {
    std::vector<std::pair<int, int>> v;
    for (const BOND_TYPE& b : bonds) v.emplace_back(b.atom1, b.atom2);
    return v;
}
// Benzene-like ring 1..6 with a pendant atom 7 on atom 1 and a chain 7-8.
bond_list ring_with_tail() {
    return bonds_of({{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 1}, {1, 7}, {7, 8}});
}
}  // namespace

TEST(BondTable, PrintedWindowsAndShape) {
    init_bond_distance_table();
    EXPECT_FLOAT_EQ(bond_dist_min(2, 6, 7), 1.173f);
    EXPECT_FLOAT_EQ(bond_dist_max(2, 7, 6), 1.469f);
    EXPECT_FLOAT_EQ(bond_dist_max(2, 25, 8), 1.620f);  // O-Mn kind 2, the narrowest window
    EXPECT_FLOAT_EQ(bond_dist_min(1, 1, 8), 0.667f);
    EXPECT_FLOAT_EQ(bond_dist_max(1, 82, 82), 4.101f);
    EXPECT_EQ(bond_dist_max(1, 1, 1), 0.0f);    // no H-H window
    EXPECT_EQ(bond_dist_max(1, 96, 8), 0.0f);   // nothing above Z 95
    EXPECT_EQ(bond_dist_max(1, 200, 8), 0.0f);  // out of range reads as no window
    int kinds[4] = {0, 0, 0, 0};
    std::set<std::tuple<int, int, int>> seen;
    for (const bond_tab_type& r : standard_bond_rows) {
        ++kinds[r.kind];
        EXPECT_LE(r.first, r.second);
        EXPECT_TRUE(seen.insert({r.first, r.second, r.kind}).second) << r.first << "-" << r.second;
        if (r.kind > 1) {
            EXPECT_TRUE(seen.count({r.first, r.second, r.kind - 1}));
        }
    }
    EXPECT_EQ(kinds[1], 646);
    EXPECT_EQ(kinds[2], 29);
    EXPECT_EQ(kinds[3], 3);
    // An edited window is discarded by a rebuild.
    const bond_setting_row edit{6, 8, 1.10f, 1.40f, 9, 2};
    apply_bond_settings(std::span(&edit, 1));
    EXPECT_FLOAT_EQ(bond_dist_max(2, 8, 6), 1.40f);
    free_bond_distance_table();
    free_bond_distance_table();
    init_bond_distance_table();
    EXPECT_FLOAT_EQ(bond_dist_max(2, 8, 6), 1.356f);
}

TEST(BondTable, KindLookups) {
    EXPECT_NEAR(standard_bond_distance(1, 6, 6), 1.460f, 1e-6);
    EXPECT_NEAR(standard_bond_distance(2, 6, 6), 1.335f, 1e-6);
    EXPECT_NEAR(standard_bond_distance(3, 6, 6), 1.150f, 1e-6);
    struct Case {
        float d;
        int kind;
        float standard;
        float deviation;
    };
    for (const Case& c :
         {Case{1.40f, 1, 1.460f, 0.060f}, Case{1.30f, 2, 1.335f, 0.035f}, Case{1.20f, 3, 1.150f, 0.050f},
          Case{1.02f, 3, 1.150f, 0.130f}, Case{1.75f, 1, 1.460f, 0.290f}, Case{1.80f, 0, 0.0f, 0.0f}}) {
        std::int32_t kind = -1;
        float standard = -1.0f, deviation = -1.0f;
        match_bond_kind(6, 6, c.d, kind, standard, &deviation);
        EXPECT_EQ(kind, c.kind) << c.d;
        EXPECT_NEAR(standard, c.standard, 1e-5) << c.d;
        EXPECT_NEAR(deviation, c.deviation, 1e-5) << c.d;
    }
    std::int32_t kind = -1;
    float standard = -1.0f;
    match_bond_kind(1, 1, 0.74f, kind, standard);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(bond_kind_of_bond(BOND_TYPE{1, 2, 1.80f, 0.3f, 1}, 6, 6), 1);
    EXPECT_EQ(bond_kind_of_bond(BOND_TYPE{1, 2, 1.20f, 0.3f, 1}, 6, 6), 3);
    EXPECT_FALSE(bond_length_matches_kind(BOND_TYPE{1, 2, 1.40f, 0.3f, 1}, 4, 6, 6, 0.1f));
    EXPECT_TRUE(bond_length_matches_kind(BOND_TYPE{1, 2, 1.40f, 0.3f, 1}, 2, 6, 6, 0.1f));

    float distance = -5.0f;
    std::int32_t status = -1;
    lookup_bond_distance(6, 1, 2, distance, status);  // no C-H double: falls back to kind 1
    EXPECT_NEAR(distance, 1.059f, 1e-6);
    EXPECT_EQ(status, 0);
    lookup_bond_distance(1, 1, 1, distance, status);
    EXPECT_EQ(status, 1);
    distance = -5.0f;
    lookup_bond_distance(6, 6, 0, distance, status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(distance, -5.0f);

    const std::int32_t map[] = {4, 5};
    EXPECT_TRUE(same_bond_renumbered(BOND_TYPE{1, 2, 0, 0.3f, 1}, BOND_TYPE{5, 4, 0, 0.3f, 1}, map));
    EXPECT_FALSE(same_bond_renumbered(BOND_TYPE{1, 2, 0, 0.3f, 1}, BOND_TYPE{5, 4, 0, 0.3f, 2}, map));
}

TEST(BondTable, SettingsListingForSpecies) {
    const std::int32_t species[] = {6, 1, 8, 6, 0, -3, 103};
    growable_array<bond_setting_row> rows;
    std::int32_t count = 0;
    list_bond_settings(species, rows, count);
    ASSERT_EQ(count, 9);
    const std::tuple<int, int, int> expected[] = {{8, 8, 1}, {8, 6, 1}, {8, 6, 2}, {8, 1, 1}, {6, 6, 1},
                                                  {6, 6, 2}, {6, 6, 3}, {6, 1, 1}, {1, 1, 1}};
    for (int k = 0; k < 9; ++k) {
        const bond_setting_row& r = rows(k + 1);
        EXPECT_EQ(std::make_tuple(r.first, r.second, r.kind), expected[k]) << k;
        EXPECT_EQ(r.kind_shown, r.kind);
    }
    EXPECT_EQ(rows(9).max, 0.0f);
    list_bond_settings(std::span<const std::int32_t>(), rows, count);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(rows.allocated());
}

TEST(BondLists, SizingAndSearches) {
    bond_list b = bonds_of({{1, 2}, {2, 3}});
    b(1).length = 1.5f;
    reset_bond_list(b, 2);
    EXPECT_EQ(b(1).length, 1.5f);  // same count keeps the records
    resize_bond_list_keep(b, 4);
    EXPECT_EQ(b(1).length, 1.5f);
    EXPECT_EQ(b(4), BOND_TYPE{});
    resize_bond_list_keep(b, -1);
    EXPECT_TRUE(b.allocated());
    EXPECT_EQ(bond_count(b), 0);
    resize_bond_list_keep(b, 0);
    EXPECT_FALSE(b.allocated());

    b = bonds_of({{1, 2}, {3, 1}, {2, 1}});
    EXPECT_EQ(find_bond(b, 1, 3), 2);
    EXPECT_EQ(find_bond(b, 2, 1), 1);
    EXPECT_EQ(find_bond(b, 2, 3), 0);
    int_array out;
    std::int32_t c = 0;
    bonded_neighbours(b, 1, out, c);
    EXPECT_EQ(out.values(), (std::vector<std::int32_t>{2, 3, 2}));
    bonds_of_atom(b, 3, out, c);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(out(1), 2);
    bond_list reversed = bonds_of({{1, 2}, {1, 3}, {1, 2}});
    EXPECT_EQ(bond_lists_differ(b, reversed), 0);
    EXPECT_EQ(bond_lists_differ(b, bonds_of({{1, 2}, {2, 3}, {1, 2}})), 1);
    EXPECT_EQ(bond_lists_differ(b, bonds_of({{1, 2}})), 2);
}

TEST(BondLists, AppendPackAndDelete) {
    bond_list dest = bonds_of({{1, 2}});
    bond_list src = bonds_of({{1, 2}, {2, 3}, {3, 4}});
    src(1).kind = 2;
    append_bonds(dest, src, 10, 2);
    EXPECT_EQ(pairs_of(dest), (std::vector<std::pair<int, int>>{{1, 2}, {11, 12}, {12, 13}}));
    EXPECT_EQ(dest(2).kind, 2);

    const std::int32_t packed[] = {3, 1, 2, 0, 2, 3, -1, 3, 4, 5};
    atom_list atoms;
    atoms.allocate(4);
    for (int i = 1; i <= 4; ++i) atoms(i).x = 0.1f * static_cast<float>(i);
    mat3f g{100, 0, 0, 0, 100, 0, 0, 0, 100};
    bond_list un;
    unpack_bond_pairs(packed, un, atoms, g);
    EXPECT_EQ(pairs_of(un), (std::vector<std::pair<int, int>>{{1, 2}, {3, 4}}));
    EXPECT_EQ(un(1).kind, 0);
    EXPECT_NEAR(un(2).length, 1.0f, 1e-5);
    // A count larger than the pairs present is not read past the array.
    const std::int32_t lying[] = {50, 1, 2, 0};
    unpack_bond_pairs(lying, un, atoms, g);
    EXPECT_EQ(bond_count(un), 1);
    std::int32_t small[7] = {};
    pack_bond_pairs(bonds_of({{1, 2}, {2, 3}, {3, 4}}), small);
    EXPECT_EQ(std::vector<std::int32_t>(small, small + 7), (std::vector<std::int32_t>{2, 1, 2, 0, 2, 3, 0}));

    bond_list d = bonds_of({{3, 7}, {2, 3}, {1, 4}});
    const std::int32_t deleted[] = {5, 2};
    delete_bonds_of_atoms(d, deleted, true);
    EXPECT_EQ(pairs_of(d), (std::vector<std::pair<int, int>>{{2, 5}, {1, 3}}));

    bond_list e = bonds_of({{1, 2}, {2, 3}, {3, 4}, {0, 5}});
    const std::int32_t idx[] = {2};
    delete_bonds_by_index(e, idx);
    EXPECT_EQ(pairs_of(e), (std::vector<std::pair<int, int>>{{1, 2}, {3, 4}}));
    delete_bond_at(e, 3);
    EXPECT_EQ(bond_count(e), 2);
    const std::int32_t map[] = {2, 0, 1, 3};
    renumber_bonds(e, map);
    EXPECT_EQ(pairs_of(e), (std::vector<std::pair<int, int>>{{1, 3}}));
}

TEST(NeighbourLists, BuildPathsAndRings) {
    const bond_list b = ring_with_tail();
    container_array lists;
    build_neighbour_lists(9, b, lists);
    EXPECT_EQ(lists(1).list.values(), (std::vector<std::int32_t>{2, 6, 7}));
    EXPECT_EQ(lists(9).count, 0);
    EXPECT_FALSE(lists(9).list.allocated());
    const container_array before = lists;

    bool found = false;
    for (int a : {1, 2, 6}) {
        path_exists(a, a, lists, found);
        EXPECT_TRUE(found) << a;
    }
    for (int a : {7, 8}) {
        path_exists(a, a, lists, found);
        EXPECT_FALSE(found) << a;
    }
    // A hidden direction blocks the walk and comes back afterwards.
    lists(8).list(1) = -7;
    path_exists(8, 7, lists, found);
    EXPECT_TRUE(found);  // 7 still lists 8
    lists(7).list(2) = -8;
    path_exists(8, 7, lists, found);
    EXPECT_FALSE(found);
    EXPECT_EQ(lists, before);

    std::vector<std::int32_t> ring;
    std::int32_t size = 0;
    find_smallest_ring(3, lists, ring, size);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(ring, (std::vector<std::int32_t>{3, 2, 1, 6, 5, 4}));
    find_smallest_ring(7, lists, ring, size);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(lists, before);

    std::vector<std::int32_t> s1, s2;
    std::int32_t n1 = 0, n2 = 0;
    bool in_ring = true;
    split_at_bond(7, b, lists, s1, n1, s2, n2, in_ring);  // bond 1-7
    EXPECT_FALSE(in_ring);
    EXPECT_EQ(std::vector<std::int32_t>(s2.begin(), s2.begin() + n2), (std::vector<std::int32_t>{7, 8}));
    EXPECT_EQ(n1, 6);
    split_at_bond(1, b, lists, s1, n1, s2, n2, in_ring);
    EXPECT_TRUE(in_ring);
}

TEST(NeighbourLists, PairsAndBondsRoundTrip) {
    const std::int32_t packed[] = {3, 1, 2, 0, 2, 3, -1, 2, 4, 0};
    container_array lists;
    neighbour_lists_from_pairs(4, packed, lists);
    EXPECT_EQ(lists(2).list.values(), (std::vector<std::int32_t>{1, 4}));
    EXPECT_EQ(lists(3).count, 0);
    EXPECT_FALSE(lists(3).list.allocated());

    atom_list atoms;
    atoms.allocate(4);
    bond_list bonds;
    std::int32_t nb = 0;
    mat3f g{1, 0, 0, 0, 1, 0, 0, 0, 1};
    bonds_from_neighbour_lists(lists, atoms, g, bonds, nb);
    EXPECT_EQ(pairs_of(bonds), (std::vector<std::pair<int, int>>{{1, 2}, {2, 4}}));
    EXPECT_FLOAT_EQ(bonds(1).aux, 0.03f);

    bond_list s = bonds_of({{2, 3}, {1, 4}, {1, 2}});
    sort_bonds_by_atoms(atoms, s);
    EXPECT_EQ(pairs_of(s), (std::vector<std::pair<int, int>>{{1, 2}, {1, 4}, {2, 3}}));
    const std::int32_t chain[] = {1, 2, 3, 4};
    EXPECT_TRUE(is_bonded_chain(chain, bonds_of({{2, 1}, {3, 2}, {4, 3}})));
    EXPECT_FALSE(is_bonded_chain(chain, bonds_of({{2, 1}, {4, 3}})));

    int_array_2d table;
    resize_int_array_2d(table, {1, 1}, {3, 3});
    bond_index_matrix(bonds_of({{1, 2}, {2, 3}}), table);
    EXPECT_EQ(table(2, 1), 1);
    EXPECT_EQ(table(3, 2), 2);
    EXPECT_EQ(table(1, 3), 0);
}

TEST(AngleLists, SharedAtomTestsAndWindow) {
    atom_list atoms;
    atoms.allocate(4);
    atoms(2).x = 1.0f;  // atom 1 at the origin, 2 along x, 3 along y, 4 at 50 degrees from x
    atoms(3).y = 1.0f;
    atoms(4).x = std::cos(50.0f / 57.295776f);
    atoms(4).y = std::sin(50.0f / 57.295776f);
    mat3f g{1, 0, 0, 0, 1, 0, 0, 0, 1};
    angle_list angles;
    build_angle_list(bonds_of({{1, 2}, {1, 3}, {1, 4}}), atoms, g, angles);
    ASSERT_EQ(angle_count(angles), 3);
    EXPECT_EQ(std::make_tuple(angles(3).atom1, angles(3).vertex, angles(3).atom3), std::make_tuple(3, 1, 4));
    EXPECT_NEAR(angles(1).angle, 90.0f, 1e-4);
    build_angle_list(bonds_of({{2, 1}, {3, 1}}), atoms, g, angles);  // shared second atoms
    EXPECT_EQ(std::make_tuple(angles(1).atom1, angles(1).vertex, angles(1).atom3), std::make_tuple(2, 1, 3));
    build_angle_list(bonds_of({{1, 2}, {1, 3}, {1, 4}}), atoms, g, angles, {-1.0f, 55.0f}, true);
    ASSERT_EQ(angle_count(angles), 2);  // 50 and 40 degrees; the right angle is dropped
    EXPECT_NEAR(angles(1).angle, 50.0f, 1e-3);
    EXPECT_NEAR(angles(2).angle, 40.0f, 1e-3);
    build_angle_list(bonds_of({{1, 2}}), atoms, g, angles);
    EXPECT_EQ(angle_count(angles), 0);
    EXPECT_FALSE(angles.allocated());

    int_array idx;
    std::int32_t c = 0;
    angle_list two;
    two.allocate(2);
    two(1) = {1, 2, 3, 0, 3};
    two(2) = {2, 1, 4, 0, 3};
    angles_of_bond(two, 1, 2, idx, c);
    EXPECT_EQ(c, 2);
}

TEST(ConnectivityListing, TablesAndWrongBondLine) {
    const std::string dir = ::testing::TempDir();
    const std::string path = dir + "/zarn_connectivity.txt";
    const int unit = fio::free_unit();
    ASSERT_TRUE(fio::open_unit(unit, path, fio::open_mode::replace));
    std::vector<std::string> labels = {"C1", "C2", "C3", "C4", "O1"};
    for (int i = 6; i <= 10; ++i) labels.push_back("H" + std::to_string(i));
    container_array lists;
    build_neighbour_lists(5, bonds_of({{1, 2}, {1, 5}}), lists);
    bond_list bonds = bonds_of({{1, 2}, {3, 12}});
    bonds(1).length = 1.54f;
    angle_list none;
    none.allocate(0);
    print_connectivity_table(labels, &bonds, &lists, &none, unit);
    print_connectivity_table(labels, nullptr, nullptr, nullptr, unit);  // writes nothing
    fio::close_unit(unit);
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_GE(lines.size(), 13u);
    EXPECT_EQ(lines[2], std::string(15, ' ') + "Table of connectivity");
    EXPECT_EQ(lines[6], "    C1(1)            2          C2(2),O1(5)");
    EXPECT_EQ(lines[6].find('2', 10), 21u);  // the count stands in column 22
    EXPECT_EQ(lines[11], "Number    Atom 1    Atom 2    Distance");
    EXPECT_EQ(lines[12], "1         C1        C2        1.540");
    EXPECT_EQ(lines[13], "Wrong bond between atom 3 and 12  N. of atoms: 10");
    EXPECT_EQ(lines.back(), "Number    Atom 1    Atom 2    Atom 3    Angle");
    std::remove(path.c_str());
}
