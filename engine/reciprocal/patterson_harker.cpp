// Patterson procedure: Harker operator classes, the Harker-section search,
// the symmetry minimum function, its peaks and the symmetry-expanded
// interatomic vectors.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

#include "base/engine_channel.h"
#include "base/frontend_bridge.h"
#include "crystal/molecular_geometry.h"
#include "crystal/unit_cell.h"
#include "reciprocal/map_density.h"
#include "reciprocal/patterson.h"

namespace zarn {

inline constexpr std::size_t VECTOR_LIST_CAPACITY = 40000;

namespace {

using imat = std::array<std::array<int, 3>, 3>;

std::string fmt(const char* f, auto... v) {
    char buf[256];
    std::snprintf(buf, sizeof buf, f, v...);
    return buf;
}

int determinant(const imat& r) {
    return r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) - r[1][0] * (r[0][1] * r[2][2] - r[0][2] * r[2][1]) +
           r[2][0] * (r[0][1] * r[1][2] - r[0][2] * r[1][1]);
}

/// Inverse of an integer rotation (adjugate over the determinant); false for det 0.
bool inverse_rotation(const imat& r, imat& inv) {
    const int d = determinant(r);
    if (d == 0) return false;
    imat adj{};
    adj[0][0] = r[1][1] * r[2][2] - r[1][2] * r[2][1];
    adj[0][1] = r[0][2] * r[2][1] - r[0][1] * r[2][2];
    adj[0][2] = r[0][1] * r[1][2] - r[0][2] * r[1][1];
    adj[1][0] = r[1][2] * r[2][0] - r[1][0] * r[2][2];
    adj[1][1] = r[0][0] * r[2][2] - r[0][2] * r[2][0];
    adj[1][2] = r[0][2] * r[1][0] - r[0][0] * r[1][2];
    adj[2][0] = r[1][0] * r[2][1] - r[1][1] * r[2][0];
    adj[2][1] = r[0][1] * r[2][0] - r[0][0] * r[2][1];
    adj[2][2] = r[0][0] * r[1][1] - r[0][1] * r[1][0];
    for (auto& row : adj)
        for (int& v : row) v /= d;
    inv = adj;
    return true;
}

imat mul(const imat& a, const imat& b) {
    imat c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
    return c;
}

struct grid_view {
    int n1, n2, n3;
    std::size_t plane;
    std::size_t at(int i, int j, int k) const {
        return static_cast<std::size_t>(modulo_index(i, n1)) + static_cast<std::size_t>(n1) * static_cast<std::size_t>(modulo_index(j, n2)) +
               plane * static_cast<std::size_t>(modulo_index(k, n3));
    }
    long points() const { return static_cast<long>(n1) * n2 * n3; }
};

grid_view current_grid() {
    const auto& md = map_density_module();
    return {md.grid_points[0], md.grid_points[1], md.grid_points[2], md.plane()};
}

std::array<float, 9> cell_metric(const cell6& c) { return metric_tensor_from_parameters(c); }

float min_distance(const patt_vec3& a, const patt_vec3& b, const std::array<float, 9>& g) {
    float d = 0.0f;
    vec3 v{};
    min_image_distance_with_shift(a, b, g, d, v);
    return d;
}

}  // namespace

// ---------------------------------------------------------------------------
// Harker operator classes
// ---------------------------------------------------------------------------

