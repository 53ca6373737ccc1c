// Bonds of a structure from the standard bond-distance windows.
#pragma once

#include "crystal/atom_basic.h"
#include "crystal/connect_mod.h"

namespace zarn {

struct CELL_TYPE;
struct SPACEG_TYPE;

/// Every pair of atoms of the list, at their given positions (no symmetry,
/// no lattice translation), whose Cartesian distance falls in a window of
/// the standard table for their two elements becomes a bond (smaller index
/// first, length in A, kind 1). The list is replaced. The angle check, the
/// regrouping, the report and the subset modes are not part of this build.
void search_bonds(const atom_list& atoms, bond_list& bonds, const CELL_TYPE& cell, const SPACEG_TYPE& group);

}  // namespace zarn
