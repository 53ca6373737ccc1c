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

// The kernels are compiled for the base instruction set and for AVX2 with
// FMA; the loader picks the one the processor runs.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZARN_SFD_TARGETS __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define ZARN_SFD_TARGETS
#endif

/// What every reflection of a call reads: per-atom arrays of `padded`
/// atoms (padding has zero weight).
struct derivative_job {
    bool centric = false;
    int padded = 0;
    float nc = 1.0f;
    const float *bl, *b, *occ, *site;  // bl = -B log2 e (bounded, as for the structure factors)
    const int* slot;
    const float* fpp;  // f'' of each species, 0 beyond
    float *ws, *wspp, *c, *s, *hc, *hs, *a0, *b0, *d;
};

// The loops below take their arrays as restrict parameters (the compiler
// honours restrict there, not on local pointers) and run over whole blocks
// of LANES, so that they are vectorised also at -O2.

/// ws = n_c site f 2^{bl s²} and wspp = n_c site f'' 2^{bl s²}, ws and wspp
/// holding f and f'' of each atom on entry.
[[gnu::always_inline]] inline void weight_lanes(int nb, float nc, float s2, const float* __restrict site,
                                                const float* __restrict bl, float* __restrict ws,
                                                float* __restrict wspp) {
    for (int blk = 0; blk < nb; ++blk) {
        const std::size_t o = static_cast<std::size_t>(blk) * LANES;
        for (int j = 0; j < LANES; ++j) {
            const float t = nc * site[o + j] * vmath::exp2_bounded(bl[o + j] * s2);
            ws[o + j] *= t;
            wspp[o + j] *= t;
        }
    }
}

/// a0 + i b0 of each atom per unit occupancy and the lanes of Fr, Fi,
/// Σ B occ a0, Σ B occ b0 into out.
template <bool CENTRIC>
[[gnu::always_inline]] inline void contribution_lanes(int nb, const float* __restrict ws,
                                                      const float* __restrict wspp, const float* __restrict c,
                                                      const float* __restrict sn, const float* __restrict occ,
                                                      const float* __restrict b, float* __restrict a0,
                                                      float* __restrict b0, float out[4]) {
    float fr[LANES] = {}, fi[LANES] = {}, ka[LANES] = {}, kb[LANES] = {};
    for (int blk = 0; blk < nb; ++blk) {
        const std::size_t o = static_cast<std::size_t>(blk) * LANES;
        for (int j = 0; j < LANES; ++j) {
            float ra, rb;
            if constexpr (CENTRIC) {
                ra = 2.0f * ws[o + j] * c[o + j];
                rb = 2.0f * wspp[o + j] * c[o + j];
            } else {
                ra = ws[o + j] * c[o + j] - wspp[o + j] * sn[o + j];
                rb = ws[o + j] * sn[o + j] + wspp[o + j] * c[o + j];
            }
            a0[o + j] = ra;
            b0[o + j] = rb;
            const float ua = occ[o + j] * ra, ub = occ[o + j] * rb;
            fr[j] += ua;
            fi[j] += ub;
            ka[j] += b[o + j] * ua;
            kb[j] += b[o + j] * ub;
        }
    }
    float sum[4] = {};
    for (int j = 0; j < LANES; ++j) {
        sum[0] += fr[j];
        sum[1] += fi[j];
        sum[2] += ka[j];
        sum[3] += kb[j];
    }
    for (int q = 0; q < 4; ++q) out[q] = sum[q];
}

/// One reflection: the weights without occupancy (ws = n_c f T site, wspp
/// = n_c f'' T site), the operator sums, each atom's contribution a0 + i b0
/// per unit occupancy, and out = (Fr, Fi, Σ B occ a0, Σ B occ b0).
template <bool CENTRIC>
[[gnu::always_inline]] inline void reflection_sums_body(const derivative_job& jb, const float* f, float s2,
                                                        const reflection_ops& ops, const float* const* rows,
                                                        float out[4]) {
    const int nb = jb.padded / LANES;
    const std::size_t P = static_cast<std::size_t>(jb.padded);
    // The scattering factors atom by atom, then the rest in lanes.
    for (std::size_t q = 0; q < P; ++q) {
        jb.ws[q] = f[jb.slot[q]];
        jb.wspp[q] = jb.fpp[jb.slot[q]];
    }
    weight_lanes(nb, jb.nc, s2 > 0.0f ? s2 : 0.0f, jb.site, jb.bl, jb.ws, jb.wspp);
    operator_sums_body<CENTRIC>(nb, P, ops.n, rows, ops, jb.c, jb.s, jb.hc, jb.hs);
    contribution_lanes<CENTRIC>(nb, jb.ws, jb.wspp, jb.c, jb.s, jb.occ, jb.b, jb.a0, jb.b0, out);
}

