// Resolution-bias minimisation, direct space: the density profile of one
// atom at the data's resolution, the ripple removal around every atom of
// the model and the Gaussian sharpening of the atom peaks.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/numlib_sort.h"
#include "base/user_request.h"
#include "crystal/atom_basic_ops.h"
#include "crystal/atom_lists.h"
#include "crystal/atomi.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/molecular_geometry.h"
#include "crystal/structure_factors.h"
#include "crystal/symmetry_area.h"
#include "crystal/unit_cell.h"
#include "reciprocal/completion_rbm.h"
#include "reciprocal/completion_rbm_internal.h"
#include "reciprocal/completion_recycling.h"
#include "reciprocal/completion_state.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/map_density.h"
#include "reciprocal/map_peak_list.h"
#include "reciprocal/map_symmetry.h"
#include "reciprocal/recycling_driver.h"
#include "reciprocal/recycling_state.h"

namespace zarn {

namespace {

/// Ripples farther than this from an atom are never corrected.
constexpr float RBM_RIPPLE_REACH = 10.0f;
/// The profile radius never exceeds this (no minimum found).
constexpr float RBM_PROFILE_RADIUS_CAP = 7.0f;
constexpr int RBM_MAX_SHELLS = 2000;

std::size_t dens_ix(int i) {
    return static_cast<std::size_t>(i);
}

map_vec3 grid_fraction(const rbm_grid& grid, int i, int j, int k) {
    return {static_cast<float>(i) / static_cast<float>(grid.nx), static_cast<float>(j) / static_cast<float>(grid.ny),
            static_cast<float>(k) / static_cast<float>(grid.nz)};
}

/// The atom snapped to the grid: the nearest point of positive density in
/// a window of +-3 divisions, moved to its highest neighbour. found is
/// false when no point of the window is positive (the atom is then left
/// alone instead of being put at the grid origin).
struct snapped_atom {
    bool found = false;
    map_vec3 position{};
    float height = 0.0f;
};

snapped_atom snap_atom_to_grid(const rbm_grid& grid, std::span<const float> map, const map_vec3& atom) {
    map_vec3 p = atom;
    for (float& v : p) {
        if (v < 0.0f) v += 1.0f;
        if (v > 1.0f) v -= 1.0f;
    }
    const std::array<int, 3> n{grid.nx, grid.ny, grid.nz};
    std::array<int, 3> c{}, lo{}, hi{};
    for (std::size_t a = 0; a < 3; ++a) {
        c[a] = static_cast<int>(p[a] * static_cast<float>(n[a]));
        lo[a] = std::max(c[a] - 3, 0);
        hi[a] = std::min(c[a] + 3, n[a] - 1);
    }
    snapped_atom s;
    float best = 1e10f;
    std::array<int, 3> near{};
    for (int i = lo[0]; i <= hi[0]; ++i)
        for (int j = lo[1]; j <= hi[1]; ++j)
            for (int k = lo[2]; k <= hi[2]; ++k) {
                const float value = map[grid.index(i, j, k)];
                if (!(value > 0.0f)) continue;
                const map_vec3 q = grid_fraction(grid, i, j, k);
                const float d = min_image_distance({q[0], q[1], q[2]}, {p[0], p[1], p[2]}, grid.g);
                if (d < best) {
                    best = d;
                    near = {i, j, k};
                    s.found = true;
                }
            }
    if (!s.found) return s;
    std::array<int, 3> top = near;
    float h = map[grid.index(near[0], near[1], near[2])];
    for (int i = std::max(near[0] - 1, 0); i <= std::min(near[0] + 1, n[0] - 1); ++i)
        for (int j = std::max(near[1] - 1, 0); j <= std::min(near[1] + 1, n[1] - 1); ++j)
            for (int k = std::max(near[2] - 1, 0); k <= std::min(near[2] + 1, n[2] - 1); ++k) {
                const float value = map[grid.index(i, j, k)];
                if (value > h) {
                    h = value;
                    top = {i, j, k};
                }
            }
    s.height = h;
    s.position = grid_fraction(grid, top[0], top[1], top[2]);
    return s;
}

/// The shortest distance of every grid point within `radius` of any image,
/// as (grid index, distance) pairs, each point once.
struct sphere_points {
    std::vector<float> nearest;          // per grid point, +inf when not reached
    std::vector<std::size_t> touched;
    void collect(const rbm_grid& grid, const std::vector<map_vec3>& images, float radius) {
        if (nearest.size() != grid.points()) nearest.assign(grid.points(), std::numeric_limits<float>::infinity());
        for (std::size_t p : touched) nearest[p] = std::numeric_limits<float>::infinity();
        touched.clear();
        for (const map_vec3& e : images)
            rbm_visit_sphere(grid, e, radius, [&](std::size_t p, float d) {
                float& slot = nearest[p];
                if (slot == std::numeric_limits<float>::infinity()) touched.push_back(p);
                slot = std::min(slot, d);
            });
    }
};

/// The ripple-removal reach: the outer radius of the last shell whose
/// correction is not 0, at most 10 A.
float ripple_reach(const std::vector<float>& profile, int rows) {
    float reach = 0.0f;
    for (int s = 0; s < rows; ++s)
        if (profile[dens_ix(2 * s + 1)] != 0.0f) reach = profile[dens_ix(2 * s)];
    return std::min(reach, RBM_RIPPLE_REACH);
}

/// The Gaussian sharpening of every atom peak of work_atoms (in mode 2 and
/// above also taken from residual_map).
void sharpen_atom_peaks(std::span<float> map, float profile_radius, float& peak_width, int mode) {
    completion_state& c = completion_module();
    const rbm_grid grid = rbm_current_grid();
    const float sigma_in = peak_width;
    sphere_points sphere;
    const bool residual = mode >= 2 && c.residual_map.size() >= grid.points();
    for (int w = 1; w <= atom_count(c.work_atoms); ++w) {
        const ATOM_TYPE& atom = c.work_atoms(w);
        const snapped_atom s = snap_atom_to_grid(grid, map, {atom.x, atom.y, atom.z});
        peak_width = sigma_in;
        if (!s.found) continue;
        sphere.collect(grid, rbm_symmetry_images(s.position), profile_radius);
        std::vector<std::array<float, 2>> rows;
        rows.reserve(sphere.touched.size());
        for (std::size_t p : sphere.touched) rows.push_back({sphere.nearest[p], map[p]});
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
        // A run of equal distances becomes its first entry with the running
        // pairwise mean of the densities.
        std::vector<std::array<float, 2>> list;
        for (const auto& r : rows) {
            if (!list.empty() && std::fabs(r[0] - list.back()[0]) < 0.001f)
                list.back()[1] = 0.5f * (list.back()[1] + r[1]);
            else
                list.push_back(r);
        }
        std::size_t n = 0;
        while (n < list.size() && list[n][1] >= 0.0f) ++n;
        if (n == 0) n = list.size();
        if (n == 0) continue;
        const float reach = list[n - 1][0];
        float rho_max = 0.0f;
        for (std::size_t i = 0; i < n; ++i) rho_max = std::max(rho_max, list[i][1]);
        if (!(rho_max > 0.0f)) continue;
        float sigma = sigma_in;
        for (std::size_t i = 0; i < n; ++i)
            if (list[i][1] < 0.5f * rho_max) {
                if (i >= 2) sigma = list[i - 1][0];
                break;
            }
        if (!(sigma > 0.0f)) sigma = std::max(sigma_in, 0.5f);
        float amplitude = sigma * RBM_SQRT_TWO_PI * s.height;
        rbm_fit_radial_gaussian(list, n, amplitude, sigma);
        // The sharpened peak: 0.8 times as wide, 9/8 times as high.
        const float sharp = 0.8f * sigma;
        peak_width = sharp;
        const float a = 0.9f * RBM_SQRT_TWO_PI * s.height * sigma;
        for (std::size_t p : sphere.touched) {
            const float d = sphere.nearest[p];
            if (d > reach) continue;
            const float g = a * std::exp(-d * d / (2.0f * sharp * sharp)) / (RBM_SQRT_TWO_PI * sharp);
            map[p] = g;
            if (residual) c.residual_map[p] -= g;
        }
    }
}

}  // namespace

/// The Gaussian fit of one atom's radial density: integrated amplitude and
/// width from the rows (distance, density) 1..n, weights 1 / density.
void rbm_fit_radial_gaussian(const std::vector<std::array<float, 2>>& rows, std::size_t n, float& amplitude, float& sigma) {
    float q_best = 9999999.0f;
    for (int iteration = 0; iteration < 10; ++iteration) {
        double m11 = 0.0, m12 = 0.0, m22 = 0.0, b1 = 0.0, b2 = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const float d = rows[i][0], rho = rows[i][1];
            if (!(rho > 0.0f)) continue;
            const double w = 1.0 / rho;
            const double u = std::exp(-static_cast<double>(d) * d / (2.0 * sigma * sigma));
            const double ga = u / (sigma * RBM_SQRT_TWO_PI);
            const double gs = amplitude / (static_cast<double>(sigma) * sigma * RBM_SQRT_TWO_PI) *
                              (static_cast<double>(d) * d / (static_cast<double>(sigma) * sigma) - 1.0) * u;
            const double f = amplitude * ga;
            m11 += w * ga * ga;
            m12 += w * ga * gs;
            m22 += w * gs * gs;
            b1 += w * (rho - f) * ga;
            b2 += w * (rho - f) * gs;
        }
        const double det = m11 * m22 - m12 * m12;
        // A singular system ends the fit with the values so far.
        if (!(std::fabs(det) > 1e-30 * std::max(1.0, std::fabs(m11 * m22)))) break;
        const double da = (b1 * m22 - b2 * m12) / det;
        const double ds = (m11 * b2 - m12 * b1) / det;
        const float a_new = amplitude + static_cast<float>(da) > 0.0f ? amplitude + static_cast<float>(da) : amplitude;
        const float s_new = sigma + static_cast<float>(ds) > 0.05f ? sigma + static_cast<float>(ds) : sigma;
        double dev = 0.0, sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const float d = rows[i][0];
            const double f = a_new / (s_new * RBM_SQRT_TWO_PI) * std::exp(-static_cast<double>(d) * d / (2.0 * s_new * s_new));
            dev += std::fabs(rows[i][1] - f);
            sum += rows[i][1];
        }
        const float q = sum != 0.0 ? static_cast<float>(dev / sum) : 9999999.0f;
        if (q < q_best) {
            q_best = q;
            amplitude = a_new;
            sigma = s_new;
        }
    }
}

