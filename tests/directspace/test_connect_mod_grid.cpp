// The box grid over symmetry images and the neighbour searches on it.
#include <gtest/gtest.h>

#include <cmath>

#include "crystal/crystal_phase.h"
#include "crystal/unit_cell.h"
#include "directspace/connect_mod_grid.h"

using namespace zarn;

namespace {
atom_list images_of(std::initializer_list<std::array<float, 4>> rows) {
    atom_list atoms;
    atoms.allocate(0);
    for (const auto& r : rows) {
        ATOM_TYPE a;
        a.x = r[0], a.y = r[1], a.z = r[2];
        a.element_code = static_cast<std::int32_t>(r[3]);
        a.source_atom = atoms.size() + 1;
        atoms.values().push_back(a);
    }
    return atoms;
}
}  // namespace

TEST(BoxGrid, CountsRebuildAndFiling) {
    const CELL_TYPE cell = cell_from_parameters({10, 10, 10, 90, 90, 90});
    box_grid grid;
    build_box_grid(grid, cell, 3.0f);
    EXPECT_EQ(grid.counts, (std::array<std::int32_t, 3>{3, 3, 3}));
    EXPECT_EQ(grid.table(1, 0), 3);
    EXPECT_EQ(grid.table(2, 4), 1);
    const atom_list images = images_of({{1.0f, 0.0f, 0.5f, 100}, {0.0f, 0.0f, 0.5f, 100}});
    fill_box_grid(images, grid);
    EXPECT_EQ(grid.boxes(3, 1, 2).count, 1);  // x = 1.0 in the last box
    EXPECT_EQ(grid.boxes(1, 1, 2).count, 1);
    build_box_grid(grid, cell, 3.2f);  // same counts: boxes keep their contents
    EXPECT_EQ(grid.boxes(3, 1, 2).count, 1);
    build_box_grid(grid, cell, 12.0f);
    EXPECT_EQ(grid.counts, (std::array<std::int32_t, 3>{1, 1, 1}));
}

TEST(BoxGrid, OccupancyCorrectionOfCloseSameElementAtoms) {
    const CELL_TYPE cell = cell_from_parameters({10, 10, 10, 90, 90, 90});
    // Atoms 1 and 2 of one element 0.6 A apart; atom 3 of another element near them; atom 4 alone.
    atom_list phase = images_of({{0.50f, 0.5f, 0.5f, 100},
                                 {0.56f, 0.5f, 0.5f, 100},
                                 {0.53f, 0.52f, 0.5f, 200},
                                 {0.1f, 0.1f, 0.1f, 100}});
    box_grid grid;
    build_box_grid(grid, cell, 1.0f);
    fill_box_grid(phase, grid);
    dynamical_occupancy_correction(phase, grid, phase, cell, 1.0f);
    EXPECT_NEAR(phase(1).site_factor, 1.0f / 1.4f, 1e-5);
    EXPECT_NEAR(phase(2).site_factor, 1.0f / 1.4f, 1e-5);
    EXPECT_EQ(phase(3).site_factor, 1.0f);
    EXPECT_EQ(phase(4).site_factor, 1.0f);

    // An atom whose own image lies 0.5 A away across the cell edge.
    atom_list one = images_of({{0.01f, 0.5f, 0.5f, 100}});
    atom_list imgs = images_of({{0.01f, 0.5f, 0.5f, 100}, {0.96f, 0.5f, 0.5f, 100}});
    imgs(2).source_atom = 1;
    build_box_grid(grid, cell, 1.0f);
    fill_box_grid(imgs, grid);
    dynamical_occupancy_correction(imgs, grid, one, cell, 1.0f);
    EXPECT_NEAR(one(1).site_factor, 1.0f / 1.5f, 1e-5);
}

