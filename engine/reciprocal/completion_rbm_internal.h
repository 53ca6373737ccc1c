// What the files of the resolution-bias minimisation share beyond their
// public interface (completion_rbm.h): the map grid's geometry, the
// symmetry images of a position and the prescribed-count peak search.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "crystal/atom_basic.h"
#include "reciprocal/map_symmetry.h"

namespace zarn {

/// The map grid of the current cell: divisions, direct metric tensor (A^2)
/// and the reciprocal axis lengths (1/A) that bound a box of given radius.
struct rbm_grid {
    int nx = 0, ny = 0, nz = 0;
    mat3f g{};
    std::array<float, 3> reciprocal_length{};
    std::size_t points() const {
        return static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) * static_cast<std::size_t>(nz);
    }
    std::size_t index(int i, int j, int k) const {
        return static_cast<std::size_t>(i) +
               static_cast<std::size_t>(nx) * (static_cast<std::size_t>(j) + static_cast<std::size_t>(ny) * static_cast<std::size_t>(k));
    }
};
rbm_grid rbm_current_grid();

/// The images of a position: centring vectors (outer), sign +1 then -1 in
/// a centrosymmetric group, operators (inner); not wrapped.
std::vector<map_vec3> rbm_symmetry_images(const map_vec3& position);
/// The shortest minimum-image distance from p to any image; 1e10 for none.
float rbm_distance_to_images(const map_vec3& p, const std::vector<map_vec3>& images, const mat3f& g);

inline constexpr float RBM_SQRT_TWO_PI = 2.5066283f;

/// Ten Gauss-Newton steps of the fit of A / (sigma sqrt(2 pi))
/// exp(-d^2 / (2 sigma^2)) to the rows (distance, density) 0 .. n - 1 with
/// positive density, weights 1 / density; a step is kept only when it
/// lowers sum |rho - f| / sum rho, A stays positive and sigma above 0.05 A.
/// A singular system ends the fit with the values so far.
void rbm_fit_radial_gaussian(const std::vector<std::array<float, 2>>& rows, std::size_t n, float& amplitude,
                             float& sigma);

/// The largest atomic number of the job's species; 0 for an empty list.
int rbm_heaviest_atomic_number();

/// The map's peaks into the working arrays, at most `expected` of them
/// (the prescribed count), the search settings put back afterwards.
void rbm_search_peaks(float* map, int expected);

/// Calls visit(grid index, distance) for every grid point (planes below
/// nz) within `radius` of `centre`, each lattice image of a point visited
/// at its own distance (a point may come more than once when the radius
/// exceeds half a cell edge).
template <typename F>
void rbm_visit_sphere(const rbm_grid& grid, const map_vec3& centre, float radius, F&& visit);


template <typename F>
void rbm_visit_sphere(const rbm_grid& grid, const map_vec3& centre, float radius, F&& visit) {
    if (grid.nx <= 0 || grid.ny <= 0 || grid.nz <= 0 || !(radius >= 0.0f)) return;
    const std::array<int, 3> n{grid.nx, grid.ny, grid.nz};
    std::array<int, 3> lo{}, hi{};
    for (std::size_t a = 0; a < 3; ++a) {
        const float half = radius * grid.reciprocal_length[a];
        lo[a] = static_cast<int>(std::ceil((centre[a] - half) * static_cast<float>(n[a])));
        hi[a] = static_cast<int>(std::floor((centre[a] + half) * static_cast<float>(n[a])));
    }
    const mat3f& g = grid.g;
    const float r2 = radius * radius;
    for (int k = lo[2]; k <= hi[2]; ++k) {
        const float dz = static_cast<float>(k) / static_cast<float>(n[2]) - centre[2];
        const int kk = ((k % n[2]) + n[2]) % n[2];
        for (int j = lo[1]; j <= hi[1]; ++j) {
            const float dy = static_cast<float>(j) / static_cast<float>(n[1]) - centre[1];
            const int jj = ((j % n[1]) + n[1]) % n[1];
            const float syy = g[4] * dy * dy + 2.0f * g[5] * dy * dz + g[8] * dz * dz;
            const float sx = 2.0f * (g[1] * dy + g[2] * dz);
            for (int i = lo[0]; i <= hi[0]; ++i) {
                const float dx = static_cast<float>(i) / static_cast<float>(n[0]) - centre[0];
                const float d2 = g[0] * dx * dx + sx * dx + syy;
                if (d2 > r2) continue;
                const int ii = ((i % n[0]) + n[0]) % n[0];
                visit(grid.index(ii, jj, kk), std::sqrt(std::max(d2, 0.0f)));
            }
        }
    }
}

}  // namespace zarn