rbm_grid rbm_current_grid() {
    rbm_grid grid;
    const auto& md = map_density_module();
    grid.nx = md.grid_points[0];
    grid.ny = md.grid_points[1];
    grid.nz = md.grid_points[2];
    const CELL_TYPE cell = cell_from_parameters(current_crystal().current_cell);
    grid.g = cell.cell_metric_tensor();
    const auto& gs = cell.cell_reciprocal_metric_tensor();
    for (std::size_t a = 0; a < 3; ++a) grid.reciprocal_length[a] = std::sqrt(std::max(gs[4 * a], 0.0f));
    return grid;
}

std::vector<map_vec3> rbm_symmetry_images(const map_vec3& position) {
    const symmetry_area_type& area = symmetry_area();
    const int centrings = std::clamp(map_symmetry_module().map_centring_count, 1, 4);
    const int signs = area.centrosymmetric != 0 ? 2 : 1;
    const int operators = std::max(1, area.op_count);
    std::vector<map_vec3> images;
    images.reserve(dens_ix(centrings * signs * operators));
    for (int cv = 1; cv <= centrings; ++cv)
        for (int s = 0; s < signs; ++s)
            for (int op = 1; op <= operators; ++op) {
                map_vec3 image{};
                apply_symop(position, op, s == 0 ? 1.0f : -1.0f, image, cv);
                images.push_back(image);
            }
    return images;
}

