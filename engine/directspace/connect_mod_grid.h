// The box grid over the symmetry images of a crystal phase's atoms and the
// neighbour searches on it: bond-valence sums, coordination numbers, the
// neighbour report and the dynamical occupancy correction.
//
// The phase passes its fields: the expanded atom list (the images of all
// phase atoms under all operators, moved into the cell; entry c <= n is phase
// atom c itself), the grid and the phase's atom list and cell.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/arrayutil.h"
#include "crystal/atom_basic.h"
#include "crystal/bond_valence.h"

namespace zarn {

struct CELL_TYPE;
struct SPACEG_TYPE;

/// Boxes tiling the unit cell, each listing images by their position in the
/// expanded list, and the table that wraps box indices periodically.
struct box_grid {
    bounded_array<CONTAINER_TYPE, 3> boxes;
    int_array_2d table;  // table(axis, m): m wrapped into 1..n_axis
    std::array<std::int32_t, 3> counts{0, 0, 0};
};

/// One partner image of an atom.
struct neighbour_record {
    float distance = 0.0f;
    std::int32_t atom = 0;
    std::int32_t partner = 0;
    std::array<float, 3> atom_position{};
    std::array<float, 3> partner_position{};
    SYMMETRY_KEY_TYPE atom_key;
    SYMMETRY_KEY_TYPE partner_key;
    std::int32_t coincidences = 0;
    float bond_valence = 0.0f;
};
using neighbour_list = growable_array<neighbour_record>;

/// Box counts floor(edge / e) (at least 1); the grid is rebuilt only when they change.
void build_box_grid(box_grid& grid, const CELL_TYPE& cell, float e, std::int32_t margin = 1);
/// The same grid for given box counts along a, b, c (each at least 1).
void build_box_grid_counts(box_grid& grid, std::array<std::int32_t, 3> counts, std::int32_t margin = 1);
/// Box (1..n) of a fractional coordinate in [0, 1] along an axis of n boxes.
std::int32_t box_of_coordinate(float x, std::int32_t n);
void fill_box_grid(const atom_list& images, box_grid& grid);
void fill_box_grid_listed(const atom_list& images, box_grid& grid, std::span<const std::int32_t> listed);

void atom_bond_valence_sum(const atom_list& images, const box_grid& grid, std::int32_t c,
                           const atom_list& phase_atoms, const CELL_TYPE& cell,
                           const BOND_VALENCE_T& parameters, float& sum);
std::int32_t coordination_number(const atom_list& images, const box_grid& grid, std::int32_t c,
                                 const atom_list& phase_atoms, const CELL_TYPE& cell,
                                 const BOND_VALENCE_T& parameters);
void atom_bond_valence_neighbours(const atom_list& images, const box_grid& grid, std::int32_t c,
                                  const atom_list& phase_atoms, const CELL_TYPE& cell,
                                  const BOND_VALENCE_T& parameters, neighbour_list& list, float& sum);
/// site_factor of every phase atom = 1 / (1 + sum of (t - d) over close images of its own element code).
void dynamical_occupancy_correction(const atom_list& images, const box_grid& grid, atom_list& phase_atoms,
                                    const CELL_TYPE& cell, float t);
void dynamical_occupancy_correction_listed(const atom_list& images, const box_grid& grid,
                                           atom_list& phase_atoms, const CELL_TYPE& cell, float t,
                                           std::span<const std::int32_t> listed);
void resize_neighbour_list(neighbour_list& list, std::int32_t m);
/// The "Bonds for atom:" report of the list's central atom.
void write_bonds_of_atom(const atom_list& phase_atoms, const SPACEG_TYPE& group, const neighbour_list& list,
                         int unit);

}  // namespace zarn
