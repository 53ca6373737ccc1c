// Patterson procedure: module state, the procedure's copy of the group, the
// map arrays, truncation, syntheses, the histogram cut level and the map
// peak search.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/engine_channel.h"
#include "crystal/unit_cell.h"
#include "base/engine_stop.h"
#include "base/frontend_bridge.h"
#include "reciprocal/grid_transforms.h"
#include "reciprocal/map_density.h"
#include "reciprocal/patterson.h"
#include "store/list_store.h"
#include "store/symmetry_list.h"

namespace zarn {

namespace {
patterson_state& state_instance() {
    static patterson_state s;
    return s;
}
}  // namespace

patterson_state& patterson_module() { return state_instance(); }

void patterson_release() { state_instance() = patterson_state{}; }

const std::array<std::array<int, 3>, 19> neighbour_offsets = {{{-1, 0, -1},
                                                               {0, -1, -1},
                                                               {0, 0, -1},
                                                               {0, 1, -1},
                                                               {1, 0, -1},
                                                               {-1, -1, 0},
                                                               {-1, 0, 0},
                                                               {-1, 1, 0},
                                                               {0, -1, 0},
                                                               {0, 0, 0},
                                                               {0, 1, 0},
                                                               {1, -1, 0},
                                                               {1, 0, 0},
                                                               {1, 1, 0},
                                                               {-1, 0, 1},
                                                               {0, -1, 1},
                                                               {0, 0, 1},
                                                               {0, 1, 1},
                                                               {1, 0, 1}}};

int modulo_index(int i, int n) {
    if (n <= 0) return 0;
    const int r = i % n;
    return r < 0 ? r + n : r;
}

float wrap_fraction(float x) {
    float v = x - std::trunc(x);
    if (v < 0.0f) v += 1.0f;
    if (v >= 1.0f) v -= 1.0f;
    return v;
}

int nint(float x) { return static_cast<int>(std::lround(x)); }

void patterson_trace_line(const std::string& line) {
    auto& s = patterson_module();
    if (s.keep_trace) s.trace_lines.push_back(line);
    write_listing(line);
}

// ---------------------------------------------------------------------------
// The procedure's copy of the group
// ---------------------------------------------------------------------------

namespace {
using mat = std::array<std::array<int, 3>, 3>;
mat multiply(const mat& a, const mat& b) {
    mat c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
    return c;
}
}  // namespace

patterson_symmetry patterson_symmetry_from_group(const SPACEG_TYPE& group, const cell6& cell) {
    patterson_symmetry s;
    s.cell = cell;
    s.symbol = group.hm_symbol;
    s.centric = group.centric_code != 0 ? 1 : 0;
    const int nprim = std::max(1, group.n_primitive);
    s.n = s.centric == 1 ? std::max(1, nprim / 2) : nprim;
    s.ops.clear();
    if (s.centric == 1) {
        // The operators whose negation (about the origin, translations
        // included) is not yet listed; the rest are the inversion copies.
        std::vector<patterson_operator> all;
        for (int i = 0; i < nprim; ++i) {
            patterson_operator o;
            for (int a = 0; a < 3; ++a) {
                for (int b = 0; b < 3; ++b) o.r[a][b] = group.operators[static_cast<std::size_t>(i)].rotation[a][b];
                o.t[a] = group.operators[static_cast<std::size_t>(i)].translation[a];
            }
            all.push_back(o);
        }
        std::vector<bool> used(all.size(), false);
        for (std::size_t i = 0; i < all.size() && static_cast<int>(s.ops.size()) < s.n; ++i) {
            if (used[i]) continue;
            used[i] = true;
            s.ops.push_back(all[i]);
            for (std::size_t j = i + 1; j < all.size(); ++j) {
                bool neg = true;
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b) neg = neg && all[j].r[a][b] == -all[i].r[a][b];
                if (neg && !used[j]) {
                    used[j] = true;
                    break;
                }
            }
        }
        s.n = static_cast<int>(s.ops.size());
    } else {
        for (int i = 0; i < nprim; ++i) {
            patterson_operator o;
            for (int a = 0; a < 3; ++a) {
                for (int b = 0; b < 3; ++b) o.r[a][b] = group.operators[static_cast<std::size_t>(i)].rotation[a][b];
                o.t[a] = group.operators[static_cast<std::size_t>(i)].translation[a];
            }
            s.ops.push_back(o);
        }
    }
    s.centring.clear();
    for (int m = 0; m < std::max(1, group.n_centring) && m < SPG_MAX_CENTRING; ++m)
        s.centring.push_back(group.n_centring > 0 ? group.centring_vectors[static_cast<std::size_t>(m)] : patt_vec3{});
    s.origins.clear();
    for (int o = 0; o < group.n_distinct_origins && o < SPG_MAX_DISTINCT_ORIGINS; ++o)
        s.origins.push_back(group.distinct_origins[static_cast<std::size_t>(o)]);
    if (s.origins.empty()) s.origins.push_back(patt_vec3{});
    switch (group.crystal_system_code) {
        case 1: s.crystal_system = 1; break;
        case 2: s.crystal_system = 2; break;
        case 3: s.crystal_system = 3; break;
        case 4: s.crystal_system = 4; break;
        case 5:
        case 6: s.crystal_system = 5; break;
        default: s.crystal_system = group.crystal_system_code >= 7 ? 6 : 1; break;
    }
    switch (group.lattice_letter) {
        case 'A': s.lattice_type = 2; break;
        case 'B': s.lattice_type = 3; break;
        case 'C': s.lattice_type = 4; break;
        case 'I': s.lattice_type = 5; break;
        case 'F': s.lattice_type = 6; break;
        case 'R': s.lattice_type = 7; break;
        default: s.lattice_type = 1; break;
    }
    s.rhombohedral_axes =
        (s.lattice_type == 7 && group.n_centring <= 1 && std::fabs(cell[1] - cell[2]) < 0.1f &&
         std::fabs(cell[4] - cell[5]) < 0.1f)
            ? 1
            : 0;
    s.abelian = 1;
    for (int i = 0; i < s.n && s.abelian; ++i)
        for (int j = 0; j < s.n; ++j)
            if (multiply(s.ops[static_cast<std::size_t>(i)].r, s.ops[static_cast<std::size_t>(j)].r) !=
                multiply(s.ops[static_cast<std::size_t>(j)].r, s.ops[static_cast<std::size_t>(i)].r)) {
                s.abelian = 0;
                break;
            }
    return s;
}