float rbm_distance_to_images(const map_vec3& p, const std::vector<map_vec3>& images, const mat3f& g) {
    float best = 1e10f;
    for (const map_vec3& e : images) best = std::min(best, min_image_distance({p[0], p[1], p[2]}, {e[0], e[1], e[2]}, g));
    return best;
}

int rbm_heaviest_atomic_number() {
    const element_list& sp = current_crystal().job_species;
    int z = 0;
    for (int s = sp.lower; s <= sp.upper(); ++s) z = std::max(z, static_cast<int>(sp(s).atomic_number));
    return z;
}

void rbm_search_peaks(float* map, int expected) {
    map_peak_list_state& pl = map_peak_list_module();
    atomi_state& w = atomi_module();
    if (!w.allocated) alloc_atomi_arrays(1);
    const int old_mode = pl.prescribed_count;
    const float old_request = pl.peaks_requested;
    pl.prescribed_count = 1;
    pl.peaks_requested = static_cast<float>(std::max(expected, 1));
    recycling_module().content_atom_count = recycling_content_atoms();
    w.work_atom_count = 0;
    // A search that finds nothing leaves the first row as it was: mark it.
    constexpr float no_peak = -3.0e38f;
    if (!w.work_coords.empty()) w.work_coords[0][3] = no_peak;
    int status = 0, nrefl = 0;
    find_map_peaks(map, status, nrefl);
    if (!w.work_coords.empty() && w.work_coords[0][3] == no_peak) w.work_atom_count = 0;
    pl.prescribed_count = old_mode;
    pl.peaks_requested = old_request;
}

