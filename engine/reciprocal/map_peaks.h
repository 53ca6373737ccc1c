// Peak search on the map sections: the maxima of an integer map held on the
// map file (sections along y, one record of nx values per z row), refined to
// a fraction of a grid step, merged over symmetry and a minimum distance,
// and reduced to the number of peaks the expected content of the
// asymmetric unit allows, with special positions taken into account. Only
// three sections are held at a time.
#pragma once

#include <array>
#include <span>
#include <vector>

namespace zarn {

/// One peak: x, y, z (fractions), height, sign (-1 mode 0, +1 other modes).
using peak_record = std::array<float, 5>;

struct map_peaks_state {
    std::vector<peak_record> peaks;  // the peak list (the first `count` entries are valid)
    int count = 0;
    // Settings (set by the calling procedure and the peak-count rule).
    int work_limit = 10000;
    int peak_capacity = 300;      // C
    int section_space = 100000;   // values granted to the three-section ring
    int user_peaks = 0;           // the `peak` option (0 = automatic)
    int peaks_considered = 0;     // P
    int peaks_kept = 0;           // K
    int cluster_projections = 0;  // projections of each cluster to output
    float b_expected = 1.0f;      // expected atoms per asymmetric unit
    int radiation = 0;            // 0 X-rays, 1 neutrons, 2 electrons
    int patterson_mode = 0;       // 0 outside Patterson runs
    float integration_radius = 0.0f;
    int accepted = 0;             // peaks accepted by the occupancy rule
    std::vector<float> occupancy; // per peak after the search: 1 / site order
    int front_end_peaks_to_keep = 0;  // the front end's map: peaks its search keeps (type 4 keeps the last value)
};
map_peaks_state& map_peaks_module();
void map_peaks_release();

/// Searches the map on the map file (positioned at its start by the caller):
/// mode 0 ordinary map (new list), 1 negated map and other modes (peaks
/// appended after the first P); status -1 on failure. Uses the grid of the
/// map grid, the geometry of setup_map_geometry and the current group.
void search_map_peaks(int mode, int y_section_symmetry, int print_option, int& status);

/// Sorts the first n records into descending order of column key (1..5),
/// the Shell sort of shell_sort_records.
void sort_peak_list(std::vector<peak_record>& list, int n, int key);

}  // namespace zarn