void double_operator_table(patterson_symmetry& s) {
    s.ops.resize(static_cast<std::size_t>(s.n));
    for (int i = 0; i < s.n; ++i) {
        patterson_operator o = s.ops[static_cast<std::size_t>(i)];
        for (auto& row : o.r)
            for (int& v : row) v = -v;
        for (float& v : o.t) v = -v;
        s.ops.push_back(o);
    }
}

patt_vec3 patterson_apply_op(const patterson_symmetry& s, const patt_vec3& p, int op, float sign, int m) {
    const auto& o = s.ops[static_cast<std::size_t>(std::clamp(op, 1, static_cast<int>(s.ops.size())) - 1)];
    const auto& c = s.centring[static_cast<std::size_t>(std::clamp(m, 1, static_cast<int>(s.centring.size())) - 1)];
    patt_vec3 r{};
    for (int a = 0; a < 3; ++a)
        r[a] = sign * (o.r[a][0] * p[0] + o.r[a][1] * p[1] + o.r[a][2] * p[2]) + o.t[a] + c[a];
    return r;
}

patt_vec3 patterson_equivalent(const patterson_symmetry& s, int n, const patt_vec3& p) {
    const int nops = std::max(1, s.n);
    const int L = static_cast<int>(s.centring.size());
    int idx = n - 1;
    float sign = 1.0f;
    if (s.centric == 1 && idx >= nops * L) {
        idx -= nops * L;
        sign = -1.0f;
    }
    const int op = idx % nops + 1;
    const int m = std::min(idx / nops, L - 1) + 1;
    const auto& o = s.ops[static_cast<std::size_t>(op - 1)];
    const auto& c = s.centring[static_cast<std::size_t>(m - 1)];
    patt_vec3 r{};
    for (int a = 0; a < 3; ++a)
        r[a] = sign * (o.r[a][0] * p[0] + o.r[a][1] * p[1] + o.r[a][2] * p[2] + o.t[a]) + c[a];
    return r;
}

