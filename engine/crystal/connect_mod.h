// Bonds: the bond record BOND_TYPE and bond lists, the standard bond-distance
// table and its look-ups, neighbour lists, bond-angle and torsion lists, ring
// search and the connectivity listing.
//
// The connectivity module sits in the crystal layer because the atom-list
// library (bond detection, rings, bond orders, deletions) is built on it and
// the layer order does not let the crystal layer call the direct-space one.
//
// Atom numbers in bonds, neighbour lists and angle records are 1-based
// positions in the atom list the bonds belong to. Lists are growable arrays
// with positions from 1; an absent list counts 0.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/arrayutil.h"
#include "crystal/atom_basic.h"

namespace zarn {

// ---------------------------------------------------------------------------
// Bond records and bond lists
// ---------------------------------------------------------------------------

/// One bond: five 4-byte words, also the project-file image.
struct BOND_TYPE {
    std::int32_t atom1 = 0;  // -999 marks an unset record, 0 a cleared one
    std::int32_t atom2 = 0;
    float length = 0.0f;    // A
    float aux = 0.3f;       // carried and stored, never interpreted
    std::int32_t kind = 1;  // 1, 2, 3 (the bond order after the bond-order assignment)
    /// Marks the record unset (atom1 = -999).
    void bond_reset() { atom1 = -999; }
    bool operator==(const BOND_TYPE&) const = default;
};

using bond_list = growable_array<BOND_TYPE>;
inline constexpr std::size_t BOND_RECORD_BYTES = 20;

inline std::int32_t bond_count(const bond_list& bonds) {
    return bonds.size();
}
/// Metric distance of atoms i and j of the list; 0 when either is not in it.
float atom_pair_distance(const atom_list& atoms, std::int32_t i, std::int32_t j, const mat3f& metric);
void reset_bond_list(bond_list& bonds, std::int32_t m);
void resize_bond_list_keep(bond_list& bonds, std::int32_t m);
void resize_bond_list(bond_list& bonds, std::int32_t m, bool keep = true);
inline void free_bond_list(bond_list& bonds) {
    bonds.release();
}
void assign_bond_list(bond_list& destination, const bond_list& source);

/// Position of the first bond joining i and j in either orientation; 0 when none.
std::int32_t find_bond(const bond_list& bonds, std::int32_t i, std::int32_t j);
std::int32_t count_bonds_of_atom(const bond_list& bonds, std::int32_t i);
void bonded_neighbours(const bond_list& bonds, std::int32_t i, int_array& out, std::int32_t& c);
void bonded_neighbours_with_value(const bond_list& bonds, std::int32_t i,
                                  std::span<const std::int32_t> values, std::int32_t v, int_array& out,
                                  std::int32_t& c);
void bonds_of_atom(const bond_list& bonds, std::int32_t i, int_array& out, std::int32_t& c);
std::int32_t bond_lists_differ(const bond_list& a, const bond_list& b);

BOND_TYPE offset_bond(const BOND_TYPE& bond, std::int32_t k);
void append_bonds(bond_list& destination, const bond_list& source, std::int32_t offset = 0,
                  std::optional<std::int32_t> limit = std::nullopt);
/// Adds a bond for each pair (firsts(k), seconds(k)) not already bonded; the
/// length is the metric distance of the two atoms' fractional positions.
void add_bonds(bond_list& bonds, const atom_list& atoms, std::span<const std::int32_t> firsts,
               std::span<const std::int32_t> seconds, const mat3f& metric);
void unpack_bond_pairs(std::span<const std::int32_t> packed, bond_list& bonds, const atom_list& atoms,
                       const mat3f& metric);
void pack_bond_pairs(const bond_list& bonds, std::span<std::int32_t> packed);
void bonds_within_selection(const bond_list& source, std::span<const std::int32_t> selection,
                            bond_list& result, std::int32_t& c);

void remove_marked_bonds(bond_list& bonds, std::span<const std::int32_t> marks, std::int32_t value);
void delete_bonds_by_index(bond_list& bonds, std::span<const std::int32_t> indices = {});
void purge_cleared_bonds(bond_list& bonds);
void purge_unset_bonds(bond_list& bonds);
void delete_bond_at(bond_list& bonds, std::int32_t k);
void delete_bond_between(bond_list& bonds, std::int32_t i, std::int32_t j);
void delete_bonds_of_atoms(bond_list& bonds, std::span<const std::int32_t> deleted, bool renumber = false);
/// map(old) = new position, 0 = atom removed (its bonds go).
void renumber_bonds(bond_list& bonds, std::span<const std::int32_t> map);
void cut_bonds_at_selection(const atom_list& atoms, bond_list& bonds, std::span<const std::int32_t> selected);
void delete_equivalent_bonds(bond_list& shown, bond_list& base, const atom_list& atoms,
                             std::span<const std::int32_t> indices);

// ---------------------------------------------------------------------------
// Standard bond-distance table
// ---------------------------------------------------------------------------

/// One standard window.
struct bond_tab_type {
    std::int32_t first = 0;
    std::int32_t second = 0;
    float min = 0.0f;
    float max = 0.0f;
    std::int32_t kind = 1;
};
inline constexpr int STANDARD_BOND_ROWS = 678;
inline constexpr int BOND_TABLE_CAPACITY = 1000;
inline constexpr int BOND_TABLE_MAX_Z = 111;
extern const bond_tab_type standard_bond_rows[STANDARD_BOND_ROWS];

/// One row exchanged with the bond-settings editor.
struct bond_setting_row {
    std::int32_t first = 0;
    std::int32_t second = 0;
    float min = 0.0f;
    float max = 0.0f;
    std::int32_t kind_shown = 1;
    std::int32_t kind = 1;
};

/// Module state: the two window arrays (kind, Z1, Z2), kind fastest.
struct connect_mod_state {
    std::vector<float> bond_dist_min;  // empty = not built
    std::vector<float> bond_dist_max;
    std::vector<std::int32_t> listing_tally;
    std::vector<std::int32_t> listing_elements;
};
connect_mod_state& connect_mod_module();

void init_bond_distance_table();
void free_bond_distance_table();
/// Window bounds (A) of kind k for atomic numbers a and b; 0 where no window
/// exists or an argument is out of range. A table not yet built is built.
float bond_dist_min(std::int32_t k, std::int32_t a, std::int32_t b);
float bond_dist_max(std::int32_t k, std::int32_t a, std::int32_t b);
void list_bond_settings(std::span<const std::int32_t> elements, growable_array<bond_setting_row>& rows,
                        std::int32_t& count);
void apply_bond_settings(std::span<const bond_setting_row> rows);

// ---------------------------------------------------------------------------
// Bond-kind look-ups and bond tests
// ---------------------------------------------------------------------------

/// Centre of the kind-k window of the pair; 0 for an undefined window.
float standard_bond_distance(std::int32_t k, std::int32_t a, std::int32_t b);
void lookup_bond_distance(std::int32_t a, std::int32_t b, std::int32_t k, float& distance,
                          std::int32_t& status);
void match_bond_kind(std::int32_t a, std::int32_t b, float d, std::int32_t& kind, float& standard,
                     float* deviation = nullptr);
std::int32_t bond_kind_of_bond(const BOND_TYPE& bond, std::int32_t a, std::int32_t b);
bool bond_length_matches_kind(const BOND_TYPE& bond, std::int32_t k, std::int32_t a, std::int32_t b,
                              float tolerance);
/// The kind-1 standard distance, else the sum of the element radii; 0 for Z
/// outside 1..number of element-table entries.
float expected_bond_distance(std::int32_t a, std::int32_t b);
bool same_bond_renumbered(const BOND_TYPE& bond, const BOND_TYPE& other, std::span<const std::int32_t> map);
bool bond_atoms_in_list(const BOND_TYPE& bond, std::span<const std::int32_t> list,
                        std::span<const std::int32_t> map);
/// The bond's two atoms have the pattern's atomic numbers (either order) and its kind.
bool bond_matches_pattern(const BOND_TYPE& bond, const BOND_TYPE& pattern, std::span<const std::int32_t> z);

// ---------------------------------------------------------------------------
// Neighbour lists, adjacency, reachability
// ---------------------------------------------------------------------------

void build_neighbour_lists(std::int32_t n, const bond_list& bonds, container_array& lists);
void bonds_from_neighbour_lists(const container_array& lists, const atom_list& atoms, const mat3f& metric,
                                bond_list& bonds, std::int32_t& nb,
                                std::optional<std::int32_t> capacity = std::nullopt);
void update_bond_lengths(const atom_list& atoms, bond_list& bonds, const mat3f& metric);
void sort_bonds_by_atoms(const atom_list& atoms, bond_list& bonds);
bool is_bonded_chain(std::span<const std::int32_t> a, const bond_list& bonds);

void neighbour_lists_from_pairs(std::int32_t n, std::span<const std::int32_t> packed, container_array& lists);
void add_bonds_to_adjacency(container_array& lists, const bond_list& bonds);
/// table(i, j) = table(j, i) = index of a bond joining i and j, 0 where none.
void bond_index_matrix(const bond_list& bonds, int_array_2d& table);
/// Whether the target is reachable from the start using each connection at
/// most once (target = start: whether the start lies on a ring). The lists are
/// restored on return, negative entries coming back positive.
void path_exists(std::int32_t target, std::int32_t start, container_array& lists, bool& found);

// ---------------------------------------------------------------------------
// Bond-angle and torsion lists
// ---------------------------------------------------------------------------

struct BOND_ANGLE_TYPE {
    std::int32_t atom1 = 0;   // first end (0 marks a disabled entry for the bond clean-up)
    std::int32_t vertex = 0;  // shared atom
    std::int32_t atom3 = 0;   // second end
    float angle = 0.0f;       // degrees
    float tolerance = 3.0f;   // degrees
};
using angle_list = growable_array<BOND_ANGLE_TYPE>;

struct TORSION_TYPE {
    std::array<std::int32_t, 4> atoms{};
    float angle = 0.0f;  // degrees
};
using torsion_list = growable_array<TORSION_TYPE>;

inline std::int32_t angle_count(const angle_list& angles) {
    return angles.size();
}
inline std::int32_t torsion_count(const torsion_list& torsions) {
    return torsions.size();
}
void resize_angle_list(angle_list& angles, std::int32_t m, bool keep = true);
inline void resize_angle_list_keep(angle_list& angles, std::int32_t m) {
    resize_angle_list(angles, m, true);
}
void reset_torsion_list(torsion_list& torsions, std::int32_t m);
void resize_torsion_list(torsion_list& torsions, std::int32_t m, bool keep = true);
/// Indices (increasing) of the angles one of whose arms is i-j; out is sized
/// to the number of angles, c receives the count.
void angles_of_bond(const angle_list& angles, std::int32_t i, std::int32_t j, int_array& out,
                    std::int32_t& c);

struct angle_window {
    float lower = -1.0f;
    float upper = 1000.0f;
};
/// Every pair of bonds sharing an atom whose angle lies strictly inside the window.
void build_angle_list(const bond_list& bonds, const atom_list& atoms, const mat3f& metric, angle_list& angles,
                      angle_window window = {}, bool cartesian = false);

/// Every pair of neighbours of every atom; with order, the ends sorted by
/// label and the angles by their joined labels.
void angles_from_neighbour_lists(const container_array& lists, const atom_list& atoms, const mat3f& metric,
                                 angle_list& angles, std::int32_t& na, bool order = false);
void update_angles_at_atom(std::int32_t v, const atom_list& atoms, angle_list& angles, const mat3f& metric);
void update_bond_lengths_at_atom(std::int32_t a, const atom_list& atoms, bond_list& bonds,
                                 const CONTAINER_TYPE& record, const mat3f& metric);
/// As build_neighbour_lists, but partly occupied partners at one site (within 0.01 A, Cartesian) appear once.
void build_distinct_neighbour_lists(std::int32_t n, const bond_list& bonds, container_array& lists,
                                    const atom_list& atoms);

/// The connectivity listing: the table of connectivity, the bond table and the
/// bond-angle table, each printed when its input is given.
void print_connectivity_table(std::span<const std::string> labels, const bond_list* bonds,
                              const container_array* lists, const angle_list* angles, int unit = 6);

// ---------------------------------------------------------------------------
// Ring search and the two sides of a bond
// ---------------------------------------------------------------------------

/// Smallest ring (at most 12 atoms) through atom a: ring(1) = a, then the ring
/// in walking order; size 1 when there is none. The lists are restored.
void find_smallest_ring(std::int32_t a, container_array& lists, std::vector<std::int32_t>& ring,
                        std::int32_t& size);
void split_at_bond(std::int32_t k, const bond_list& bonds, const container_array& lists,
                   std::vector<std::int32_t>& side1, std::int32_t& size1, std::vector<std::int32_t>& side2,
                   std::int32_t& size2, bool& in_ring);
/// Appends to side (size entries used) every atom reachable from x without passing e.
void collect_side_atoms(const container_array& lists, std::int32_t x, std::int32_t e, std::int32_t& size,
                        std::vector<std::int32_t>& side);

}  // namespace zarn
