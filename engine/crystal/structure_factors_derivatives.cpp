// Analytic derivatives of |Fc|² with respect to the coordinates, B and
// occupancy of every atom, and optionally with respect to θ.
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

/// Partials of one atom's contribution a + i b.
struct atom_partials {
    float da[5];
    float db[5];
};

/// Per atom (all atoms of a block at once) and for one reflection: the sums
/// over the operators of cos φ, sin φ, h'_m cos φ and h'_m sin φ, from one
/// sine/cosine evaluation per operator and atom.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZARN_SFD_TARGETS __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define ZARN_SFD_TARGETS
#endif
ZARN_SFD_TARGETS void operator_sums(const operator_table& ops, int padded, const float* __restrict x,
                                    const float* __restrict y, const float* __restrict z, float* __restrict c,
                                    float* __restrict s, float* __restrict ch, float* __restrict sh) {
    const int n_blocks = padded / LANES;
    for (int blk = 0; blk < n_blocks; ++blk) {
        const int o = blk * LANES;
        float ac[LANES] = {}, as[LANES] = {}, ac0[LANES] = {}, ac1[LANES] = {}, ac2[LANES] = {};
        float as0[LANES] = {}, as1[LANES] = {}, as2[LANES] = {};
        for (int k = 0; k < ops.n; ++k) {
            const std::size_t kk = static_cast<std::size_t>(k);
            const float h1 = ops.hx[kk], h2 = ops.hy[kk], h3 = ops.hz[kk], tau = ops.tau[kk];
            for (int q = 0; q < LANES; ++q) {
                float sn, cs;
                sincos_turns(h1 * x[o + q] + h2 * y[o + q] + h3 * z[o + q] + tau, sn, cs);
                ac[q] += cs;
                as[q] += sn;
                ac0[q] += h1 * cs;
                ac1[q] += h2 * cs;
                ac2[q] += h3 * cs;
                as0[q] += h1 * sn;
                as1[q] += h2 * sn;
                as2[q] += h3 * sn;
            }
        }
        for (int q = 0; q < LANES; ++q) {
            c[o + q] = ac[q];
            s[o + q] = as[q];
            ch[o + q] = ac0[q];
            ch[padded + o + q] = ac1[q];
            ch[2 * padded + o + q] = ac2[q];
            sh[o + q] = as0[q];
            sh[padded + o + q] = as1[q];
            sh[2 * padded + o + q] = as2[q];
        }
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
    const std::size_t ns = static_cast<std::size_t>(species.size());
    std::vector<float> ftab(ns);
    std::vector<atom_partials> part(static_cast<std::size_t>(na));
    std::vector<int> slot(static_cast<std::size_t>(na));
    for (std::int32_t j = 0; j < na; ++j)
        slot[static_cast<std::size_t>(j)] = species_slot(atoms[static_cast<std::size_t>(j)], species);
    operator_table ops;
    const float lam2 = wavelength * wavelength;
    // Coordinates of every atom, padded to whole blocks, and the operator sums.
    const int padded = (na + LANES - 1) / LANES * LANES;
    const std::size_t pp = static_cast<std::size_t>(padded);
    std::vector<float> ax(pp, 0.0f), ay(pp, 0.0f), az(pp, 0.0f);
    for (std::int32_t j = 0; j < na; ++j) {
        ax[static_cast<std::size_t>(j)] = atoms[static_cast<std::size_t>(j)].x;
        ay[static_cast<std::size_t>(j)] = atoms[static_cast<std::size_t>(j)].y;
        az[static_cast<std::size_t>(j)] = atoms[static_cast<std::size_t>(j)].z;
    }
    std::vector<float> sum_c(pp), sum_s(pp), sum_ch(3 * pp), sum_sh(3 * pp);

    for (std::int32_t i = 0; i < nr; ++i) {
        const REFLECTION_TYPE& r = list[static_cast<std::size_t>(i)];
        const float s2 = r.stol2;
        const float sin2t = lam2 * s2;
        const float sint = std::sqrt(std::max(sin2t, 0.0f));
        const float cost = std::sqrt(std::max(1.0f - sin2t, 0.0f));
        const float sin_2theta = 2.0f * sint * cost;
        ops.build(group, n_used, r.h, r.k, r.l);
        scattering_factors(ftab, species, s2, radiation);
        if (dispersion)
            for (std::size_t e = 0; e < ns; ++e) ftab[e] += species.entries[e].f_prime;

        if (na > 0)
            operator_sums(ops, padded, ax.data(), ay.data(), az.data(), sum_c.data(), sum_s.data(),
                          sum_ch.data(), sum_sh.data());
        float fr = 0.0f, fi = 0.0f, dth_a = 0.0f, dth_b = 0.0f;
        for (std::int32_t j = 0; j < na; ++j) {
            atom_partials& pa = part[static_cast<std::size_t>(j)];
            std::fill(std::begin(pa.da), std::end(pa.da), 0.0f);
            std::fill(std::begin(pa.db), std::end(pa.db), 0.0f);
            const int e = slot[static_cast<std::size_t>(j)];
            if (e < 0) continue;  // no scattering factor: no contribution
            const ATOM_TYPE& at = atoms[static_cast<std::size_t>(j)];
            const float f = ftab[static_cast<std::size_t>(e)];
            const float fpp = dispersion ? species.entries[static_cast<std::size_t>(e)].f_double_prime : 0.0f;
            const float t = std::exp(-at.b_iso * s2);
            const float w0 = nc * f * t;
            const float w = w0 * at.occupancy * at.site_factor;
            const float w0pp = nc * fpp * t;
            const float wpp = w0pp * at.occupancy * at.site_factor;
            const std::size_t jj = static_cast<std::size_t>(j);
            const float c = sum_c[jj], s = sum_s[jj];
            const float ch[3] = {sum_ch[jj], sum_ch[pp + jj], sum_ch[2 * pp + jj]};
            const float sh[3] = {sum_sh[jj], sum_sh[pp + jj], sum_sh[2 * pp + jj]};
            float a, b;
            if (centric) {
                a = 2.0f * w * c;
                b = 2.0f * wpp * c;
                for (int m = 0; m < 3; ++m) {
                    pa.da[m] = -2.0f * TWO_PI * w * sh[m];
                    pa.db[m] = -2.0f * TWO_PI * wpp * sh[m];
                }
                pa.da[4] = 2.0f * at.site_factor * w0 * c;
                pa.db[4] = 2.0f * at.site_factor * w0pp * c;
            } else {
                a = w * c - wpp * s;
                b = w * s + wpp * c;
                for (int m = 0; m < 3; ++m) {
                    pa.da[m] = -TWO_PI * (w * sh[m] + wpp * ch[m]);
                    pa.db[m] = TWO_PI * (w * ch[m] - wpp * sh[m]);
                }
                pa.da[4] = at.site_factor * (w0 * c - w0pp * s);
                pa.db[4] = at.site_factor * (w0 * s + w0pp * c);
            }
            pa.da[3] = -s2 * a;
            pa.db[3] = -s2 * b;
            const float kfac = lam2 > 0.0f ? -at.b_iso * sin_2theta / lam2 : 0.0f;
            dth_a += kfac * a;
            dth_b += kfac * b;
            fr += a;
            fi += b;
        }
        for (std::int32_t j = 0; j < na; ++j) {
            const atom_partials& pa = part[static_cast<std::size_t>(j)];
            const std::size_t base =
                (static_cast<std::size_t>(j) * static_cast<std::size_t>(nr) + static_cast<std::size_t>(i)) *
                5;
            for (std::size_t p = 0; p < 5; ++p) deriv[base + p] = 2.0f * (fr * pa.da[p] + fi * pa.db[p]);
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
