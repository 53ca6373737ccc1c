// The atom-list library: storage and transforms of atom lists, the
// project-file section of atoms and bonds, the listing table, site factors,
// bond detection and clean-up, centroids, symmetry copies, deletions, rings,
// conjugation and bond orders.
//
// Positions are fractional coordinates of the phase's cell unless a routine
// says Cartesian (A). Atom numbers are 1-based positions in the list.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/arrayutil.h"
#include "base/errormod.h"
#include "crystal/atom_basic.h"
#include "crystal/connect_mod.h"
#include "crystal/molecular_geometry.h"

namespace zarn {

struct CELL_TYPE;
struct SPACEG_TYPE;
struct SYMOP_TYPE;

// ---------------------------------------------------------------------------
// Storage and position transforms
// ---------------------------------------------------------------------------

/// Re-creates the list with n default atoms unless n < 0 or n is the current count.
void allocate_atom_list(atom_list& atoms, std::int32_t n);
void copy_atom_list(atom_list& destination, const atom_list& source);
/// destination = copy of source with every position p replaced by M p.
void copy_atoms_transformed(const atom_list& source, atom_list& destination, const mat3f& m);
/// Appends copies of `more` behind `atoms`; with both bond lists the second's
/// bonds are appended renumbered by the old atom count.
void append_atoms(atom_list& atoms, const atom_list& more, std::int32_t& new_count,
                  bond_list* bonds = nullptr, const bond_list* more_bonds = nullptr);
void apply_operator_to_atoms(atom_list& atoms, const SYMOP_TYPE& op);
ATOM_TYPE atom_transformed(const ATOM_TYPE& atom, const mat3f& m);
/// A default atom at R p + t.
ATOM_TYPE operator_image(const vec3& position, const SYMOP_TYPE& op);
/// R p + t of a space-group operator.
vec3 apply_symmetry_operator(const vec3& p, const SYMOP_TYPE& op);

void transform_atom_coordinates(atom_list& atoms, const mat3f& m);
void atoms_to_cartesian(atom_list& atoms, const CELL_TYPE& cell);
void atoms_to_fractional(atom_list& atoms, const CELL_TYPE& cell);
void translate_atoms(atom_list& atoms, const vec3& v);

// ---------------------------------------------------------------------------
// Project-file section, listing, queries
// ---------------------------------------------------------------------------

/// Atom count, atoms, bond count, bonds: four records (2 and 4 only when not empty).
void write_atoms_binary(fio::record_writer& out, const atom_list& atoms, const bond_list* bonds = nullptr);
/// Reads one section into fresh lists; on any failure (end of file, a count
/// that does not match its record) status holds "Error on reading structure"
/// and both lists are left empty.
void read_atoms_binary(fio::record_reader& in, atom_list& atoms, bond_list* bonds, ERROR_TYPE& status);

/// The atom table (peak, atom-with-site or plain layout) to the unit.
void write_atom_list(const atom_list& atoms, bool peaks = false, std::string_view title = {},
                     bool with_site = false, int unit = 6);

float weighted_atom_count(const atom_list& atoms, std::int32_t factor, bool no_hydrogen = false);
std::int32_t count_atoms_of_element(const atom_list& atoms, std::int32_t z);
std::int32_t find_atom_by_label(std::string_view text, const atom_list& atoms,
                                std::int32_t* position = nullptr);
bool has_hydrogen(const atom_list& atoms);
bool atom_list_has_element(const atom_list& atoms, std::int32_t z);

// ---------------------------------------------------------------------------
// Building lists, site factors
// ---------------------------------------------------------------------------

void add_atom(atom_list& atoms, const ATOM_TYPE& atom, bond_list* bonds = nullptr,
              const bond_list* new_bonds = nullptr);
void build_torsion_list(const bond_list& bonds, const atom_list& atoms, const CELL_TYPE& cell,
                        torsion_list& torsions, bool cartesian = false);
void set_default_b(ATOM_TYPE& atom, std::optional<std::int32_t> z = std::nullopt);
void set_default_b_two_level(ATOM_TYPE& atom, std::optional<std::int32_t> z = std::nullopt);
/// site_factor = 1 / (operations leaving the site invariant); with move the
/// atoms are put on their exact special positions.
void set_site_multiplicities(atom_list& atoms, const SPACEG_TYPE& group, const CELL_TYPE& cell,
                             bool move = true, float tolerance = 0.6f);
void set_site_factors_from_equivalents(atom_list& atoms, const SPACEG_TYPE& group, const mat3f& g,
                                       float tolerance);
void set_overlap_site_factors(atom_list& atoms, const SPACEG_TYPE& group, const mat3f& g, float tolerance);

// ---------------------------------------------------------------------------
// Bonds from distances and their clean-up (Cartesian atom lists)
// ---------------------------------------------------------------------------

struct bond_search_options {
    bool check_angles = false;
    float lower_tolerance = 0.0f;
    float upper_tolerance = 0.0f;
    float angle_limit = 38.0f;
    int unit = 0;  // 0: no report
    std::span<const std::int32_t> selection{};
    bool has_selection = false;
    int mode = 1;
    bool use_radii = false;
};
/// Replaces the bond list by the bonds found from the standard windows.
void find_bonds_by_distance(const atom_list& atoms, const CELL_TYPE& cell, bond_list& bonds,
                            const bond_search_options& options = {});
void find_bonds_between_lists(const atom_list& first, const atom_list& second, bond_list& bonds,
                              bool use_radii);
void bond_kind_of_atom_pair(const ATOM_TYPE& atom1, const ATOM_TYPE& atom2, std::int32_t* kind = nullptr,
                            float* standard_length = nullptr, float* deviation = nullptr);
float expected_bond_distance_of_atoms(const ATOM_TYPE& atom1, const ATOM_TYPE& atom2);
/// Removes bonds forming too small angles (default limit 55 degrees).
void prune_bonds_by_angle(const atom_list& atoms, const CELL_TYPE& cell, bond_list& bonds,
                          float angle_limit = 55.0f, int unit = 0);
void report_deleted_bond(std::int32_t first_atom, std::int32_t second_atom, const BOND_ANGLE_TYPE& entry,
                         int unit, const atom_list& atoms);
void count_bad_coordination_angles(std::int32_t central_atom, std::span<const std::int32_t> neighbours,
                                   const atom_list& atoms, const CELL_TYPE& cell, std::int32_t& count);

// ---------------------------------------------------------------------------
// Centroids and wrapping
// ---------------------------------------------------------------------------

vec3 centroid(const atom_list& atoms);
/// Centroid and the largest Cartesian distance of an atom from it (list not empty).
void centroid_and_radius(const atom_list& atoms, float& radius, vec3* centre = nullptr);
void move_centroid_into_cell(atom_list& atoms, vec3* shift = nullptr);
void move_point_into_cell(vec3& point, vec3* shift = nullptr);
bool atoms_outside_box(const atom_list& atoms, const vec3& lo, const vec3& hi, int mode);

// ---------------------------------------------------------------------------
// Symmetry copies
// ---------------------------------------------------------------------------

void transform_aniso_by_symmetry(atom_list& atoms, const SPACEG_TYPE& group);
std::int32_t find_symmetry_copy(const atom_list& atoms, std::int32_t source, const SYMMETRY_KEY_TYPE& key);
std::int32_t find_symmetry_copy_near(const atom_list& atoms, const vec3& point, std::int32_t source,
                                     const SYMMETRY_KEY_TYPE& key, const mat3f& g);
bool any_symmetry_copy_present(const atom_list& atoms, const SYMMETRY_KEY_TYPE& key,
                               std::span<const std::int32_t> sources);
/// Equivalents(i, c, k): coordinate c of the image of atom i under operator k.
void symmetry_equivalents_of_atoms(const atom_list& atoms, const SPACEG_TYPE& group,
                                   real_array_3d& equivalents, std::span<const std::int32_t> selection = {});

// ---------------------------------------------------------------------------
// Deleting and compacting
// ---------------------------------------------------------------------------

/// Marks an atom for removal by the compaction routines (element untouched).
inline void atom_mark_deleted(ATOM_TYPE& atom) {
    atom.marked_for_deletion = true;
}

/// Removes (keep false) or moves to the end (keep true) the atoms marked for
/// deletion; their bonds go, the others are renumbered; map(old) = new or 0.
void purge_or_sort_undefined_atoms(atom_list& atoms, bond_list* bonds = nullptr, int_array* map = nullptr,
                                   bool keep = false);
void purge_undefined_atoms(atom_list& atoms, bond_list* bonds = nullptr, int_array* map = nullptr);
void purge_undefined_atoms_unmapped(atom_list& atoms, bond_list* bonds = nullptr);
void delete_marked_atoms(atom_list& atoms, std::span<const std::int32_t> marks, std::int32_t value,
                         bond_list* bonds = nullptr, int_array* map = nullptr);
void delete_atoms(atom_list& atoms, bond_list* bonds, std::span<const std::int32_t> indices,
                  int_array* map = nullptr, bool invert = false);
void delete_atoms_without_element(atom_list& atoms, bond_list* bonds = nullptr);
void delete_atoms_with_images(atom_list& asym_atoms, atom_list& shown_atoms, bond_list& asym_bonds,
                              bond_list& shown_bonds, std::span<const std::int32_t> selected, int_array& map);
void resize_atoms_keeping(atom_list& atoms, std::int32_t n);

// ---------------------------------------------------------------------------
// Rings, conjugation, bond orders
// ---------------------------------------------------------------------------

/// The rings of the molecular graph, each in cycle order.
void find_rings(const atom_list& atoms, const bond_list& bonds, container_array& rings,
                std::int32_t& ring_count);
/// Mean |torsion| round the ring at most 15 degrees (6 or more atoms) or 10 (fewer); Cartesian positions.
bool is_ring_planar(const atom_list& atoms, std::span<const std::int32_t> ring);
/// Turns every candidate (-20) bond into 10, 20 or 2 by alternation.
void resolve_conjugated_bonds(bond_list& bonds, std::span<const std::int32_t> z, std::int32_t atom_count,
                              std::int32_t bond_count);
/// Bond orders 1, 2, 3 from geometry, into the kind word of every bond.
void assign_bond_orders(const atom_list& atoms, bond_list& bonds, const CELL_TYPE& cell,
                        container_array* rings_out = nullptr, std::int32_t* ring_count_out = nullptr);

// ---------------------------------------------------------------------------
// Further transforms, queries and builders
// ---------------------------------------------------------------------------

ATOM_TYPE transformed_atom_copy(const ATOM_TYPE& atom, const mat3f& m);
vec3 point_to_cartesian(const vec3& point, const CELL_TYPE& cell);
void translate_point(vec3& point, const vec3& v);
void apply_symmetry_operator_in_place(vec3& point, const SYMOP_TYPE& op);
/// Every position x becomes F(to) O(from) x.
void change_cell_of_atoms(atom_list& atoms, const CELL_TYPE& from_cell, const CELL_TYPE& to_cell);
/// Rotates about the point (fractional; the centroid when absent) by the
/// rotation random_rotation_matrix makes of numbers(1..3).
void rotate_atoms_about_point(atom_list& atoms, std::span<const float> numbers, const CELL_TYPE& cell,
                              std::optional<vec3> point = std::nullopt);
/// The rotation by `angle` (radians) about the unit direction u.
mat3f axis_rotation_matrix(const vec3& u, float angle);
/// x becomes R (x - p) + p about the axis through p (positions made Cartesian unless they are).
void rotate_atoms_about_axis(atom_list& atoms, const vec3& point, const vec3& direction, float angle,
                             const CELL_TYPE& cell, bool cartesian = false);

struct element_list;
float count_atoms_in_content(const element_list& species, bool no_hydrogen = false);
void atoms_of_element_index(std::int32_t k, const atom_list& atoms, int_array& positions,
                            std::int32_t& count);
bool atom_symbol_in_list(const ATOM_TYPE& atom, std::span<const std::string> symbols);
bool any_atom_with_z_in(const atom_list& atoms, std::span<const std::int32_t> z);
inline bool is_hydrogen_atom(const ATOM_TYPE& atom) {
    return atom_atomic_number(atom) == 1;
}
bool content_has_hydrogen(const element_list& species);
std::int32_t count_hydrogen_atoms(const atom_list& atoms);
void elements_of_atom_list(const atom_list& atoms, element_list& species);
bool atom_has_coordinate_su(const ATOM_TYPE& atom);

/// Species counts of the cell content from the atoms (N x occupancy x site factor).
void content_counts_from_atoms(const atom_list& atoms, element_list& species, const SPACEG_TYPE& group);
/// Z from the atoms' site counts; the content of one formula unit on request.
std::int32_t formula_and_z_from_atoms(const atom_list& atoms, std::int32_t n_operations,
                                      element_list* formula = nullptr);

/// Optional per-atom arrays of set_atoms_from_arrays (each of n entries, aniso 6 x n).
struct atom_arrays {
    std::span<const float> b{}, aniso{}, site{}, occupancy{}, heights{};
    std::span<const std::int32_t> codes{};
    std::span<const std::string> labels{};
    const element_list* species = nullptr;
};
/// positions is 3 x n (x, y, z of atom i at 3(i-1)..3(i-1)+2).
void set_atoms_from_arrays(atom_list& atoms, std::span<const float> positions,
                           const atom_arrays& fields = {});

/// Labels from species symbols and running numbers (Q for peaks).
void assign_atom_labels(atom_list& atoms, const element_list& species,
                        std::optional<std::span<const std::int32_t>> indices = std::nullopt);
void renumber_atom_labels(atom_list& atoms, std::span<const std::int32_t> indices, std::string_view prefix,
                          std::int32_t start, int_array* clashes = nullptr,
                          std::int32_t* clash_count = nullptr);

/// The bond test of two atoms at Cartesian positions; result.atom1 = 0 when not bonded.
void test_bond_distance(std::int32_t first, std::int32_t second, const vec3& p1, const vec3& p2,
                        std::int32_t z1, std::int32_t z2, float lower_margin, float upper_margin,
                        BOND_TYPE& result, bool fallback);
/// Extends the tagged list by every symmetry image of a structure atom bonded to one of its atoms.
void merge_atoms_under_symmetry(const atom_list& structure, const CELL_TYPE& cell, const SPACEG_TYPE& group,
                                atom_list& tagged, bond_list& tagged_bonds, bool fallback);

// ---------------------------------------------------------------------------
// Label renumbering, metal tests, density and volume estimates
// ---------------------------------------------------------------------------

/// Renames every label that repeats an earlier one (case ignored) to prefix + (largest number + 1).
void make_labels_unique(atom_list& atoms);
/// The number of the label, -1 when it has none.
std::int32_t label_number(const ATOM_TYPE& atom);
bool is_metal_atom(const ATOM_TYPE& atom);
bool atom_list_has_metal(const atom_list& atoms);
bool atom_list_all_metals(const atom_list& atoms);
/// Density in g/cm3 of Z formula units of weight m (g/mol) in a cell of v A^3.
float calculated_density(float m, float v, std::int32_t z);
float volume_per_atom(const element_list& elements, float v);
float atom_list_volume_per_atom(const atom_list& atoms, std::int32_t nops, float v);
/// 0.7 V / (nops x sum of atomic volumes), raised by one when the volume per
/// non-hydrogen atom is generous; 0 without atomic volumes or operators.
float estimate_molecules_per_asymmetric_unit(const atom_list& atoms, const CELL_TYPE& cell,
                                             const SPACEG_TYPE& group);
/// Linear absorption coefficient (1/cm) for a density in g/cm3 and an X-ray wavelength in A.
float mean_absorption_of_atoms(const atom_list& atoms, float density, float wavelength);

// ---------------------------------------------------------------------------
// Atoms within a sphere, nearest atoms and planes
// ---------------------------------------------------------------------------

/// Lists of find_atoms_in_sphere: atom index, distance (A) and symmetry key per image found.
struct sphere_lists {
    int_array indices;
    real_array distances;
    growable_array<SYMMETRY_KEY_TYPE> keys;
};
/// Images within radius r of atom p: mode 1 (one representative per source
/// atom of `sources`) or mode 2 (every atom of the asymmetric unit); the lists
/// sorted by distance.
void find_atoms_in_sphere(const atom_list& atoms, const CELL_TYPE& cell, const SPACEG_TYPE& group,
                          std::int32_t p, float r, int mode, std::int32_t& found,
                          sphere_lists* lists = nullptr, const atom_list* sources = nullptr);
void grow_sphere_lists(std::int32_t n, sphere_lists& lists);
/// Adds the bond from atom p to its nearest atom (plain fractional difference through G).
void bond_to_nearest_atom(const atom_list& atoms, bond_list& bonds, std::int32_t p, const CELL_TYPE& cell);
void nearest_atom_under_symmetry(const vec3& position, const atom_list& atoms, const CELL_TYPE& cell,
                                 const SPACEG_TYPE& group, std::int32_t& nearest, float& distance,
                                 vec3& image);
/// Indices (and distances) of the atoms not excluded, nearest first (Cartesian).
void atoms_by_distance(const vec3& point, const atom_list& atoms, std::vector<std::int32_t>& indices,
                       std::vector<float>* distances = nullptr, std::span<const std::int32_t> excluded = {});
/// Plane through three atoms, or the least-squares plane through more; (0,0,0,0) for fewer than three.
std::array<float, 4> plane_through_atoms(const atom_list& atoms, const CELL_TYPE& cell,
                                         std::span<const std::int32_t> indices, bool cartesian);

/// A reference such as xyz(C1), b(7), occ(Fe*) or b(*): kind 1 (xyz), 4 (b),
/// 5 (occ) or 0, and the 1-based positions of the atoms it selects; on failure
/// status holds "Error reading parameter " and the reference, and count is 0.
void parse_atom_parameter_reference(std::string_view text, const atom_list& atoms, std::int32_t& kind,
                                    std::vector<std::int32_t>& positions, std::int32_t& count,
                                    ERROR_TYPE& status);

/// Appends displaced, relabelled copies of the selected atoms (all atoms
/// without a selection) with the bonds among them.
void duplicate_atoms(atom_list& atoms, bond_list& bonds, const element_list& species,
                     std::optional<std::span<const std::int32_t>> selection = std::nullopt,
                     bool displace = true);
/// 0 inorganic (or no carbon), 1 organic, 2 metal-organic.
std::int32_t compound_class_of_content(const element_list& species, std::span<const std::int32_t> counts);
std::int32_t compound_class_of_atoms(const atom_list& atoms);

// ---------------------------------------------------------------------------
// Ideal coordination polyhedra (vertices at distance d, A, from the centre)
// ---------------------------------------------------------------------------

/// Options of the tetrahedron, octahedron and square builders.
struct polyhedron_options {
    const CELL_TYPE* cell = nullptr;  // convert to fractional with its matrix
    bond_list* bonds = nullptr;       // tetrahedron only: centre-vertex bonds
    std::optional<vec3> centre{};     // added to every site
    std::optional<std::int32_t> central_index{};
    std::optional<bool> include_centre{};
};
void tetrahedron_sites(atom_list& sites, float d, const polyhedron_options& options = {});
void octahedron_sites(atom_list& sites, float d, const polyhedron_options& options = {});
void square_sites(atom_list& sites, float d, const polyhedron_options& options = {});
void cube_sites(atom_list& sites, float d, const CELL_TYPE& cell, const vec3& centre);
void triangle_sites(atom_list& sites, float d, const CELL_TYPE& cell, const vec3& centre);
void square_antiprism_sites(atom_list& sites, float d, const CELL_TYPE& cell, const vec3& centre);
void trigonal_prism_sites(atom_list& sites, float d, const CELL_TYPE& cell, const vec3& centre);
void icosahedron_sites(atom_list& sites, float d, const CELL_TYPE& cell, const vec3& centre);

// ---------------------------------------------------------------------------
// Structure-editor list edits
// ---------------------------------------------------------------------------

/// Heavier elements first, within an element by label number; bonds follow
/// and get Cartesian lengths.
void sort_atoms_by_species(atom_list& atoms, bond_list* bonds, const CELL_TYPE& cell);
/// Applies the edited positions, B, occupancies, elements and labels (and
/// appends new atoms); changes receives the number of values changed.
void apply_edited_atoms(atom_list& atoms, const atom_list& edited, const SPACEG_TYPE& group,
                        const CELL_TYPE& cell, const element_list& species, std::int32_t& changes);
/// Bonds between shown copies made by the same operation and translation.
void bonds_between_images(const atom_list& shown, const bond_list& structure_bonds, bond_list& result,
                          const SPACEG_TYPE& group);

}  // namespace zarn