ZARN_SFD_TARGETS void reflection_sums(const derivative_job& jb, const float* f, float s2,
                                      const reflection_ops& ops, const float* const* rows, float out[4]) {
    if (jb.centric)
        reflection_sums_body<true>(jb, f, s2, ops, rows, out);
    else
        reflection_sums_body<false>(jb, f, s2, ops, rows, out);
}

/// The five derivatives 2 (Fr ∂a/∂q + Fi ∂b/∂q) of every atom into dx,
/// dy, dz, dB, docc: coordinates from the h'-weighted sums, B from -s² (a,
/// b), occupancy from (a0, b0).
template <bool CENTRIC>
[[gnu::always_inline]] inline void derivative_lanes(
    int nb, float fr, float fi, float s2, const float* __restrict occ, const float* __restrict ws,
    const float* __restrict wspp, const float* __restrict hc0, const float* __restrict hc1,
    const float* __restrict hc2, const float* __restrict hs0, const float* __restrict hs1,
    const float* __restrict hs2, const float* __restrict a0, const float* __restrict b0, float* __restrict dx,
    float* __restrict dy, float* __restrict dz, float* __restrict db, float* __restrict docc) {
    constexpr float FOUR_PI = 2.0f * TWO_PI;
    for (int blk = 0; blk < nb; ++blk) {
        const std::size_t o = static_cast<std::size_t>(blk) * LANES;
        for (int j = 0; j < LANES; ++j) {
            const float w = occ[o + j] * ws[o + j], wpp = occ[o + j] * wspp[o + j];
            const float g2 = FOUR_PI * (fr * w + fi * wpp);
            if constexpr (CENTRIC) {
                dx[o + j] = -2.0f * g2 * hs0[o + j];
                dy[o + j] = -2.0f * g2 * hs1[o + j];
                dz[o + j] = -2.0f * g2 * hs2[o + j];
            } else {
                const float g1 = FOUR_PI * (fi * w - fr * wpp);
                dx[o + j] = g1 * hc0[o + j] - g2 * hs0[o + j];
                dy[o + j] = g1 * hc1[o + j] - g2 * hs1[o + j];
                dz[o + j] = g1 * hc2[o + j] - g2 * hs2[o + j];
            }
            const float f0 = 2.0f * (fr * a0[o + j] + fi * b0[o + j]);
            db[o + j] = -s2 * occ[o + j] * f0;
            docc[o + j] = f0;
        }
    }
}

