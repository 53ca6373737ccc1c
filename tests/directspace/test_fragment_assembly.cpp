// Fragments: search over bonds, assembly around the largest fragment by
// symmetry, and matching onto a reference model.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/crystal_tables.h"
#include "crystal/atom_lists.h"
#include "crystal/molecular_geometry.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"
#include "directspace/fragment_assembly.h"

namespace zarn {
namespace {

atom_list make_atoms(const std::vector<vec3>& p) {
    atom_list a;
    a.allocate(static_cast<std::int32_t>(p.size()));
    for (std::size_t k = 0; k < p.size(); ++k) {
        a[k].x = p[k][0];
        a[k].y = p[k][1];
        a[k].z = p[k][2];
    }
    return a;
}

bond_list make_bonds(const std::vector<std::pair<int, int>>& pairs) {
    bond_list b;
    b.allocate(static_cast<std::int32_t>(pairs.size()));
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        b[k].atom1 = pairs[k].first;
        b[k].atom2 = pairs[k].second;
    }
    return b;
}

TEST(FragmentAssembly, SearchGivesComponentsWithTheirDegreesOfFreedom) {
    const CELL_TYPE cell = cell_from_parameters({10, 10, 10, 90, 90, 90});
    const atom_list atoms = make_atoms({{0, 0, 0}, {0.1f, 0, 0}, {0.5f, 0.5f, 0.5f}, {0.2f, 0, 0}, {0.6f, 0.5f, 0.5f}});
    fragment_list f;
    std::int32_t n = 0;
    find_fragments(atoms, cell, make_bonds({{1, 2}, {3, 5}, {2, 4}}), n, f);
    ASSERT_EQ(n, 2);
    ASSERT_EQ(f.size(), 2);
    EXPECT_EQ(f[0].atom_indices.values(), (std::vector<std::int32_t>{1, 2, 4}));
    EXPECT_EQ(f[1].atom_indices.values(), (std::vector<std::int32_t>{3, 5}));
    EXPECT_EQ(f[0].fragment_size, 3);
    EXPECT_EQ(f[0].dof_codes, (std::array<std::int32_t, 6>{1, 1, 1, 1, 1, 1}));
    // Without bonds every atom is a fragment, and a single atom does not rotate.
    find_fragments(atoms, cell, bond_list{}, n, f);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(f[2].dof_codes, (std::array<std::int32_t, 6>{1, 1, 1, 0, 0, 0}));
}

TEST(FragmentAssembly, SmallFragmentMovedBackNextToTheLargeOne) {
    // P 21/c: an 8-atom chain and a 3-atom piece that sat beside it, moved by
    // the screw axis and a lattice translation; assembly puts it back.
    testing::load_support_tables();
    const CELL_TYPE cell = cell_from_parameters({9, 11, 8, 90, 101, 90});
    const SPACEG_TYPE group = make_space_group_by_symbol("P 1 21/c 1");
    ASSERT_EQ(group.n_operators, 4);
    std::vector<vec3> p;
    for (int k = 0; k < 8; ++k) p.push_back({0.10f + 0.13f * k, 0.20f + 0.02f * k * k / 8.0f, 0.30f + 0.05f * (k % 2)});
    const std::vector<vec3> near{{0.22f, 0.36f, 0.41f}, {0.31f, 0.45f, 0.43f}, {0.40f, 0.47f, 0.52f}};
    for (const auto& q : near) p.push_back({-q[0] + 1.0f, q[1] + 0.5f + 2.0f, -q[2] + 0.5f - 1.0f});
    atom_list atoms = make_atoms(p);
    fragment_list f;
    std::int32_t n = 0;
    find_fragments(atoms, cell, make_bonds({{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {9, 10}, {10, 11}}), n, f);
    ASSERT_EQ(n, 2);
    // The shortest contact over every operator and lattice translation, by brute force.
    const mat3f g = cell.cell_metric_tensor();
    float want = 1e9f;
    for (int o = 0; o < group.n_operators; ++o)
        for (int t1 = -3; t1 <= 3; ++t1)
            for (int t2 = -3; t2 <= 3; ++t2)
                for (int t3 = -3; t3 <= 3; ++t3)
                    for (int j = 8; j < 11; ++j) {
                        const SYMOP_TYPE& op = group.operators[static_cast<std::size_t>(o)];
                        vec3 q{};
                        for (int r = 0; r < 3; ++r) {
                            q[static_cast<std::size_t>(r)] = op.translation[static_cast<std::size_t>(r)] + (r == 0 ? t1 : r == 1 ? t2 : t3);
                            for (int c = 0; c < 3; ++c)
                                q[static_cast<std::size_t>(r)] += static_cast<float>(op.rotation[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]) *
                                                                  p[static_cast<std::size_t>(j)][static_cast<std::size_t>(c)];
                        }
                        for (int i = 0; i < 8; ++i) want = std::min(want, metric_distance(p[static_cast<std::size_t>(i)], q, g));
                    }
    assemble_fragments(f, atoms, cell, group);
    for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(atoms[static_cast<std::size_t>(k)].x, p[static_cast<std::size_t>(k)][0]);
    float got = 1e9f;
    for (int i = 0; i < 8; ++i)
        for (int j = 8; j < 11; ++j)
            got = std::min(got, metric_distance({atoms[i].x, atoms[i].y, atoms[i].z}, {atoms[j].x, atoms[j].y, atoms[j].z}, g));
    EXPECT_NEAR(got, want, 1e-4);
    float before = 1e9f;  // the contact where the piece came from
    for (int i = 0; i < 8; ++i)
        for (const auto& q : near) before = std::min(before, metric_distance(p[static_cast<std::size_t>(i)], q, g));
    EXPECT_LE(got, before + 1e-4f);
    // The piece keeps its shape: its internal distances are unchanged.
    EXPECT_NEAR(metric_distance({atoms[8].x, atoms[8].y, atoms[8].z}, {atoms[10].x, atoms[10].y, atoms[10].z}, g),
                metric_distance(near[0], near[2], g), 1e-4);
    // A fixed small fragment anchors: the large one moves to it instead.
    atoms = make_atoms(p);
    f[1].dof_codes = {0, 0, 0, 0, 0, 0};
    assemble_fragments(f, atoms, cell, group);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(atoms[static_cast<std::size_t>(8 + k)].x, p[static_cast<std::size_t>(8 + k)][0]);
    float shortest = 1e9f;
    for (int i = 0; i < 8; ++i)
        for (int j = 8; j < 11; ++j) {
            shortest = std::min(shortest, metric_distance({atoms[i].x, atoms[i].y, atoms[i].z},
                                                          {atoms[j].x, atoms[j].y, atoms[j].z}, cell.cell_metric_tensor()));
        }
    EXPECT_NEAR(shortest, want, 1e-4);
}

TEST(FragmentAssembly, MatchingBringsAShiftedModelBackOntoTheReference) {
    testing::load_support_tables();
    const CELL_TYPE cell = cell_from_parameters({9, 11, 8, 90, 101, 90});
    const SPACEG_TYPE group = make_space_group_by_symbol("P 1 21/c 1");
    ASSERT_EQ(group.n_operators, 4);
    const std::vector<vec3> p{{0.12f, 0.23f, 0.34f}, {0.21f, 0.25f, 0.36f}, {0.30f, 0.31f, 0.35f}};
    const atom_list reference = make_atoms(p);
    std::vector<vec3> shifted = p;
    for (auto& q : shifted) q = {q[0] + 1.0f, q[1] - 2.0f, q[2]};
    atom_list second = make_atoms(shifted);
    fragment_list rf, sf;
    std::int32_t n = 0;
    const bond_list bonds = make_bonds({{1, 2}, {2, 3}});
    find_fragments(reference, cell, bonds, n, rf);
    find_fragments(second, cell, bonds, n, sf);
    match_fragments_to_reference(rf, sf, reference, second, cell, group);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(second[k].x, p[k][0], 1e-5);
        EXPECT_NEAR(second[k].y, p[k][1], 1e-5);
        EXPECT_NEAR(second[k].z, p[k][2], 1e-5);
    }
}

}  // namespace
}  // namespace zarn
