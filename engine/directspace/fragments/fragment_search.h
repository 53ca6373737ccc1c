// The fragment search: the atoms of a structure split into groups connected
// through bonds, each atom without a bond a fragment of its own.
#pragma once

#include <cstdint>

#include "crystal/atom_basic.h"
#include "crystal/connect_mod.h"
#include "crystal/fragmentmod.h"

namespace zarn {

struct CELL_TYPE;

/// Gives a fragment whose atom_indices are set its size, its atom copies and
/// centroid, and the default degrees of freedom and bounds (all six codes
/// free, rotations fixed for one atom; translations 0..1, rotation 0..1).
void set_default_fragment_fields(FRAGMENT_TYPE& fragment, const atom_list& atoms);

/// Rebuilds the fragment list: isolated atoms first in atom order, then one
/// fragment per group of bonded atoms in the order of its first bond.
void find_fragments(const atom_list& atoms, const CELL_TYPE& cell, const bond_list& bonds, std::int32_t& count,
                    fragment_list& fragments);
/// The same search on the caller's neighbour lists; without bonds they are
/// derived from the lists with the cell's metric.
void find_fragments_from_neighbours(const atom_list& atoms, const CELL_TYPE& cell, const bond_list* bonds,
                                    const container_array& neighbours, std::int32_t& count,
                                    fragment_list& fragments);

}  // namespace zarn