void build_harker_classes(int& status) {
    auto& s = patterson_module();
    const int N = std::min<int>(s.operator_count_total, static_cast<int>(s.sym.ops.size()));
    s.harker_count = 0;
    s.harker_list.clear();
    s.largest_class = 0;
    s.inversion_member = 0;
    if (N > PATTERSON_CLASS_SLOTS) {
        write_listing(fmt(" Harker classes: %d operators exceed the %d that can be classified", N, PATTERSON_CLASS_SLOTS));
        status = -1;
        return;
    }
    auto R = [&](int op) -> const imat& { return s.sym.ops[static_cast<std::size_t>(op - 1)].r; };
    auto inv_of = [&](int op, imat& out) {
        if (inverse_rotation(R(op), out)) return true;
        write_listing(fmt(" error computing invers no.%2d - det.=0  ", op));
        write_listing("****  programming  error  ****");
        write_listing(" vek ends in error");
        status = -1;
        return false;
    };
    s.class_candidate.fill(-1);
    s.class_alive.fill(-1);
    s.inverse_number.fill(-1);  // reset for every group
    for (int i = 2; i <= N; ++i) s.class_candidate[static_cast<std::size_t>(i - 1)] = s.class_alive[static_cast<std::size_t>(i - 1)] = i;
    s.class_candidate[0] = -1;
    auto add_class = [&](std::vector<int> members) {
        if (members.size() > PATTERSON_CLASS_MEMBERS) members.resize(PATTERSON_CLASS_MEMBERS);
        s.largest_class = std::max<int>(s.largest_class, static_cast<int>(members.size()));
        s.harker_list.push_back(std::move(members));
        s.harker_count = static_cast<int>(s.harker_list.size());
    };
    if (s.sym.crystal_system >= 4) {
        if (s.sym.abelian == 1) {
            for (int i = 1; i <= N - 1; ++i) {
                if (s.class_candidate[static_cast<std::size_t>(i - 1)] < 1) continue;
                for (int j = i + 1; j <= N; ++j) {
                    if (s.class_candidate[static_cast<std::size_t>(j - 1)] <= 0) continue;
                    imat inv{};
                    if (!inv_of(j, inv)) return;
                    if (inv == R(i)) {
                        s.class_candidate[static_cast<std::size_t>(j - 1)] = 0;
                        break;
                    }
                }
            }
        } else {
            int m0 = 0;
            if (s.inversion_factor == 2) m0 = N / 2 + 1;
            std::vector<imat> inverse(static_cast<std::size_t>(N + 1));
            for (int i = 1; i <= N; ++i)
                if (!inv_of(i, inverse[static_cast<std::size_t>(i)])) return;
            for (int i = 2; i <= N; ++i)
                for (int j = 2; j <= N; ++j)
                    if (j != i && inverse[static_cast<std::size_t>(j)] == R(i)) {
                        s.inverse_number[static_cast<std::size_t>(i - 1)] = j;
                        break;
                    }
            std::vector<std::vector<int>> table(static_cast<std::size_t>(N + 1), std::vector<int>(static_cast<std::size_t>(N + 1), 0));
            for (int i = 2; i <= N; ++i)
                for (int k = 2; k <= N; ++k) {
                    if (k == i) continue;
                    const imat P = mul(mul(inverse[static_cast<std::size_t>(k)], R(i)), R(k));
                    for (int m = 2; m <= N; ++m)
                        if (m != i && m != k && R(m) == P) table[static_cast<std::size_t>(m)][static_cast<std::size_t>(k)] = i;
                }
            for (int m = 2; m <= N; ++m) table[static_cast<std::size_t>(m)][1] = m;
            for (int m = 2; m <= N; ++m)
                for (int c = 1; c <= N; ++c) {
                    const int Y = table[static_cast<std::size_t>(m)][static_cast<std::size_t>(c)];
                    if (Y == 0 || Y == m) continue;
                    bool had = false;
                    for (int cc = 2; cc <= N; ++cc) had = had || table[static_cast<std::size_t>(Y)][static_cast<std::size_t>(cc)] != 0;
                    std::fill(table[static_cast<std::size_t>(Y)].begin(), table[static_cast<std::size_t>(Y)].end(), 0);
                    if (!had) table[static_cast<std::size_t>(m)][static_cast<std::size_t>(c)] = 0;
                }
            for (int m = 2; m <= N; ++m) {
                std::vector<int> members;
                for (int c = 1; c <= N; ++c) {
                    const int Y = table[static_cast<std::size_t>(m)][static_cast<std::size_t>(c)];
                    if (Y == 0 || s.class_alive[static_cast<std::size_t>(Y - 1)] == 0) continue;
                    members.push_back(Y);
                    const int inv = s.inverse_number[static_cast<std::size_t>(Y - 1)];
                    if (inv >= 1 && inv <= N) s.class_alive[static_cast<std::size_t>(inv - 1)] = 0;
                }
                if (!members.empty()) add_class(members);
            }
            if (s.inversion_factor == 2 && s.sym.abelian < 2 && m0 >= 1) {
                add_class({m0});
                s.inversion_member = m0;
            }
            return;
        }
    }
    for (int i = 1; i <= N; ++i)
        if (s.class_candidate[static_cast<std::size_t>(i - 1)] > 0) add_class({s.class_candidate[static_cast<std::size_t>(i - 1)]});
}

// ---------------------------------------------------------------------------
// Peaks of the symmetry minimum function
// ---------------------------------------------------------------------------

void select_smf_peaks(int mode, int& status) {
    auto& s = patterson_module();
    status = 0;
    s.peak_request = 100.0f * static_cast<float>(s.sym.origins.size());
    int st = 0;
    search_map_peaks(1, st);
    if (s.trace > 0)
        for (int n = 1; n <= s.map_peak_count; ++n) {
            const auto& r = s.map_peaks[static_cast<std::size_t>(n - 1)];
            patterson_trace_line(fmt("peak found%5d%10.4f%10.4f%10.4f%20.3f%10.0f", n, r[0], r[1], r[2], r[3], r[4]));
        }
    std::vector<patterson_peak> kept;
    bool any = false;
    float g = s.map_peak_count > 0 ? s.map_peaks[0][3] : 0.0f;
    float m = -999.0f;
    int f = 1;
    for (int j = 1; j <= s.map_peak_count; ++j) {
        const auto& row = s.map_peaks[static_cast<std::size_t>(j - 1)];
        if (!(row[3] > 1.0f)) continue;
        if (!any) {
            any = true;
        }
        if (std::fabs(row[3] - g) > 0.1f) {
            kept.push_back(s.map_peaks[static_cast<std::size_t>(f - 1)]);
            g = row[3];
            m = -999.0f;
        }
        if (row[4] > m) {
            f = j;
            m = row[4];
        }
    }
    if (any) kept.push_back(s.map_peaks[static_cast<std::size_t>(f - 1)]);
    if (s.trace > 0)
        for (std::size_t i = 0; i < kept.size(); ++i)
            patterson_trace_line(fmt("peak sel%5d%10.4f%10.4f%10.4f%10.1f%10.1f", static_cast<int>(i + 1), kept[i][0], kept[i][1],
                                     kept[i][2], kept[i][3], kept[i][4]));
    if (!any) {
        write_listing(" Patterson Procedure unable to provide trials.");
        write_listing(" The program skips the first Block.");
        status = -1;
    }
    for (std::size_t i = 0; i < kept.size(); ++i) s.map_peaks[i] = kept[i];
    s.map_peaks.resize(kept.size());
    s.map_peak_count = static_cast<int>(kept.size());
    s.patterson_peaks = kept;
    s.patterson_peak_count = static_cast<int>(kept.size());
    check_peaks_against_reference(mode);
}

