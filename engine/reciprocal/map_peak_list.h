// The three-dimensional map peak list of the density-modification stage:
// here only the site-symmetry service the map code needs.
#pragma once

#include <array>
#include <vector>

#include "reciprocal/map_symmetry.h"

namespace zarn {

/// Site of a fractional position in the current space group and cell: the
/// operators that leave it in place (lattice translations included, within
/// the site-symmetry routine's tolerance) and the position moved onto the
/// exact special position. site_info: the nine parameter codes of the site
/// (x, y, z and the six displacement terms) and, tenth, the order m of the
/// site-symmetry group. Returns -1 for a special position (m > 1), else 1.
/// The orders of the operators of the last site evaluated (for its symbol).
struct map_peak_list_state {
    std::vector<int> last_site_orders;
};
map_peak_list_state& map_peak_list_module();
void map_peak_list_release();

int site_symmetry_in_current_group(const map_vec3& position, map_vec3& site_position,
                                   std::array<int, 10>& site_info, int options = 0);

}  // namespace zarn
