#include "reciprocal/map_density.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <set>

#include "base/engine_channel.h"
#include "base/engine_stop.h"
#include "base/fortran_io.h"
#include "crystal/current_crystal.h"
#include "crystal/symmetry_area.h"
#include "crystal/unit_cell.h"
#include "reciprocal/grid_transforms.h"
#include "reciprocal/recycling_state.h"

namespace zarn {

map_density_state& map_density_module() {
    static map_density_state s;
    return s;
}

void map_density_release() {
    map_density_state& m = map_density_module();
    m.density_grid = std::vector<float>();
    m.second_grid = std::vector<float>();
    m.grid_points = {};
}

void allocate_map(int mode) {
    map_density_state& m = map_density_module();
    if (mode != 1) {
        m.density_grid = std::vector<float>();
        m.second_grid = std::vector<float>();
        return;
    }
    const auto& g = m.grid_points;
    if (g[0] < 1 || g[1] < 1 || g[2] < 2) engine_stop("Map Allocation Error");
    const std::size_t size = m.plane() * static_cast<std::size_t>(g[2] + 2);
    try {
        if (m.density_grid.size() != size) m.density_grid.assign(size, 0.0f);
        if (m.second_grid.size() != size) m.second_grid.assign(size, 0.0f);
    } catch (const std::bad_alloc&) {
        fio::write_line(0, "Map Allocation Error");
        engine_stop("Map Allocation Error");
    }
    std::fill(m.density_grid.begin(), m.density_grid.end(), 0.0f);
    std::fill(m.second_grid.begin(), m.second_grid.end(), 0.0f);
}

void compute_density_grid(const std::int32_t* indices, const float* amplitudes, const std::int32_t* phases,
                          const float* weights, int n, bool real_only, float* grid, float* out_real,
                          float* out_imag) {
    const map_density_state& m = map_density_module();
    const int nx = m.grid_points[0], ny = m.grid_points[1], nz = m.grid_points[2];
    if (!grid || nx < 1 || ny < 1 || nz < 2) return;
    const std::size_t P = m.plane();
    std::fill(grid, grid + P * static_cast<std::size_t>(nz), 0.0f);
    recycling_module().refl_written = 0;
    const symmetry_area_type& area = symmetry_area();
    const int ns = area.op_count >= 1 ? area.op_count : 1;
    std::vector<float> A(static_cast<std::size_t>(std::max(n, 0))), B(A.size());
    for (int i = 0; i < n; ++i) {
        const float aw = amplitudes[i] * weights[i];
        if (real_only) {
            A[static_cast<std::size_t>(i)] = aw;
            B[static_cast<std::size_t>(i)] = 0.0f;
        } else {
            const float phi = static_cast<float>(phases[i]) * DEG_TO_RAD;
            A[static_cast<std::size_t>(i)] = aw * std::cos(phi);
            B[static_cast<std::size_t>(i)] = aw * std::sin(phi);
        }
    }
    // The grid holds coefficients with |l| < nz / 2; others cannot be placed.
    const int lmax_grid = nz / 2 - 1;
    auto at = [&](int x, int y, int plane) { return static_cast<std::size_t>(x) + static_cast<std::size_t>(nx) * (static_cast<std::size_t>(y) + static_cast<std::size_t>(ny) * static_cast<std::size_t>(plane)); };
    for (int i = 0; i < n; ++i) {
        const int h = indices[3 * i], k = indices[3 * i + 1], l = indices[3 * i + 2];
        const float a = A[static_cast<std::size_t>(i)], b = B[static_cast<std::size_t>(i)];
        for (int j = 0; j < ns; ++j) {
            int hp = h, kp = k, lp = l;
            float ct = 1.0f, st = 0.0f;
            if (area.op_count >= 1) {
                const auto& R = area.sg_rotations[static_cast<std::size_t>(j)];
                hp = h * R[0][0] + k * R[1][0] + l * R[2][0];
                kp = h * R[0][1] + k * R[1][1] + l * R[2][1];
                lp = h * R[0][2] + k * R[1][2] + l * R[2][2];
                const auto& t = area.sg_translations[static_cast<std::size_t>(j)];
                const float theta = -6.2831855f * (static_cast<float>(h) * t[0] + static_cast<float>(k) * t[1] +
                                                   static_cast<float>(l) * t[2]);
                const auto ph = unit_phasor(theta);
                ct = ph[0];
                st = ph[1];
            }
            if (std::abs(lp) > lmax_grid) continue;
            const float cr = a * ct - b * st;
            const float ci = a * st + b * ct;
            if (lp >= 0) {
                const std::size_t e = at(wrap_grid_index(hp, nx), wrap_grid_index(kp, ny), 2 * lp);
                grid[e] = cr;
                grid[e + P] = ci;
            }
            if (lp <= 0) {
                const std::size_t e = at(wrap_grid_index(-hp, nx), wrap_grid_index(-kp, ny), -2 * lp);
                grid[e] = cr;
                grid[e + P] = -ci;
            }
        }
    }
    grid[0] = 0.0f;
    hermitian_synthesis_3d(grid, nx, ny, nz);
    if (out_real && out_imag)
        for (int i = 0; i < n; ++i) {
            out_real[i] = A[static_cast<std::size_t>(i)];
            out_imag[i] = B[static_cast<std::size_t>(i)];
        }
}

float model_f000(const atom_list& atoms, const element_list& species, const SPACEG_TYPE& group, int radiation) {
    if (species.empty()) return 0.0f;
    float sum = 0.0f;
    if (atom_count(atoms) > 0) {
        const float m = static_cast<float>(group.n_operators > 0 ? group.n_operators : 1);
        for (int i = 1; i <= atom_count(atoms); ++i) {
            const ATOM_TYPE& a = atoms[i - 1];
            if (radiation == 0) {
                sum += static_cast<float>(atom_atomic_number(a)) * a.occupancy * a.site_factor;
            } else {
                const int s = atom_species_index(a);
                if (s >= species.lower && s <= species.upper())
                    sum += a.occupancy * a.site_factor * scattering_factor_at_zero(species(s), radiation);
            }
        }
        return m * sum;
    }
    for (int s = species.lower; s <= species.upper(); ++s) {
        const ELEMENT_TYPE& e = species(s);
        if (radiation == 0)
            sum += static_cast<float>(e.atomic_number) * e.cell_count;
        else
            sum += e.cell_count * scattering_factor_at_zero(e, radiation);
    }
    return sum;
}

void scale_map_absolute(float f000, const CELL_TYPE& cell) {
    map_density_state& m = map_density_module();
    if (!m.allocated() || !(cell.volume > 0.0f)) return;
    const std::size_t count = m.plane() * static_cast<std::size_t>(m.grid_points[2]);
    const float inv = 1.0f / cell.volume;
    for (std::size_t i = 0; i < count; ++i) m.density_grid[i] = (m.density_grid[i] + f000) * inv;
}

void scale_density_values(float f000, const CELL_TYPE& cell, std::vector<float>& values) {
    if (!(cell.volume > 0.0f)) return;
    for (float& v : values) v = (v + f000) / cell.volume;
}

void map_statistics(float* min_out, float* max_out, float& mean_out, float& rms_out, int* count_out,
                    bool positive_only) {
    const map_density_state& m = map_density_module();
    float mn = std::numeric_limits<float>::max(), mx = -std::numeric_limits<float>::max();
    double s1 = 0.0, s2 = 0.0;
    long long N = 0;
    if (m.allocated()) {
        const std::size_t count = m.plane() * static_cast<std::size_t>(m.grid_points[2]);
        for (std::size_t i = 0; i < count; ++i) {
            const float v = m.density_grid[i];
            if (positive_only && !(v > 0.0f)) continue;
            ++N;
            s1 += v;
            s2 += static_cast<double>(v) * v;
            mn = std::min(mn, v);
            mx = std::max(mx, v);
        }
    }
    // An empty selection has no mean: report 0 rather than dividing by zero.
    const double mean = N > 0 ? s1 / static_cast<double>(N) : 0.0;
    const double var = N > 0 ? s2 / static_cast<double>(N) - mean * mean : 0.0;
    mean_out = static_cast<float>(mean);
    rms_out = var > 0.0 ? static_cast<float>(std::sqrt(var)) : 0.0f;
    if (min_out) *min_out = mn;
    if (max_out) *max_out = mx;
    if (count_out) *count_out = static_cast<int>(N);
}

float map_density_at(const std::int32_t* i, const std::int32_t* j, const std::int32_t* k) {
    const map_density_state& m = map_density_module();
    if (!i || !j || !k || !m.allocated()) return 0.0f;
    const auto& g = m.grid_points;
    if (*i < 0 || *i >= g[0] || *j < 0 || *j >= g[1] || *k < 0 || *k >= g[2]) return 0.0f;
    return m.density_grid[static_cast<std::size_t>(*i) +
                          static_cast<std::size_t>(g[0]) * (static_cast<std::size_t>(*j) + static_cast<std::size_t>(g[1]) * static_cast<std::size_t>(*k))];
}

void direct_peak_heights(atom_list& peaks, const reflection_list& reflections, const CELL_TYPE& cell,
                         int radiation) {
    const symmetry_area_type& area = symmetry_area();
    const element_list& species = current_crystal().job_species;
    float s2 = 0.0f;
    if (radiation == 2) {
        const float shortest = std::min({cell.a, cell.b, cell.c});
        s2 = shortest > 0.0f ? 1.0f / (shortest * shortest) : 0.0f;
    }
    float f000 = 0.0f;
    for (int s = species.lower; s <= species.upper(); ++s)
        f000 += species(s).cell_count *
                (radiation == 2 ? element_scattering_factor(species(s), s2, radiation) : scattering_factor_at_zero(species(s), radiation));
    const int ns = area.op_count >= 1 ? area.op_count : 1;
    for (int p = 1; p <= atom_count(peaks); ++p) {
        ATOM_TYPE& peak = peaks[p - 1];
        double sum = 0.0;
        for (int r = 1; r <= reflections.size(); ++r) {
            const REFLECTION_TYPE& f = reflections[r - 1];
            std::set<long long> seen;
            for (int j = 0; j < ns; ++j) {
                int hp = f.h, kp = f.k, lp = f.l;
                float ht = 0.0f;
                if (area.op_count >= 1) {
                    const auto& R = area.sg_rotations[static_cast<std::size_t>(j)];
                    hp = f.h * R[0][0] + f.k * R[1][0] + f.l * R[2][0];
                    kp = f.h * R[0][1] + f.k * R[1][1] + f.l * R[2][1];
                    lp = f.h * R[0][2] + f.k * R[1][2] + f.l * R[2][2];
                    const auto& t = area.sg_translations[static_cast<std::size_t>(j)];
                    ht = static_cast<float>(f.h) * t[0] + static_cast<float>(f.k) * t[1] + static_cast<float>(f.l) * t[2];
                }
                const long long code = std::llabs(static_cast<long long>(hp) * 262144 + (kp + 256) * 512 + (lp + 256));
                if (!seen.insert(code).second) continue;
                const double arg = 6.283185307179586 *
                                   (hp * peak.x + kp * peak.y + lp * peak.z - (f.phase_calc / 360.0 - ht));
                sum += f.f_obs * std::cos(arg);
            }
        }
        float height = cell.volume > 0.0f ? static_cast<float>((f000 + 2.0 * sum) / cell.volume) : 0.0f;
        if (height < 0.0f) height = 0.001f;
        peak.height = height;
        write_listing(fio::list_directed(fio::values("PEAK ", p, height)));
    }
}

}  // namespace zarn