void check_peaks_against_reference(int mode) {
    auto& s = patterson_module();
    if (s.known_structure < 1) return;
    int E = s.sym.equivalent_count();
    int O = static_cast<int>(s.sym.origins.size());
    bool h = false;
    for (int op = 0; op < s.sym.n; ++op)
        for (float t : s.sym.ops[static_cast<std::size_t>(op)].t) h = h || (t > 0.0f && t < 0.5f);
    auto eq_count_sym = s.sym;
    if (mode == 0) {
        if (!h && s.sym.centric != 1) eq_count_sym.centric = 1;
    } else if (mode >= 1 && mode <= 3 && s.sym.crystal_system == 5) {
        if (s.sym.lattice_type == 7) {
            O = 1;
            eq_count_sym.centric = 1;
        } else if (!h) {
            eq_count_sym.centric = 1;
        }
    }
    E = eq_count_sym.equivalent_count();
    std::ifstream in(s.model_file);
    if (s.model_file.empty() || !in) {
        const std::string msg = " ERROR in file: " + s.model_file;
        write_listing(msg);
        show_message("ERROR",
                     "The reference coordinates of the known structure cannot be read: " +
                         (s.model_file.empty() ? std::string("no structure file is open") : s.model_file) +
                         " (one atom a line: label x y z)",
                     MSG_ERROR);
        s.model_status = -1;
        return;
    }
    struct ref_atom {
        std::string label;
        patt_vec3 x;
    };
    std::vector<ref_atom> atoms;
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > 80) line.resize(80);
        for (char& ch : line)
            if (static_cast<unsigned char>(ch) < 32 && ch != 26) ch = ' ';
        const auto p = line.find_first_not_of(' ');
        if (p == std::string::npos) continue;
        line = line.substr(p);
        if (line[0] == 26) break;
        if (line[0] == '!' || line[0] == '>') continue;
        const auto b = line.find(' ');
        ref_atom a;
        a.label = line.substr(0, std::min<std::size_t>(b, 16));
        std::vector<float> v;
        if (b != std::string::npos) {
            const char* c = line.c_str() + b;
            char* end = nullptr;
            for (float x = std::strtof(c, &end); end != c && v.size() < 3; x = std::strtof(c, &end)) {
                v.push_back(x);
                c = end;
            }
        }
        if (v.size() < 3) continue;
        a.x = {wrap_fraction(v[0]), wrap_fraction(v[1]), wrap_fraction(v[2])};
        atoms.push_back(a);
        if (atoms.size() >= 100) {
            write_listing("WARNING : max. 100 atoms in " + s.model_file);
            break;
        }
    }
    s.model_status = 0;
    const auto G = cell_metric(s.sym.cell);
    write_listing(std::string("  --- picco vek  ---------         ") + "------ coord. pubbl. ------    distanza");
    for (int k = 1; k <= s.map_peak_count; ++k) {
        const auto& pk = s.map_peaks[static_cast<std::size_t>(k - 1)];
        const patt_vec3 p{wrap_fraction(pk[0]), wrap_fraction(pk[1]), wrap_fraction(pk[2])};
        float L = 9999.0f;
        int best = 0;
        for (std::size_t l = 0; l < atoms.size(); ++l) {
            patt_vec3 a = atoms[l].x;
            if (mode >= 1 && mode <= 3) a[static_cast<std::size_t>(mode - 1)] = 0.0f;
            for (int e = 1; e <= E; ++e) {
                const patt_vec3 q = patterson_equivalent(eq_count_sym, e, p);
                for (int o = 0; o < O; ++o) {
                    patt_vec3 r{};
                    for (int c = 0; c < 3; ++c) r[c] = wrap_fraction(q[c] + s.sym.origins[static_cast<std::size_t>(o)][c]);
                    if (mode >= 1 && mode <= 3) r[static_cast<std::size_t>(mode - 1)] = 0.0f;
                    const float d = min_distance(a, r, G);
                    if (d < L && d < 0.99f) {
                        L = d;
                        best = static_cast<int>(l + 1);
                    }
                }
            }
        }
        if (best > 0) {
            const auto& a = atoms[static_cast<std::size_t>(best - 1)];
            write_listing(fmt("%6d  %6.3f%6.3f%6.3f%7s%4s%-4.4s%3d  %6.3f%6.3f%6.3f%10.5f", k, pk[0], pk[1], pk[2], "", "",
                              a.label.c_str(), best, a.x[0], a.x[1], a.x[2], L));
        }
    }
}

// ---------------------------------------------------------------------------
// Symmetry-expanded Patterson vectors
// ---------------------------------------------------------------------------

