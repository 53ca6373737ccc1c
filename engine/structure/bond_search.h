// Bonds of a structure from the standard bond-distance windows, with the
// optional angle check, regrouping into whole molecules, report, subsets and
// covalent-radius fallback.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "crystal/atom_basic.h"
#include "crystal/connect_mod.h"

namespace zarn {

struct CELL_TYPE;
struct SPACEG_TYPE;

/// The optional arguments of a bond search, with their defaults.
struct search_bonds_options {
    bool check_angles = false;   // remove one of two bonds at an angle below min_angle
    float min_tolerance = 0.0f;  // A, added to every window minimum
    float max_tolerance = 0.0f;  // A, added to every window maximum
    float min_angle = 38.0f;     // degrees
    bool regroup = false;        // move whole molecules together, then search again
    int verbosity = 0;           // 1 or more: the report on the listing
    bool cartesian = false;      // the coordinates are already Cartesian (A)
    /// Subset mode 1: each listed atom (1-based) against every atom not listed
    /// before it; mode 2: against every atom not listed; mode 3: one group
    /// number per atom, pairs within a group or with an atom of group below 1.
    std::optional<std::vector<std::int32_t>> subset;
    int subset_mode = 1;
    bool covalent_fallback = false;  // 0.82 r < d < 1.18 r for pairs no window accepts
};

/// Every pair of atoms of the list, at their given positions (no symmetry,
/// no lattice translation), whose Cartesian distance falls in a window of the
/// standard table for their two elements becomes a bond (length in A).
/// Subset modes 1 and 2 append the bonds behind those of the list (subset
/// atom first); otherwise the list is replaced (smaller index first). With
/// `bonds` absent the bonds are found, reported and discarded. Only
/// regrouping changes the atoms.
void search_bonds(atom_list& atoms, bond_list* bonds, const CELL_TYPE& cell, const SPACEG_TYPE& group,
                  const search_bonds_options& options);
/// The plain full search with the default options.
void search_bonds(const atom_list& atoms, bond_list& bonds, const CELL_TYPE& cell, const SPACEG_TYPE& group);

/// Regroups the atoms by the connectivity of `bonds`: with two fragments or
/// more they are brought together by symmetry and lattice translations and
/// the bonds are searched again; the centroid then goes into the cell.
void regroup_structure(atom_list& atoms, bond_list& bonds, const CELL_TYPE& cell, const SPACEG_TYPE& group,
                       bool check_angles = false, float min_tolerance = 0.0f, float max_tolerance = 0.0f,
                       float min_angle = 38.0f, bool covalent_fallback = false);

}  // namespace zarn
