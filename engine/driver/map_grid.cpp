#include "driver/map_grid.h"

#include <string>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/text_trim.h"
#include "driver/engine_driver.h"

namespace zarn {

map_grid_state& map_grid_module() {
    static map_grid_state s;
    return s;
}

bool grid_size_accepted(int n) {
    if (n < 2) return false;
    for (int f : {2, 3, 4, 5}) {
        while (n % f == 0) {
            n /= f;
            if (n == 1) return true;
        }
    }
    return false;
}

std::array<int, 3> grid_sizes_for(const std::array<float, 3>& edges, const std::array<int, 3>& max_index,
                                  float spacing, bool fine) {
    if (fine) spacing = 0.16666667f;
    std::array<int, 3> out{};
    for (int i = 0; i < 3; ++i) {
        // Range-check the points per edge before they become an integer.
        const double points = spacing > 0.0f ? 0.5 + static_cast<double>(edges[i]) / spacing : 0.0;
        if (!(points <= MAP_GRID_MAX_POINTS)) return {0, 0, 0};
        int d = static_cast<int>(points);
        int n = d > 2 * max_index[i] ? d : 2 * max_index[i] + 1;
        const int step = i == 2 ? 2 : 1;
        if (i == 2 && n % 2 != 0) ++n;
        if (n < 2) n = 2;
        while (!grid_size_accepted(n)) n += step;
        out[i] = n;
    }
    return out;
}

void fourier_grid_sizes(const std::array<float, 3>& edges, const std::array<int, 3>& max_index) {
    auto& m = map_grid_module();
    const bool fine = driver_module().fine_grid == 1;
    if (fine) m.grid_spacing = 0.16666667f;
    m.sizes = grid_sizes_for(edges, max_index, m.grid_spacing, fine);
    if (m.sizes[0] == 0)
        show_message("ERROR",
                     "The map grid spacing of " + trimmed_both(fio::fmt_g(m.grid_spacing, 12, 4)) +
                         " A gives more than " + std::to_string(MAP_GRID_MAX_POINTS) + " grid points along a cell edge",
                     MSG_ERROR);
}

}  // namespace zarn