void patterson_reflections::resize(int n) {
    const auto u = static_cast<std::size_t>(std::max(0, n));
    count = std::max(0, n);
    phased = std::min(phased, count);
    hkl.assign(3 * u, 0);
    for (auto* v : {&e, &weight, &amplitude, &coef, &coef_re, &work, &weight_save}) v->assign(u, 0.0f);
    for (auto* v : {&phase, &phase_code, &phase_ref, &special, &phase_save}) v->assign(u, 0);
    std::fill(phase_code.begin(), phase_code.end(), 1);
    std::fill(weight.begin(), weight.end(), 1.0f);
}

// ---------------------------------------------------------------------------
// Map arrays
// ---------------------------------------------------------------------------

void allocate_patterson_maps(int mode) {
    auto& s = patterson_module();
    if (mode == 1) {
        const auto& g = map_density_module().grid_points;
        const std::size_t n = static_cast<std::size_t>(std::max(g[0], 0)) * static_cast<std::size_t>(std::max(g[1], 0)) *
                              static_cast<std::size_t>(std::max(g[2] + 2, 0));
        if (s.patterson_map.empty() && s.mark_map.empty()) {
            try {
                s.patterson_map.assign(n, 0.0f);
                s.mark_map.assign(n, 0.0f);
                s.deconvolution_map.assign(n, 0.0f);
                s.smf_map.assign(n, 0.0f);
                s.maps_grid = g;
            } catch (const std::bad_alloc&) {
                engine_stop("MapPatterson Allocation Error");
            }
        }
        std::fill(s.mark_map.begin(), s.mark_map.end(), 0.0f);
        std::fill(s.deconvolution_map.begin(), s.deconvolution_map.end(), 0.0f);
        std::fill(s.smf_map.begin(), s.smf_map.end(), 0.0f);
        return;
    }
    for (auto* v : {&s.patterson_map, &s.mark_map, &s.deconvolution_map, &s.smf_map}) {
        v->clear();
        v->shrink_to_fit();
    }
    s.maps_grid = {};
}

// ---------------------------------------------------------------------------
// Truncation below a threshold
// ---------------------------------------------------------------------------

int clip_work_map(float threshold) {
    if (!(threshold > 0.0f)) return 0;
    auto& md = map_density_module();
    const auto& g = md.grid_points;
    const std::size_t n = md.plane() * static_cast<std::size_t>(std::max(g[2], 0));
    if (md.density_grid.size() < n) return 0;
    int changed = 0;
    for (std::size_t i = 0; i < n; ++i) {
        float& v = md.density_grid[i];
        if (v == 0.0f || std::isnan(v)) continue;
        if (v < threshold) {
            v = 0.0f;
            ++changed;
        }
    }
    return changed;
}

// ---------------------------------------------------------------------------
// Syntheses
// ---------------------------------------------------------------------------

namespace {

/// Expands reflections 1..count (coefficients already in coef_re / work) over
/// the first n operators of the procedure's group into the half-complex
/// layout of the work map and transforms it.
void expand_and_transform(int count, float shift_factor) {
    auto& s = patterson_module();
    auto& md = map_density_module();
    const int nx = md.grid_points[0], ny = md.grid_points[1], nz = md.grid_points[2];
    float* grid = md.density_grid.data();
    const std::size_t plane = md.plane();
    std::fill(md.density_grid.begin(), md.density_grid.end(), 0.0f);
    const int half = nz / 2;
    auto store = [&](int h, int k, int l, float re, float im) {
        if (l > half) return;  // beyond the grid's resolution along c
        const std::size_t base = static_cast<std::size_t>(wrap_grid_index(h, nx)) +
                                 static_cast<std::size_t>(nx) * static_cast<std::size_t>(wrap_grid_index(k, ny));
        grid[base + plane * static_cast<std::size_t>(2 * l)] = re;
        grid[base + plane * static_cast<std::size_t>(2 * l + 1)] = im;
    };
    const auto& r = s.refl;
    const int nops = std::min<int>(s.sym.n, static_cast<int>(s.sym.ops.size()));
    for (int i = 0; i < count && i < r.count; ++i) {
        const int h = r.hkl[3 * i], k = r.hkl[3 * i + 1], l = r.hkl[3 * i + 2];
        const float cre = r.coef_re[static_cast<std::size_t>(i)], cim = r.work[static_cast<std::size_t>(i)];
        for (int op = 0; op < nops; ++op) {
            const auto& o = s.sym.ops[static_cast<std::size_t>(op)];
            const int hp = h * o.r[0][0] + k * o.r[1][0] + l * o.r[2][0];
            const int kp = h * o.r[0][1] + k * o.r[1][1] + l * o.r[2][1];
            const int lp = h * o.r[0][2] + k * o.r[1][2] + l * o.r[2][2];
            const float a = shift_factor * (h * o.t[0] + k * o.t[1] + l * o.t[2]);
            const float ca = std::cos(a), sa = std::sin(a);
            const float re = cre * ca - cim * sa, im = cre * sa + cim * ca;
            if (lp >= 0) store(hp, kp, lp, re, im);
            if (lp <= 0) store(-hp, -kp, -lp, re, -im);
        }
    }
    grid[0] = 0.0f;
    hermitian_synthesis_3d(grid, nx, ny, nz);
}

}  // namespace

