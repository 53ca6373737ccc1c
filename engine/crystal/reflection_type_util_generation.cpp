// Reflection geometry (1/d, stol2 and 2θ of a list, angle derivatives) and
// the generation of symmetry-unique reflections without systematic absences.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_set>

#include "base/bragg.h"
#include "base/engine_channel.h"
#include "crystal/reflection_type_util.h"
#include "crystal/unit_cell.h"

namespace zarn {

namespace {

using rotation3 = std::array<std::array<std::int32_t, 3>, 3>;
using hkl3 = std::array<std::int32_t, 3>;

/// Row vector (h k l) times R: h'_j = sum_i h_i R(i, j).
inline hkl3 rotate_hkl(const hkl3& h, const rotation3& r) {
    return {h[0] * r[0][0] + h[1] * r[1][0] + h[2] * r[2][0],
            h[0] * r[0][1] + h[1] * r[1][1] + h[2] * r[2][1],
            h[0] * r[0][2] + h[1] * r[1][2] + h[2] * r[2][2]};
}

inline hkl3 negated(const hkl3& h) {
    return {-h[0], -h[1], -h[2]};
}

/// G*(i, j), 1-based, of a matrix stored by columns.
inline float gs(const mat3& g, int i, int j) {
    return g[static_cast<std::size_t>(3 * (j - 1) + i - 1)];
}

/// (sin θ/λ)² = ¼ hᵀ G* h with all nine terms.
float quarter_quadratic_form(const mat3& g, std::int32_t h, std::int32_t k, std::int32_t l) {
    const float v[3] = {static_cast<float>(h), static_cast<float>(k), static_cast<float>(l)};
    float s = 0.0f;
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) s += v[i - 1] * gs(g, i, j) * v[j - 1];
    return 0.25f * s;
}

constexpr centring_condition kConditions[] = {
    {0, 1, 1, 2},   // A
    {1, 0, 1, 2},   // B
    {1, 1, 0, 2},   // C
    {1, 1, 1, 2},   // I
    {0, 1, 1, 2},   // F (three conditions)
    {1, 0, 1, 2},   //
    {1, 1, 0, 2},   //
    {-1, 1, 1, 3},  // R (obverse)
};

bool centring_allows(const hkl3& h, int code) {
    for (const centring_condition& c : centring_conditions(code))
        if ((c.a * h[0] + c.b * h[1] + c.c * h[2]) % c.m != 0) return false;
    return true;
}

/// Screw and glide absences over the operators with translations (1-based
/// numbers), in one pass, and with the inverted partners when centric.
bool screw_glide_absent(const hkl3& h, std::span<const int> ops, const extinction_data& d) {
    const int passes = d.centric == 1 ? 2 : 1;
    for (int pass = 1; pass <= passes; ++pass) {
        for (int j : ops) {
            const int jr = pass == 1 ? j : j + d.n_used;
            if (jr < 1 || jr > static_cast<int>(d.rotations.size())) continue;
            if (rotate_hkl(h, d.rotations[static_cast<std::size_t>(jr - 1)]) != h) continue;
            const auto& t = d.translations[static_cast<std::size_t>(j - 1)];
            const float phi = std::fabs(static_cast<float>(h[0]) * t[0] + static_cast<float>(h[1]) * t[1] +
                                        static_cast<float>(h[2]) * t[2]);
            const long long code = static_cast<long long>(1000.0f * (phi + 0.0005f));
            if (code % 1000 != 0) return true;
        }
    }
    return false;
}

std::vector<int> translation_operators(const extinction_data& d) {
    std::vector<int> ops;
    for (int j = 2; j <= d.n_used && j <= static_cast<int>(d.translations.size()); ++j) {
        const auto& t = d.translations[static_cast<std::size_t>(j - 1)];
        if (std::fabs(t[0]) > 1e-5f || std::fabs(t[1]) > 1e-5f || std::fabs(t[2]) > 1e-5f) ops.push_back(j);
    }
    return ops;
}

inline long long pack_key(const hkl3& h) {
    return ((static_cast<long long>(h[0]) + 4096) << 26) | ((static_cast<long long>(h[1]) + 4096) << 13) |
           (static_cast<long long>(h[2]) + 4096);
}

}  // namespace

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