void expand_patterson_vectors() {
    auto& s = patterson_module();
    const auto G = cell_metric(s.sym.cell);
    patterson_symmetry patt = s.sym;
    patt.centric = 1;
    for (auto& o : patt.ops) o.t = {0, 0, 0};
    const int E = std::max(1, patt.equivalent_count());
    s.peak_request = std::min(500.0f, static_cast<float>(s.peak_capacity) / static_cast<float>(E));
    int st = 0;
    search_map_peaks(1, st);
    s.vector_list.clear();
    float b = 0.0f;
    const int L = static_cast<int>(patt.centring.size());
    const std::size_t group = static_cast<std::size_t>(2 * L * patt.n);
    for (int i = 1; i <= s.map_peak_count; ++i) {
        const auto& row = s.map_peaks[static_cast<std::size_t>(i - 1)];
        if (std::fabs(row[3] - b) < 0.001f) continue;
        const patt_vec3 p{row[0], row[1], row[2]};
        float d = 999.0f;
        for (int j = 1; j <= L; ++j) d = std::min(d, min_distance(p, patterson_apply_op(patt, {0, 0, 0}, 1, 1.0f, j), G));
        if (d <= 1.0f) continue;
        if (s.vector_list.size() + group > VECTOR_LIST_CAPACITY) {
            write_listing(fmt(" Patterson vectors: the list is full (%d vectors); the weaker peaks are left out",
                              static_cast<int>(s.vector_list.size())));
            break;
        }
        for (int k = 1; k <= L; ++k)
            for (float sign : {1.0f, -1.0f})
                for (int m = 1; m <= patt.n; ++m) {
                    patt_vec3 q = patterson_apply_op(patt, p, m, sign, k);
                    for (float& v : q) v = wrap_fraction(v);
                    s.vector_list.push_back(q);
                }
        b = row[3];
    }
}

// ---------------------------------------------------------------------------
// Symmetry minimum function
// ---------------------------------------------------------------------------

void remove_origin_peaks(std::vector<float>& pprime) {
    auto& s = patterson_module();
    const auto g = current_grid();
    for (int m = 1; m <= static_cast<int>(s.sym.centring.size()); ++m) {
        const patt_vec3 p = patterson_apply_op(s.sym, {0, 0, 0}, 1, 1.0f, m);
        if (s.trace > 0) patterson_trace_line(fmt("equivalenti di origine %d %f %f %f", m, p[0], p[1], p[2]));
        const int q1 = nint(static_cast<float>(g.n1) * p[0]), q2 = nint(static_cast<float>(g.n2) * p[1]),
                  q3 = nint(static_cast<float>(g.n3) * p[2]);
        for (const auto& o : neighbour_offsets) pprime[g.at(q1 + o[0], q2 + o[1], q3 + o[2])] = 0.0f;
    }
}

float refined_peak_value(const std::vector<float>& pp, int i, int j, int k) {
    const auto g = current_grid();
    std::array<float, 19> w{};
    for (std::size_t e = 0; e < 19; ++e)
        w[e] = pp[g.at(i + neighbour_offsets[e][0], j + neighbour_offsets[e][1], k + neighbour_offsets[e][2])];
    const float c = w[9];
    const float F = w[2] + w[6] + w[8] + w[10] + w[12] + w[16];
    const float E = w[0] + w[1] + w[3] + w[4] + w[5] + w[7] + w[11] + w[13] + w[14] + w[15] + w[17] + w[18];
    const float D = (30.0f * c + 11.0f * F - 8.0f * E) / 63.0f;
    if (std::fabs(D) < 0.001f) return c;
    std::array<float, 3> sh{};
    for (int a = 0; a < 3; ++a) {
        float sum = 0.0f;
        for (std::size_t e = 0; e < 19; ++e) sum += static_cast<float>(neighbour_offsets[e][static_cast<std::size_t>(a)]) * w[e];
        sh[static_cast<std::size_t>(a)] = sum / 10.0f / D;
        if (std::fabs(sh[static_cast<std::size_t>(a)]) >= 1.0f) return c;
    }
    return pp[g.at(nint(static_cast<float>(i) + sh[0]), nint(static_cast<float>(j) + sh[1]), nint(static_cast<float>(k) + sh[2]))];
}

float harker_line_patch(const std::vector<float>& map, int i, int j, int k, int kind) {
    const auto g = current_grid();
    float best = -std::numeric_limits<float>::max();
    for (int a = -1; a <= 1; ++a)
        for (int b = -1; b <= 1; ++b) {
            std::size_t idx = 0;
            if (kind == 11) idx = g.at(i, j + a, k + b);
            else if (kind == 12) idx = g.at(i + a, j, k + b);
            else idx = g.at(i + a, j + b, k);
            best = std::max(best, map[idx]);
        }
    return best;
}

