// Resolution-bias minimisation: the correction of the scattering factors
// for the resolution of the data. The image of one atom of each species at
// the origin is computed in P1 on the map grid from the reflections the
// data reach, its ripples are fitted away in a few correction cycles, and
// the relative change of the scattering factor that does it becomes a
// polynomial in s = sin(theta)/lambda, averaged over the content.
//
// The P1 work is done on private arrays: the job's space group, reflection
// arrays and model are never switched, so nothing has to be restored.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "base/lsq.h"
#include "base/numlib_matrix.h"
#include "crystal/atom_lists.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/molecular_geometry.h"
#include "crystal/unit_cell.h"
#include "reciprocal/completion_rbm.h"
#include "reciprocal/completion_rbm_internal.h"
#include "reciprocal/completion_state.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/grid_transforms.h"
#include "reciprocal/map_density.h"

namespace zarn {

namespace {

constexpr int BIAS_MAX_CYCLES = 5;
constexpr int BIAS_MAX_ITERATIONS = 50;

std::size_t bias_ix(int i) {
    return static_cast<std::size_t>(i);
}

/// The P1 image work of one call: the grid, the half set of reflections
/// (one of each Friedel pair) and every grid point's distance from the
/// origin in ascending order.
struct bias_work {
    rbm_grid grid;
    std::vector<std::array<int, 3>> hkl;
    std::vector<float> stol2;
    std::vector<float> distance;
    std::vector<std::size_t> order;
    std::size_t plane_size() const { return static_cast<std::size_t>(grid.nx) * static_cast<std::size_t>(grid.ny); }
    std::size_t grid_size() const { return plane_size() * static_cast<std::size_t>(grid.nz + 2); }
    std::size_t slot(int h, int k, int l2) const {
        const int i = ((h % grid.nx) + grid.nx) % grid.nx;
        const int j = ((k % grid.ny) + grid.ny) % grid.ny;
        return static_cast<std::size_t>(i) + static_cast<std::size_t>(grid.nx) * static_cast<std::size_t>(j) +
               plane_size() * static_cast<std::size_t>(l2);
    }
};

/// The real map of real coefficients c (one per reflection of the half set,
/// Friedel mates equal), F(000) left out.
void bias_synthesis(const bias_work& w, const std::vector<float>& c, std::vector<float>& map) {
    map.assign(w.grid_size(), 0.0f);
    for (std::size_t i = 0; i < w.hkl.size(); ++i) {
        const auto& h = w.hkl[i];
        map[w.slot(h[0], h[1], 2 * h[2])] = c[i];
        if (h[2] == 0) map[w.slot(-h[0], -h[1], 0)] = c[i];
    }
    hermitian_synthesis_3d(map.data(), w.grid.nx, w.grid.ny, w.grid.nz);
}

/// The real coefficients of a real map that is symmetric about the origin.
std::vector<float> bias_analysis(const bias_work& w, std::vector<float> map) {
    map.resize(w.grid_size(), 0.0f);
    map_to_half_complex_3d(map.data(), w.grid.nx, w.grid.ny, w.grid.nz);
    const float n = static_cast<float>(w.grid.points());
    std::vector<float> t(w.hkl.size());
    for (std::size_t i = 0; i < w.hkl.size(); ++i) {
        const auto& h = w.hkl[i];
        t[i] = map[w.slot(h[0], h[1], 2 * h[2])] / n;
    }
    return t;
}

/// The two highest local maxima of the map (26 neighbours, periodic).
std::array<float, 2> bias_two_highest_peaks(const bias_work& w, const std::vector<float>& map) {
    const rbm_grid& g = w.grid;
    std::array<float, 2> top{0.0f, 0.0f};
    for (int k = 0; k < g.nz; ++k)
        for (int j = 0; j < g.ny; ++j)
            for (int i = 0; i < g.nx; ++i) {
                const float v = map[g.index(i, j, k)];
                if (!(v > top[1])) continue;
                bool peak = true;
                for (int dk = -1; dk <= 1 && peak; ++dk)
                    for (int dj = -1; dj <= 1 && peak; ++dj)
                        for (int di = -1; di <= 1 && peak; ++di) {
                            if (di == 0 && dj == 0 && dk == 0) continue;
                            const float u = map[g.index((i + di + g.nx) % g.nx, (j + dj + g.ny) % g.ny,
                                                        (k + dk + g.nz) % g.nz)];
                            if (u > v) peak = false;
                        }
                if (!peak) continue;
                if (v > top[0]) {
                    top[1] = top[0];
                    top[0] = v;
                } else {
                    top[1] = v;
                }
            }
    return top;
}

/// The ripple transform R of one species (its image from the scattering
/// factors f): correction cycles that take the fitted Gaussian atom out of
/// the image and transform what is left. Zero when no cycle improved the
/// ripples, or when the image is not positive at the atom (a negative
/// scattering length).
std::vector<float> correct_species_image(const bias_work& w, const std::vector<float>& f, int z, float cutoff) {
    const std::size_t nref = w.hkl.size();
    std::vector<float> r(nref, 0.0f), r0(nref, 0.0f);
    std::vector<float> image;
    bias_synthesis(w, f, image);
    const std::array<float, 2> first = bias_two_highest_peaks(w, image);
    const float h1 = first[0];
    if (!(h1 > 0.0f) || !(image[w.order.front()] > 0.0f)) return r;
    float ratio_before = first[1] / h1;
    std::vector<float> start = image, ripple, corrected(nref), map;
    for (int cycle = 1; cycle <= BIAS_MAX_CYCLES; ++cycle) {
        // The fitted atom of the cycle's starting map.
        std::size_t n_fit = w.order.size();
        float r_peak = 2.0f;
        for (std::size_t q = 0; q < w.order.size(); ++q)
            if (!(start[w.order[q]] > 0.0f)) {
                n_fit = q;
                r_peak = q > 0 ? w.distance[w.order[q - 1]] : 0.0f;
                break;
            }
        if (n_fit == 0) break;
        std::vector<std::array<float, 2>> rows(n_fit);
        for (std::size_t q = 0; q < n_fit; ++q) rows[q] = {w.distance[w.order[q]], start[w.order[q]]};
        const float rho1 = rows.front()[1];
        float sigma = r_peak;
        for (std::size_t q = 0; q < n_fit; ++q)
            if (rows[q][1] < 0.5f * rho1) {
                sigma = rows[q][0];
                break;
            }
        sigma = std::max(sigma, 0.06f);
        float amplitude = rho1 * sigma * RBM_SQRT_TWO_PI;
        rbm_fit_radial_gaussian(rows, n_fit, amplitude, sigma);
        float alpha = 0.003f * static_cast<float>(z);
        float ratio_after = ratio_before;
        for (int iteration = 1; iteration <= BIAS_MAX_ITERATIONS; ++iteration) {
            // The ripples: the image less (1 + alpha) times the atom inside
            // the peak radius, the image out to the cut-off, 0 beyond.
            ripple.assign(w.grid_size(), 0.0f);
            for (std::size_t p = 0; p < w.grid.points(); ++p) {
                const float d = w.distance[p];
                if (d > cutoff) continue;
                float v = start[p];
                if (d < r_peak)
                    v -= (1.0f + alpha) * amplitude / (sigma * RBM_SQRT_TWO_PI) * std::exp(-d * d / (2.0f * sigma * sigma));
                ripple[p] = v;
            }
            const std::vector<float> t = bias_analysis(w, ripple);
            for (std::size_t i = 0; i < nref; ++i) {
                r[i] = r0[i] + t[i];
                corrected[i] = f[i] - r[i];
            }
            bias_synthesis(w, corrected, map);
            const std::array<float, 2> now = bias_two_highest_peaks(w, map);
            const float q_i = now[0] / h1;
            ratio_after = now[0] > 0.0f ? now[1] / now[0] : ratio_before + 1.0f;
            if (std::isnan(q_i) || (q_i >= 1.1f && q_i <= 1.25f)) break;
            alpha += q_i < 1.1f ? 0.005f * static_cast<float>(z) : -0.007f * static_cast<float>(z);
        }
        if (std::isnan(ratio_after) || ratio_after > ratio_before) {
            r = r0;
            break;
        }
        ratio_before = ratio_after;
        if (ratio_after <= 0.01f || cycle == BIAS_MAX_CYCLES) break;
        start = map;
        r0 = r;
    }
    return r;
}

/// Least squares of y on 1, s, s^2, s^3, s^4.
std::array<double, 5> fit_correction_polynomial(const std::vector<float>& s, const std::vector<float>& y) {
    const int m = static_cast<int>(s.size());
    std::array<double, 5> p{1.0, 0.0, 0.0, 0.0, 0.0};
    if (m < 5) return p;
    std::vector<double> design(bias_ix(5 * m)), v(bias_ix(m));
    for (int i = 0; i < m; ++i) {
        double power = 1.0;
        for (int j = 0; j < 5; ++j) {
            design[bias_ix(i + j * m)] = power;
            power *= s[bias_ix(i)];
        }
        v[bias_ix(i)] = y[bias_ix(i)];
    }
    std::array<double, 5> x{};
    int status = 0;
    solve_normal_equations(matrix_view<const double>(design.data(), m, 5), v, x, status);
    if (status == 0) p = x;
    return p;
}

}  // namespace

void correct_resolution_bias(int /*detail: no listing of its own*/) {
    completion_state& c = completion_module();
    auto& coefficients = c.resolution_bias_coefficients;
    coefficients = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    const current_crystal_state& cc = current_crystal();
    const element_list& species = cc.job_species;
    const int radiation = job_radiation_type();
    // The content's atoms; a content that rounds to none gives p(s) = 1.
    const int content = static_cast<int>(std::lround(count_atoms_in_content(species, radiation == 0)));
    bias_work w;
    w.grid = rbm_current_grid();
    float stol2_max = 0.0f;
    for (const REFLECTION_TYPE& r : c.work_reflections) stol2_max = std::max(stol2_max, r.stol2);
    if (content <= 0 || w.grid.points() < 8 || !(stol2_max > 0.0f)) {
        coefficients = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        return;
    }
    // The P1 reflections the data reach that the grid holds, one of each pair.
    const CELL_TYPE cell = cell_from_parameters(cc.current_cell);
    const auto& gs = cell.cell_reciprocal_metric_tensor();
    const std::array<int, 3> n{w.grid.nx, w.grid.ny, w.grid.nz};
    // |h| <= 2 s_max |a| along each axis.
    std::array<int, 3> limit{};
    for (std::size_t a = 0; a < 3; ++a) {
        const float extent = 2.0f * std::sqrt(stol2_max) * std::sqrt(std::max(w.grid.g[4 * a], 0.0f));
        limit[a] = std::min(static_cast<int>(extent) + 1, n[a] / 2 - 1);
    }
    for (int h = -limit[0]; h <= limit[0]; ++h)
        for (int k = -limit[1]; k <= limit[1]; ++k)
            for (int l = 0; l <= limit[2]; ++l) {
                if (!in_stored_half(h, k, l)) continue;
                const float hv[3] = {static_cast<float>(h), static_cast<float>(k), static_cast<float>(l)};
                float q = 0.0f;
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) q += hv[i] * gs[bias_ix(3 * i + j)] * hv[j];
                const float s2 = 0.25f * q;
                if (s2 > stol2_max || s2 <= 0.0f) continue;
                w.hkl.push_back({h, k, l});
                w.stol2.push_back(s2);
            }
    // Distances from the origin, nearest first.
    w.distance.resize(w.grid.points());
    for (int kz = 0; kz < w.grid.nz; ++kz)
        for (int jy = 0; jy < w.grid.ny; ++jy)
            for (int ix = 0; ix < w.grid.nx; ++ix) {
                const vec3 p{static_cast<float>(ix) / static_cast<float>(n[0]), static_cast<float>(jy) / static_cast<float>(n[1]),
                             static_cast<float>(kz) / static_cast<float>(n[2])};
                w.distance[w.grid.index(ix, jy, kz)] = min_image_distance(p, {0.0f, 0.0f, 0.0f}, w.grid.g);
            }
    w.order.resize(w.distance.size());
    std::iota(w.order.begin(), w.order.end(), std::size_t{0});
    std::stable_sort(w.order.begin(), w.order.end(), [&](std::size_t a, std::size_t b) { return w.distance[a] < w.distance[b]; });
    // Scattering factors of every species at every reflection.
    const int n_species = species.size();
    std::vector<std::vector<float>> f(bias_ix(n_species), std::vector<float>(w.hkl.size()));
    std::vector<float> at(bias_ix(n_species));
    for (std::size_t i = 0; i < w.hkl.size(); ++i) {
        scattering_factors(at, species, w.stol2[i], radiation);
        for (int g = 0; g < n_species; ++g) f[bias_ix(g)][i] = at[bias_ix(g)];
    }
    const float cutoff = rbm_heaviest_atomic_number() >= 16 ? 4.0f : 3.5f;
    std::vector<float> s(w.hkl.size()), y(w.hkl.size());
    for (std::size_t i = 0; i < w.hkl.size(); ++i) s[i] = std::sqrt(w.stol2[i]);
    // The last species first.
    for (int g = n_species; g >= 1; --g) {
        const ELEMENT_TYPE& e = species(g);
        if (e.atomic_number == 1) continue;
        const std::vector<float>& fg = f[bias_ix(g - 1)];
        const std::vector<float> r = correct_species_image(w, fg, e.atomic_number, cutoff);
        for (std::size_t i = 0; i < w.hkl.size(); ++i) y[i] = fg[i] != 0.0f ? 1.0f - r[i] / fg[i] : 1.0f;
        const std::array<double, 5> p = fit_correction_polynomial(s, y);
        for (std::size_t j = 0; j < 5; ++j) coefficients[j] += e.cell_count * static_cast<float>(p[j]);
    }
    for (float& v : coefficients) v /= static_cast<float>(content);
}

}  // namespace zarn
