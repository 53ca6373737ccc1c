// Rigid moves of fragments: the random starting model of a phase, one move
// of a rigid group at each evaluation of a search, and the wrapping of
// fragments into the unit cell. Positions are fractional.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "crystal/atom_basic.h"
#include "crystal/connect_mod.h"
#include "crystal/fragmentmod.h"
#include "crystal/rotationmod.h"

namespace zarn {

struct CELL_TYPE;

/// Throws every fragment with free translation to a random point within its
/// bounds and turns every fragment with free rotation to a random
/// orientation, wraps the fragments into the cell, then turns every refined
/// torsion by a random angle. The draws come from the library generator in a
/// fixed order, so a seeded run repeats its model. Fragments and rotations
/// are found from the bonds when not given; only x, y, z of the atoms change.
void randomize_model(atom_list& atoms, const bond_list& bonds, const CELL_TYPE& cell,
                     const fragment_list* fragments = nullptr, const rotation_list* rotations = nullptr);

/// Turns the group (when rotate_count > 0) by the rotation random_rotation_matrix
/// makes of the orientation (p3 clamped into [0, 1]) and shifts it (when
/// translate_count > 0). The centre: the group's centroid for c = 0, the
/// point when given, else structure atom c.
void move_fragment(atom_list& atoms, std::span<const std::int32_t> group, const std::array<float, 3>& translation,
                   const std::array<float, 3>& orientation, std::int32_t translate_count,
                   std::int32_t rotate_count, const CELL_TYPE& cell, std::int32_t centre,
                   std::optional<std::array<float, 3>> point = std::nullopt);

/// Every fragment shifted by whole cell edges so that its centroid lies in
/// [0, 1); with the atom list its copies are taken from and written back to it.
void wrap_fragments_into_cell(fragment_list& fragments, atom_list* atoms = nullptr);
void wrap_fragment_into_cell(FRAGMENT_TYPE& fragment, atom_list* atoms = nullptr);

}  // namespace zarn
