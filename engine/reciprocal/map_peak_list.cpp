#include "reciprocal/map_peak_list.h"

#include <algorithm>
#include <cmath>

#include "base/engine_channel.h"
#include "crystal/atomi.h"
#include "crystal/elements.h"
#include "reciprocal/fourier_cell.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/map_density.h"
#include "reciprocal/recycling_state.h"
#include "store/riflessi.h"

#include "crystal/atom_basic.h"
#include "crystal/current_crystal.h"
#include "crystal/site_symmetry.h"
#include "crystal/symmetry_area.h"
#include "crystal/unit_cell.h"

namespace zarn {

map_peak_list_state& map_peak_list_module() {
    static map_peak_list_state s;
    return s;
}

void map_peak_list_release() { map_peak_list_module() = map_peak_list_state{}; }

int site_symmetry_in_current_group(const map_vec3& position, map_vec3& site_position,
                                   std::array<int, 10>& site_info, int options) {
    const current_crystal_state& c = current_crystal();
    const CELL_TYPE cell = cell_from_parameters(c.current_cell);
    ATOM_TYPE in;
    in.x = position[0];
    in.y = position[1];
    in.z = position[2];
    ATOM_TYPE out;
    site_codes_type codes{};
    const int family = symmetry_area().sg_family > 0 ? symmetry_area().sg_family : 1;
    // Level 2: the search and the parameter codes, no listing.
    const int result = find_site_symmetry(in, out, codes, c.current_space_group, family, cell.metric,
                                          options > 0 ? options : 2, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          &map_peak_list_module().last_site_orders);
    site_position = {out.x, out.y, out.z};
    site_info = codes;
    return codes[9] > 1 ? -1 : (result == -1 && codes[9] > 1 ? -1 : 1);
}

}  // namespace zarn

// ---------------------------------------------------------------------------
// The peak search
// ---------------------------------------------------------------------------

