// Half extent of the map asymmetric unit and the largest fragment radius.
#include "directspace/structure_extent.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "crystal/atom_lists.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"

namespace zarn {

float map_asu_half_extent(const CELL_TYPE& cell, const SPACEG_TYPE& group) {
    vec3f limits = group.asu_limits;
    // A group that was not found in the symmetry library has no limits: the whole cell.
    if (group.library_index < 0 && limits == vec3f{0.0f, 0.0f, 0.0f}) limits = {1.0f, 1.0f, 1.0f};
    const float lowest = -std::numeric_limits<float>::infinity();
    const float lx = std::isnan(limits[0]) ? lowest : std::max(limits[0], lowest);
    int axis = 1;
    float best = lx;
    if (limits[1] > best) axis = 2, best = limits[1];
    if (limits[2] > best) axis = 3, best = limits[2];
    return 0.5f * best * cell.cell_parameter(axis);
}

float largest_fragment_radius(const atom_list& atoms, const CELL_TYPE& cell, const fragment_list& fragments) {
    if (atom_count(atoms) == 0 || fragment_count(fragments) == 0) return -1.0f;
    atom_list cart;
    copy_atoms_transformed(atoms, cart, cell.cell_orthogonalisation_matrix());
    float r = std::numeric_limits<float>::min();  // 2^-126
    for (const FRAGMENT_TYPE& f : fragments) {
        atom_list members;
        members.allocate(0);
        for (std::int32_t i : f.atom_indices)
            if (i >= 1 && i <= atom_count(cart)) members.values().push_back(cart(i));
        if (atom_count(members) == 0) continue;
        float radius = 0.0f;
        centroid_and_radius(members, radius);
        r = std::max(r, radius);
    }
    return r;
}

}  // namespace zarn