float inverse_d_spacing(const std::array<float, 6>& c, std::int32_t h, std::int32_t k, std::int32_t l) {
    const float fh = static_cast<float>(h), fk = static_cast<float>(k), fl = static_cast<float>(l);
    return std::sqrt(c[0] * fh * fh + c[1] * fk * fk + c[2] * fl * fl + c[3] * fh * fk + c[4] * fh * fl +
                     c[5] * fk * fl);
}

void reflection_list_two_theta(reflection_list& list, const cell6& cell, std::span<const float> wavelengths) {
    if (list.size() == 0) return;
    const mat3 g = reciprocal_metric_from_parameters(cell);
    const std::size_t nw = std::min<std::size_t>(wavelengths.size(), 2);
    for (REFLECTION_TYPE& r : list) {
        r.stol2 = quarter_quadratic_form(g, r.h, r.k, r.l);
        for (std::size_t i = 0; i < nw; ++i)
            r.two_theta[i] =
                2.0f * std::asin(std::min(wavelengths[i] * std::sqrt(r.stol2), 1.0f)) * RAD_TO_DEG;
    }
}

float lp_factor_derivative(float two_theta, float p) {
    const float theta = two_theta * DEG_TO_RAD * 0.5f;
    const float s = std::sin(theta);
    const float c = std::cos(theta);
    return 0.5f * ((1.0f / s - 2.0f / (s * s * s) + s / (c * c)) * (1.0f + p) + 4.0f * p * s);
}

void two_theta_cell_derivatives(std::array<float, 6>& d, const SPACEG_TYPE& group, const cell6& cell,
                                std::int32_t h, std::int32_t k, std::int32_t l, float two_theta,
                                float lambda) {
    d.fill(0.0f);
    const float f = lambda * lambda / (4.0f * std::sin(two_theta * DEG_TO_RAD));
    const float a = cell[0], b = cell[1], c = cell[2];
    const float fh = static_cast<float>(h), fk = static_cast<float>(k), fl = static_cast<float>(l);
    const int system = spg_lattice_system(group, cell);
    std::array<float, 6> dq{};
    switch (system) {
        case 1: {
            const float al = cell[3] * DEG_TO_RAD, be = cell[4] * DEG_TO_RAD, ga = cell[5] * DEG_TO_RAD;
            const float ca = std::cos(al), cb = std::cos(be), cg = std::cos(ga);
            const float sa = std::sin(al), sb = std::sin(be), sg = std::sin(ga);
            const float p = ca * cb - cg, q = cb * cg - ca, r = cg * ca - cb;
            const float num = fh * fh * sa * sa / (a * a) + fk * fk * sb * sb / (b * b) +
                              fl * fl * sg * sg / (c * c) + 2 * fh * fk * p / (a * b) +
                              2 * fk * fl * q / (b * c) + 2 * fh * fl * r / (c * a);
            const float den = 1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg;
            std::array<float, 6> dn{}, dd{};
            dn[0] = -2 * fh * fh * sa * sa / (a * a * a) - 2 * fh * fk * p / (a * a * b) -
                    2 * fh * fl * r / (c * a * a);
            dn[1] = -2 * fk * fk * sb * sb / (b * b * b) - 2 * fh * fk * p / (a * b * b) -
                    2 * fk * fl * q / (b * b * c);
            dn[2] = -2 * fl * fl * sg * sg / (c * c * c) - 2 * fk * fl * q / (b * c * c) -
                    2 * fh * fl * r / (c * c * a);
            dn[3] = 2 * fh * fh * sa * ca / (a * a) - 2 * fh * fk * sa * cb / (a * b) +
                    2 * fk * fl * sa / (b * c) - 2 * fh * fl * sa * cg / (c * a);
            dn[4] = 2 * fk * fk * sb * cb / (b * b) - 2 * fh * fk * ca * sb / (a * b) -
                    2 * fk * fl * sb * cg / (b * c) + 2 * fh * fl * sb / (c * a);
            dn[5] = 2 * fl * fl * sg * cg / (c * c) + 2 * fh * fk * sg / (a * b) -
                    2 * fk * fl * cb * sg / (b * c) - 2 * fh * fl * sg * ca / (c * a);
            dd[3] = 2 * sa * (ca - cb * cg);
            dd[4] = 2 * sb * (cb - ca * cg);
            dd[5] = 2 * sg * (cg - ca * cb);
            for (int i = 0; i < 6; ++i)
                dq[static_cast<std::size_t>(i)] = (dn[i] * den - num * dd[i]) / (den * den);
            break;
        }
        case 2: {
            const float be = cell[4] * DEG_TO_RAD;
            const float cb = std::cos(be), sb = std::sin(be);
            const float m = fh * fh / (a * a) + fl * fl / (c * c) - 2 * fh * fl * cb / (a * c);
            dq[0] = (-2 * fh * fh / (a * a * a) + 2 * fh * fl * cb / (a * a * c)) / (sb * sb);
            dq[1] = -2 * fk * fk / (b * b * b);
            dq[2] = (-2 * fl * fl / (c * c * c) + 2 * fh * fl * cb / (a * c * c)) / (sb * sb);
            dq[4] = (2 * fh * fl * sb / (a * c)) / (sb * sb) - 2 * m * cb / (sb * sb * sb);
            break;
        }
        case 3:
            dq[0] = -2 * fh * fh / (a * a * a);
            dq[1] = -2 * fk * fk / (b * b * b);
            dq[2] = -2 * fl * fl / (c * c * c);
            break;
        case 4:
            dq[0] = -2 * (fh * fh + fk * fk) / (a * a * a);
            dq[2] = -2 * fl * fl / (c * c * c);
            break;
        case 5:
            dq[0] = -8 * (fh * fh + fh * fk + fk * fk) / (3 * a * a * a);
            dq[2] = -2 * fl * fl / (c * c * c);
            break;
        case 6:
            dq[0] = -2 * (fh * fh + fk * fk + fl * fl) / (a * a * a);
            break;
        default:
            break;
    }
    for (std::size_t i = 0; i < 6; ++i) d[i] = f * dq[i];
    for (std::size_t i = 3; i < 6; ++i) d[i] *= DEG_TO_RAD;
}

