// Grid sizes of Fourier and Patterson maps.
#pragma once

#include <array>

namespace zarn {

struct map_grid_state {
    float grid_spacing = 1.0f / 3.0f;  // wanted distance between grid points, in angstrom
    std::array<int, 3> sizes{};        // points along a, b and c
};
map_grid_state& map_grid_module();

/// True when n divides down to 1 by 2, then 3, then 4, then 5.
bool grid_size_accepted(int n);

/// Grid points along a, b and c for cell edges `edges` (angstrom) and the
/// largest index values `max_index`, at `spacing` (1/6 angstrom when `fine`).
/// Every size factors into 2, 3 and 5 and is at least 2; the size along c is even.
/// A spacing that would give more than MAP_GRID_MAX_POINTS points along an
/// edge (or a spacing that is not a number) gives all sizes 0: no grid.
inline constexpr int MAP_GRID_MAX_POINTS = 100000;
std::array<int, 3> grid_sizes_for(const std::array<float, 3>& edges, const std::array<int, 3>& max_index,
                                  float spacing, bool fine);

/// The map stages' call: sizes from the given cell edges and index limits at
/// the module spacing and the driver's fine-grid flag, kept in the module.
/// A spacing too fine for the cell is refused with an "ERROR" message, and
/// the sizes are then 0.
void fourier_grid_sizes(const std::array<float, 3>& edges, const std::array<int, 3>& max_index);

}  // namespace zarn
