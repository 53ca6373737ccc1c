// Torsion axes of a structure model: the rotatable bonds found from the bond
// list with the atoms each one moves, their reference torsions and intervals,
// the nesting order and the "List of Internal DOFs" table. Atom numbers are
// 1-based; the atoms are fractional; angles in degrees.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "crystal/atom_basic.h"
#include "crystal/connect_mod.h"
#include "crystal/rotationmod.h"

namespace zarn {

struct CELL_TYPE;
struct CRYSTAL_PHASE_T;

/// Rebuilds the list from the bonds: terminal and ring bonds and linear
/// arrangements (within 2 degrees of 180 at a two-neighbour pivot) are
/// skipped; the smaller side moves (the second atom's side on a tie); within
/// 7 degrees of linear the axis is kept but not refined. With `order` the
/// list is then put in nesting order.
void find_torsion_axes(const atom_list& atoms, const container_array& neighbours, const bond_list& bonds,
                       const CELL_TYPE& cell, std::int32_t& count, rotation_list& rotations, bool order);
/// Appends one axis after the list's last record (nothing for an empty
/// rotated-atom list); count becomes the number of records.
void add_rotation(const container_array& neighbours, std::int32_t& count, rotation_list& rotations,
                  std::int32_t axis1, std::int32_t axis2, std::span<const std::int32_t> rotated,
                  const atom_list& atoms, const CELL_TYPE& cell, std::int32_t refined,
                  std::optional<float> half_width = std::nullopt);
/// t1-t2-t3-t4 with t2, t3 the axis atoms, one end moving with the rotation and the other fixed.
void choose_torsion_atoms(const container_array& neighbours, ROTATION_TYPE& rotation);
/// The torsion of the record's four atoms, degrees (0 when an atom is missing).
float torsion_of_atoms(const ROTATION_TYPE& rotation, const atom_list& atoms, const CELL_TYPE& cell);
void set_torsion_from_atoms(const std::array<std::int32_t, 4>& torsion, const atom_list& atoms,
                            const CELL_TYPE& cell, ROTATION_TYPE& rotation);
/// Intervals around the current torsion by the record's range kind; w <= 0 gives [-180, 180].
void set_torsion_range(ROTATION_TYPE& rotation, float half_width);
/// Each outermost rotation followed by those nested in it, nearest axis first; largest groups first.
void order_rotations(rotation_list& rotations);
std::int32_t count_nested_rotations(const rotation_list& rotations);
std::int32_t find_rotation_by_axis(const rotation_list& rotations, std::int32_t a, std::int32_t b);
/// Records (1-based, ascending) whose rotated atoms all belong to record j's.
std::vector<std::int32_t> rotations_inside(const rotation_list& rotations, std::int32_t j);
void fill_rotated_atoms(const container_array& neighbours, rotation_list& rotations, std::int32_t atom_count);
void sort_rotations_by_size(rotation_list& rotations);
/// The "List of Internal DOFs" table (nothing for an empty list).
void print_rotations(const atom_list& atoms, const rotation_list& rotations, int unit, std::int32_t header);

/// The phase's fragment and torsion-axis searches that the crystal layer calls.
void phase_fragment_search(CRYSTAL_PHASE_T& phase);
void phase_torsion_axis_search(CRYSTAL_PHASE_T& phase);

}  // namespace zarn
