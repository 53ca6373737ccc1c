// The three-dimensional map peak list: the local maxima of a map on the map
// grid, refined to sub-grid positions, merged under the space-group
// symmetry, ranked by height, cut to the number the procedure needs and
// given site occupancies; they become the working peaks (crystal/atomi.h:
// x, y, z, height, site occupancy carrying the search sign; species 0).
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
    int peaks_wanted = 0;        // the number the search aims at
    int peak_table_limit = 500;
    int prescribed_count = 0;    // 1: the caller prescribes peaks_requested
    float peaks_requested = 0.0f;
    int fixed_count = 0;         // > 0: the final count keeps the first estimates
    std::vector<float> peak_heights;  // heights of the kept peaks, in order
};
map_peak_list_state& map_peak_list_module();
void map_peak_list_release();

/// Searches `map` (the map grid's shape) for peaks into the working peaks.
/// second_pass 1 appends the peaks of a negated map to the list. out_nrefl
/// receives the recycling's reflection count outside prescribed-count mode.
void search_map_peaks(const float* map, int& status, int& out_nrefl, int second_pass);
/// The search, and for neutron data with a negative scattering length the
/// search of the negated map appended (the map is left negated).
void find_map_peaks(float* map, int& status, int& out_nrefl);
/// find_map_peaks on the density grid; keep_peaks > 0 prescribes the count.
void find_current_map_peaks(int& status, int& out_nrefl, int keep_peaks);
/// Changes the sign of every density value of planes 0 .. nz - 1.
void negate_map(float* map);

int site_symmetry_in_current_group(const map_vec3& position, map_vec3& site_position,
                                   std::array<int, 10>& site_info, int options = 0);

}  // namespace zarn
