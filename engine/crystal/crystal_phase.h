// A crystal phase: everything the engine knows about one crystalline compound
// of a job (space group, cell, atoms and bonds, cell content, restraints,
// constraints, rigid bodies, reflections with their overlap groups,
// fragments and torsion axes, stored models, contact-search structures,
// refinement values and the plot style), the job's list of phases and the
// phase section of the project file.
//
// The operations are the members of CRYSTAL_PHASE_T, declared in the order of
// the phase's operation table. Atom indices, cell-parameter numbers (1..6:
// a, b, c, alpha, beta, gamma) and phase positions are 1-based. Logical flags
// are bool; where they are written to the project file they become -1 / 0.
// The guards of the operations are silent: an operation whose precondition
// (cell set, space group set, atoms present) fails does nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/arrayutil.h"
#include "base/errormod.h"
#include "crystal/atom_basic.h"
#include "crystal/bond_valence.h"
#include "crystal/connect_mod.h"
#include "crystal/constraints.h"
#include "crystal/elements.h"
#include "crystal/fastfcal.h"
#include "crystal/fragmentmod.h"
#include "crystal/model_util.h"
#include "crystal/plotstyle.h"
#include "crystal/profile_function.h"
#include "crystal/reflection_type_util.h"
#include "crystal/rigid_body.h"
#include "crystal/rotationmod.h"
#include "crystal/rrestr.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"

namespace zarn {

namespace fio {
class record_writer;
class record_reader;
}  // namespace fio

/// Length of the phase name and of the cell-content text (checked limits).
inline constexpr std::size_t PHASE_TEXT_LENGTH = 300;

/// The plot style every new phase receives.
inline STYLE_TYPE default_phase_style() {
    return STYLE_TYPE{{1, 7, 0, 1, 1, 1, 3, 8, 1}};
}

struct CRYSTAL_PHASE_T {
    atom_list atoms;
    bond_list bonds;
    SPACEG_TYPE space_group;
    CELL_TYPE cell;
    element_list species;
    std::string content_text;  // at most 300 characters
    restraint_list restraints;
    restraint_list restraints_2;
    restraint_list restraints_3;
    std::array<float, 3> restraint_weights{1000.0f, 1000.0f, 1000.0f};
    std::array<float, 4> restraint_chi2{};
    std::int32_t restraint_target_type = 1;
    std::int32_t bump_state = 0;
    float bump_weight = 1000.0f;
    float bump_scale = 0.7f;
    constraint_list shift_constraints;
    constraint_list parameter_constraints;
    rigid_body_list rigid_bodies;
    bool strategy_flag = true;
    float strategy_ratio = 1.2f;
    std::int32_t strategy_count = 1;
    reflection_list reflections;
    reflection_list saved_reflections;
    group_list reflection_groups;
    std::string name;  // at most 300 characters
    float scale = 1.0f;
    float scale_su = 0.0f;
    std::int32_t scale_code = 0;
    std::array<std::int32_t, 3> po_direction{0, 0, 1};
    std::int32_t po_code = 0;
    float po_parameter = 1.0f;
    float po_su = 0.0f;
    real_array aux_reals;
    atom_list cell_atoms;
    bounded_array<CONTAINER_TYPE, 3> contact_grid;
    int_array_2d grid_index;
    std::array<std::int32_t, 3> grid_size{};
    float weight_fraction = 1.0f;
    float weight_fraction_su = 0.0f;
    float normalized_fraction = 1.0f;
    float normalized_fraction_su = 0.0f;
    float density = 0.0f;
    bool radius_given = false;
    float particle_radius = 0.0f;
    float qpa_value_a = 0.0f;
    float qpa_value_b = 1.0f;
    bool standard_given = false;
    float standard_fraction = 0.0f;
    bool true_given = false;
    float true_fraction = 0.0f;
    std::int32_t absorption_kind = 0;
    std::array<float, 2> absorption_params{};
    std::array<float, 2> absorption_su{};
    std::array<std::int32_t, 2> absorption_codes{};
    bool extraction_on = true;
    atom_list model_atoms;
    bool model_present = false;
    std::array<std::int32_t, 3> search_values{};
    std::int32_t occupancy_mode = 0;
    int_array corrected_atoms;
    container_array neighbours;
    fragment_list fragments;
    rotation_list rotations;
    BOND_VALENCE_T bond_valence_table;
    bool map_flag = false;
    std::int32_t map_int = 3;
    float map_real = -1.0f;
    float map_real_2 = 0.5f;
    model_list models;
    atom_list search_atoms;
    atom_list refinement_atoms;
    bounded_array<PROFINFO_TYPE, 2> profile_info;
    sfactor_list fast_sf;
    sfactor_list fast_sf_2;
    int_array search_list;
    bool cell_set = false;
    bool space_group_set = false;
    bool neighbours_valid = false;
    bool refinement_flag = false;
    bool import_flag = false;
    STYLE_TYPE plot_style = default_phase_style();

