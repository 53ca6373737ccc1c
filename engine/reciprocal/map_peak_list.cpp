#include "reciprocal/map_peak_list.h"

#include "crystal/atom_basic.h"
#include "crystal/current_crystal.h"
#include "crystal/site_symmetry.h"
#include "crystal/symmetry_area.h"
#include "crystal/unit_cell.h"

namespace zarn {

map_peak_list_state& map_peak_list_module() {
    static map_peak_list_state s;
    return s;
}

void map_peak_list_release() { map_peak_list_module() = map_peak_list_state{}; }

int site_symmetry_in_current_group(const map_vec3& position, map_vec3& site_position,
                                   std::array<int, 10>& site_info, int options) {
    const current_crystal_state& c = current_crystal();
    const CELL_TYPE cell = cell_from_parameters(c.current_cell);
    ATOM_TYPE in;
    in.x = position[0];
    in.y = position[1];
    in.z = position[2];
    ATOM_TYPE out;
    site_codes_type codes{};
    const int family = symmetry_area().sg_family > 0 ? symmetry_area().sg_family : 1;
    // Level 2: the search and the parameter codes, no listing.
    const int result = find_site_symmetry(in, out, codes, c.current_space_group, family, cell.metric,
                                          options > 0 ? options : 2, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          &map_peak_list_module().last_site_orders);
    site_position = {out.x, out.y, out.z};
    site_info = codes;
    return codes[9] > 1 ? -1 : (result == -1 && codes[9] > 1 ? -1 : 1);
}

}  // namespace zarn