// ---------------------------------------------------------------------------
// Absences and multiplicities
// ---------------------------------------------------------------------------

std::span<const centring_condition> centring_conditions(int centring_code) {
    switch (centring_code) {
        case 2:
            return {&kConditions[0], 1};
        case 3:
            return {&kConditions[1], 1};
        case 4:
            return {&kConditions[2], 1};
        case 5:
            return {&kConditions[3], 1};
        case 6:
            return {&kConditions[4], 3};
        case 7:
            return {&kConditions[7], 1};
        default:
            return {};
    }
}

int centring_code_of_letter(char letter) {
    switch (letter) {
        case 'A':
            return 2;
        case 'B':
            return 3;
        case 'C':
            return 4;
        case 'I':
            return 5;
        case 'F':
            return 6;
        case 'R':
            return 7;
        default:
            return 1;  // P, and letters without a centring table
    }
}

void space_group_extinction_data(const SPACEG_TYPE& group, const cell6& cell, extinction_data& data) {
    data.centric = group.centric_code == 1 ? 1 : 0;
    data.n_used = group.n_reduced;
    data.centring_code = centring_code_of_letter(group.lattice_letter);
    data.lattice_system = spg_lattice_system(group, cell);
    const int n = std::clamp(group.n_operators, 0, SPG_MAX_OPERATORS);
    data.rotations.resize(static_cast<std::size_t>(n));
    data.translations.resize(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
        data.rotations[static_cast<std::size_t>(j)] = group.operators[static_cast<std::size_t>(j)].rotation;
        data.translations[static_cast<std::size_t>(j)] =
            group.operators[static_cast<std::size_t>(j)].translation;
    }
}

int is_systematically_absent(std::int32_t h, std::int32_t k, std::int32_t l, int centring_code,
                             std::span<const int> translation_ops, const extinction_data& data) {
    const hkl3 v{h, k, l};
    if (h == 0 && k == 0 && l == 0) return 1;
    if (centring_code != 0 && !centring_allows(v, centring_code)) return 1;
    if (!translation_ops.empty() && screw_glide_absent(v, translation_ops, data)) return 1;
    return 0;
}