    // ---- Read access
    std::int32_t phase_cell_code(int i) const;
    std::array<int, 6> phase_cell_codes() const;
    float phase_cell_parameter(int i) const;
    cell6 phase_cell_parameters() const;
    cell6 phase_reciprocal_parameters() const;
    void phase_get_reflections(reflection_list& list) const;
    void phase_get_atoms(atom_list& list) const;
    void phase_copy_bonds(bond_list& list) const;
    void phase_copy_species(element_list& list) const;
    /// content_text without trailing blanks.
    std::string phase_get_label() const;
    std::int32_t phase_atom_count() const;
    std::int32_t phase_bond_count() const;
    std::int32_t phase_element_count() const;
    std::int32_t phase_restraint_count(std::optional<std::int32_t> kind = std::nullopt) const;
    std::int32_t phase_kind5_restraint_count() const;
    std::int32_t phase_second_restraint_count() const;
    std::int32_t phase_reflection_count() const;
    std::int32_t phase_dof_count() const;
    std::int32_t phase_shift_constraint_count() const;
    std::int32_t phase_rigid_body_count() const;
    std::int32_t phase_model_atom_count() const;
    std::int32_t phase_scan_rotations() const;
    std::int32_t phase_scan_fragments() const;
    std::int32_t phase_rotation_count() const;
    std::int32_t phase_model_size() const;
    bool phase_is_defined() const;
    bool phase_has_cell() const;
    bool phase_has_space_group() const;
    bool phase_has_model_atoms() const;
    bool phase_occupancy_correction_on() const;
    bool phase_occupancy_correction_all() const;
    bool phase_cell_refined() const;
    bool phase_has_setting_a() const;
    bool phase_has_setting_b() const;
    bool phase_is_empty() const;
    bool phase_factor_not_one() const;

    // ---- Changes
    /// Space group and cell are stored only when both are given.
    void phase_set_parts(const atom_list* atoms = nullptr, const bond_list* bonds = nullptr,
                         std::optional<std::string_view> name = std::nullopt,
                         const SPACEG_TYPE* group = nullptr, const CELL_TYPE* cell = nullptr,
                         const element_list* species = nullptr);
    void phase_set_name(std::string_view text);
    void phase_set_atoms(const atom_list& list);
    void phase_set_bonds(const bond_list& list);
    /// An undefined group with number 0 is ignored; the cell codes follow the group's system.
    void phase_set_space_group(const SPACEG_TYPE& group);
    /// "Error reading space group: " + symbol when the symbol is unknown.
    void phase_set_space_group_by_symbol(std::string_view symbol, ERROR_TYPE& status);
    void phase_set_cell(const CELL_TYPE& cell);
    void phase_set_occupancy_correction(bool on = true);
    void phase_set_atom_mark(std::int32_t i, bool on = true);
    void phase_set_atom_marks(std::span<const std::int32_t> indices, bool on = true);
    void phase_set_symmetry_and_cell(const SPACEG_TYPE& group, const CELL_TYPE& cell);
    /// New group and cell; the atoms keep their Cartesian positions.
    void phase_replace_cell_keeping_atoms(const SPACEG_TYPE& group, const CELL_TYPE& cell);
    void phase_set_reflections(const reflection_list& list);
    void phase_set_elements(const element_list& list);
    /// Parses the cell content; status 0 when parsed (the phase is unchanged otherwise).
    void phase_set_formula(std::string_view text, float wavelength, int radiation, int& status);
    void phase_set_radiation(float wavelength, int radiation);
    void phase_set_label(std::string_view text);
    void phase_set_cell_constraint_code(int i, int code);
    void phase_set_cell_parameters(const cell6& p);
    /// Refined values of the cell through the group's ties (cell_uncertainties_from_refinement).
    void phase_apply_cell_values(const cell6& values);
    void phase_cell_symmetry_equalities();
    void phase_set_cell_codes(int option);
    void phase_mark_reflections(std::int32_t v);
    void phase_append_atoms(const atom_list& list, const bond_list& bonds);
    void phase_clear_restraints();
    void phase_clear_shift_constraints();
    void phase_update_density();
    void phase_set_setting_a(float w);
    void phase_set_setting_b(float w);

