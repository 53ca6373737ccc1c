// The engine's map grid: its dimensions, the density grid that every
// Fourier, E-map, Patterson, density-modification and resolution-bias map is
// written into, and a second grid of the same shape; the density synthesis
// from reflection coefficients expanded over the space group, F(000) and the
// absolute scale (electrons per cubic angstrom), map statistics and the
// viewer's density query.
//
// Grid layout: x = 0 .. nx-1, y = 0 .. ny-1, z = 0 .. nz+1, x fastest,
// element (x, y, z) at x + nx (y + ny z); planes 0 .. nz-1 hold the density,
// the two further planes are transform workspace. Grid index i of n points
// stands for the fraction i / n.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "crystal/atom_basic.h"
#include "crystal/elements.h"
#include "crystal/reflection_type_util.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"

namespace zarn {

struct map_density_state {
    std::array<std::int32_t, 3> grid_points{};  // nx, ny, nz (nz even)
    std::vector<float> density_grid;
    std::vector<float> second_grid;
    bool allocated() const { return !density_grid.empty(); }
    std::size_t plane() const { return static_cast<std::size_t>(grid_points[0]) * static_cast<std::size_t>(grid_points[1]); }
};
map_density_state& map_density_module();
/// Frees both grids and forgets the dimensions.
void map_density_release();

/// Mode 1: allocates both grids for the current grid_points (each only when
/// not yet allocated) and clears them completely; any other mode frees them.
/// An allocation that fails stops the engine with "Map Allocation Error".
void allocate_map(int mode);

/// Synthesises the density on `grid` (the density grid or one of its shape)
/// from n reflections: coefficient C = amplitude x weight x e^(i phase)
/// (real_only: amplitude x weight), expanded over the operators of the
/// current group with the phase shift -2 pi h.t, placed in the half-complex
/// layout (the last value written to a grid element stands), F(000) left out,
/// and transformed. indices: (h, k, l) of reflection i at [3 i .. 3 i + 2].
/// out_real / out_imag (both or neither) receive each coefficient before the
/// symmetry expansion.
void compute_density_grid(const std::int32_t* indices, const float* amplitudes, const std::int32_t* phases,
                          const float* weights, int n, bool real_only, float* grid, float* out_real = nullptr,
                          float* out_imag = nullptr);

/// F(000) of a model: species list empty 0; with atoms m x sum Z occupancy
/// site factor (X-rays) or m x sum occupancy site factor f(0) of the atom's
/// species (neutrons, electrons), m the group's general multiplicity;
/// without atoms sum Z n (X-rays) or sum n f(0) over the species.
float model_f000(const atom_list& atoms, const element_list& species, const SPACEG_TYPE& group, int radiation);

/// Every density value rho becomes (rho + f000) / V. A cell without a
/// positive volume leaves the map unchanged.
void scale_map_absolute(float f000, const CELL_TYPE& cell);
/// The same for any array of densities.
void scale_density_values(float f000, const CELL_TYPE& cell, std::vector<float>& values);

/// Statistics over the density planes; positive_only counts only rho > 0
/// (max then -3.4028235e38 and min +3.4028235e38 when none is positive).
/// mean = S1 / N (0 for N = 0); rms = sqrt(S2/N - mean^2) when positive, else 0.
void map_statistics(float* min_out, float* max_out, float& mean_out, float& rms_out, int* count_out,
                    bool positive_only);

/// The density at grid point (i, j, k), 0-based; 0 outside the grid or
/// without a map.
float map_density_at(const std::int32_t* i, const std::int32_t* j, const std::int32_t* k);

/// Peak heights by direct summation over the reflections (h k l, phase,
/// |F| in f_obs) and the operators, on the absolute scale, floored at 0.001;
/// one "PEAK" line per peak in the listing.
void direct_peak_heights(atom_list& peaks, const reflection_list& reflections, const CELL_TYPE& cell,
                         int radiation);

}  // namespace zarn