namespace {

void mark_neighbourhood(int i, int j, int k) {
    auto& s = patterson_module();
    const auto g = current_grid();
    for (const auto& o : neighbour_offsets) s.mark_map[g.at(i + o[0], j + o[1], k + o[2])] = 1.0f;
}

float multiplicity_weight(bool one_dimensional) {
    auto& s = patterson_module();
    const int N = s.section_count;
    if (N < 1) return 1.0f;
    const auto& t = s.tvet[static_cast<std::size_t>(N - 1)];
    const bool cond = t[0] + t[1] + t[2] <= 0.01f && s.sym.crystal_system > 3 && s.hvet[static_cast<std::size_t>(N - 1)][4] <= 2.0f &&
                      (one_dimensional ? s.sym.lattice_type != 7 : s.sym.rhombohedral_axes == 0);
    if (cond) {
        write_listing("Harker Multiplicity set on...");
        return 0.5f;
    }
    return 1.0f;
}

/// The function over the whole grid into the work map.
void compute_smf(std::vector<float>& pp, bool one_dimensional, int axis) {
    auto& s = patterson_module();
    auto& md = map_density_module();
    const auto g = current_grid();
    const float w = multiplicity_weight(one_dimensional);
    const int N = s.section_count;
    int e = 0;
    for (int r = 0; r < N; ++r) {
        const int prod = s.traccia[static_cast<std::size_t>(r)] * s.det[static_cast<std::size_t>(r)];
        const bool ortho_big = !one_dimensional && s.sym.crystal_system == 3 && s.structure_size_class > 3;
        if (!ortho_big && (prod == 1 || prod == 2)) e = 1;
    }
    std::array<int, 3> d{1, 1, 1};
    if (axis >= 1 && axis <= 3) d[static_cast<std::size_t>(axis - 1)] = 0;
    std::array<std::array<int, 3>, PATTERSON_MAX_RECORDS> tgrid{};
    for (int r = 0; r < N; ++r)
        for (int a = 0; a < 3; ++a) {
            const int na = a == 0 ? g.n1 : (a == 1 ? g.n2 : g.n3);
            tgrid[static_cast<std::size_t>(r)][static_cast<std::size_t>(a)] =
                nint(static_cast<float>(na) * s.tvet[static_cast<std::size_t>(r)][static_cast<std::size_t>(a)]);
        }
    std::array<float, PATTERSON_MAX_RECORDS> v{};
    for (int k = 0; k < g.n3; ++k) {
        for (int j = 0; j < g.n2; ++j)
            for (int i = 0; i < g.n1; ++i) {
                const float gi = static_cast<float>(i), gj = static_cast<float>(j), gk = static_cast<float>(k);
                for (int r = 0; r < N; ++r) {
                    const auto& H = s.hvet[static_cast<std::size_t>(r)];
                    const int u1 = modulo_index(static_cast<int>(std::trunc(H[0] * gi + H[1] * gj + H[2] * gk)) + tgrid[static_cast<std::size_t>(r)][0], g.n1);
                    const int u2 = modulo_index(static_cast<int>(std::trunc(H[3] * gi + H[4] * gj + H[5] * gk)) + tgrid[static_cast<std::size_t>(r)][1], g.n2);
                    const int u3 = modulo_index(static_cast<int>(std::trunc(H[6] * gi + H[7] * gj + H[8] * gk)) + tgrid[static_cast<std::size_t>(r)][2], g.n3);
                    mark_neighbourhood(u1, u2, u3);
                    const int prod = s.traccia[static_cast<std::size_t>(r)] * s.det[static_cast<std::size_t>(r)];
                    float val = 0.0f;
                    if (!one_dimensional) {
                        if (s.sym.crystal_system == 3 && s.structure_size_class > 3) val = pp[g.at(u1, u2, u3)];
                        else if (prod == 1 || prod == 2) val = w * refined_peak_value(pp, u1, u2, u3);
                        else if (prod == 0 || prod == -1) val = refined_peak_value(pp, u1, u2, u3);
                        else val = pp[g.at(u1, u2, u3)];
                    } else {
                        if (prod == 1 || prod == 2) val = w * pp[g.at(u1, u2, u3)];
                        else if (prod == 0) {
                            s.patterson_map[g.at(u1, u2, u3)] = 0.0f;
                            val = w * std::max({pp[g.at(u1 - d[0], u2 - d[1], u3 - d[2])], pp[g.at(u1 + d[0], u2 + d[1], u3 + d[2])],
                                                pp[g.at(u1, u2, u3)]});
                        } else {
                            s.patterson_map[g.at(u1, u2, u3)] = 0.0f;
                            val = harker_line_patch(pp, u1, u2, u3, axis + 10);
                        }
                    }
                    v[static_cast<std::size_t>(r)] = val;
                }
                float mn = std::numeric_limits<float>::max();
                for (int r = e; r < N; ++r) mn = std::min(mn, v[static_cast<std::size_t>(r)]);
                md.density_grid[g.at(i, j, k)] = std::max(0.0f, mn);
            }
        if ((k & 7) == 0) process_events_if_gui();
    }
}

void smf_tail(int mode, int& status) {
    auto& s = patterson_module();
    auto& md = map_density_module();
    select_smf_peaks(mode, status);
    if (status < 0) return;
    md.density_grid = s.patterson_map;
    s.clip_mode = 10;
    float mn = 0, mx = 0, mean = 0, rms = 0;
    int count = 0;
    map_statistics(&mn, &mx, mean, rms, &count, true);
    const float t = mean + rms;
    const int z = clip_work_map(t);
    const auto g = current_grid();
    const double total = static_cast<double>(g.points());
    const double pct = total > 0 ? 100.0 * (total - z) / total : 0.0;
    if (s.trace > 0)
        patterson_trace_line(mode == -1 ? fmt("change Patterson %15.2f%15.2f%15.2f%15.2f%8.2f%%", mx, mean, rms, t, pct)
                                        : fmt("change Patterson %15.2f%15.2f%15.2f%15.2f%8.3f%%", mx, mean, rms, t, pct));
    expand_patterson_vectors();
    s.patterson_map = md.density_grid;
}

}  // namespace

