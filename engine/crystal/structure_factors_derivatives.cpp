// Analytic derivatives of |Fc|² with respect to the coordinates, B and
// occupancy of every atom, and optionally with respect to θ.
//
// Per call the atoms are laid out in contiguous arrays padded to blocks of
// eight and one phase table (structure_factors_kernel.h) is built for all of
// them. Per reflection: the weights of every atom; then, block by block,
// the operator sums Σ cos φ, Σ sin φ, Σ h'_m cos φ, Σ h'_m sin φ of eight
// atoms at once, each phase factor the product of three table entries and
// the operator's e^{2πiτ} (the centrosymmetric case needs only Σ cos φ and
// Σ h'_m sin φ); then each atom's contribution a + ib, the structure factor
// Fr + iFi, and the five derivatives 2 (Fr ∂a/∂q + Fi ∂b/∂q) per atom.
#include <algorithm>
#include <cmath>
#include <string>

#include "base/engine_stop.h"
#include "crystal/structure_factors.h"
#include "crystal/structure_factors_kernel.h"

namespace zarn {

using namespace sf_detail;

namespace {

constexpr float TWO_PI = 6.2831855f;

/// Per-atom work arrays of one call, each `padded` long.
struct derivative_arrays {
    std::vector<float> x, y, z, b, occ, site;
    std::vector<int> slot;  // species position; no species: the zero entry
    std::vector<float> ws, wspp, c, s, a0, b0, d;
    std::vector<float> hc, hs;  // x, y, z sums at a distance of 2 padded
};

/// Operator sums of every atom for one reflection, blocks outside and
/// operators inside so that the sums stay in registers.
template <bool CENTRIC>
[[gnu::always_inline]] inline void operator_sums_body(int n_blocks, std::size_t P, int n_ops,
                                                      const float* const* rows, const reflection_ops& ops,
                                                      float* __restrict c, float* __restrict s,
                                                      float* __restrict hc, float* __restrict hs) {
    for (int blk = 0; blk < n_blocks; ++blk) {
        const std::size_t o = static_cast<std::size_t>(blk) * LANES;
        float ac[LANES] = {}, as[LANES] = {}, ac0[LANES] = {}, ac1[LANES] = {}, ac2[LANES] = {};
        float as0[LANES] = {}, as1[LANES] = {}, as2[LANES] = {};
        for (int k = 0; k < n_ops; ++k) {
            const float* __restrict rx = rows[3 * k] + o;
            const float* __restrict ry = rows[3 * k + 1] + o;
            const float* __restrict rz = rows[3 * k + 2] + o;
            const float h1 = ops.hf[0][k], h2 = ops.hf[1][k], h3 = ops.hf[2][k];
            const float ct = ops.cos_tau[k], st = ops.sin_tau[k];
            for (int q = 0; q < LANES; ++q) {
                const float xr = rx[q], xi = rx[P + q], yr = ry[q], yi = ry[P + q], zr = rz[q], zi = rz[P + q];
                const float ur = xr * yr - xi * yi, ui = xr * yi + xi * yr;
                const float er = ur * zr - ui * zi, ei = ur * zi + ui * zr;
                const float cs = ct * er - st * ei, sn = st * er + ct * ei;
                ac[q] += cs;
                as0[q] += h1 * sn;
                as1[q] += h2 * sn;
                as2[q] += h3 * sn;
                if constexpr (!CENTRIC) {
                    as[q] += sn;
                    ac0[q] += h1 * cs;
                    ac1[q] += h2 * cs;
                    ac2[q] += h3 * cs;
                }
            }
        }
        for (int q = 0; q < LANES; ++q) {
            c[o + q] = ac[q];
            hs[o + q] = as0[q];
            hs[2 * P + o + q] = as1[q];
            hs[4 * P + o + q] = as2[q];
            if constexpr (!CENTRIC) {
                s[o + q] = as[q];
                hc[o + q] = ac0[q];
                hc[2 * P + o + q] = ac1[q];
                hc[4 * P + o + q] = ac2[q];
            }
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZARN_SFD_TARGETS __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define ZARN_SFD_TARGETS
#endif

// The hc and hs arrays hold their three axes at a distance of 2 P, so that
// the same offsets serve both (P = padded).
ZARN_SFD_TARGETS void operator_sums(bool centric, int n_blocks, std::size_t P, int n_ops,
                                    const float* const* rows, const reflection_ops& ops, float* c, float* s,
                                    float* hc, float* hs) {
    if (centric)
        operator_sums_body<true>(n_blocks, P, n_ops, rows, ops, c, s, hc, hs);
    else
        operator_sums_body<false>(n_blocks, P, n_ops, rows, ops, c, s, hc, hs);
}

/// Weights of every atom for one reflection without the occupancy:
/// ws = n_c f T site and wspp = n_c f'' T site (T = e^{-B s²}).
ZARN_SFD_TARGETS void atom_weights(int n, const float* __restrict ft, const float* __restrict fpp,
                                   const int* __restrict slot, const float* __restrict b,
                                   const float* __restrict site, float nc, float s2, float* __restrict ws,
                                   float* __restrict wspp) {
    for (int j = 0; j < n; ++j) {
        const float t = nc * exp_neg(-b[j] * s2) * site[j];
        ws[j] = ft[slot[j]] * t;
        wspp[j] = fpp[slot[j]] * t;
    }
}

/// Contribution a0 + i b0 of every atom per unit occupancy (a = occ a0).
ZARN_SFD_TARGETS void atom_contributions(bool centric, int n, const float* __restrict ws,
                                         const float* __restrict wspp, const float* __restrict c,
                                         const float* __restrict s, float* __restrict a0,
                                         float* __restrict b0) {
    if (centric) {
        for (int j = 0; j < n; ++j) {
            a0[j] = 2.0f * ws[j] * c[j];
            b0[j] = 2.0f * wspp[j] * c[j];
        }
    } else {
        for (int j = 0; j < n; ++j) {
            a0[j] = ws[j] * c[j] - wspp[j] * s[j];
            b0[j] = ws[j] * s[j] + wspp[j] * c[j];
        }
    }
}

/// The five derivatives 2 (Fr ∂a/∂q + Fi ∂b/∂q) of every atom into
/// d[p P + j]: coordinates from the h'-weighted sums (hc, hs: axes 2 P
/// apart), B from -s² (a, b), occupancy from (a0, b0).
ZARN_SFD_TARGETS void atom_derivatives(bool centric, int n, std::size_t P, float fr, float fi, float s2,
                                       const float* __restrict occ, const float* __restrict ws,
                                       const float* __restrict wspp, const float* __restrict hc,
                                       const float* __restrict hs, const float* __restrict a0,
                                       const float* __restrict b0, float* __restrict d) {
    for (int j = 0; j < n; ++j) {
        const float w = occ[j] * ws[j], wpp = occ[j] * wspp[j];
        const float g2 = 2.0f * TWO_PI * (fr * w + fi * wpp);
        if (centric) {
            for (std::size_t m = 0; m < 3; ++m) d[m * P + j] = -2.0f * g2 * hs[2 * P * m + j];
        } else {
            const float g1 = 2.0f * TWO_PI * (fi * w - fr * wpp);
            for (std::size_t m = 0; m < 3; ++m)
                d[m * P + j] = g1 * hc[2 * P * m + j] - g2 * hs[2 * P * m + j];
        }
        const float f0 = 2.0f * (fr * a0[j] + fi * b0[j]);
        d[3 * P + j] = -s2 * occ[j] * f0;
        d[4 * P + j] = f0;
    }
}

void derivative_worker(const reflection_list& list, const atom_list& atoms, const SPACEG_TYPE& group,
                       const element_list& species, float wavelength, int radiation, bool dispersion,
                       std::span<float> deriv, std::span<float> dtheta) {
    const std::int32_t nr = list.size();
    const std::int32_t na = atoms.size();
    const std::size_t need =
        static_cast<std::size_t>(5) * static_cast<std::size_t>(nr) * static_cast<std::size_t>(na);
    if (deriv.size() < need) {
        engine_stop("Structure-factor derivatives: the derivative array holds " +
                        std::to_string(deriv.size()) + " values, " + std::to_string(need) + " are needed",
                    1);
    }
    const int n_used = operators_used(group);
    const bool centric = group.centric_code == 1;
    const float nc = static_cast<float>(group.n_centring);
    const float lam2 = wavelength * wavelength;
    const std::size_t ns = static_cast<std::size_t>(species.size());
    // Scattering factors per reflection and species (f0 + f' with
    // dispersion), with a zero entry for atoms without a species.
    const std::size_t ns1 = ns + 1;
    std::vector<float> ftab(static_cast<std::size_t>(nr) * ns1, 0.0f), fpp(ns1, 0.0f),
        s2v(static_cast<std::size_t>(nr));
    for (std::size_t i = 0; i < s2v.size(); ++i) s2v[i] = list[i].stol2;
    scattering_factor_table(ftab, ns1, species, s2v, radiation);
    if (dispersion)
        for (std::size_t i = 0; i < s2v.size(); ++i)
            for (std::size_t e = 0; e < ns; ++e) ftab[i * ns1 + e] += species.entries[e].f_prime;
    if (dispersion)
        for (std::size_t e = 0; e < ns; ++e) fpp[e] = species.entries[e].f_double_prime;

    const int padded = (na + LANES - 1) / LANES * LANES;
    const std::size_t P = static_cast<std::size_t>(padded);
    derivative_arrays v;
    for (auto* a : {&v.x, &v.y, &v.z, &v.b, &v.occ, &v.site, &v.ws, &v.wspp, &v.c, &v.s, &v.a0, &v.b0})
        a->assign(P, 0.0f);
    v.d.assign(5 * P, 0.0f);
    v.hc.assign(6 * P, 0.0f);
    v.hs.assign(6 * P, 0.0f);
    v.slot.assign(P, static_cast<int>(ns));
    for (std::size_t j = 0; j < static_cast<std::size_t>(na); ++j) {
        const ATOM_TYPE& a = atoms[j];
        v.x[j] = a.x;
        v.y[j] = a.y;
        v.z[j] = a.z;
        v.b[j] = a.b_iso;
        v.occ[j] = a.occupancy;
        v.site[j] = a.site_factor;
        const int e = species_slot(a, species);
        v.slot[j] = e < 0 ? static_cast<int>(ns) : e;  // no scattering factor: no contribution
    }
    phase_table table;
    if (na > 0 && n_used > 0)
        table.reset(v.x.data(), v.y.data(), v.z.data(), padded, largest_rotated_indices(list, group, n_used),
                    3 * n_used);
    reflection_ops ops;
    std::vector<const float*> rows(3 * static_cast<std::size_t>(n_used));

    for (std::int32_t i = 0; i < nr; ++i) {
        const REFLECTION_TYPE& r = list[static_cast<std::size_t>(i)];
        const float s2 = r.stol2;
        const float sin2t = lam2 * s2;
        const float sint = std::sqrt(std::max(sin2t, 0.0f));
        const float cost = std::sqrt(std::max(1.0f - sin2t, 0.0f));
        const float sin_2theta = 2.0f * sint * cost;
        if (na > 0 && n_used > 0) {
            atom_weights(padded, ftab.data() + static_cast<std::size_t>(i) * ns1, fpp.data(), v.slot.data(), v.b.data(), v.site.data(), nc, s2,
                         v.ws.data(), v.wspp.data());
            ops.build(group, n_used, r.h, r.k, r.l);
            for (int k = 0; k < n_used; ++k)
                for (int m = 0; m < 3; ++m)
                    rows[static_cast<std::size_t>(3 * k + m)] = table.row(m, ops.idx[k][m], 3 * k + m);
            operator_sums(centric, padded / LANES, P, n_used, rows.data(), ops, v.c.data(), v.s.data(),
                          v.hc.data(), v.hs.data());
            atom_contributions(centric, padded, v.ws.data(), v.wspp.data(), v.c.data(), v.s.data(),
                               v.a0.data(), v.b0.data());
        }
        // The structure factor and the θ sums (K = -B sin 2θ / λ²).
        float fr = 0.0f, fi = 0.0f, dth_a = 0.0f, dth_b = 0.0f;
        const float kb = lam2 > 0.0f ? -sin_2theta / lam2 : 0.0f;
        for (std::size_t j = 0; j < static_cast<std::size_t>(na); ++j) {
            const float a = v.occ[j] * v.a0[j], b = v.occ[j] * v.b0[j];
            fr += a;
            fi += b;
            const float kfac = kb * v.b[j];
            dth_a += kfac * a;
            dth_b += kfac * b;
        }
        if (na > 0 && n_used > 0) {
            atom_derivatives(centric, padded, P, fr, fi, s2, v.occ.data(), v.ws.data(), v.wspp.data(),
                             v.hc.data(), v.hs.data(), v.a0.data(), v.b0.data(), v.d.data());
            for (std::size_t j = 0; j < static_cast<std::size_t>(na); ++j) {
                float* out = deriv.data() + (j * static_cast<std::size_t>(nr) + static_cast<std::size_t>(i)) * 5;
                for (std::size_t p = 0; p < 5; ++p) out[p] = v.d[p * P + j];
            }
        } else {
            // No operator: every contribution and derivative is 0.
            for (std::size_t j = 0; j < static_cast<std::size_t>(na); ++j)
                std::fill_n(deriv.data() + (j * static_cast<std::size_t>(nr) + static_cast<std::size_t>(i)) * 5,
                            5, 0.0f);
        }
        if (static_cast<std::size_t>(i) < dtheta.size())
            dtheta[static_cast<std::size_t>(i)] = 2.0f * (fr * dth_a + fi * dth_b);
    }
}

}  // namespace

void structure_factors_select(const reflection_list& list, const atom_list& atoms, const SPACEG_TYPE& group,
                              const element_list& species, float wavelength, int radiation, bool dispersion,
                              std::span<float> deriv, std::span<float> dtheta) {
    derivative_worker(list, atoms, group, species, wavelength, radiation, dispersion, deriv, dtheta);
}

void intensity_derivatives(const reflection_list& list, const atom_list& atoms, const SPACEG_TYPE& group,
                           const element_list& species, float wavelength, int radiation,
                           std::span<float> deriv, std::span<float> dtheta) {
    derivative_worker(list, atoms, group, species, wavelength, radiation, false, deriv, dtheta);
}

void intensity_derivatives_dispersion(const reflection_list& list, const atom_list& atoms,
                                      const SPACEG_TYPE& group, const element_list& species, float wavelength,
                                      int radiation, std::span<float> deriv, std::span<float> dtheta) {
    derivative_worker(list, atoms, group, species, wavelength, radiation, true, deriv, dtheta);
}

}  // namespace zarn
