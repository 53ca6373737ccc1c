// Half extent of the map asymmetric unit and the largest fragment radius.
#include <gtest/gtest.h>

#include <cmath>

#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"
#include "directspace/structure_extent.h"

using namespace zarn;

TEST(StructureExtent, MapAsuHalfExtentTakesTheLongestLimit) {
    const CELL_TYPE cell = cell_from_parameters({8.0f, 9.0f, 20.0f, 90.0f, 90.0f, 90.0f});
    SPACEG_TYPE group;
    group.library_index = 3;
    group.asu_limits = {0.5f, 0.5f, 1.0f};
    EXPECT_FLOAT_EQ(map_asu_half_extent(cell, group), 10.0f);
    group.asu_limits = {0.5f, 0.5f, 0.5f};  // ties go to the earlier axis
    EXPECT_FLOAT_EQ(map_asu_half_extent(cell, group), 2.0f);
    group.asu_limits = {std::nanf(""), 0.25f, 0.125f};
    EXPECT_FLOAT_EQ(map_asu_half_extent(cell, group), 0.5f * 0.25f * 9.0f);
}

TEST(StructureExtent, LargestFragmentRadius) {
    const CELL_TYPE cell = cell_from_parameters({10.0f, 10.0f, 10.0f, 90.0f, 90.0f, 90.0f});
    atom_list atoms;
    atoms.allocate(4);
    atoms(2).x = 0.2f;  // 2 A from atom 1
    atoms(3).y = 0.5f;
    atoms(4).y = 0.9f;  // atoms 3 and 4 are 4 A apart
    fragment_list fragments;
    EXPECT_EQ(largest_fragment_radius(atoms, cell, fragments), -1.0f);
    fragments.allocate(1);
    fragments(1).atom_indices = int_array{1};
    EXPECT_EQ(largest_fragment_radius(atoms, cell, fragments), 1.1754944e-38f);
    fragments.allocate(3);
    fragments(1).atom_indices = int_array{1, 2};
    fragments(3).atom_indices = int_array{3, 4};  // fragment 2 has no atoms and is skipped
    EXPECT_NEAR(largest_fragment_radius(atoms, cell, fragments), 2.0f, 1e-5);
    EXPECT_EQ(largest_fragment_radius(atom_list{}, cell, fragments), -1.0f);
}