void symmetry_minimum_3d(int& status) {
    auto& s = patterson_module();
    auto& md = map_density_module();
    std::vector<float> pp = s.patterson_map;
    remove_origin_peaks(pp);
    std::fill(s.mark_map.begin(), s.mark_map.end(), 0.0f);
    compute_smf(pp, false, 0);
    md.second_grid = pp;
    s.smf_map = md.density_grid;
    smf_tail(0, status);
}

void symmetry_minimum_1d(int section_axis, int& status) {
    auto& s = patterson_module();
    auto& md = map_density_module();
    std::vector<float> pp = s.patterson_map;
    remove_origin_peaks(pp);
    std::fill(s.mark_map.begin(), s.mark_map.end(), 0.0f);
    compute_smf(pp, true, section_axis);
    md.second_grid = pp;
    s.smf_map = md.density_grid;
    const auto g = current_grid();
    for (int k = 0; k < g.n3; ++k)
        for (int j = 0; j < g.n2; ++j)
            for (int i = 0; i < g.n1; ++i) {
                const int idx = section_axis == 1 ? i : (section_axis == 2 ? j : k);
                if (idx != 0) md.density_grid[g.at(i, j, k)] = 0.0f;
            }
    smf_tail(section_axis, status);
}

void symmetry_minimum_triclinic(int& status) {
    auto& s = patterson_module();
    auto& md = map_density_module();
    std::vector<float> pp = s.patterson_map;
    remove_origin_peaks(pp);
    std::fill(s.mark_map.begin(), s.mark_map.end(), 0.0f);
    md.density_grid = pp;
    md.second_grid = pp;
    s.smf_map = s.patterson_map;
    smf_tail(-1, status);
}

// ---------------------------------------------------------------------------
// Harker-section search
// ---------------------------------------------------------------------------

namespace {

void isolate_harker_section(int axis, float position) {
    auto& md = map_density_module();
    const auto g = current_grid();
    const std::array<int, 3> dims{g.n1, g.n2, g.n3};
    const int L = modulo_index(nint(static_cast<float>(dims[static_cast<std::size_t>(axis - 1)]) * position), dims[static_cast<std::size_t>(axis - 1)]);
    for (int k = 0; k < g.n3; ++k)
        for (int j = 0; j < g.n2; ++j)
            for (int i = 0; i < g.n1; ++i) {
                const std::array<int, 3> idx{i, j, k};
                if (idx[static_cast<std::size_t>(axis - 1)] != L) md.density_grid[g.at(i, j, k)] = 0.0f;
            }
    for (int k = 0; k < g.n3; ++k)
        for (int j = 0; j < g.n2; ++j)
            for (int i = 0; i < g.n1; ++i) {
                std::array<int, 3> idx{i, j, k};
                if (idx[static_cast<std::size_t>(axis - 1)] != 0) continue;
                idx[static_cast<std::size_t>(axis - 1)] = L;
                md.density_grid[g.at(i, j, k)] = md.density_grid[g.at(idx[0], idx[1], idx[2])];
            }
}

void clean_section(int axis, float p) {
    auto& s = patterson_module();
    auto& md = map_density_module();
    const auto g = current_grid();
    md.density_grid = s.patterson_map;
    isolate_harker_section(axis, p);
    const int a = axis == 1 ? 2 : 1, b = axis == 3 ? 2 : 3;
    const std::array<int, 3> dims{g.n1, g.n2, g.n3};
    const int Na = dims[static_cast<std::size_t>(a - 1)], Nb = dims[static_cast<std::size_t>(b - 1)];
    const long npts = static_cast<long>(Na) * Nb;
    s.clip_mode = 31;
    const int lo = axis == 1 ? 2 : 3;
    auto index = [&](int ia, int ib) {
        std::array<int, 3> idx{0, 0, 0};
        idx[static_cast<std::size_t>(a - 1)] = ia;
        idx[static_cast<std::size_t>(b - 1)] = ib;
        return g.at(idx[0], idx[1], idx[2]);
    };
    long count = 0;
    double sum = 0, sq = 0;
    float mx = -1.0e25f;
    for (int ib = 0; ib < Nb; ++ib)
        for (int ia = 0; ia < Na; ++ia) {
            if (!((lo < ia && ia < Na - 3) || (lo < ib && ib < Nb - 3))) continue;
            ++count;
            const float v = md.density_grid[index(ia, ib)];
            if (v == 0.0f) continue;
            sum += v;
            sq += static_cast<double>(v) * v;
            mx = std::max(mx, v);
        }
    // A section without an included point has no statistics: nothing is cleared.
    const double mean = count > 0 ? sum / static_cast<double>(count) : 0.0;
    const double var = count > 0 ? sq / static_cast<double>(count) - mean * mean : 0.0;
    const float sigma = var > 0 ? static_cast<float>(std::sqrt(var)) : 0.0f;
    long nz = 0;
    if (sigma > 0.0f)
        for (int ib = 0; ib < Nb; ++ib)
            for (int ia = 0; ia < Na; ++ia) {
                float& v = md.density_grid[index(ia, ib)];
                if (std::fabs(v) > 0.0f && std::fabs(v) < 0.5f * sigma) {
                    v = 0.0f;
                    ++nz;
                }
            }
    if (s.trace > 0)
        patterson_trace_line(fmt("change section %15.2f%15.2f%15.2f%8.3f%%", mx, mean, sigma,
                                 npts > 0 ? 100.0 * static_cast<double>(npts - nz) / static_cast<double>(npts) : 0.0));
    const int L = modulo_index(nint(static_cast<float>(dims[static_cast<std::size_t>(axis - 1)]) * p), dims[static_cast<std::size_t>(axis - 1)]);
    for (int ib = 0; ib < Nb; ++ib)
        for (int ia = 0; ia < Na; ++ia) {
            std::array<int, 3> idx{0, 0, 0};
            idx[static_cast<std::size_t>(a - 1)] = ia;
            idx[static_cast<std::size_t>(b - 1)] = ib;
            idx[static_cast<std::size_t>(axis - 1)] = L;
            s.patterson_map[g.at(idx[0], idx[1], idx[2])] = md.density_grid[index(ia, ib)];
        }
}

}  // namespace