void sort_table_rows(std::span<float> table, int n, int m, int k) {
    if (n < 1 || m < 1 || k < 1 || k > m || table.size() < dens_ix(n) * dens_ix(m)) return;
    std::vector<std::size_t> order(dens_ix(n));
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return table[a * dens_ix(m) + dens_ix(k - 1)] < table[b * dens_ix(m) + dens_ix(k - 1)];
    });
    std::vector<float> copy(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(dens_ix(n) * dens_ix(m)));
    for (std::size_t r = 0; r < order.size(); ++r)
        for (std::size_t col = 0; col < dens_ix(m); ++col) table[r * dens_ix(m) + col] = copy[order[r] * dens_ix(m) + col];
}

void single_atom_density_profile(int reflection_count, float& profile_radius, int& profile_rows, float& peak_width,
                                 int mode, int detail) {
    completion_state& c = completion_module();
    atomi_state& w = atomi_module();
    map_density_state& md = map_density_module();
    const current_crystal_state& cc = current_crystal();
    const rbm_grid grid = rbm_current_grid();
    const std::size_t npts = grid.points();
    profile_rows = 0;
    profile_radius = RBM_PROFILE_RADIUS_CAP;
    peak_width = 0.5f;
    const int n_shells_max = static_cast<int>(std::min<std::size_t>(npts, RBM_MAX_SHELLS));
    c.ripple_profile.assign(dens_ix(2 * std::max(n_shells_max, 1)), 0.0f);
    const int atoms = atom_count(c.work_atoms);
    if (atoms == 0 || npts < 2 || !md.allocated()) return;
    // The atom: the first one on a general position, else the first.
    int chosen = 1;
    for (int a = 1; a <= atoms; ++a)
        if (c.work_atoms(a).site_factor > 0.9f) {
            chosen = a;
            break;
        }
    const ATOM_TYPE& atom = c.work_atoms(chosen);
    const float e = rbm_heaviest_atomic_number() >= 18 && atom_atomic_number(atom) <= 17 ? 1.2f : 1.0f;
    // Its structure factors alone, with every symmetry image.
    reflection_list single = c.work_reflections;
    atom_list one(std::vector<ATOM_TYPE>{atom});
    structure_factors_dispatch(single, one, cc.current_space_group, cc.job_species, job_radiation_type(), false);
    const int n = std::clamp(reflection_count, 0, single.size());
    std::vector<std::int32_t> hkl(dens_ix(3 * n)), phases(dens_ix(n));
    std::vector<float> amplitudes(dens_ix(n)), weights(dens_ix(n), 1.0f);
    for (int i = 0; i < n; ++i) {
        const REFLECTION_TYPE& r = single[dens_ix(i)];
        hkl[dens_ix(3 * i)] = r.h;
        hkl[dens_ix(3 * i + 1)] = r.k;
        hkl[dens_ix(3 * i + 2)] = r.l;
        phases[dens_ix(i)] = r.phase_calc;
        amplitudes[dens_ix(i)] = mode >= 2 ? resolution_bias_factor(std::sqrt(std::max(r.stol2, 0.0f))) * r.f_calc : r.f_calc;
    }
    const int entry_count = w.work_atom_count;
    if (detail == 1) {
        write_listing("");
        write_listing(" Input atom for calculating rho: x y z B" + fio::fmt_f(atom.x, 10, 3) + fio::fmt_f(atom.y, 10, 3) +
                      fio::fmt_f(atom.z, 10, 3) + fio::fmt_f(atom.b_iso, 10, 3) + fio::fmt_i(atom.element_code, 3));
        write_listing("");
    }
    std::fill(md.density_grid.begin(), md.density_grid.end(), 0.0f);
    compute_density_grid(hkl.data(), amplitudes.data(), phases.data(), weights.data(), n, false, md.density_grid.data());
    float* map = md.density_grid.data();
    // The atom's peak and the nearest neighbouring peak beyond 1.5 A.
    rbm_search_peaks(map, entry_count);
    map_vec3 r0{atom.x, atom.y, atom.z};
    if (w.work_atom_count > 0) r0 = {w.work_coords[0][0], w.work_coords[0][1], w.work_coords[0][2]};
    const std::vector<map_vec3> r0_images = rbm_symmetry_images(r0);
    float neighbour = 1e10f;
    for (int p = 0; p < w.work_atom_count; ++p) {
        const auto& q = w.work_coords[dens_ix(p)];
        const float d = rbm_distance_to_images({q[0], q[1], q[2]}, r0_images, grid.g);
        if (d > 1.5f && d < neighbour) neighbour = d;
    }
    // The nearest density minimum.
    negate_map(map);
    rbm_search_peaks(map, entry_count);
    float radius = 1e8f;
    for (int p = 0; p < w.work_atom_count; ++p) {
        const auto& q = w.work_coords[dens_ix(p)];
        radius = std::min(radius, rbm_distance_to_images({q[0], q[1], q[2]}, r0_images, grid.g));
    }
    negate_map(map);
    // The maximum and the distances of every grid point from it.
    float t = -1e10f;
    map_vec3 centre{};
    for (int i = 0; i < grid.nx; ++i)
        for (int j = 0; j < grid.ny; ++j)
            for (int k = 0; k < grid.nz; ++k) {
                const float v = map[grid.index(i, j, k)];
                if (v > t) {
                    t = v;
                    centre = grid_fraction(grid, i, j, k);
                }
            }
    const std::vector<map_vec3> images = rbm_symmetry_images(centre);
    std::vector<float> distance(npts);
    float dmin = 1e10f, dmax = 0.0f;
    for (int k = 0; k < grid.nz; ++k)
        for (int j = 0; j < grid.ny; ++j)
            for (int i = 0; i < grid.nx; ++i) {
                const float d = rbm_distance_to_images(grid_fraction(grid, i, j, k), images, grid.g);
                distance[grid.index(i, j, k)] = d;
                dmin = std::min(dmin, d);
                dmax = std::max(dmax, d);
            }
    float width = -1e8f;
    for (std::size_t p = 0; p < npts; ++p)
        if (distance[p] < radius && map[p] > 0.5f * t && distance[p] > width) width = distance[p];
    // Shells of equal width from the nearest to the farthest point.
    const int shells = n_shells_max;
    const float step = shells > 1 ? (dmax - dmin) / static_cast<float>(shells - 1) : std::max(dmax - dmin, 1e-6f);
    std::vector<int> count(dens_ix(shells), 0);
    std::vector<float> outer(dens_ix(shells), 0.0f), value(dens_ix(shells), 0.0f);
    for (std::size_t p = 0; p < npts; ++p) {
        int m = step > 0.0f ? static_cast<int>((distance[p] - dmin) / step) : 0;
        m = std::clamp(m, 0, shells - 1);
        const std::size_t s = dens_ix(m);
        value[s] = count[s] == 0 ? map[p] : std::max(value[s], map[p]);
        ++count[s];
    }
    for (int m = 0; m < shells; ++m)
        if (count[dens_ix(m)] > 0)
            outer[dens_ix(m)] = dmin + static_cast<float>(m == shells - 1 ? m + 2 : m + 1) * step;
    // The first corrected shell: negative within 2.5 A, else the first one
    // beyond 0.8 A closer than the neighbouring peak.
    int first = -1;
    bool by_distance = false;
    for (int m = 0; m < shells && first < 0; ++m)
        if (count[dens_ix(m)] > 0 && value[dens_ix(m)] < 0.0f && outer[dens_ix(m)] < 2.5f) first = m;
    for (int m = 1; m < shells && first < 0; ++m)
        if (outer[dens_ix(m)] > 0.8f && outer[dens_ix(m)] < neighbour) {
            first = m;
            by_distance = true;
        }
    if (radius > 1000.0f && by_distance) radius = outer[dens_ix(first)];
    // No minimum anywhere: the profile radius stays within the correction's reach.
    radius = std::min(radius, RBM_PROFILE_RADIUS_CAP);
    for (int m = 0; m < shells; ++m) {
        float& v = value[dens_ix(m)];
        v = m >= std::max(first, 0) && t != 0.0f ? -v / t : 0.0f;
        if (outer[dens_ix(m)] > 7.0f) v = 0.0f;
    }
    for (int m = 0; m < shells; ++m) {
        if (count[dens_ix(m)] == 0) continue;
        c.ripple_profile[dens_ix(2 * profile_rows)] = outer[dens_ix(m)];
        c.ripple_profile[dens_ix(2 * profile_rows + 1)] = e * value[dens_ix(m)];
        ++profile_rows;
    }
    profile_radius = radius;
    peak_width = width > 0.0f ? width : 0.5f;
    // The model back in the working arrays.
    w.work_atom_count = entry_count;
    copy_atoms_to_work_list(c.work_atoms);
}

