// Restraints from the geometry of a structure: a distance per bond, an
// angle per pair of bonds at an atom, a plane per planar ring, and the
// refresh of an existing list's targets from the same geometry.
//
// Target type (the phase's restraint target type): with its lowest bit
// cleared equal to 2 (types 2 and 3) the targets are the current geometry
// (stored bond lengths, current angles); otherwise they are idealised
// (standard bond distances, 110° or 120°). Hydrogen atoms take part in no
// distance or angle restraint.
#pragma once

#include <cstdint>

#include "crystal/connect_mod.h"
#include "crystal/rrestr.h"

namespace zarn {

struct CELL_TYPE;

/// Appends the restraints of one kind (1 distances, 2 angles, 3 planes) that
/// the structure yields; nothing without bonds or for another kind.
/// Distances: atoms as the bond gives them, sigma 0.01, value the stored
/// length. Angles: (outer, centre, outer) for each centre in atom order and
/// each pair of its bonded neighbours in bond order, sigma 3.0, value the
/// angle. Planes: the atoms of each planar ring in ring order, target 0.1,
/// sigma 0.01, value the mean deviation from the ring's plane.
void build_restraints_from_structure(const bond_list& bonds, const atom_list& atoms, const CELL_TYPE& cell,
                                     std::int32_t kind, restraint_list& list, std::int32_t target_type);

/// For every restraint of the kind that the structure reproduces, its
/// target becomes the generated one; nothing else changes. An empty list
/// stays empty.
void refresh_restraint_targets(const atom_list& atoms, const bond_list& bonds, const CELL_TYPE& cell,
                               std::int32_t kind, std::int32_t target_type, restraint_list& list);

}  // namespace zarn