TEST(BoxGrid, BondValenceWindowsAndCoincidences) {
    const CELL_TYPE cell = cell_from_parameters({8, 8, 8, 90, 90, 90});
    // Every atom belongs to species 1: one parameter entry (1, 1) serves.
    BOND_VALENCE_T bv;
    bv.entries.allocate({1, 1}, {1, 1});
    bv.entries(1, 1) = {2.0f, 0.37f, 1.0f, 2.0f};
    atom_list phase = images_of({{0.5f, 0.5f, 0.5f, 100},
                                 {0.75f, 0.5f, 0.5f, 100},
                                 {0.5f, 0.6875f, 0.5f, 100},
                                 {0.5f, 0.71875f, 0.5f, 100}});
    box_grid grid;
    build_box_grid(grid, cell, 3.0f);
    fill_box_grid(phase, grid);
    float sum = 0.0f;
    atom_bond_valence_sum(phase, grid, 1, phase, cell, bv, sum);
    // Atom 2 at exactly rmax counts in the sum; atoms 3 (1.5 A) and 4 (1.75 A) too.
    EXPECT_NEAR(sum, std::exp(0.0f) + std::exp(0.5f / 0.37f) + std::exp(0.25f / 0.37f), 1e-4);
    EXPECT_EQ(coordination_number(phase, grid, 1, phase, cell, bv), 2);  // rmax itself is excluded
    neighbour_list list;
    atom_bond_valence_neighbours(phase, grid, 1, phase, cell, bv, list, sum);
    ASSERT_EQ(list.size(), 1);  // atoms 3 and 4 are 0.25 A apart: one record
    EXPECT_EQ(list(1).partner, 3);
    EXPECT_EQ(list(1).coincidences, 1);
    EXPECT_NEAR(sum, std::exp(0.5f / 0.37f), 1e-4);
    atom_bond_valence_sum(phase, grid, 9, phase, cell, bv, sum);
    EXPECT_EQ(sum, 0.0f);
}

// Na2O (antifluorite, a = 5.55 A) with the species list O, Na: the parameters
// are found by species position, and the global instability index built on
// the sums takes each atom's valence from the same species list.
TEST(BoxGrid, BondValenceSumsAndInstabilityOfSodiumOxide) {
    const float a = 5.55f;
    const CELL_TYPE cell = cell_from_parameters({a, a, a, 90, 90, 90});
    atom_list images = images_of(
        {{0.0f, 0.0f, 0.0f, 100}, {0.0f, 0.5f, 0.5f, 100}, {0.5f, 0.0f, 0.5f, 100}, {0.5f, 0.5f, 0.0f, 100}});
    for (float x : {0.25f, 0.75f})
        for (float y : {0.25f, 0.75f})
            for (float z : {0.25f, 0.75f}) {
                ATOM_TYPE na;
                na.x = x, na.y = y, na.z = z;
                na.element_code = 200;
                na.source_atom = images.size() + 1;
                images.values().push_back(na);
            }
    // Na-O only (R0 1.803 A, B 0.37 A); like species do not bond.
    BOND_VALENCE_T bv;
    bv.entries.allocate({1, 1}, {2, 2});
    bv.entries(1, 2) = bv.entries(2, 1) = {1.803f, 0.37f, 1.5f, 3.0f};
    box_grid grid;
    build_box_grid(grid, cell, 3.0f);
    fill_box_grid(images, grid);
    const double s = std::exp((1.803 - a * std::sqrt(3.0) / 4) / 0.37);
    std::vector<float> sums(12);
    for (std::int32_t c = 1; c <= 12; ++c) {
        atom_bond_valence_sum(images, grid, c, images, cell, bv, sums[static_cast<std::size_t>(c - 1)]);
        const double expected = c <= 4 ? 8 * s : 4 * s;  // O has eight Na neighbours, Na four O
        EXPECT_NEAR(sums[static_cast<std::size_t>(c - 1)], expected, 1e-4) << "atom " << c;
    }
    CRYSTAL_PHASE_T phase;
    element_list species;
    species.allocated = true;
    species.entries.resize(2);
    species(1).charge = -2;
    species(2).charge = 1;
    phase.phase_set_elements(species);
    phase.phase_set_atoms(images);
    const double gii = std::sqrt((4 * (2 - 8 * s) * (2 - 8 * s) + 8 * (1 - 4 * s) * (1 - 4 * s)) / 12);
    EXPECT_NEAR(phase.phase_global_instability_index(sums), gii, 1e-4);
}