int remove_ripples_around_atoms(std::span<float> map, int profile_rows) {
    completion_state& c = completion_module();
    const rbm_grid grid = rbm_current_grid();
    if (map.size() < grid.points()) return 0;
    const int rows = std::clamp(profile_rows, 0, static_cast<int>(c.ripple_profile.size() / 2));
    const float reach = ripple_reach(c.ripple_profile, rows);
    sphere_points sphere;
    const atom_list atoms = c.work_atoms;
    for (const ATOM_TYPE& atom : atoms) {
        const int request = take_user_request();
        if (request == 1 || request == 2) return request;
        if (rows == 0 || !(reach > 0.0f)) continue;
        const snapped_atom s = snap_atom_to_grid(grid, map, {atom.x, atom.y, atom.z});
        if (!s.found || !(s.height > 0.0f)) continue;
        sphere.collect(grid, rbm_symmetry_images(s.position), reach);
        for (std::size_t p : sphere.touched) {
            const float d = sphere.nearest[p];
            // The first shell whose outer radius lies beyond d.
            int lo = 0, hi = rows;
            while (lo < hi) {
                const int mid = (lo + hi) / 2;
                if (c.ripple_profile[dens_ix(2 * mid)] > d) hi = mid;
                else lo = mid + 1;
            }
            if (lo < rows) map[p] += 0.5f * s.height * c.ripple_profile[dens_ix(2 * lo + 1)];
        }
    }
    return 0;
}

