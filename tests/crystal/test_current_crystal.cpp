// The current crystal: origin tables, transfers to and from the working
// atom arrays and the phases.
#include <gtest/gtest.h>

#include "base/engine_stop.h"
#include "crystal/atom_lists.h"
#include "crystal/current_crystal.h"
#include "crystal/spginfom.h"

#include "common/crystal_tables.h"

using namespace zarn;

TEST(CurrentCrystal, OriginTables) {
    current_crystal_release();
    current_crystal().current_cell = {5, 6, 7, 90, 90, 90};
    const SPACEG_TYPE p1 = zarn::testing::library_group("P 1");
    set_current_space_group(p1);
    const current_crystal_state& c = current_crystal();
    EXPECT_EQ(build_origin_table(p1), 111);
    EXPECT_FLOAT_EQ(c.origin_a[0], 128.0f);
    EXPECT_FLOAT_EQ(c.origin_c[0], 128.0f);
    EXPECT_EQ(c.origin_grid, (std::array<float, 3>{128, 128, 128}));
    EXPECT_EQ(c.hexagonal_origin_flag, 0);
    EXPECT_FLOAT_EQ(c.dm_origin_copy[16], 128.0f);
    EXPECT_EQ(current_space_group_symbol().substr(0, 3), "P 1");

    // P -1: origins at 0 and 1/2 only, no polar axis.
    const SPACEG_TYPE pbar1 = zarn::testing::library_group("P -1");
    set_current_space_group(pbar1);
    EXPECT_EQ(build_origin_table(pbar1), 0);
    EXPECT_EQ(c.origin_grid, (std::array<float, 3>{2, 2, 2}));
    EXPECT_EQ(c.origin_count, pbar1.n_origins);
}

TEST(CurrentCrystal, TransfersBetweenListsArraysAndPhases) {
    current_crystal_release();
    phase_array_free(crystal_phase_module().phases);
    phase_array_allocate(crystal_phase_module().phases, 2);
    atom_list atoms(std::vector<ATOM_TYPE>(3));
    for (int i = 1; i <= 3; ++i) {
        atoms(i).x = 0.1f * static_cast<float>(i);
        atoms(i).occupancy = 0.5f;
        atoms(i).set_label("Q" + std::to_string(i));
    }
    BOND_TYPE b;
    b.atom1 = 1, b.atom2 = 2;
    const bond_list bonds{b};

    // An empty list: no atoms anywhere, the bonds still copied, the phase untouched.
    phase_from_atoms(atom_list{}, bonds, 2);
    EXPECT_EQ(atomi_module().work_atom_count, 0);
    EXPECT_EQ(atom_count(current_crystal().current_atoms), 0);
    EXPECT_EQ(bond_count(current_crystal().current_bonds), 1);
    EXPECT_EQ(crystal_phase_module().phases(2).phase_bond_count(), 0);

    phase_from_atoms(atoms, bonds, 2);
    EXPECT_EQ(atomi_module().work_atom_count, 3);
    EXPECT_FLOAT_EQ(atomi_module().work_coords[2][0], 0.3f);
    EXPECT_FLOAT_EQ(atomi_module().work_coords[2][4], 0.5f);
    EXPECT_EQ(crystal_phase_module().phases(2).phase_atom_count(), 3);

    // Back from the arrays into phase 1, bond lengths from the current cell.
    current_crystal().current_cell = {10, 10, 10, 90, 90, 90};
    build_current_model();
    ASSERT_EQ(atom_count(current_crystal().current_atoms), 3);
    EXPECT_EQ(current_crystal().current_atoms(3).label, "Q3");
    ASSERT_EQ(bond_count(current_crystal().current_bonds), 1);
    EXPECT_NEAR(current_crystal().current_bonds(1).length, 1.0f, 1e-5f);
    EXPECT_EQ(crystal_phase_module().phases(1).phase_atom_count(), 3);

    // A phase becomes the current crystal; hkl_max uses absolute values.
    CRYSTAL_PHASE_T p;
    p.phase_set_cell(cell_from_parameters({4, 5, 6, 90, 90, 90}));
    REFLECTION_TYPE r;
    r.h = -3, r.k = 2, r.l = -7;
    p.reflections = reflection_list{r};
    current_crystal_hooks().reflections_to_module_arrays = nullptr;
    EXPECT_THROW(load_current_from_phase(p), EngineStop);  // an unset hook is an error
    static int arrays_filled = 0;
    current_crystal_hooks().reflections_to_module_arrays = [](const reflection_list& l) {
        arrays_filled = reflection_list_size(l);
    };
    load_current_from_phase(p);
    EXPECT_EQ(arrays_filled, 1);
    EXPECT_EQ(current_crystal().hkl_max, (std::array<std::int32_t, 3>{3, 2, 7}));
    EXPECT_FLOAT_EQ(current_crystal().current_cell[2], 6.0f);
    EXPECT_FALSE(cell_is_complete());
    current_crystal().cell_stored = 1;
    EXPECT_TRUE(cell_is_complete());
    phase_array_free(crystal_phase_module().phases);
}

namespace {
cell6 dialog_cell;
std::string dialog_symbol;
int dialog_answer = 0;
void test_dialog(cell6& cell, std::string& symbol, int& code) {
    cell = dialog_cell;
    symbol = dialog_symbol;
    code = dialog_answer;
}
}  // namespace

TEST(CurrentCrystal, EditCellAndSpaceGroup) {
    zarn::testing::library_group("P 1");  // loads the symmetry library when this test runs alone
    current_crystal_release();
    current_crystal_hooks().cell_and_spg_dlg = test_dialog;
    current_crystal_hooks().job_range = [](float&, float&, float&) { return false; };  // no pattern
    current_crystal_hooks().reflections_to_module_arrays = [](const reflection_list&) {};
    CRYSTAL_PHASE_T p;

    // Not accepted, no group yet: the phase gets P 1.
    dialog_answer = 0;
    dialog_symbol = "P 1";
    int status = 7;
    edit_phase_cell_and_space_group(p, status);
    EXPECT_EQ(status, 7);
    ASSERT_TRUE(p.phase_has_space_group());
    EXPECT_EQ(p.space_group.number, 1);

    // Accepted with the same values and the symbol in other case and blanks: nothing changes.
    p.phase_set_cell(cell_from_parameters({5, 6, 7, 90, 90, 90}));
    p.phase_set_space_group(zarn::testing::library_group("P 1 21/c 1"));
    p.phase_set_atoms(atom_list(std::vector<ATOM_TYPE>(1)));
    p.atoms(1).x = 0.5f;
    dialog_answer = 1;
    dialog_cell = {5, 6, 7, 90, 90, 90};
    dialog_symbol = "p121/C1";
    edit_phase_cell_and_space_group(p, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(p.space_group.number, 14);

    // A new cell: the atom keeps its Cartesian position; a new symbol is stored.
    dialog_cell = {10, 6, 7, 90, 90, 90};
    dialog_symbol = "P -1";
    edit_phase_cell_and_space_group(p, status);
    EXPECT_EQ(status, -1);
    EXPECT_FLOAT_EQ(p.phase_cell_parameter(1), 10.0f);
    EXPECT_NEAR(p.atoms(1).x, 0.25f, 1e-6f);
    EXPECT_EQ(p.space_group.number, 2);
    EXPECT_FLOAT_EQ(current_crystal().current_cell[0], 10.0f);  // the phase became the current crystal
    current_crystal_hooks() = current_crystal_hooks_type{};
    EXPECT_THROW(edit_phase_cell_and_space_group(p, status), EngineStop);  // no dialog registered
}
