// Patterson procedure: the trial of one pivot peak — rank weights, the
// superposition map, the pivot weightings and the deconvolution cycles.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

#include "base/engine_channel.h"
#include "crystal/molecular_geometry.h"
#include "reciprocal/grid_transforms.h"
#include "reciprocal/map_density.h"
#include "reciprocal/patterson.h"
#include "reciprocal/phase_error.h"

namespace zarn {

namespace {

std::string fmt(const char* f, auto... v) {
    char buf[256];
    std::snprintf(buf, sizeof buf, f, v...);
    return buf;
}

struct grid_view {
    int n1, n2, n3;
    std::size_t plane;
    std::size_t at(int i, int j, int k) const {
        return static_cast<std::size_t>(modulo_index(i, n1)) + static_cast<std::size_t>(n1) * static_cast<std::size_t>(modulo_index(j, n2)) +
               plane * static_cast<std::size_t>(modulo_index(k, n3));
    }
    long points() const { return static_cast<long>(n1) * n2 * n3; }
    std::array<int, 3> nearest(const patt_vec3& x) const {
        return {modulo_index(nint(static_cast<float>(n1) * x[0]), n1), modulo_index(nint(static_cast<float>(n2) * x[1]), n2),
                modulo_index(nint(static_cast<float>(n3) * x[2]), n3)};
    }
};

grid_view current_grid() {
    const auto& md = map_density_module();
    return {md.grid_points[0], md.grid_points[1], md.grid_points[2], md.plane()};
}

float distance(const patt_vec3& a, const patt_vec3& b, const std::array<float, 9>& g) {
    float d = 0.0f;
    vec3 v{};
    min_image_distance_with_shift(a, b, g, d, v);
    return d;
}

patt_vec3 reduced(const patt_vec3& x) { return {wrap_fraction(x[0]), wrap_fraction(x[1]), wrap_fraction(x[2])}; }

/// Symmetry equivalents in the order of the weighting: centring, sign (-1
/// only for a centric group), operator.
std::vector<patt_vec3> weighting_equivalents(const patt_vec3& x) {
    const auto& s = patterson_module().sym;
    std::vector<patt_vec3> out;
    for (int m = 1; m <= static_cast<int>(s.centring.size()); ++m)
        for (float sign : {1.0f, -1.0f}) {
            if (sign < 0.0f && s.centric != 1) break;
            for (int o = 1; o <= s.n; ++o) out.push_back(patterson_apply_op(s, x, o, sign, m));
        }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Phase-error report by class
// ---------------------------------------------------------------------------

void report_phase_errors_by_class(int count) {
    auto& r = patterson_module().refl;
    const int n = std::min(count, r.count);
    const int phased = std::min(r.phased, std::max(n, 0));
    std::vector<float> w(static_cast<std::size_t>(std::max(n, 1)), 0.0f);
    write_listing(" special reflections");
    bool any = false;
    for (int i = 0; i < n; ++i)
        if (r.special[static_cast<std::size_t>(i)] == 1) {
            w[static_cast<std::size_t>(i)] = r.weight[static_cast<std::size_t>(i)];
            any = true;
        }
    if (any) {
        phase_error_best_origin(31, r.hkl.data(), r.phase_ref.data(), r.phase.data(), n, 0, w.data(), 1);
        phase_error_best_origin(21, r.hkl.data(), r.phase_ref.data(), r.phase.data(), phased, 0, w.data(), 1);
    }
    std::fill(w.begin(), w.end(), 0.0f);
    write_listing(" general reflections");
    for (int i = 0; i < n; ++i)
        if (r.special[static_cast<std::size_t>(i)] == 0) w[static_cast<std::size_t>(i)] = r.weight[static_cast<std::size_t>(i)];
    if (n > 0) {
        phase_error_best_origin(51, r.hkl.data(), r.phase_ref.data(), r.phase.data(), n, 0, w.data(), 1);
        phase_error_best_origin(41, r.hkl.data(), r.phase_ref.data(), r.phase.data(), phased, 0, w.data(), 1);
    }
}

// ---------------------------------------------------------------------------
// Rank weights
// ---------------------------------------------------------------------------

void assign_rank_weights() {
    auto& s = patterson_module();
    auto& r = s.refl;
    const int n = r.count;
    std::fill(r.work.begin(), r.work.end(), 0.0f);
    for (int i = 0; i < n; ++i) {
        r.weight[static_cast<std::size_t>(i)] = 1.0f;
        float score = 100.0f * r.e[static_cast<std::size_t>(i)] * r.amplitude[static_cast<std::size_t>(i)];
        // A score that is not a number ranks last.
        if (std::isnan(score)) score = -std::numeric_limits<float>::max();
        r.work[static_cast<std::size_t>(i)] = score;
    }
    if (n == 0) return;
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return r.work[static_cast<std::size_t>(a)] > r.work[static_cast<std::size_t>(b)]; });
    auto sc = [&](int rank) { return r.work[static_cast<std::size_t>(order[static_cast<std::size_t>(std::clamp(rank, 1, n) - 1)])]; };
    float f = 0.016666668f;
    int rr = 0;
    do {
        rr = nint(f * static_cast<float>(n));
        f += 0.0016666667f;
    } while (rr < 1);
    s.percentile_values[0] = sc(rr);
    for (int k = 2; k <= 19; ++k) {
        f = std::min(f + 0.005f * static_cast<float>(k), 1.0f);
        s.percentile_values[static_cast<std::size_t>(k - 1)] = sc(nint(f * static_cast<float>(n)));
    }
    s.percentile_values[19] = sc(n);
    s.percentile_levels[0] = 1.0f;
    s.percentile_levels[1] = 0.95f;
    for (int k = 3; k <= 20; ++k) s.percentile_levels[static_cast<std::size_t>(k - 1)] = s.percentile_levels[static_cast<std::size_t>(k - 2)] - 0.05f;
    int k = 1;
    for (int j = 1; j <= n; ++j) {
        while (k < 20 && sc(j) < s.percentile_values[static_cast<std::size_t>(k - 1)]) ++k;
        r.weight[static_cast<std::size_t>(order[static_cast<std::size_t>(j - 1)])] = s.percentile_levels[static_cast<std::size_t>(k - 1)];
    }
}

// ---------------------------------------------------------------------------
// Superposition map
// ---------------------------------------------------------------------------

void symmetrize_work_map() {
    auto& s = patterson_module();
    auto& md = map_density_module();
    const auto g = current_grid();
    const auto& region = s.regions[0];
    const int E = std::min(s.sym.equivalent_count(), PATTERSON_MAX_IMAGES);
    const std::array<int, 3> dims{g.n1, g.n2, g.n3};
    std::array<float, 3> lo{}, hi{}, step{};
    for (int a = 0; a < 3; ++a) {
        lo[static_cast<std::size_t>(a)] = region.lower[static_cast<std::size_t>(a)] / region.denominator[static_cast<std::size_t>(a)];
        hi[static_cast<std::size_t>(a)] = region.upper[static_cast<std::size_t>(a)] / region.denominator[static_cast<std::size_t>(a)];
        step[static_cast<std::size_t>(a)] = static_cast<float>(1.0 / dims[static_cast<std::size_t>(a)]);
    }
    auto axis_values = [&](int a) {
        std::vector<float> v;
        if (hi[static_cast<std::size_t>(a)] < lo[static_cast<std::size_t>(a)]) return v;
        float x = lo[static_cast<std::size_t>(a)] + step[static_cast<std::size_t>(a)];
        while (true) {
            v.push_back(x);
            if (x > hi[static_cast<std::size_t>(a)] || v.size() > 100000) break;
            x += step[static_cast<std::size_t>(a)];
        }
        return v;
    };
    const auto xs = axis_values(0), ys = axis_values(1), zs = axis_values(2);
    std::vector<std::size_t> idx(static_cast<std::size_t>(E));
    for (float x : xs)
        for (float y : ys)
            for (float z : zs) {
                float sum = 0.0f, factor = 1.0f;
                for (int i = 1; i <= E; ++i) {
                    const patt_vec3 e = patterson_equivalent(s.sym, i, {x, y, z});
                    idx[static_cast<std::size_t>(i - 1)] = g.at(nint(static_cast<float>(g.n1) * e[0]), nint(static_cast<float>(g.n2) * e[1]),
                                                                 nint(static_cast<float>(g.n3) * e[2]));
                    const float v = md.density_grid[idx[static_cast<std::size_t>(i - 1)]];
                    sum += v;
                    if (v == 0.0f) factor = 0.7f;
                }
                const float v = static_cast<float>(static_cast<double>(factor) * static_cast<double>(sum / static_cast<float>(E)));
                for (int i = 0; i < E; ++i) md.density_grid[idx[static_cast<std::size_t>(i)]] = v;
            }
}

void average_monoclinic_pairs(float x, float y, float z, int axis) {
    if (axis < 1 || axis > 3) return;
    auto& s = patterson_module();
    auto& md = map_density_module();
    const auto g = current_grid();
    const std::array<int, 3> dims{g.n1, g.n2, g.n3};
    const patt_vec3 p{x, y, z};
    const patt_vec3 q = reduced(patterson_equivalent(s.sym, 2, p));
    const int n = dims[static_cast<std::size_t>(axis - 1)];
    const int h = modulo_index(nint(static_cast<float>(n) * p[static_cast<std::size_t>(axis - 1)]), n);
    int t = modulo_index(nint(static_cast<float>(n) * q[static_cast<std::size_t>(axis - 1)]), n);
    if (t == h) t = h + n;
    if (t - 1 < h) return;
    const int o1 = axis == 1 ? 2 : 1, o2 = axis == 3 ? 2 : 3;
    const int n_o1 = dims[static_cast<std::size_t>(o1 - 1)], n_o2 = dims[static_cast<std::size_t>(o2 - 1)];
    for (int st = 0; st <= t - h - 1; ++st)
        for (int k = 0; k < n_o2; ++k)
            for (int j = 0; j < n_o1; ++j) {
                std::array<int, 3> P{}, Q{};
                P[static_cast<std::size_t>(axis - 1)] = modulo_index(h + st, n);
                P[static_cast<std::size_t>(o1 - 1)] = j;
                P[static_cast<std::size_t>(o2 - 1)] = k;
                Q[static_cast<std::size_t>(axis - 1)] = modulo_index(h + t + st, n);
                Q[static_cast<std::size_t>(o1 - 1)] = modulo_index(-j, n_o1);
                Q[static_cast<std::size_t>(o2 - 1)] = modulo_index(-k, n_o2);
                float& a = md.density_grid[g.at(P[0], P[1], P[2])];
                float& b = md.density_grid[g.at(Q[0], Q[1], Q[2])];
                float v = 0.5f * (a + b);
                if (a == 0.0f || b == 0.0f) v *= 0.3f;
                a = v;
                b = v;
            }
}

namespace {
/// A reflection whose phase does not change with the permitted origin shifts.
bool seminvariant(const patterson_symmetry& sym, int h, int k, int l) {
    for (const auto& o : sym.origins) {
        const float d = static_cast<float>(h) * o[0] + static_cast<float>(k) * o[1] + static_cast<float>(l) * o[2];
        if (std::fabs(d - std::round(d)) > 1e-3f) return false;
    }
    return true;
}
}  // namespace

void superpose_on_peak(float x, float y, float z, int section_axis, int mixed_sections) {
    auto& s = patterson_module();
    auto& md = map_density_module();
    const auto g = current_grid();
    const auto gp = g.nearest({x, y, z});
    md.density_grid = s.smf_map;
    if (mixed_sections > 0) {
        if (s.sym.crystal_system == 3) {
            const auto G = metric_tensor_from_parameters(s.sym.cell);
            std::vector<patt_vec3> images;
            const int E = s.sym.equivalent_count();
            const int m = static_cast<int>(s.sym.origins.size());
            bool full = false;
            for (int i = 1; i <= E && !full; ++i) {
                const patt_vec3 e = patterson_equivalent(s.sym, i, {x, y, z});
                for (int a = 2; a <= m; ++a) {
                    if (images.size() >= PATTERSON_MAX_IMAGES) {
                        full = true;
                        break;
                    }
                    const auto& o = s.sym.origins[static_cast<std::size_t>(a - 1)];
                    images.push_back(reduced({e[0] + o[0], e[1] + o[1], e[2] + o[2]}));
                }
            }
            if (full) write_listing(fmt(" Superposition: only the first %d origin images are removed", PATTERSON_MAX_IMAGES));
            for (const auto& im0 : images) {
                const patt_vec3 im = reduced(im0);
                bool keep = false;
                for (int i = 1; i <= E && !keep; ++i) keep = distance(patterson_equivalent(s.sym, i, {x, y, z}), im, G) < 1.2f;
                if (keep) {
                    if (s.trace > 0) patterson_trace_line(fmt("picco non modificato%8.2f%8.2f%8.2f", im[0], im[1], im[2]));
                    continue;
                }
                const int c1 = nint(static_cast<float>(g.n1) * im[0]), c2 = nint(static_cast<float>(g.n2) * im[1]),
                          c3 = nint(static_cast<float>(g.n3) * im[2]);
                for (int d3 = -3; d3 <= 3; ++d3)
                    for (int d2 = -3; d2 <= 3; ++d2)
                        for (int d1 = -3; d1 <= 3; ++d1) md.density_grid[g.at(c1 + d1, c2 + d2, c3 + d3)] = 0.0f;
            }
        } else {
            symmetrize_work_map();
        }
    }
    // Translated Patterson map and the superposition minimum.
    std::vector<float>& aux = md.second_grid;
    aux.assign(md.density_grid.size(), 0.0f);
    for (int k = 0; k < g.n3; ++k)
        for (int j = 0; j < g.n2; ++j)
            for (int i = 0; i < g.n1; ++i) {
                const float v = s.patterson_map[g.at(i, j, k)];
                if (v == 0.0f || std::isnan(v)) continue;
                aux[g.at(i + gp[0], j + gp[1], k + gp[2])] = v;
            }
    for (int k = 0; k < g.n3; ++k)
        for (int j = 0; j < g.n2; ++j)
            for (int i = 0; i < g.n1; ++i) {
                float& v = md.density_grid[g.at(i, j, k)];
                v = std::max(0.0f, std::min(v, aux[g.at(i, j, k)]));
            }
    if (s.sym.crystal_system == 2) {
        if (mixed_sections != 0) symmetrize_work_map();
        else average_monoclinic_pairs(x, y, z, section_axis);
    } else if (s.sym.crystal_system != 1) {
        symmetrize_work_map();
    }
    const long npts = g.points();
    for (long i = 0; i < static_cast<long>(md.plane()) * g.n3; ++i) {
        float& v = md.density_grid[static_cast<std::size_t>(i)];
        v = v >= 0.0f ? std::pow(v, 1.3f) : 0.0f;
    }
    s.clip_mode = 10;
    float mn = 0, mx = 0, mean = 0, sigma = 0;
    int count = 0;
    map_statistics(&mn, &mx, mean, sigma, &count, true);
    const int changed = clip_work_map(0.666f * sigma);
    if (s.trace > 0)
        patterson_trace_line(fmt("change section %15.2f%15.2f%15.2f%8.3f%%", mx, mean, sigma,
                                 npts > 0 ? 100.0 * static_cast<double>(npts - changed) / static_cast<double>(npts) : 0.0));
    s.clip_mode = 0;
    auto& r = s.refl;
    if (r.count > 0)
        map_to_structure_factors(r.hkl.data(), r.phase_code.data(), r.phase.data(), r.amplitude.data(), r.count, g.n1, g.n2, g.n3,
                                 md.density_grid.data());
    for (float& a : r.amplitude) a = std::sqrt(std::max(a, 0.0f));
    assign_rank_weights();
    if (s.trace > 0 && s.known_structure == 1) {
        for (int i = 0; i < r.count; ++i)
            r.special[static_cast<std::size_t>(i)] =
                (s.sym.crystal_system != 1 && seminvariant(s.sym, r.hkl[3 * i], r.hkl[3 * i + 1], r.hkl[3 * i + 2])) ? 1 : 0;
        report_phase_errors_by_class(r.count);
    }
}

// ---------------------------------------------------------------------------
// Pivot peaks and map weighting
// ---------------------------------------------------------------------------

void weight_around_equivalents(const patt_vec3& x, float factor) {
    auto& md = map_density_module();
    const auto g = current_grid();
    for (const auto& e : weighting_equivalents(x)) {
        const auto c = g.nearest(e);
        for (int d3 = -2; d3 <= 2; ++d3)
            for (int d2 = -2; d2 <= 2; ++d2)
                for (int d1 = -2; d1 <= 2; ++d1) {
                    const std::size_t p = g.at(c[0] + d1, c[1] + d2, c[2] + d3);
                    float& mark = md.second_grid[p];
                    float& v = md.density_grid[p];
                    if (mark <= -0.5f) continue;
                    if (factor < 0.0f) {
                        mark = -1.0f;
                        if (v > 0.0f) v *= -factor;
                    } else if (v > 0.0f) {
                        v *= factor;
                    }
                }
    }
}

float local_mean_density(const patt_vec3& x) {
    const auto& md = map_density_module();
    const auto g = current_grid();
    const auto c = g.nearest(x);
    float sum = 0.0f;
    for (int d3 = -1; d3 <= 1; ++d3)
        for (int d2 = -1; d2 <= 1; ++d2)
            for (int d1 = -1; d1 <= 1; ++d1) sum += md.density_grid[g.at(c[0] + d1, c[1] + d2, c[2] + d3)];
    return sum / 27.0f;
}

void enhance_with_patterson_and_ff(const patt_vec3& x) {
    auto& s = patterson_module();
    auto& md = map_density_module();
    const auto g = current_grid();
    const auto p = g.nearest(x);
    std::vector<float> T(md.density_grid.size(), 0.0f);
    std::fill(md.second_grid.begin(), md.second_grid.end(), 0.0f);
    for (int k = 0; k < g.n3; ++k)
        for (int j = 0; j < g.n2; ++j)
            for (int i = 0; i < g.n1; ++i) {
                md.second_grid[g.at(i + p[0], j + p[1], k + p[2])] = s.patterson_map[g.at(i, j, k)];
                T[g.at(i - p[0], j - p[1], k - p[2])] = s.deconvolution_map[g.at(i, j, k)];
            }
    if (s.trace > 0) patterson_trace_line("Patt+FF map");
    for (int k = 0; k < g.n3; ++k)
        for (int j = 0; j < g.n2; ++j)
            for (int i = 0; i < g.n1; ++i) {
                const std::size_t q = g.at(i, j, k);
                if (std::min(md.second_grid[q], T[q]) >= 10.0f) md.density_grid[q] *= 1.5f;
            }
}

namespace {

struct pivot_start {
    std::array<float, 9> G{};
    patt_vec3 f1{};
    bool enhanced = false;
    bool ok = true;
};

pivot_start common_start(bool groups) {
    auto& s = patterson_module();
    pivot_start out;
    out.G = metric_tensor_from_parameters(s.sym.cell);
    s.peak_request = 10.0f;
    int st = 0;
    search_map_peaks(0, st);
    const int pivot = s.current_pivot_peak;
    if (pivot < 1 || pivot > s.patterson_peak_count || s.map_peak_count < 1) {
        // No pivot in the list or no density peak to place it on: the map is left as it is.
        out.ok = false;
        return out;
    }
    const auto& pv = s.patterson_peaks[static_cast<std::size_t>(pivot - 1)];
    const patt_vec3 v{pv[0], pv[1], pv[2]};
    if (groups) patterson_trace_line(fmt("pivot %f %f %f", v[0], v[1], v[2]));
    int chosen = 1;
    bool found = false;
    for (int k = 1; k <= s.map_peak_count && !found; ++k) {
        const auto& row = s.map_peaks[static_cast<std::size_t>(k - 1)];
        for (const auto& e : weighting_equivalents({row[0], row[1], row[2]}))
            if (distance(v, e, out.G) < 1.2f) {
                chosen = k;
                found = true;
                break;
            }
    }
    const auto& f1 = s.map_peaks[static_cast<std::size_t>(chosen - 1)];
    out.f1 = {f1[0], f1[1], f1[2]};
    if (s.trace > 0)
        patterson_trace_line(groups ? fmt("Fourier peak %f %f %f", f1[0], f1[1], f1[2])
                                    : fmt("Fourier peak 1 %f %f %f %f", f1[0], f1[1], f1[2], f1[3]));
    if (s.sym.centric != 1) {
        enhance_with_patterson_and_ff(out.f1);
        out.enhanced = true;
    }
    return out;
}

/// Walks the complete groups of the candidate table; fn(group's last entry, C, S).
template <typename F>
void for_each_group(const patt_vec3& f1, F fn) {
    auto& s = patterson_module();
    const auto g = current_grid();
    const int M = std::min(2 * s.sym.n * static_cast<int>(s.sym.centring.size()), PATTERSON_MAX_IMAGES);
    if (M < 1) return;
    std::vector<patt_vec3> C(static_cast<std::size_t>(M));
    std::vector<float> S(static_cast<std::size_t>(M));
    bool screened = false;
    for (int H = 1; H <= static_cast<int>(s.vector_list.size()); ++H) {
        const int K = (H - 1) % M + 1;
        if (K == 1) screened = false;
        const auto& V = s.vector_list[static_cast<std::size_t>(H - 1)];
        if (s.sym.crystal_system != 1 && s.structure_size_class > 3 && !s.mark_map.empty()) {
            const auto c = g.nearest(V);
            if (s.mark_map[g.at(c[0], c[1], c[2])] > 0.0f) screened = true;
        }
        C[static_cast<std::size_t>(K - 1)] = reduced({f1[0] + V[0], f1[1] + V[1], f1[2] + V[2]});
        S[static_cast<std::size_t>(K - 1)] = local_mean_density(C[static_cast<std::size_t>(K - 1)]);
        if (K == M && !screened) fn(H, C, S);
    }
}

int best_member(const std::vector<float>& S) {
    int e = 0;
    float best = -std::numeric_limits<float>::infinity();
    for (std::size_t k = 0; k < S.size(); ++k)
        if (S[k] > best) {
            best = S[k];
            e = static_cast<int>(k);
        }
    return e;
}

}  // namespace

void weight_map_by_pivot_pair() {
    auto& s = patterson_module();
    auto& md = map_density_module();
    const auto st = common_start(false);
    if (!st.ok) return;
    float b = 0.0f;
    int H2 = 0;
    patt_vec3 F2{};
    const auto f1_equivalents = weighting_equivalents(st.f1);
    for_each_group(st.f1, [&](int H, const std::vector<patt_vec3>& C, const std::vector<float>& S) {
        const int e = best_member(S);
        const patt_vec3 P = reduced(C[static_cast<std::size_t>(e)]);
        if (s.sym.crystal_system == 1 && distance(P, {0, 0, 0}, st.G) < 0.5f) return;
        float t = 9999.0f;
        for (const auto& E : f1_equivalents) {
            t = std::min(t, distance(P, E, st.G));
            if (std::fabs(P[0] - E[0]) < 0.001f || std::fabs(P[1] - E[1]) < 0.001f || std::fabs(P[2] - E[2]) < 0.001f) return;
        }
        if (t < 1.5f) return;
        if (S[static_cast<std::size_t>(e)] > b) {
            b = S[static_cast<std::size_t>(e)];
            F2 = P;
            H2 = H;
        }
    });
    if (H2 == 0) {
        patterson_trace_line("Second peak not found");
        return;
    }
    if (s.trace > 0) {
        const auto& v = s.vector_list[static_cast<std::size_t>(H2 - 1)];
        patterson_trace_line(fmt("Fourier peak 2 %f %f %f %d %f %f %f %f", F2[0], F2[1], F2[2], H2, v[0], v[1], v[2], b));
    }
    if (b <= 0.001f) return;
    std::fill(md.second_grid.begin(), md.second_grid.end(), 0.0f);
    weight_around_equivalents(st.f1, -1.2f);
    weight_around_equivalents(F2, -1.2f);
    const std::size_t count = s.vector_list.size();
    std::vector<patt_vec3> P1(count), P2(count);
    for (std::size_t h = 0; h < count; ++h) {
        const auto& V = s.vector_list[h];
        P1[h] = reduced({st.f1[0] + V[0], st.f1[1] + V[1], st.f1[2] + V[2]});
        P2[h] = reduced({F2[0] + V[0], F2[1] + V[1], F2[2] + V[2]});
    }
    for (std::size_t h = 0; h < count; ++h) {
        float best = 999.0f;
        std::size_t l_best = 0;
        for (std::size_t l = 0; l < count; ++l) {
            const float d = distance(P1[h], P2[l], st.G);
            if (d < best) {
                best = d;
                l_best = l;
            }
        }
        if (best < 0.5f) {
            weight_around_equivalents(P1[h], -1.2f);
            weight_around_equivalents(P2[l_best], -1.2f);
        }
    }
    for (std::size_t h = 0; h < count; ++h) {
        weight_around_equivalents(P1[h], 0.0f);
        weight_around_equivalents(P2[h], 0.0f);
    }
}

void weight_map_by_vector_groups() {
    auto& md = map_density_module();
    std::fill(md.second_grid.begin(), md.second_grid.end(), 0.0f);
    const auto st = common_start(true);
    if (!st.ok) return;
    if (st.enhanced) std::fill(md.second_grid.begin(), md.second_grid.end(), 0.0f);
    for_each_group(st.f1, [&](int, const std::vector<patt_vec3>& C, const std::vector<float>& S) {
        const int g = best_member(S);
        const float u = S[static_cast<std::size_t>(g)];
        if (!(u > 0.0f)) return;
        bool spread = false;
        for (std::size_t j = 0; j < S.size(); ++j)
            if (static_cast<int>(j) != g && u - S[j] >= 0.0001f) spread = true;
        if (!spread) return;
        weight_around_equivalents(reduced(C[static_cast<std::size_t>(g)]), -1.2f);
        for (std::size_t m = 0; m < C.size(); ++m)
            if (static_cast<int>(m) != g) weight_around_equivalents(reduced(C[m]), 0.0f);
    });
}

// ---------------------------------------------------------------------------
// Deconvolution cycles
// ---------------------------------------------------------------------------

float heaviness_index(const std::vector<patterson_species>& species, int radiation, int& heaviest) {
    heaviest = 0;
    int zmax = -1;
    for (std::size_t i = 0; i < species.size(); ++i)
        if (species[i].z > zmax) {
            zmax = species[i].z;
            heaviest = static_cast<int>(i + 1);
        }
    if (radiation == 1) return 1.0f;
    float S = 0.0f, N = 0.0f;
    for (std::size_t i = 0; i < species.size(); ++i) {
        if (static_cast<int>(i + 1) == heaviest || species[i].z <= 1) continue;
        S = std::trunc(S + static_cast<float>(species[i].z) * species[i].count);
        N += species[i].count;
    }
    // Without light atoms there is no mean to compare with: not a number,
    // which every comparison treats as a light structure.
    if (!(S > 0.0f) || !(N > 0.0f)) return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(zmax) / (S / N);
}

int deconvolution_cycle_count(const std::vector<patterson_species>& species, int edm_choice) {
    if (edm_choice == 0) return 40;
    int zmax = 0;
    for (const auto& sp : species) zmax = std::max(zmax, sp.z);
    return zmax > 20 ? 10 : 8;
}

float percmap_of_cycle(int c, bool heavy_strategy) {
    if (c < 10) return heavy_strategy ? 0.015f : 0.025f;
    return ((c / 5) % 2 == 1) ? 0.075f : 0.025f;
}

void run_deconvolution_cycles() {
    auto& s = patterson_module();
    auto& md = map_density_module();
    auto& r = s.refl;
    const auto g = current_grid();
    const auto& species = s.species;
    s.heaviness_index = heaviness_index(species, s.radiation, s.heaviest_species);
    s.harker_count = s.heaviest_species;
    write_listing("");
    write_listing(fmt(" indice pesantezza della struttura: %6.3f", s.heaviness_index));
    write_listing("");
    const int cycles = deconvolution_cycle_count(species, s.edm_choice_flag);
    if (s.sym.centric != 1) synthesize_squared_phase_map();
    const long npoints = g.points();
    for (int c = 0; c < cycles; ++c) {
        if (s.trace > 0) patterson_trace_line(fmt("============  Riciclo n. %5d ============", c + 1));
        for (int i = 0; i < r.count; ++i) r.coef[static_cast<std::size_t>(i)] = r.e[static_cast<std::size_t>(i)];
        synthesize_map(r.count, 0);
        if (c == 0) {
            weight_map_by_pivot_pair();
        } else if (c == 2) {
            weight_map_by_vector_groups();
        } else {
            const float p = s.heaviness_index >= 2.2f ? 1.2f : 0.8f;
            if (s.trace > 0) patterson_trace_line(fmt("esponent%8.2f", p));
            for (long i = 0; i < npoints; ++i) {
                float& v = md.density_grid[static_cast<std::size_t>(i)];
                v = v < 0.0f ? 0.0f : std::pow(v, p);
            }
        }
        s.clip_mode = 1;
        const bool heavy = s.heaviness_index >= 3.0f;
        s.percmap_strategy = heavy ? "percvar " : "percvar2";
        s.perc_map = percmap_of_cycle(c, heavy);
        write_listing(fmt(" iciclo+1%5d percMap =%8.5f", c + 1, s.perc_map));
        const long npts = static_cast<long>(s.perc_map * static_cast<float>(npoints));
        cut_levels_from_histogram(md.density_grid.data(), npoints, npts);
        truncate_map(md.density_grid.data(), npoints);
        if (r.count > 0)
            map_to_structure_factors(r.hkl.data(), r.phase_code.data(), r.phase.data(), r.amplitude.data(), r.count, g.n1, g.n2, g.n3,
                                     md.density_grid.data());
        assign_rank_weights();
        if (c % 2 == 1 && s.sym.centric != 1) synthesize_squared_phase_map();
        if (s.known_structure == 1 && s.trace > 0) report_phase_errors_by_class(r.count);
    }
    for (int i = 0; i < r.count; ++i) {
        float phi = static_cast<float>(r.phase[static_cast<std::size_t>(i)]);
        if (r.phase_code[static_cast<std::size_t>(i)] != 1) restrict_phase(r.phase_code[static_cast<std::size_t>(i)], phi);
        r.phase[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::trunc(std::fmod(phi + 3600.0f, 360.0f)));
    }
}

}  // namespace zarn