void correct_density_around_atoms(std::span<float> map, float profile_radius, int profile_rows, float& peak_width,
                                  int mode, int& user_request) {
    completion_state& c = completion_module();
    atomi_state& w = atomi_module();
    const int entry_count = w.work_atom_count;
    user_request = 0;
    for (int pass = 1; pass <= 2; ++pass) {
        const int request = remove_ripples_around_atoms(map, profile_rows);
        if (request == 1 || request == 2) {
            user_request = request;
            return;
        }
        // The corrected map's peaks become the model.
        const int old_atoms = atom_count(c.work_atoms);
        rbm_search_peaks(map.data(), std::max(old_atoms, 1));
        c.previous_atom_count = old_atoms;
        compare_models(2, 0, 2);
    }
    sharpen_atom_peaks(map, std::min(profile_radius, RBM_PROFILE_RADIUS_CAP), peak_width, mode);
    // Light-atom structures: the model once more from the sharpened map.
    if (rbm_heaviest_atomic_number() >= 18) return;
    rbm_search_peaks(map.data(), std::max(entry_count, 1));
    compare_models(2, 0, 2);
}

float resolution_bias_factor(float s) {
    const auto& p = completion_module().resolution_bias_coefficients;
    return p[0] + s * (p[1] + s * (p[2] + s * (p[3] + s * p[4])));
}

}  // namespace zarn