/// The derivatives of every atom for one reflection into d[p P + j]
/// (the hc and hs sums hold their axes 2 P apart).
ZARN_SFD_TARGETS void atom_derivatives(const derivative_job& jb, float fr, float fi, float s2) {
    const int nb = jb.padded / LANES;
    const std::size_t P = static_cast<std::size_t>(jb.padded);
    float* d = jb.d;
    if (jb.centric)
        derivative_lanes<true>(nb, fr, fi, s2, jb.occ, jb.ws, jb.wspp, jb.hc, jb.hc + 2 * P, jb.hc + 4 * P, jb.hs,
                               jb.hs + 2 * P, jb.hs + 4 * P, jb.a0, jb.b0, d, d + P, d + 2 * P, d + 3 * P,
                               d + 4 * P);
    else
        derivative_lanes<false>(nb, fr, fi, s2, jb.occ, jb.ws, jb.wspp, jb.hc, jb.hc + 2 * P, jb.hc + 4 * P,
                                jb.hs, jb.hs + 2 * P, jb.hs + 4 * P, jb.a0, jb.b0, d, d + P, d + 2 * P,
                                d + 3 * P, d + 4 * P);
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
    const std::size_t NR = static_cast<std::size_t>(nr), NA = static_cast<std::size_t>(na);
    if (na == 0 || n_used == 0) {
        // No atom or no operator: every contribution is 0.
        std::fill_n(deriv.begin(), need, 0.0f);
        for (std::size_t i = 0; i < NR && i < dtheta.size(); ++i) dtheta[i] = 0.0f;
        return;
    }
    const float lam2 = wavelength * wavelength;
    const std::size_t ns = static_cast<std::size_t>(species.size());
    // Scattering factors per reflection and species (f0 + f' with
    // dispersion), with a zero entry for atoms without a species.
    const std::size_t ns1 = ns + 1;
    std::vector<float> ftab(NR * ns1, 0.0f), fpp(ns1, 0.0f), s2v(NR);
    float s2max = 0.0f;
    for (std::size_t i = 0; i < NR; ++i) {
        s2v[i] = list[i].stol2;
        s2max = std::max(s2max, s2v[i]);
    }
    scattering_factor_table(ftab, ns1, species, s2v, radiation);
    if (dispersion) {
        for (std::size_t i = 0; i < NR; ++i)
            for (std::size_t e = 0; e < ns; ++e) ftab[i * ns1 + e] += species.entries[e].f_prime;
        for (std::size_t e = 0; e < ns; ++e) fpp[e] = species.entries[e].f_double_prime;
    }

    // Per-atom arrays in list order, padded to whole blocks; B bounded from
    // below as for the structure factors.
    const float b_floor = s2max > 0.0f ? -87.0f / s2max : 0.0f;
    const int padded = (na + LANES - 1) / LANES * LANES;
    const std::size_t P = static_cast<std::size_t>(padded);
    std::vector<float> x(P, 0.0f), y(P, 0.0f), z(P, 0.0f), bl(P, 0.0f), b(P, 0.0f), occ(P, 0.0f), site(P, 0.0f);
    std::vector<int> slot(P, static_cast<int>(ns));
    for (std::size_t j = 0; j < NA; ++j) {
        const ATOM_TYPE& a = atoms[j];
        x[j] = a.x;
        y[j] = a.y;
        z[j] = a.z;
        b[j] = a.b_iso;
        bl[j] = -std::max(a.b_iso, b_floor) * 1.44269504f;  // log2 e
        occ[j] = a.occupancy;
        site[j] = a.site_factor;
        const int e = species_slot(a, species);
        slot[j] = e < 0 ? static_cast<int>(ns) : e;  // no scattering factor: no contribution
    }
    std::vector<float> ws(P), wspp(P), c(P, 0.0f), sn(P, 0.0f), hc(6 * P, 0.0f), hs(6 * P, 0.0f), a0(P), b0(P),
        d(5 * P);
    derivative_job jb;
    jb.centric = group.centric_code == 1;
    jb.padded = padded;
    jb.nc = static_cast<float>(group.n_centring);
    jb.bl = bl.data();
    jb.b = b.data();
    jb.occ = occ.data();
    jb.site = site.data();
    jb.slot = slot.data();
    jb.fpp = fpp.data();
    jb.ws = ws.data();
    jb.wspp = wspp.data();
    jb.c = c.data();
    jb.s = sn.data();
    jb.hc = hc.data();
    jb.hs = hs.data();
    jb.a0 = a0.data();
    jb.b0 = b0.data();
    jb.d = d.data();

    phase_table table;
    table.reset(x.data(), y.data(), z.data(), padded, largest_rotated_indices(list, group, n_used), 3 * n_used);
    reflection_ops ops;
    std::vector<const float*> rows(3 * static_cast<std::size_t>(n_used));
    for (std::size_t i = 0; i < NR; ++i) {
        const REFLECTION_TYPE& r = list[i];
        const float s2 = r.stol2;
        ops.build(group, n_used, r.h, r.k, r.l);
        for (int k = 0; k < n_used; ++k)
            for (int m = 0; m < 3; ++m)
                rows[static_cast<std::size_t>(3 * k + m)] = table.row(m, ops.idx[k][m], 3 * k + m);
        float sums[4];
        reflection_sums(jb, ftab.data() + i * ns1, s2, ops, rows.data(), sums);
        const float fr = sums[0], fi = sums[1];
        atom_derivatives(jb, fr, fi, s2);
        for (std::size_t j = 0; j < NA; ++j) {
            float* out = deriv.data() + (j * NR + i) * 5;
            for (std::size_t p = 0; p < 5; ++p) out[p] = d[p * P + j];
        }
        if (i < dtheta.size()) {
            // K = -B sin 2θ / λ² per atom: d|F|²/dθ = 2 (Fr Σ K a + Fi Σ K b).
            const float sin2t = lam2 * s2;
            const float sint = std::sqrt(std::max(sin2t, 0.0f));
            const float cost = std::sqrt(std::max(1.0f - sin2t, 0.0f));
            const float kfac = lam2 > 0.0f ? -2.0f * sint * cost / lam2 : 0.0f;
            dtheta[i] = 2.0f * kfac * (fr * sums[2] + fi * sums[3]);
        }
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