void synthesize_map(int count, int zero_phases) {
    auto& r = patterson_module().refl;
    const int n = std::min(count, r.count);
    for (int i = 0; i < n; ++i) {
        const float a = r.coef[static_cast<std::size_t>(i)] * r.weight[static_cast<std::size_t>(i)];
        const float phi = zero_phases != 0 ? 0.0f : static_cast<float>(r.phase[static_cast<std::size_t>(i)]) * DEG_TO_RAD;
        r.coef_re[static_cast<std::size_t>(i)] = a * std::cos(phi);
        r.work[static_cast<std::size_t>(i)] = a * std::sin(phi);
        process_events_if_gui();
    }
    expand_and_transform(n, -6.2831855f);
}

void synthesize_squared_phase_map() {
    auto& s = patterson_module();
    auto& r = s.refl;
    const int n = std::min(r.phased, r.count);
    for (int i = 0; i < n; ++i) {
        const auto u = static_cast<std::size_t>(i);
        r.weight_save[u] = r.weight[u];
        r.phase_save[u] = r.phase[u];
        r.weight[u] = r.phase_code[u] == 1 ? 1.0f : 0.0f;
        r.phase[u] = static_cast<std::int32_t>(std::trunc(2.0f * static_cast<float>(r.phase[u])));
        r.coef[u] = r.e[u] * r.e[u];
        const float a = r.coef[u] * r.weight[u];
        const float phi = static_cast<float>(r.phase[u]) * DEG_TO_RAD;
        r.coef_re[u] = a * std::cos(phi);
        r.work[u] = a * std::sin(phi);
    }
    expand_and_transform(n, -12.566371f);
    for (int i = 0; i < n; ++i) {
        const auto u = static_cast<std::size_t>(i);
        r.weight[u] = r.weight_save[u];
        r.phase[u] = r.phase_save[u];
    }
    const auto& md = map_density_module();
    if (s.deconvolution_map.size() == md.density_grid.size()) s.deconvolution_map = md.density_grid;
}

// ---------------------------------------------------------------------------
// Cut level from a histogram
// ---------------------------------------------------------------------------

void cut_levels_from_histogram(const float* map, long n, long n_high) {
    auto& s = patterson_module();
    float mn = 1e25f, mx = -1e25f, sum = 0.0f, sq = 0.0f;
    for (long i = 0; i < n; ++i) {
        const float v = map[i];
        mn = std::min(mn, v);
        mx = std::max(mx, v);
        sum += v;
        sq += v * v;
    }
    s.map_min = mn;
    s.map_max = mx;
    const float mean = n > 0 ? sum / static_cast<float>(n) : 0.0f;
    const float var = n > 0 ? sq / static_cast<float>(n) - mean * mean : 0.0f;
    s.map_mean = mean;
    s.map_sd = var > 0.0f ? std::sqrt(var) : 0.0f;
    const float w = (mx - mn) / 500.0f;
    for (int k = 0; k <= 500; ++k) s.histogram_edges[static_cast<std::size_t>(k)] = mn + static_cast<float>(k) * w;
    s.histogram_counts.fill(0.0f);
    for (long i = 0; i < n; ++i) {
        int b = 1;
        if (w > 0.0f) {
            const float q = (map[i] - mn) / w;
            if (std::isfinite(q)) b = static_cast<int>(std::min(q, 1.0e6f)) + 1;
        }
        b = std::clamp(b, 1, 501);
        s.histogram_counts[static_cast<std::size_t>(b - 1)] += 1.0f;
    }
    long total = 0;
    for (int b = 501; b >= 1; --b) {
        total = static_cast<long>(static_cast<float>(total) + s.histogram_counts[static_cast<std::size_t>(b - 1)]);
        if (total >= n_high) {
            s.upper_cut_level = mn + (static_cast<float>(b) - 0.5f) * (mx - mn) / 501.0f;
            return;
        }
    }
}