    // ---- Reflections, factors, connectivity
    /// Reflections between two 2θ limits (degrees) at the wavelengths (Å); needs a defined phase.
    void phase_generate_reflections(float low, float high, std::span<const float> wavelengths);
    void phase_generate_reflections_to_d(float d_min);
    void phase_save_reflections();
    void phase_restore_reflections();
    void phase_resize_reflections(std::int32_t n);
    void phase_reflection_two_theta(std::span<const float> wavelengths);
    void phase_lp_factors(int radiation, bool no_polarisation, int n_wavelengths);
    /// Absorption factors of the first n wavelengths (needs the absorption hook).
    void phase_absorption_factors(int n_wavelengths);
    /// Amplitudes and phases of the reflections from the atoms (needs a cell,
    /// atoms, species and reflections); the anisotropic variant uses the beta terms.
    void phase_compute_structure_factors(int radiation, bool dispersion);
    void phase_structure_factors_for(int radiation, bool dispersion);
    void phase_build_neighbour_lists();
    /// Rebuilds the fragments (fragment hook); with keep, an unchanged count keeps their flags.
    void phase_prepare_fragments(std::optional<bool> keep = std::nullopt);
    /// Rebuilds the torsion axes (torsion hook); with keep, an unchanged count keeps their flags.
    void phase_find_torsion_axes(std::optional<bool> keep = std::nullopt);
    /// Keeps a copy of the model (without atoms of element key 1 for X-rays)
    /// and stores its amplitudes and phases (1..360) as the reference factors.
    void phase_compute_model_factors(const atom_list& list, int radiation, bool dispersion);

    // ---- Cell atoms, bond valence, density, settings, reports
    /// Every atom under every operator, moved into the cell (operator first, atom second).
    void phase_build_cell_atoms();
    /// Largest upper bond-search distance of the table; 3.0 without a table.
    float phase_bond_window_max() const;
    /// sqrt(sum (|v(i)| - s(i))^2 / n) over the atoms.
    float phase_global_instability_index(std::span<const float> valence_sums) const;
    /// Z M 1.6605438 / V in g/cm^3; 0 without atoms and species.
    float phase_calculated_density() const;
    /// Site factors of the atoms from the phase's group and cell; with `move`
    /// absent or true the atoms are also put on their exact special positions.
    void phase_set_site_multiplicities(std::optional<bool> move = std::nullopt);
    /// To the standard setting; status 1 when the phase is not defined, else the transformation's.
    void phase_transform_cell(int& status, std::optional<int> option = std::nullopt);
    void phase_transform_setting(const SPACEG_TYPE& target, std::optional<int> option = std::nullopt);
    /// Sections N (name), S (space group), C (cell), E (content), A (atoms), in that order.
    void phase_print_summary(int unit, std::string_view selection = "NSCA",
                             std::optional<int> radiation = std::nullopt,
                             std::optional<float> wavelength = std::nullopt) const;
    /// Sections B (bonds) and C (neighbour lists) of the connectivity table.
    void phase_print_model_dof(int unit, std::string_view selection = "B") const;
    void phase_print_occupancy_correction(int unit) const;

    // ---- Project section, occupancy correction
    void phase_write(fio::record_writer& out) const;
    /// Reads into a fresh phase; the phase is replaced only when the whole section was read.
    void phase_read(fio::record_reader& in, ERROR_TYPE& status);
    void phase_update_occupancy_mode();
    void phase_collect_corrected_atoms();

private:
    bool structure_factors_possible() const;
};

using phase_list = growable_array<CRYSTAL_PHASE_T>;

/// Services of the layers above that some phase operations hand their work
/// to: the absorption formulas of the profile code and the fragment and
/// torsion-axis searches of the direct-space code. Those layers register them
/// at start-up; an operation whose hook is unset does nothing.
struct crystal_phase_hooks_type {
    /// factors[i] for two_theta[i] (degrees) with the formula `kind` and its two parameters.
    void (*absorption_correction_factors)(std::span<float> factors, std::span<const float> two_theta,
                                          int kind, float p1, float p2) = nullptr;
    /// Rebuilds phase.fragments from atoms, cell, bonds and neighbours and chooses their rotation origins.
    void (*find_fragments)(CRYSTAL_PHASE_T& phase) = nullptr;
    /// Rebuilds phase.rotations from atoms, neighbours, bonds and cell.
    void (*find_torsion_axes)(CRYSTAL_PHASE_T& phase) = nullptr;
};
crystal_phase_hooks_type& crystal_phase_hooks();

/// The job's phases (module data of the crystal-phase module).
struct crystal_phase_state {
    phase_list phases;
};
crystal_phase_state& crystal_phase_module();
void crystal_phase_release();

std::int32_t phase_count(const phase_list& list);
void phase_array_allocate(phase_list& list, std::int32_t n);
void phase_array_free(phase_list& list);
void phase_array_append(phase_list& list, const CRYSTAL_PHASE_T& phase);
void phase_array_resize(phase_list& list, std::int32_t n);
/// The phase section: the count record, then every phase as phase_write writes it.
void phase_array_write(fio::record_writer& out, const phase_list& list);
/// Reads the phase section into a fresh list; the list is replaced by it.
void phase_array_read(fio::record_reader& in, phase_list& list, ERROR_TYPE& status);
/// Sum of the first restraint lists of all phases.
std::int32_t total_restraint_count(const phase_list& list);

}  // namespace zarn
