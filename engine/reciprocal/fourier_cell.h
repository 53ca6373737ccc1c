// The map code's cell and geometry: its own single-precision copy of the
// current cell with the distance coefficients, index limits, normalisation
// results and expected atoms per asymmetric unit (prepare_fourier_cell), and
// the map geometry of the peak search: centring vectors, operator matrices
// and section indicator, the peak-separation extents and the metric tensor
// (setup_map_geometry).
#pragma once

#include <array>

namespace zarn {

struct fourier_cell_state {
    // Cell: edges (angstrom); angles stored in degrees by the copy and turned
    // into radians by the reciprocal-cell step; a second copy in radians.
    float a = 0.0f, b = 0.0f, c = 0.0f;
    float alpha = 0.0f, beta = 0.0f, gamma = 0.0f;
    float alpha_rad = 0.0f, beta_rad = 0.0f, gamma_rad = 0.0f;
    // Reciprocal cell: a*, b*, c* (1/angstrom) and the cosines of the reciprocal angles.
    float a_star = 0.0f, b_star = 0.0f, c_star = 0.0f;
    float cos_alpha_star = 0.0f, cos_beta_star = 0.0f, cos_gamma_star = 0.0f;
    int hmax = 0, kmax = 0, lmax = 0;
    // d11 u^2 + d22 v^2 + d33 w^2 + d12 uv + d13 uw + d23 vw = squared length.
    float d11 = 0.0f, d22 = 0.0f, d33 = 0.0f, d12 = 0.0f, d13 = 0.0f, d23 = 0.0f;
    float b_overall = 3.0f;
    float scale_overall = 1.0f;
    float b_expected = 1.0f;  // expected atoms per asymmetric unit
    int n_expected = 1;       // trunc(b_expected + 0.5)
    // Map geometry.
    float d_sep = 0.85f;  // peak separation (angstrom); its square after setup_map_geometry
    float e_a = 0.0f, e_b = 0.0f, e_c = 0.0f;  // d_sep a*, d_sep b*, d_sep c* (fractions)
    std::array<float, 9> G{};                   // metric tensor, row by row
};
fourier_cell_state& fourier_cell_module();
void fourier_cell_release();

/// Fills the cell block from the current cell, the index limits of the
/// reflection data and the normalisation results; returns n_expected.
int prepare_fourier_cell();

/// Fills the map geometry (see above) and squares d_sep in place: a caller
/// that calls it twice sets d_sep again in between.
void setup_map_geometry();

}  // namespace zarn
