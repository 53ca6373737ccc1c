// Second share of the atom-list library: duplicate atoms and atom-name
// lists, bond length / angle / torsion edits, symmetry copies, site
// refinement codes and atom-list storage, Z-matrix <-> Cartesian conversion
// and small utilities for molecules, symmetry texts and transforms.
//
// Atom numbers, bond numbers and angle numbers are 1-based positions in
// their lists. Positions are fractional unless a routine says Cartesian (Å).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/arrayutil.h"
#include "base/errormod.h"
#include "crystal/atom_basic.h"
#include "crystal/connect_mod.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"

namespace zarn {

// ---------------------------------------------------------------------------
// Duplicate atoms and atom-name lists
// ---------------------------------------------------------------------------

/// Atoms of one element that coincide (within `threshold` Å, directly, under
/// an operator or a lattice translation) with another atom; of each group
/// the best-connected member stays and the others are returned in
/// `duplicates` (1-based, capacity one per atom). unit < 0: no listing.
void find_duplicate_atoms(const atom_list& atoms, const bond_list& bonds, const CELL_TYPE& cell,
                          const SPACEG_TYPE& group, float threshold, std::span<std::int32_t> duplicates,
                          std::int32_t& count, int unit);

/// Longest name word that the name-list parser keeps.
inline constexpr std::size_t ATOM_NAME_WORD_LENGTH = 20;

/// The atoms named by one word: labels first (case ignored), then "*" for
/// every atom, then an element symbol (trailing '*' removed). 1-based, in list order.
void select_atoms_by_name(std::string_view name, const atom_list& atoms, std::vector<std::int32_t>& indices);

/// Optional parts of parse_atom_name_list.
struct name_list_values {
    std::span<float> values;            // trailing numbers of the line (its size is the capacity)
    std::span<const float> defaults{};  // copied into every element of values first
    std::int32_t count = 0;             // out: numbers read
};

/// The atoms named on a directive line, with the line's trailing numbers when
/// `values` is given. `indices` has the capacity of the index list. Errors:
/// "Undefined atom(s) ...", "Duplicate atom: ...", "Too many atoms".
void parse_atom_name_list(std::string_view text, const atom_list& atoms, std::span<std::int32_t> indices,
                          std::int32_t& count, name_list_values* values, ERROR_TYPE& error,
                          bool no_duplicates = true, bool patterns = true);

// ---------------------------------------------------------------------------
// Bond length, bond angle and torsion edits
// ---------------------------------------------------------------------------

/// Sets bond `k` to `length` Å by moving the smaller side of the molecule.
void adjust_bond_length(atom_list& atoms, bond_list& bonds, std::int32_t k, float length,
                        const mat3f& metric);
/// Atoms (ascending) of the side of w of every ring-free bond a–w, w ≠ b.
void acyclic_branches_of_atom(std::int32_t a, std::int32_t b, const bond_list& bonds,
                              const container_array& lists, std::vector<std::int32_t>& result);
/// Sets angle `k` of the angle list to `angle` degrees by turning the smaller side.
void adjust_bond_angle(std::int32_t k, angle_list& angles, atom_list& atoms, const bond_list& bonds,
                       float angle, const CELL_TYPE& cell);
/// Sets the torsion to `angle` degrees by turning the smaller side about the
/// central bond; refused (success false, nothing changed) about a ring bond.
void adjust_torsion_angle(TORSION_TYPE& torsion, atom_list& atoms, const bond_list& bonds, float angle,
                          const CELL_TYPE& cell, bool& success);
/// Turns the atoms by `angle` radians clockwise as seen from the tip of the
/// unit `direction` through `point` (Cartesian Å); the list stays fractional.
void rotate_atoms_about_line(atom_list& atoms, const vec3& point, const vec3& direction, float angle,
                             const CELL_TYPE& cell);
/// The angle in degrees wrapped into [-180, 180].
float wrap_angle_to_180(float x);

// ---------------------------------------------------------------------------
// Symmetry copies
// ---------------------------------------------------------------------------

/// Appends the images of all atoms (or of the selection, 1-based) under the
/// operator and lattice shift, with the bonds among them; each image carries
/// the symmetry key (operator, shift).
void append_symmetry_copies(atom_list& atoms, bond_list& bonds, std::int32_t operator_number,
                            const SYMOP_TYPE& op, const std::array<std::int32_t, 3>& shift,
                            std::optional<std::span<const std::int32_t>> selection = std::nullopt);

// ---------------------------------------------------------------------------
// Site refinement codes and atom-list storage
// ---------------------------------------------------------------------------

/// Restriction codes of x, y, z and the six anisotropic terms, and the order
/// of the site symmetry (position 10); in a polar group the first atom
/// (serial 1) has its polar coordinates fixed (-1).
void special_position_codes(std::array<std::int32_t, 10>& codes, const ATOM_TYPE& atom,
                            const SPACEG_TYPE& group, const CELL_TYPE& cell, std::int32_t serial);
/// Clears the site listing's header-written flag (the job reset calls it).
void special_position_codes_release();
/// n = 0 frees; keep: the first atoms are kept (default true).
void resize_atom_list(atom_list& atoms, std::int32_t n, bool keep = true);
void append_atom_to_list(atom_list& atoms, const ATOM_TYPE& atom);
void free_atom_list(atom_list& atoms);
/// Atoms first..last (default all) get atomic number z within the element list.
void set_atoms_element_z(atom_list& atoms, std::int32_t z, const element_list& elements,
                         std::optional<std::int32_t> first = std::nullopt,
                         std::optional<std::int32_t> last = std::nullopt);
/// Every atom's element code re-derived from its element key within the list.
void link_atoms_to_elements(atom_list& atoms, const element_list& elements);

// ---------------------------------------------------------------------------
// Z-matrix and Cartesian coordinates
// ---------------------------------------------------------------------------

/// Column k (storage 3(k-1)..3(k-1)+2): d, θ, τ in; x, y, z (Cartesian Å) out.
/// references likewise holds r1, r2, r3 of atom k. Both need room for at least 3 atoms.
void zmatrix_to_cartesian(std::int32_t n, std::span<float> coordinates, std::span<std::int32_t> references);
/// Internal coordinates and reference atoms of Cartesian atoms from their bonds.
void cartesian_to_zmatrix(const atom_list& atoms, const bond_list& bonds, std::span<float> internal,
                          std::span<std::int32_t> references);

// ---------------------------------------------------------------------------
// Molecules, symmetry texts and transforms
// ---------------------------------------------------------------------------

/// Working copies; every copied atom's origin index becomes its own position.
void copy_molecule_atoms_and_bonds(const atom_list& source, const bond_list& source_bonds, atom_list& target,
                                   bond_list& target_bonds);
/// Origin index := own position, symmetry key := identity.
void reset_atom_origins(atom_list& atoms);
/// x' = R x + t (R stored by columns); anisotropic terms become R U Rᵀ when the first is positive.
void transform_atoms_affine(atom_list& atoms, const mat3f& r, const vec3& t);
/// "x, y, z + (-1,0,2)": the operator text and the three translations.
std::string symmetry_operation_text(const std::array<std::int32_t, 4>& operation, const SPACEG_TYPE& group);
/// Charge of the atom's species in the element list (0 for element code 0).
std::int32_t atom_species_charge(const ATOM_TYPE& atom, const element_list& elements);
/// Longest label (trailing blanks not counted).
std::int32_t longest_atom_label(const atom_list& atoms);
/// The one atom of the group bonded to more than one atom; 0 when none or several.
std::int32_t central_atom_of_group(const container_array& lists, std::span<const std::int32_t> group);

}  // namespace zarn