void harker_section_search(int& section_axis, int& mixed_sections, int& status) {
    auto& s = patterson_module();
    auto& md = map_density_module();
    const auto g = current_grid();
    if (s.trace > 0) {
        patterson_trace_line(fmt("Grid sampling: %d %d %d", g.n1, g.n2, g.n3));
        for (std::size_t i = 0; i < s.sym.origins.size(); ++i)
            patterson_trace_line(fmt("origini permesse%4d%8.3f%8.3f%8.3f", static_cast<int>(i + 1), s.sym.origins[i][0],
                                     s.sym.origins[i][1], s.sym.origins[i][2]));
    }
    s.result_rows = 30;
    section_axis = 0;
    mixed_sections = 0;
    std::fill(md.density_grid.begin(), md.density_grid.end(), 0.0f);
    s.section_count = 0;
    const int c = s.sym.centric == 1 ? 1 : 0;
    s.inversion_factor = c + 1;
    s.operator_count_total = (c + 1) * s.sym.n;
    if (s.operator_count_total == 1) {
        write_listing("");
        write_listing("");
        write_listing("     * Warning *  No seminvariants are estimated                     when the space group is P 1");
        write_listing("");
        s.harker_list.clear();
        s.harker_count = 0;
    } else {
        double_operator_table(s.sym);
        int st = 0;
        build_harker_classes(st);
        if (st < 0) {
            status = -1;
            return;
        }
    }
    // Patterson map: |E|^2 coefficients, zero phases, the Patterson symmetry.
    auto& r = s.refl;
    for (int i = 0; i < r.count; ++i) {
        r.weight[static_cast<std::size_t>(i)] = 1.0f;
        r.coef[static_cast<std::size_t>(i)] = r.e[static_cast<std::size_t>(i)] * r.e[static_cast<std::size_t>(i)];
    }
    {
        const patterson_symmetry saved = s.sym;
        for (auto& o : s.sym.ops) o.t = {0, 0, 0};
        s.sym.centric = 1;
        synthesize_map(r.count, 1);
        s.sym = saved;
    }
    // Origin peaks.
    const int r0 = static_cast<int>(0.5f * static_cast<float>(std::min({g.n1, g.n2, g.n3})));
    float rad = 5.0f;
    if (r0 <= 5) {
        rad = static_cast<float>(r0);
        if (s.trace > 0) patterson_trace_line(fmt("limite raggiunto %d %f", r0, rad));
    }
    const float ca = std::cos(s.sym.cell[3] * DEG_TO_RAD), cb = std::cos(s.sym.cell[4] * DEG_TO_RAD), cg = std::cos(s.sym.cell[5] * DEG_TO_RAD);
    const int rho = static_cast<int>(rad);
    for (int m = 1; m <= static_cast<int>(s.sym.centring.size()); ++m) {
        const patt_vec3 p = patterson_apply_op(s.sym, {0, 0, 0}, 1, 1.0f, m);
        if (s.trace > 0) patterson_trace_line(fmt("equivalenti di origine %d %f %f %f", m, p[0], p[1], p[2]));
        const int c1 = nint(static_cast<float>(g.n1) * p[0]), c2 = nint(static_cast<float>(g.n2) * p[1]),
                  c3 = nint(static_cast<float>(g.n3) * p[2]);
        for (int k = -rho; k <= rho; ++k)
            for (int j = -rho; j <= rho; ++j)
                for (int i = -rho; i <= rho; ++i) {
                    const float d2 = static_cast<float>(i * i + j * j + k * k) + 2.0f * static_cast<float>(i * j) * cg +
                                     2.0f * static_cast<float>(i * k) * cb + 2.0f * static_cast<float>(j * k) * ca;
                    const float d = std::sqrt(std::max(0.0f, d2));
                    if (d > 1.0f && d < rad) {
                        float& v = md.density_grid[g.at(c1 + i, c2 + j, c3 + k)];
                        if (v > 0.0f) v = d / rad * v;
                    }
                }
    }
    s.patterson_map = md.density_grid;
    // Harker records.
    const char axis_letter[3] = {'x', 'y', 'z'};
    for (int h = 1; h <= s.harker_count; ++h) {
        const int op = s.harker_list[static_cast<std::size_t>(h - 1)].empty() ? 0 : s.harker_list[static_cast<std::size_t>(h - 1)][0];
        if (op <= 0 || op > static_cast<int>(s.sym.ops.size())) continue;
        const auto& R = s.sym.ops[static_cast<std::size_t>(op - 1)].r;
        const auto& t = s.sym.ops[static_cast<std::size_t>(op - 1)].t;
        const int tr = R[0][0] + R[1][1] + R[2][2];
        const int dt = determinant(R);
        if (c == 1 && tr * dt != 3 && s.sym.crystal_system > 3) continue;
        if (s.trace > 0) patterson_trace_line(fmt("kkk %d", op));
        if (h == s.harker_count && tr == -3 && s.sym.crystal_system != 1) {
            if (s.trace > 0) patterson_trace_line("Matrice eliminata");
            continue;
        }
        int inum = 0;
        for (int k = 0; k < 3; ++k) {
            bool unit = R[k][k] == 1;
            for (int j = 0; j < 3; ++j)
                if (j != k) unit = unit && R[k][j] == 0;
            inum += unit ? 1 : 0;
        }
        if (inum == 3) {
            if (s.trace > 0) patterson_trace_line("Null H, not processed");
            continue;
        }
        if (inum == 2) {
            if (s.trace > 0) patterson_trace_line("Perpendicular Harker Line, not processed");
            continue;
        }
        int sec = 0;
        float pos = 0.0f;
        if (inum == 1) {
            for (int a = 0; a < 3; ++a)
                if (R[a][a] == 1) sec = a + 1;
            pos = -t[static_cast<std::size_t>(sec - 1)];
            if (pos < 0.0f) pos += 1.0f;
            const std::array<int, 3> dims{g.n1, g.n2, g.n3};
            if (s.trace > 0)
                patterson_trace_line(fmt(" Harker section %c = %6.3f  Layer = %3d ksez=%3d", axis_letter[sec - 1], pos,
                                         nint(static_cast<float>(dims[static_cast<std::size_t>(sec - 1)]) * pos), sec));
        }
        if (s.trace > 0) patterson_trace_line(fmt("traccia,det,ksez,inum%4d%8.2f%4d%4d", tr, static_cast<float>(dt), sec, inum));
        if (s.section_count >= PATTERSON_MAX_RECORDS) {
            write_listing(fmt(" Harker records: more than %d sections; the rest are not used", PATTERSON_MAX_RECORDS));
            break;
        }
        const auto u = static_cast<std::size_t>(s.section_count);
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) s.hvet[u][static_cast<std::size_t>(3 * a + b)] = static_cast<float>((a == b ? 1 : 0) - R[a][b]);
        for (int a = 0; a < 3; ++a) s.tvet[u][static_cast<std::size_t>(a)] = wrap_fraction(-t[static_cast<std::size_t>(a)]);
        s.ksez[u] = sec;
        s.traccia[u] = tr;
        s.det[u] = dt;
        ++s.section_count;
        if (s.section_count == 1) {
            section_axis = sec;
            if (sec == 0) mixed_sections = 1;
        } else if (mixed_sections == 0 && sec != section_axis) {
            mixed_sections = 1;
        }
        if (sec != 0) clean_section(sec, pos);
    }
    if (s.trace > 0)
        for (int i = 0; i < s.section_count; ++i) {
            const auto& H = s.hvet[static_cast<std::size_t>(i)];
            const auto& T = s.tvet[static_cast<std::size_t>(i)];
            patterson_trace_line(fmt("SEZ%4d", i + 1));
            patterson_trace_line(fmt("Hvet%8.2f%8.2f%8.2f%8.2f%8.2f%8.2f%8.2f%8.2f%8.2f", H[0], H[1], H[2], H[3], H[4], H[5], H[6], H[7], H[8]));
            patterson_trace_line(fmt("Tvet%8.2f%8.2f%8.2f", T[0], T[1], T[2]));
        }
    write_listing(" Number of blocks to be used:  1");
    write_listing(std::string(15, ' ') + " Block     Trials    to explore    Procedure");
    write_listing(fmt("%15s%3d%12d%12d%8sPatterson", "", 1, s.result_rows, s.result_rows, ""));
    write_listing(" ");
    process_events_if_gui();
    if (s.sym.crystal_system == 1) {
        if (c == 0) {
            if (s.trace > 0) patterson_trace_line("DoSMF_tricl");
            symmetry_minimum_triclinic(status);
        } else {
            if (s.trace > 0) patterson_trace_line("DoSMF_3D");
            symmetry_minimum_3d(status);
        }
    } else if (mixed_sections == 0 && s.section_count > 0) {
        if (s.trace > 0) patterson_trace_line("DoSMF_1D");
        symmetry_minimum_1d(section_axis, status);
    } else {
        if (s.trace > 0) patterson_trace_line("DoSMF_3D");
        symmetry_minimum_3d(status);
    }
    process_events_if_gui();
}

}  // namespace zarn
