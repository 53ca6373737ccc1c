// Centres of rotation of fragments: the automatic choice of a branching
// atom, and the model directive "CENTRE_OF_ROTATION" (forms "A", "A B" and
// "@com B": B's fragment turns about A, or about its centroid).
#pragma once

#include <string_view>

#include "base/errormod.h"
#include "base/arrayutil.h"
#include "crystal/atom_basic.h"
#include "crystal/fragmentmod.h"

namespace zarn {

/// Every fragment of three atoms or more in which exactly one atom has more
/// than one neighbour turns about that atom; every other fragment about its centroid.
void choose_centre_atoms(fragment_list& fragments, const container_array& neighbours);
/// Applies the directive's text after the keyword; errors leave every fragment as it was.
void parse_centre_of_rotation(std::string_view text, fragment_list& fragments, const atom_list& atoms,
                              ERROR_TYPE& status);

}  // namespace zarn
