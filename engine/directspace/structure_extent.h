// Sizes of a structure that the map and global-optimisation code start from:
// half the longest edge of the map asymmetric unit, and the largest radius of
// the fragments of a model.
#pragma once

#include "crystal/atom_basic.h"
#include "crystal/fragmentmod.h"

namespace zarn {

struct CELL_TYPE;
struct SPACEG_TYPE;

/// 0.5 x (largest upper limit of the map asymmetric unit) x (that cell edge), in A.
float map_asu_half_extent(const CELL_TYPE& cell, const SPACEG_TYPE& group);
/// The largest distance (A) of a fragment atom from its fragment's centroid;
/// -1.0 when the atom or the fragment list is empty.
float largest_fragment_radius(const atom_list& atoms, const CELL_TYPE& cell, const fragment_list& fragments);

}  // namespace zarn