void reflection_multiplicity(std::int32_t h, std::int32_t k, std::int32_t l, const extinction_data& data,
                             float& epsilon, std::int32_t& multiplicity) {
    const int n = std::min<int>(data.n_used, static_cast<int>(data.rotations.size()));
    const hkl3 v{h, k, l};
    std::array<char, SPG_MAX_OPERATORS> f;
    std::array<hkl3, SPG_MAX_OPERATORS> img;
    f.fill(1);
    for (int i = 0; i < n; ++i)
        img[static_cast<std::size_t>(i)] = rotate_hkl(v, data.rotations[static_cast<std::size_t>(i)]);
    epsilon = 1.0f;
    for (int i = 0; i + 1 < n; ++i) {
        if (!f[static_cast<std::size_t>(i)]) continue;
        const hkl3& u = img[static_cast<std::size_t>(i)];
        for (int j = i + 1; j < n; ++j) {
            if (!f[static_cast<std::size_t>(j)]) continue;
            const hkl3& w = img[static_cast<std::size_t>(j)];
            const bool same = w == u;
            const bool opposite = w == negated(u);
            if (i == 0) {
                if (same) epsilon += 1.0f;
                if (data.centric != 0 && opposite) epsilon += 1.0f;
            }
            if (same || opposite) f[static_cast<std::size_t>(j)] = 0;
        }
    }
    int left = 0;
    for (int i = 0; i < n; ++i) left += f[static_cast<std::size_t>(i)] ? 1 : 0;
    multiplicity = 2 * left;
}

// ---------------------------------------------------------------------------
// Generation
// ---------------------------------------------------------------------------

void generate_reflections(float two_theta_low, float two_theta_high, const cell6& cell,
                          const SPACEG_TYPE& group, std::span<const float> wavelengths, reflection_list& list,
                          std::int32_t& count, std::array<std::int32_t, 3>& index_max) {
    if (wavelengths.empty()) {  // no wavelength, no 2θ window
        count = 0;
        index_max = {0, 0, 0};
        list.release();
        return;
    }
    auto stol2_of = [&](float tt) {
        const float d = d_from_two_theta(tt, wavelengths[0]);
        return std::isinf(d) ? 0.0f : 1.0f / ((2.0f * d) * (2.0f * d));
    };
    extinction_data data;
    space_group_extinction_data(group, cell, data);
    generate_reflections_core(stol2_of(two_theta_low), stol2_of(two_theta_high), cell, group, data,
                              wavelengths, list, count, index_max);
}

void generate_reflections_to_d(float d_min, const cell6& cell, const SPACEG_TYPE& group,
                               std::span<const float> wavelengths, reflection_list& list, std::int32_t& count,
                               std::array<std::int32_t, 3>& index_max) {
    std::vector<float> negated_w(wavelengths.begin(), wavelengths.end());
    for (float& w : negated_w) w = -w;
    extinction_data data;
    space_group_extinction_data(group, cell, data);
    const float upper = 1.0f / ((2.0f * d_min) * (2.0f * d_min));
    generate_reflections_core(0.0f, upper, cell, group, data, negated_w, list, count, index_max);
}