void truncate_map(float* map, long n) {
    const float level = patterson_module().upper_cut_level;
    for (long i = 0; i < n; ++i)
        if (map[i] < level || map[i] <= 0.0f) map[i] = 0.0f;
}

// ---------------------------------------------------------------------------
// Map peak search
// ---------------------------------------------------------------------------

patterson_region region_from_map_limits(const map_limit_table& t) {
    patterson_region r;
    for (std::size_t a = 0; a < 3; ++a)
        if (t.divisions[a] <= 0) return patterson_region{};  // no limits: the whole cell
    for (std::size_t a = 0; a < 3; ++a) {
        r.lower[a] = t.lower[a];
        r.upper[a] = t.upper[a];
        r.denominator[a] = static_cast<float>(t.divisions[a]);
        for (std::size_t side = 0; side < 2; ++side) {
            const std::size_t limit = 2 * a + side;
            auto& terms = side == 0 ? r.lower_terms[a] : r.upper_terms[a];
            const int count = std::clamp(t.counts[limit], 0, 4);
            for (int c = 0; c < count; ++c) {
                // The library's condition (a x + b y + c z + d) / e.
                const auto& v = t.conditions[limit][static_cast<std::size_t>(c)];
                if (v[4] == 0.0f) continue;
                terms.push_back({v[0], v[1], v[2], v[3], 1.0f / v[4]});
            }
            // The conditions narrow the constant limit, never replace it:
            // P 3 gives x >= max(0, 2y - 1), not 2y - 1 alone (a bound of
            // its own would leave part of the cell without an image inside).
            if (!terms.empty()) {
                const float bound = (side == 0 ? r.lower[a] : r.upper[a]) / r.denominator[a];
                terms.push_back({0.0f, 0.0f, 0.0f, bound, 1.0f});
            }
        }
    }
    return r;
}

void regions_from_map_limits() {
    auto& s = patterson_module();
    s.regions = {};
    list_store_state& store = list_store();
    const int free_word = store.ws_next_free;
    const bool active = activate_map_limits();
    store.ws_next_free = free_word;  // the tables are copied; the list need not stay resident
    if (!active) return;
    const auto& limits = symmetry_list_module().map_limits;
    s.regions[0] = region_from_map_limits(limits[0]);
    s.regions[1] = region_from_map_limits(limits[1]);
}

bool inside_region(const patterson_region& r, patt_vec3& x) {
    for (int a = 0; a < 3; ++a) {
        auto eval = [&](const std::array<float, 5>& t) { return (t[0] * x[0] + t[1] * x[1] + t[2] * x[2] + t[3]) * t[4]; };
        float L = r.lower[a] / r.denominator[a];
        if (!r.lower_terms[a].empty()) {
            L = -9999.9f;
            for (const auto& t : r.lower_terms[a]) L = std::max(L, eval(t));
        }
        if (L < 0.0f && x[a] > 0.5f) x[a] -= 1.0f;
        if (x[a] < L - 0.005f) return false;
        float U = r.upper[a] / r.denominator[a];
        if (!r.upper_terms[a].empty()) {
            U = 9999.9f;
            for (const auto& t : r.upper_terms[a]) U = std::min(U, eval(t));
        }
        if (x[a] > U + 0.005f) return false;
    }
    return true;
}