namespace zarn {

namespace {

/// Offsets (dy, dz, dx) of the centre (number 10) and its 18 neighbours.
constexpr std::array<std::array<int, 3>, 19> neighbour_offsets{{{-1, 0, -1}, {-1, -1, 0}, {-1, 0, 0}, {-1, 1, 0},
                                                                {-1, 0, 1},  {0, -1, -1}, {0, 0, -1}, {0, 1, -1},
                                                                {0, -1, 0},  {0, 0, 0},   {0, 1, 0},  {0, -1, 1},
                                                                {0, 0, 1},   {0, 1, 1},   {1, 0, -1}, {1, -1, 0},
                                                                {1, 0, 0},   {1, 1, 0},   {1, 0, 1}}};

struct merge_limits {
    float d2 = 0.0f;
    std::array<float, 3> axis{};
    std::array<float, 9> G{};
};

merge_limits current_merge_limits() {
    merge_limits m;
    const fourier_cell_state& f = fourier_cell_module();
    if (f.G[0] > 0.0f && f.e_a > 0.0f) {
        m.d2 = f.d_sep;  // held squared after the map geometry set-up
        m.axis = {f.e_a, f.e_b, f.e_c};
        m.G = f.G;
        return m;
    }
    // Without the Fourier set-up: the default separation on the current cell.
    const CELL_TYPE cell = cell_from_parameters(current_crystal().current_cell);
    const float d = 0.85f;
    m.d2 = d * d;
    const auto& c = current_crystal().current_cell;
    const float v = cell.volume > 0.0f ? cell.volume : 1.0f;
    constexpr float rad = 3.14159265f / 180.0f;
    m.axis = {d * c[1] * c[2] * std::sin(c[3] * rad) / v, d * c[0] * c[2] * std::sin(c[4] * rad) / v,
              d * c[0] * c[1] * std::sin(c[5] * rad) / v};
    m.G = cell.metric;  // symmetric: rows and columns alike
    return m;
}

int general_multiplicity_of_current_group() {
    const symmetry_area_type& a = symmetry_area();
    const int lattice = a.lattice_points > 0.0f ? static_cast<int>(a.lattice_points + 0.5f) : 1;
    return std::max(1, (a.centrosymmetric != 0 ? 2 : 1) * std::max(a.op_count, 1) * lattice);
}

int site_order(const std::array<float, 5>& peak) {
    map_vec3 site{};
    std::array<int, 10> info{};
    site_symmetry_in_current_group({peak[0], peak[1], peak[2]}, site, info, 1);
    return std::max(1, info[9]);
}

void sort_by_height(std::vector<std::array<float, 5>>& list, std::size_t from, std::size_t to) {
    std::stable_sort(list.begin() + static_cast<std::ptrdiff_t>(from), list.begin() + static_cast<std::ptrdiff_t>(to),
                     [](const auto& a, const auto& b) { return a[3] > b[3]; });
}

}  // namespace

void negate_map(float* map) {
    const auto& g = map_density_module().grid_points;
    const std::size_t n = static_cast<std::size_t>(g[0]) * g[1] * g[2];
    for (std::size_t i = 0; i < n; ++i) map[i] = -map[i];
}

void search_map_peaks(const float* map, int& /*status*/, int& out_nrefl, int second_pass) {
    map_peak_list_state& st = map_peak_list_module();
    atomi_state& at = atomi_module();
    recycling_state& rs = recycling_module();
    if (!at.allocated) alloc_atomi_arrays(1);
    const auto& g = map_density_module().grid_points;
    const int nx = g[0], ny = g[1], nz = g[2];
    const float content = rs.content_atom_count;
    const int entry_count = at.work_atom_count;
    // Estimates.
    int t = static_cast<int>(11.0f * content + 13.0f) / 9;
    t = std::clamp(t, 20, 480);
    int v = std::clamp(static_cast<int>(3.0f * content + 3.0f), 20, 480);
    at.work_atom_count = t;
    st.peaks_wanted = v;
    st.peak_table_limit = 500;
    const int table_limit = std::min(2 * t, 500);
    std::vector<std::array<float, 5>> list;
    if (second_pass == 1) {
        const int before = std::clamp(entry_count, 0, static_cast<int>(at.work_coords.size()));
        list.assign(at.work_coords.begin(), at.work_coords.begin() + before);
    }
    const std::size_t first = list.size();
    const merge_limits lim = current_merge_limits();
    const int multiplicity = general_multiplicity_of_current_group();
    const float row5 = second_pass == 1 ? 1.0f : -1.0f;
    auto value = [&](int x, int y, int z) {
        x = (x % nx + nx) % nx;
        y = (y % ny + ny) % ny;
        z = (z % nz + nz) % nz;
        return map[static_cast<std::size_t>(x) + static_cast<std::size_t>(nx) * (static_cast<std::size_t>(y) + static_cast<std::size_t>(ny) * z)];
    };
    float threshold = 0.0f;
    std::array<float, 19> nb{};
    for (;;) {
        for (int y = 0; y < ny; ++y)
            for (int z = 0; z < nz; ++z)
                for (int x = 0; x < nx; ++x) {
                    const float c = value(x, y, z);
                    if (c < threshold) continue;
                    bool peak = true;
                    for (int q = 0; q < 19 && peak; ++q) {
                        if (q == 9) continue;
                        const auto& o = neighbour_offsets[static_cast<std::size_t>(q)];
                        nb[static_cast<std::size_t>(q)] = value(x + o[2], y + o[0], z + o[1]);
                        peak = q < 9 ? c > nb[static_cast<std::size_t>(q)] : c >= nb[static_cast<std::size_t>(q)];
                    }
                    if (!peak) continue;
                    nb[9] = c;
                    // Sub-grid position.
                    const float F = nb[2] + nb[6] + nb[8] + nb[10] + nb[12] + nb[16];
                    float E = 0.0f;
                    for (int q = 0; q < 19; ++q)
                        if (q != 9 && q != 2 && q != 6 && q != 8 && q != 10 && q != 12 && q != 16) E += nb[static_cast<std::size_t>(q)];
                    const float D = 30.0f * c + 11.0f * F - 8.0f * E;
                    const float d = D / 63.0f;
                    std::array<float, 3> grad{};  // x, y, z
                    for (int q = 0; q < 19; ++q) {
                        const auto& o = neighbour_offsets[static_cast<std::size_t>(q)];
                        grad[0] += static_cast<float>(o[2]) * nb[static_cast<std::size_t>(q)];
                        grad[1] += static_cast<float>(o[0]) * nb[static_cast<std::size_t>(q)];
                        grad[2] += static_cast<float>(o[1]) * nb[static_cast<std::size_t>(q)];
                    }
                    std::array<float, 3> s{};
                    if (std::lround(D) != 0 && std::abs(d) >= 0.001f) {
                        for (int q = 0; q < 3; ++q) s[static_cast<std::size_t>(q)] = grad[static_cast<std::size_t>(q)] / 10.0f / d;
                        if (std::abs(s[0]) > 1.0f || std::abs(s[1]) > 1.0f || std::abs(s[2]) > 1.0f) s = {0, 0, 0};
                    }
                    // Position (x and z counted 1..n, n standing for 0).
                    const std::array<float, 5> cand{(static_cast<float>(x == 0 ? nx : x) + s[0]) / nx,
                                                    (static_cast<float>(y) + s[1]) / ny,
                                                    (static_cast<float>(z == 0 ? nz : z) + s[2]) / nz, c, row5};
                    // Merging with the symmetry equivalents already listed.
                    std::ptrdiff_t replaced = -1;
                    bool dropped = false;
                    if (list.size() > first) {
                        for (int e = 1; e <= multiplicity && !dropped; ++e) {
                            map_vec3 p{};
                            nth_equivalent_position(e, p, cand[0], cand[1], cand[2]);
                            for (std::size_t m = first; m < list.size() && !dropped; ++m) {
                                std::array<float, 3> dl{};
                                bool close = true;
                                for (int q = 0; q < 3; ++q) {
                                    float v2 = list[m][static_cast<std::size_t>(q)] - p[static_cast<std::size_t>(q)];
                                    v2 -= std::round(v2);
                                    dl[static_cast<std::size_t>(q)] = v2;
                                    if (std::abs(v2) > lim.axis[static_cast<std::size_t>(q)]) close = false;
                                }
                                if (!close) continue;
                                float dd = 0.0f;
                                for (int r = 0; r < 3; ++r)
                                    for (int q = 0; q < 3; ++q)
                                        dd += dl[static_cast<std::size_t>(r)] * lim.G[static_cast<std::size_t>(3 * r + q)] * dl[static_cast<std::size_t>(q)];
                                if (dd > lim.d2) continue;
                                if (replaced >= 0 && static_cast<std::size_t>(replaced) != m) list[static_cast<std::size_t>(replaced)][3] = 0.0f;
                                if (list[m][3] >= cand[3]) {
                                    dropped = true;
                                } else {
                                    list[m] = cand;
                                    replaced = static_cast<std::ptrdiff_t>(m);
                                }
                            }
                        }
                    }
                    if (dropped || replaced >= 0) continue;
                    list.push_back(cand);
                    // Table full.
                    if (static_cast<int>(list.size() - first) >= table_limit) {
                        sort_by_height(list, first, list.size());
                        list.resize(first + static_cast<std::size_t>(v));
                        threshold = std::trunc(list.back()[3] + 0.5f);
                    }
                }
        // Enough peaks, or a lower threshold.
        sort_by_height(list, first, list.size());
        if (static_cast<int>(list.size() - first) >= v) break;
        threshold -= 100.0f;
        if (threshold < -200.0f) {
            v = static_cast<int>(list.size() - first);
            st.peaks_wanted = v;
            break;
        }
    }
    // Peaks on sites of too high an order.
    bool removed = false;
    for (std::size_t j = first; j < list.size(); ++j)
        if (1.0f / static_cast<float>(site_order(list[j])) > 1.2f * content) {
            list[j][3] = -999999.0f;
            removed = true;
        }
    if (removed) {
        sort_by_height(list, first, list.size());
        while (list.size() > first && list.back()[3] == -999999.0f) list.pop_back();
    }
    // Occupancies and the two counts.
    const float limit = std::max(content, static_cast<float>(fourier_cell_module().n_expected));
    int P = 1, Q = 0;
    float running = 0.0f;
    for (std::size_t j = 0; j < list.size(); ++j) {
        const float inv = 1.0f / static_cast<float>(site_order(list[j]));
        // The second search changes only its own (positive) rows.
        if (second_pass != 1 || (j >= first && list[j][4] > 0.0f)) list[j][4] *= inv;
        if (list[j][3] > 0.001f) P = static_cast<int>(j) + 1;
        running += inv;
        if (running <= limit) Q = static_cast<int>(j) + 1;
    }
    // The final count.
    int count;
    if (st.prescribed_count == 1) {
        st.peaks_wanted = std::min(v, P);
        count = std::min({P, std::max(t, 5), static_cast<int>(std::lround(st.peaks_requested))});
    } else {
        const int q2 = std::min(Q, P);
        int a = t, b = v;
        if (st.fixed_count <= 0) {
            a = std::min((11 * q2 + 13) / 9, 480);
            b = std::min((3 * q2 + 1) / 2, 480);
        }
        st.peaks_wanted = std::min(b, P);
        count = std::max(5, std::min(P, std::max({a, b, 5})));
        out_nrefl = riflessi_module().refl_count;
    }
    count = std::min(count, at.work_atom_capacity);
    // The list becomes the working peaks; rows beyond it keep what they held.
    for (std::size_t j = 0; j < list.size() && static_cast<int>(j) < at.work_atom_capacity; ++j) {
        at.work_coords[j] = list[j];
        at.work_element_code[j] = 0;
    }
    at.work_atom_count = count;
    st.peak_heights.assign(static_cast<std::size_t>(count), 0.0f);
    for (int j = 0; j < count; ++j) st.peak_heights[static_cast<std::size_t>(j)] = at.work_coords[static_cast<std::size_t>(j)][3];
}

void find_map_peaks(float* map, int& status, int& out_nrefl) {
    search_map_peaks(map, status, out_nrefl, 0);
    if (status < 0 || job_radiation_type() == 0) return;
    const element_list& sp = current_crystal().job_species;
    bool negative = false;
    for (int s = sp.lower; s <= sp.upper(); ++s) negative = negative || sp(s).neutron_b < 0.0f;
    if (!negative) return;
    negate_map(map);
    search_map_peaks(map, status, out_nrefl, 1);
}

void find_current_map_peaks(int& status, int& out_nrefl, int keep_peaks) {
    map_density_state& md = map_density_module();
    if (md.density_grid.empty()) {
        write_listing(" No map to search for peaks");
        status = -1;
        return;
    }
    map_peak_list_state& st = map_peak_list_module();
    const int old_mode = st.prescribed_count;
    if (keep_peaks > 0) {
        st.prescribed_count = 1;
        st.peaks_requested = static_cast<float>(keep_peaks);
    }
    find_map_peaks(md.density_grid.data(), status, out_nrefl);
    st.prescribed_count = old_mode;
}

}  // namespace zarn