void generate_reflections_core(float stol2_low, float stol2_high, const cell6& cell, const SPACEG_TYPE& group,
                               const extinction_data& data, std::span<const float> wavelengths,
                               reflection_list& list, std::int32_t& count,
                               std::array<std::int32_t, 3>& index_max) {
    // The records start from the defaults: amplitudes, factors and widths of
    // a list generated before belong to other reflections and are not kept.
    std::vector<REFLECTION_TYPE> out;
    count = 0;

    const mat3 gstar = reciprocal_metric_from_parameters(cell);
    const float q11 = gs(gstar, 1, 1) / 4, q22 = gs(gstar, 2, 2) / 4, q33 = gs(gstar, 3, 3) / 4;
    const float q12 = gs(gstar, 1, 2) / 2, q13 = gs(gstar, 1, 3) / 2, q23 = gs(gstar, 2, 3) / 2;
    auto quad = [&](const hkl3& v) {
        const float h = static_cast<float>(v[0]), k = static_cast<float>(v[1]), l = static_cast<float>(v[2]);
        return q11 * h * h + q22 * k * k + q33 * l * l + q12 * h * k + q13 * h * l + q23 * k * l;
    };

    const std::vector<int> tops = translation_operators(data);
    const int n_ops = std::min<int>(data.n_used, static_cast<int>(data.rotations.size()));

    // Index bounds from the upper limit: |h| = |s . a| <= |s| |a| with
    // |s| = 2 sqrt(stol2), so no reflection of the window lies outside.
    const mat3 gdir = metric_tensor_from_parameters(cell);
    std::array<std::int32_t, 3> bound{};
    bool index_limited = false;
    for (int i = 0; i < 3; ++i) {
        const double len = std::sqrt(std::max(0.0, static_cast<double>(gs(gdir, i + 1, i + 1))));
        const double b =
            std::ceil(2.0 * std::sqrt(std::max(0.0, static_cast<double>(stol2_high))) * len * 1.0001) + 1;
        if (!(b <= REFLECTION_INDEX_LIMIT)) {
            index_limited = true;
            bound[static_cast<std::size_t>(i)] = REFLECTION_INDEX_LIMIT;
        } else {
            bound[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(b);
        }
    }

    // Lower bounds of the loops by lattice system (the half-spaces that hold
    // one member of every class).
    const char axis = spg_unique_axis(group);
    std::int32_t h0 = 0, k0 = -bound[1], l0 = -bound[2];
    std::array<std::int32_t, 3> reported_start{0, -100, -100};
    switch (data.lattice_system) {
        case 2:
            if (axis == 'a' || axis == 'b') {
                k0 = 0;
                reported_start = {0, 0, -100};
            } else if (axis == 'c') {
                l0 = 0;
                reported_start = {0, -100, 0};
            } else {
                h0 = -bound[0];
                reported_start = {-100, -100, -100};
            }
            break;
        case 3:
        case 4:
        case 6:
            k0 = 0;
            l0 = 0;
            reported_start = {0, 0, 0};
            break;
        case 5:
            l0 = 0;
            reported_start = {0, -100, 0};
            break;
        default:
            break;
    }
    std::array<std::int32_t, 3> running = reported_start;
    index_max = reported_start;

    // Expected number of classes: the reflections within the sphere of
    // radius 2 sqrt(stol2) (volume of the sphere × cell volume), shared out
    // over the operators and Friedel pairs; reserved so that the list and
    // the set of classes do not grow record by record.
    {
        const double s_max = 2.0 * std::sqrt(std::max(0.0, static_cast<double>(stol2_high)));
        const double g11 = gs(gdir, 1, 1), g22 = gs(gdir, 2, 2), g33 = gs(gdir, 3, 3);
        const double g12 = gs(gdir, 1, 2), g13 = gs(gdir, 1, 3), g23 = gs(gdir, 2, 3);
        const double det =
            g11 * (g22 * g33 - g23 * g23) - g12 * (g12 * g33 - g23 * g13) + g13 * (g12 * g23 - g22 * g13);
        const double volume = std::sqrt(std::max(det, 0.0));
        const double per_class = 2.0 * std::max(n_ops, 1) * std::max(group.n_centring, 1);
        const double estimate = 4.18879 * s_max * s_max * s_max * volume / per_class * 1.1 + 16.0;
        out.reserve(static_cast<std::size_t>(std::min<double>(estimate, REFLECTION_COUNT_LIMIT)));
    }
    std::unordered_set<long long> seen;
    seen.reserve(out.capacity());
    std::vector<long long> codes(static_cast<std::size_t>(std::max(n_ops, 0)));
    bool count_limited = false;

    for (std::int32_t h = h0; h <= bound[0] && !count_limited; ++h) {
        for (std::int32_t k = k0; k <= bound[1] && !count_limited; ++k) {
            if (data.lattice_system == 5 && k < 0 && std::abs(h) < std::abs(k)) continue;
            for (std::int32_t l = l0; l <= bound[2]; ++l) {
                if (h == 0 && k == 0 && l == 0) continue;
                if (data.lattice_system == 6 && h > k && k > l) continue;
                const hkl3 v{h, k, l};
                const float sq = std::sqrt(quad(v));
                const float s2 = sq * sq;
                if (!(stol2_low <= s2 && s2 <= stol2_high)) continue;
                if (!centring_allows(v, data.centring_code)) continue;
                if (!tops.empty() && screw_glide_absent(v, tops, data)) continue;

                // Images: the representative is the lexicographically largest
                // of all +-(h k l) R_j.
                hkl3 rep{};
                bool have_rep = false;
                float q_last = 0.0f;
                for (int c = 0; c < 3; ++c)
                    running[static_cast<std::size_t>(c)] = std::max(running[static_cast<std::size_t>(c)],
                                                                    std::abs(v[static_cast<std::size_t>(c)]));
                for (int j = 0; j < n_ops; ++j) {
                    const hkl3 w = rotate_hkl(v, data.rotations[static_cast<std::size_t>(j)]);
                    const hkl3 wn = negated(w);
                    const hkl3& top = w > wn ? w : wn;
                    if (!have_rep || top > rep) rep = top;
                    have_rep = true;
                    for (int c = 0; c < 3; ++c)
                        running[static_cast<std::size_t>(c)] = std::max(
                            running[static_cast<std::size_t>(c)], std::abs(w[static_cast<std::size_t>(c)]));
                    q_last = quad(w);
                }
                if (!have_rep) {  // a group without operators: the reflection itself
                    const hkl3 vn = negated(v);
                    rep = v > vn ? v : vn;
                    q_last = quad(v);
                }

                // 13 (0/180) in a centrosymmetric group. In another group a
                // reflection that no operator turns into its negative is
                // acentric (code 1): were it given 0/180 too, every later
                // stage would hold the acentric phases of a polar group
                // centric and no phase set could be made in it.
                int phase_code = data.centric == 0 ? 1 : 13;
                if (data.centric == 0) {
                    bool found = false;
                    for (int j = 0; j < n_ops; ++j) {
                        const hkl3 w = rotate_hkl(rep, data.rotations[static_cast<std::size_t>(j)]);
                        for (int c = 0; c < 3; ++c)
                            running[static_cast<std::size_t>(c)] =
                                std::max(running[static_cast<std::size_t>(c)],
                                         std::abs(w[static_cast<std::size_t>(c)]));
                        if (!found && w == negated(rep)) {
                            found = true;
                            const auto& t = data.translations[static_cast<std::size_t>(j)];
                            const long x = rep[0] * std::lround(12.0f * t[0]) +
                                           rep[1] * std::lround(12.0f * t[1]) +
                                           rep[2] * std::lround(12.0f * t[2]);
                            const long m = ((x % 12) + 12) % 12;
                            phase_code = m >= 1 ? static_cast<int>(m) + 1 : 13;
                        }
                    }
                }

                const long long key = pack_key(rep);
                if (seen.count(key) != 0) continue;
                if (!(stol2_low <= q_last && q_last <= stol2_high)) continue;

                if (static_cast<std::int64_t>(out.size()) >= REFLECTION_COUNT_LIMIT) {
                    count_limited = true;
                    break;
                }
                seen.insert(key);
                REFLECTION_TYPE r;
                r.h = rep[0];
                r.k = rep[1];
                r.l = rep[2];
                float eps = 1.0f;
                reflection_multiplicity(rep[0], rep[1], rep[2], data, eps, r.multiplicity);
                r.phase_code = phase_code;
                out.push_back(r);
                index_max = running;
            }
        }
    }

    if (index_limited) {
        show_message("WARNING",
                     "Reflection generation: indices are limited to +-" +
                         std::to_string(REFLECTION_INDEX_LIMIT) +
                         "; reflections beyond that limit are not generated",
                     MSG_WARNING);
    }
    if (count_limited) {
        show_message("WARNING",
                     "Reflection generation stopped at the limit of " +
                         std::to_string(REFLECTION_COUNT_LIMIT) +
                         " reflections; reflections beyond it are not generated",
                     MSG_WARNING);
    }

    count = static_cast<std::int32_t>(out.size());
    if (count == 0) {
        list.release();
        return;
    }
    list = reflection_list(std::move(out));
    if (!wavelengths.empty() && wavelengths[0] > 0.0f) {
        const std::size_t nw = std::min<std::size_t>(wavelengths.size(), 2);
        for (REFLECTION_TYPE& r : list) {
            r.stol2 = quarter_quadratic_form(gstar, r.h, r.k, r.l);
            for (std::size_t i = 0; i < nw; ++i)
                r.two_theta[i] =
                    2.0f * std::asin(std::min(wavelengths[i] * std::sqrt(r.stol2), 1.0f)) * RAD_TO_DEG;
        }
        sort_reflections_by(list, 1);
    }
}

}  // namespace zarn