void search_map_peaks(int mode, int& status) {
    auto& s = patterson_module();
    auto& md = map_density_module();
    const int N1 = md.grid_points[0], N2 = md.grid_points[1], N3 = md.grid_points[2];
    const int N = s.peak_capacity;
    const int c = std::min(static_cast<int>(std::trunc(s.peak_request)), N - 20);
    const int keep = std::min(nint(1.3f * static_cast<float>(c)), N - 20);
    int trigger = keep;
    float threshold = 0.1f;
    std::vector<patterson_peak> rows;
    std::vector<std::array<int, 3>> row_grid;
    const auto& region = s.regions[static_cast<std::size_t>(mode == 1 ? 1 : 0)];
    const float* map = md.density_grid.data();
    const std::size_t plane = md.plane();
    auto at = [&](int i, int j, int k) {
        return map[static_cast<std::size_t>(modulo_index(i, N1)) +
                   static_cast<std::size_t>(N1) * static_cast<std::size_t>(modulo_index(j, N2)) +
                   plane * static_cast<std::size_t>(modulo_index(k, N3))];
    };
    auto sort_rows = [&] {
        std::vector<std::size_t> idx(rows.size());
        for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
        std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) { return rows[a][3] > rows[b][3]; });
        std::vector<patterson_peak> r2;
        std::vector<std::array<int, 3>> g2;
        for (std::size_t i : idx) {
            r2.push_back(rows[i]);
            g2.push_back(row_grid[i]);
        }
        rows.swap(r2);
        row_grid.swap(g2);
    };
    if (c > 0 && N1 > 0 && N2 > 0 && N3 > 0 && md.density_grid.size() >= plane * static_cast<std::size_t>(N3)) {
        std::array<int, 3> first{}, last{};
        const std::array<int, 3> dims{N1, N2, N3};
        for (int a = 0; a < 3; ++a) {
            const float lo = region.lower[a] / region.denominator[a];
            const float hi = region.upper[a] / region.denominator[a];
            if (lo >= 0.0f) {
                first[a] = std::max(0, static_cast<int>(std::floor(static_cast<float>(dims[a]) * lo)));
                last[a] = std::min(dims[a] - 1, static_cast<int>(std::ceil(static_cast<float>(dims[a]) * hi)));
            } else {
                first[a] = 0;
                last[a] = dims[a] - 1;
            }
        }
        for (int k = first[2]; k <= last[2]; ++k)
            for (int j = first[1]; j <= last[1]; ++j)
                for (int i = first[0]; i <= last[0]; ++i) {
                    const float w10 = at(i, j, k);
                    if (w10 < threshold) continue;
                    std::array<float, 19> w{};
                    bool peak = true;
                    for (int e = 0; e < 19 && peak; ++e) {
                        if (e == 9) {
                            w[9] = w10;
                            continue;
                        }
                        const auto& o = neighbour_offsets[static_cast<std::size_t>(e)];
                        const int a = modulo_index(i + o[0], N1), b = modulo_index(j + o[1], N2),
                                  cc = modulo_index(k + o[2], N3);
                        const float v = at(a, b, cc);
                        w[static_cast<std::size_t>(e)] = v;
                        if (v > w10) peak = false;
                        else if (v == w10) {
                            for (const auto& g : row_grid)
                                if (g[0] == a && g[1] == b && g[2] == cc) {
                                    peak = false;
                                    break;
                                }
                        }
                    }
                    if (!peak) continue;
                    const patt_vec3 grid_x{static_cast<float>(i) / static_cast<float>(N1), static_cast<float>(j) / static_cast<float>(N2),
                                           static_cast<float>(k) / static_cast<float>(N3)};
                    patt_vec3 x = grid_x;
                    const bool inside_at_grid = inside_region(region, x);
                    const float F = w[2] + w[6] + w[8] + w[10] + w[12] + w[16];
                    const float E = w[0] + w[1] + w[3] + w[4] + w[5] + w[7] + w[11] + w[13] + w[14] + w[15] + w[17] + w[18];
                    const float h = (30.0f * w10 + 11.0f * F - 8.0f * E) / 63.0f;
                    std::array<float, 3> slope{};
                    for (int e = 0; e < 19; ++e)
                        for (int a = 0; a < 3; ++a)
                            slope[a] += static_cast<float>(neighbour_offsets[static_cast<std::size_t>(e)][a]) *
                                        w[static_cast<std::size_t>(e)];
                    patt_vec3 shift{0.0f, 0.0f, 0.0f};
                    bool shifted = false;
                    if (std::fabs(h) >= 0.001f) {
                        const float s1 = slope[0] / 10.0f / h;
                        if (std::fabs(s1) < 1.0f) {
                            const float s2 = slope[1] / 10.0f / h;
                            if (std::fabs(s2) < 1.0f) {
                                const float s3 = slope[2] / 10.0f / h;
                                if (std::fabs(s3) < 1.0f) {
                                    shift = {s1 / static_cast<float>(N1), s2 / static_cast<float>(N2), s3 / static_cast<float>(N3)};
                                    shifted = true;
                                }
                            }
                        }
                    }
                    if (inside_at_grid) {
                        for (int a = 0; a < 3; ++a) x[a] += shift[a];
                    } else {
                        // A peak on the region's boundary between two grid
                        // points: its grid point may be the image just
                        // outside, a rounding higher than the one inside.
                        // The refined position decides, once.
                        if (!shifted) continue;
                        for (int a = 0; a < 3; ++a) x[a] = grid_x[a] + shift[a];
                        if (!inside_region(region, x)) continue;
                        const std::array<int, 3> key{modulo_index(nint(static_cast<float>(N1) * wrap_fraction(x[0])), N1),
                                                     modulo_index(nint(static_cast<float>(N2) * wrap_fraction(x[1])), N2),
                                                     modulo_index(nint(static_cast<float>(N3) * wrap_fraction(x[2])), N3)};
                        if (std::find(row_grid.begin(), row_grid.end(), key) != row_grid.end()) continue;
                    }
                    patterson_peak row{wrap_fraction(x[0]), wrap_fraction(x[1]), wrap_fraction(x[2]), w10, h};
                    const std::array<int, 3> row_key{modulo_index(nint(static_cast<float>(N1) * row[0]), N1),
                                                     modulo_index(nint(static_cast<float>(N2) * row[1]), N2),
                                                     modulo_index(nint(static_cast<float>(N3) * row[2]), N3)};
                    // Two grid maxima whose refined positions lie within one
                    // grid step of each other (a peak straddling a face of
                    // the region, found from both sides) are one peak: the
                    // higher is kept.
                    auto near = [&](const patterson_peak& e) {
                        const std::array<int, 3> dims{N1, N2, N3};
                        for (int a = 0; a < 3; ++a) {
                            float d = std::fabs(e[static_cast<std::size_t>(a)] - row[static_cast<std::size_t>(a)]);
                            d = std::min(d, 1.0f - d);
                            if (d * static_cast<float>(dims[static_cast<std::size_t>(a)]) > 1.0f) return false;
                        }
                        return true;
                    };
                    const auto same = std::find_if(rows.begin(), rows.end(), near);
                    if (same != rows.end()) {
                        if (w10 > (*same)[3]) {
                            *same = row;
                            row_grid[static_cast<std::size_t>(same - rows.begin())] = row_key;
                        }
                        continue;
                    }
                    rows.push_back(row);
                    row_grid.push_back(row_key);
                    if (static_cast<int>(rows.size()) >= trigger && keep > 0) {
                        if (rows.size() > 1) sort_rows();
                        rows.resize(static_cast<std::size_t>(keep));
                        row_grid.resize(static_cast<std::size_t>(keep));
                        threshold = rows.back()[3] + 0.5f;
                        trigger = std::min(2 * c, N);
                        if (trigger <= keep) trigger = keep + 1;
                    }
                }
    }
    if (rows.size() > 1) sort_rows();
    const int found = static_cast<int>(rows.size());
    int n = std::min({N, found, c});
    int count = 0;
    for (int r = n; r >= 1; --r)
        if (rows[static_cast<std::size_t>(r - 1)][3] > 0.0f) {
            count = r;
            break;
        }
    s.map_peaks.assign(rows.begin(), rows.begin() + count);
    s.map_peak_count = count;
    if (count <= 0) status = -1234;
    if (s.trace > 0) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "PKS npic =%8d nats =%8d", found, count);
        patterson_trace_line(buf);
    }
    process_events_if_gui();
}

}  // namespace zarn
