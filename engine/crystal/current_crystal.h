// The current crystal of the older structure stages: current cell, space
// group with its symmetry area and origin table, current atoms, bonds and
// reflections, the job's species, and the transfers between it, the working
// atom arrays and the job's phases. One current crystal per process.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "crystal/atom_basic.h"
#include "crystal/atomi.h"
#include "crystal/connect_mod.h"
#include "crystal/crystal_phase.h"
#include "crystal/elements.h"
#include "crystal/reflection_type_util.h"
#include "crystal/spginfom.h"

namespace zarn {

struct current_crystal_state {
    cell6 current_cell{0, 0, 0, 0, 0, 0};  // a, b, c (Å), alpha, beta, gamma (degrees)
    SPACEG_TYPE current_space_group;
    std::array<char, 16> current_symbol_cells{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                              ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    atom_list current_atoms;
    bond_list current_bonds;
    reflection_list current_reflections;
    std::array<std::int32_t, 3> hkl_max{};
    element_list job_species;
    float centring_vector_count = 0.0f;
    int rhombohedral_axes = 0;
    // Origin table of the current group.
    int origin_count = 0;
    std::array<float, 8> origin_a{}, origin_b{}, origin_c{};
    std::array<float, 3> origin_grid{2.0f, 2.0f, 2.0f};
    int hexagonal_origin_flag = 0;
    std::array<float, 24> dm_origin_copy{};
    // Flag of the workspace list store: 1 once the cell list was stored.
    int cell_stored = 0;
};

/// Services of the layers above that the current-crystal edit needs: the
/// cell-and-space-group dialog (it may change the six values and the symbol
/// in place and accepts with return code 1) and the job's 2θ range and first
/// wavelength. They register themselves at start-up; unset hooks are skipped
/// (no dialog: nothing accepted; no job values: no reflections generated).
struct current_crystal_hooks_type {
    void (*cell_and_spg_dlg)(cell6& cell, std::string& symbol, int& return_code) = nullptr;
    bool (*job_range)(float& two_theta_min, float& two_theta_max, float& wavelength) = nullptr;
    /// Copies a phase's reflections into the job's reflection arrays.
    void (*reflections_to_module_arrays)(const reflection_list& list) = nullptr;
};
current_crystal_hooks_type& current_crystal_hooks();

current_crystal_state& current_crystal();
void current_crystal_release();

/// Atoms 1..work_atom_count of the list into the working arrays (the count is not changed).
void copy_atoms_to_work_list(const atom_list& atoms);
/// work_atom_count := size of the list; when it fits the capacity, atoms and bonds go into the arrays.
void atoms_to_work_list(const atom_list& atoms, const bond_list* bonds = nullptr);
void atoms_to_current_structure(const atom_list& atoms, const bond_list& bonds);
/// As atoms_to_current_structure; phase k (1-based) also receives a non-empty list.
void phase_from_atoms(const atom_list& atoms, const bond_list& bonds, std::int32_t k);
void work_list_to_atoms(atom_list& atoms);
/// current_atoms and current_bonds from the working arrays; phase 1 receives them.
void build_current_model();
void load_current_from_phase(const CRYSTAL_PHASE_T& phase);
void set_current_space_group(const SPACEG_TYPE& group);
/// The group of the symbol becomes the current group and phase 1's; status 0 when found.
void set_space_group_from_symbol(std::string_view symbol, int* status = nullptr);
/// Offers the phase's cell and symbol for editing and applies an accepted
/// change (status -1 when something changed, 0 when accepted unchanged; not
/// touched when nothing was accepted).
void edit_phase_cell_and_space_group(CRYSTAL_PHASE_T& phase, int& status);
/// Fills the origin table of the group; returns polar_axes_code.
int build_origin_table(const SPACEG_TYPE& group);
/// 100 (polar a) + 10 (polar b) + (polar c).
int polar_axes_code(const SPACEG_TYPE& group);
/// The 16 symbol cells with the first character upper-cased.
std::string current_space_group_symbol();
/// All six cell values positive and the cell list stored.
bool cell_is_complete();

}  // namespace zarn
