// Calculated structure factors.
//
// Layout of the hot loop: per call the atoms are laid out as contiguous
// arrays (x, y, z, B, occupancy × site factor × n_centring, species), padded
// to blocks of eight; per reflection the operators become a table of rotated
// indices and phase shifts and the scattering factors a table for each species.
// The inner loop runs over the atoms of a block for one operator, so eight
// phases are evaluated at once with one shared sine/cosine evaluation that
// serves the cosine-only centric sum, the general sum and the dispersion
// terms alike.
#include "crystal/structure_factors.h"

#include <algorithm>
#include <cmath>

#include "crystal/structure_factors_kernel.h"

namespace zarn {

using namespace sf_detail;

namespace {

/// Atoms of one call in contiguous arrays, padded to whole blocks.
struct atom_block_layout {
    int n = 0;       // atoms kept
    int padded = 0;  // multiple of LANES
    std::vector<float> x, y, z, b, weight;
    std::vector<int> slot;                   // 0-based species position
    std::vector<std::array<float, 6>> beta;  // anisotropic atoms only
    std::vector<char> aniso;

    void build(const atom_list& atoms, const element_list& species, float n_centring, bool use_aniso) {
        n = 0;
        for (const ATOM_TYPE& a : atoms)
            if (species_slot(a, species) >= 0) ++n;
        padded = (n + LANES - 1) / LANES * LANES;
        const std::size_t p = static_cast<std::size_t>(padded);
        x.assign(p, 0.0f);
        y.assign(p, 0.0f);
        z.assign(p, 0.0f);
        b.assign(p, 0.0f);
        weight.assign(p, 0.0f);
        slot.assign(p, 0);
        beta.assign(p, {});
        aniso.assign(p, 0);
        std::size_t i = 0;
        for (const ATOM_TYPE& a : atoms) {
            const int s = species_slot(a, species);
            if (s < 0) continue;
            x[i] = a.x;
            y[i] = a.y;
            z[i] = a.z;
            b[i] = a.b_iso;
            weight[i] = n_centring * a.occupancy * a.site_factor;
            slot[i] = s;
            if (use_aniso && a.aniso[0] > 0.0f) {  // NaN and <= 0 count as isotropic
                aniso[i] = 1;
                beta[i] = a.aniso;
            }
            ++i;
        }
    }
};

/// Sums over operators and atoms: A = Σ w cos, S = Σ w sin, and with
/// dispersion A2 = Σ w'' cos, S2 = Σ w'' sin.
struct sums {
    float a = 0, s = 0, a2 = 0, s2 = 0;
};

template <bool WITH_SIN, bool DISP>
[[gnu::always_inline]] inline void iso_kernel_body(const operator_table& ops, int n_blocks, const float* x,
                                                   const float* y, const float* z, const float* w,
                                                   const float* w2, sums& out) {
    float acc_a[LANES] = {}, acc_s[LANES] = {}, acc_a2[LANES] = {}, acc_s2[LANES] = {};
    for (int k = 0; k < ops.n; ++k) {
        const float hx = ops.hx[static_cast<std::size_t>(k)], hy = ops.hy[static_cast<std::size_t>(k)];
        const float hz = ops.hz[static_cast<std::size_t>(k)], tau = ops.tau[static_cast<std::size_t>(k)];
        for (int blk = 0; blk < n_blocks; ++blk) {
            const int o = blk * LANES;
            for (int j = 0; j < LANES; ++j) {
                const float t = hx * x[o + j] + hy * y[o + j] + hz * z[o + j] + tau;
                float sn, cs;
                sincos_turns(t, sn, cs);
                acc_a[j] += w[o + j] * cs;
                if constexpr (WITH_SIN) acc_s[j] += w[o + j] * sn;
                if constexpr (DISP) {
                    acc_a2[j] += w2[o + j] * cs;
                    if constexpr (WITH_SIN) acc_s2[j] += w2[o + j] * sn;
                }
            }
        }
    }
    for (int j = 0; j < LANES; ++j) {
        out.a += acc_a[j];
        out.s += acc_s[j];
        out.a2 += acc_a2[j];
        out.s2 += acc_s2[j];
    }
}

// The kernels are compiled for the base instruction set and for AVX2 with
// FMA; the loader picks the one the processor runs.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZARN_SF_TARGETS __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define ZARN_SF_TARGETS
#endif

ZARN_SF_TARGETS void kernel_cos(const operator_table& ops, int nb, const float* x, const float* y,
                                const float* z, const float* w, sums& out) {
    iso_kernel_body<false, false>(ops, nb, x, y, z, w, nullptr, out);
}
ZARN_SF_TARGETS void kernel_cos_disp(const operator_table& ops, int nb, const float* x, const float* y,
                                     const float* z, const float* w, const float* w2, sums& out) {
    iso_kernel_body<false, true>(ops, nb, x, y, z, w, w2, out);
}
ZARN_SF_TARGETS void kernel_general(const operator_table& ops, int nb, const float* x, const float* y,
                                    const float* z, const float* w, sums& out) {
    iso_kernel_body<true, false>(ops, nb, x, y, z, w, nullptr, out);
}
ZARN_SF_TARGETS void kernel_general_disp(const operator_table& ops, int nb, const float* x, const float* y,
                                         const float* z, const float* w, const float* w2, sums& out) {
    iso_kernel_body<true, true>(ops, nb, x, y, z, w, w2, out);
}

ZARN_SF_TARGETS void weights_iso(int n, const float* f, const float* b, const float* base, float s2,
                                 float* w) {
    for (int i = 0; i < n; ++i) w[i] = f[i] * base[i] * exp_neg(-b[i] * s2);
}

/// One anisotropic atom: each operator carries its own displacement factor.
void aniso_atom(const operator_table& ops, float x, float y, float z, const std::array<float, 6>& be, float w,
                float w2, bool with_sin, sums& out) {
    for (int k = 0; k < ops.n; ++k) {
        const std::size_t kk = static_cast<std::size_t>(k);
        const float h1 = ops.hx[kk], h2 = ops.hy[kk], h3 = ops.hz[kk];
        const float q = be[0] * h1 * h1 + be[1] * h2 * h2 + be[2] * h3 * h3 + 2.0f * be[3] * h1 * h2 +
                        2.0f * be[4] * h1 * h3 + 2.0f * be[5] * h2 * h3;
        const float tk = std::exp(-q);
        float sn, cs;
        sincos_turns(h1 * x + h2 * y + h3 * z + ops.tau[kk], sn, cs);
        out.a += w * tk * cs;
        out.a2 += w2 * tk * cs;
        if (with_sin) {
            out.s += w * tk * sn;
            out.s2 += w2 * tk * sn;
        }
    }
}

void structure_factors_worker(reflection_list& list, const atom_list& atoms, const SPACEG_TYPE& group,
                              const element_list& species, int radiation, bool use_aniso, bool dispersion) {
    const int n_used = operators_used(group);
    const bool centric = group.centric_code == 1;
    atom_block_layout lay;
    lay.build(atoms, species, static_cast<float>(group.n_centring), use_aniso);
    if (lay.n == 0 || n_used == 0) {
        for (REFLECTION_TYPE& r : list) {
            r.f_calc = 0.0f;
            r.phase_calc = 0;
        }
        return;
    }
    const std::size_t ns = static_cast<std::size_t>(species.size());
    std::vector<float> ftab(ns), fpp(ns, 0.0f);
    if (dispersion)
        for (std::size_t e = 0; e < ns; ++e) fpp[e] = species.entries[e].f_double_prime;
    const std::size_t p = static_cast<std::size_t>(lay.padded);
    std::vector<float> fa(p, 0.0f), fb(p, 0.0f), w(p, 0.0f), w2(p, 0.0f), zero_b(p, 0.0f);
    // Isotropic atoms go through the block kernel; anisotropic ones (aniso
    // workers only) have zero weight there and are summed one by one.
    std::vector<int> aniso_atoms;
    std::vector<float> iso_base(lay.weight);
    for (int i = 0; i < lay.n; ++i)
        if (lay.aniso[static_cast<std::size_t>(i)]) {
            aniso_atoms.push_back(i);
            iso_base[static_cast<std::size_t>(i)] = 0.0f;
        }
    const int nb = lay.padded / LANES;
    operator_table ops;

    for (REFLECTION_TYPE& r : list) {
        const float s2 = r.stol2;
        ops.build(group, n_used, r.h, r.k, r.l);
        scattering_factors(ftab, species, s2, radiation);
        if (dispersion)
            for (std::size_t e = 0; e < ns; ++e) ftab[e] += species.entries[e].f_prime;
        for (int i = 0; i < lay.n; ++i) {
            const std::size_t ii = static_cast<std::size_t>(i);
            fa[ii] = ftab[static_cast<std::size_t>(lay.slot[ii])];
            fb[ii] = fpp[static_cast<std::size_t>(lay.slot[ii])];
        }
        weights_iso(lay.padded, fa.data(), lay.b.data(), iso_base.data(), s2, w.data());
        if (dispersion) weights_iso(lay.padded, fb.data(), lay.b.data(), iso_base.data(), s2, w2.data());

        sums sm;
        if (centric) {
            if (dispersion)
                kernel_cos_disp(ops, nb, lay.x.data(), lay.y.data(), lay.z.data(), w.data(), w2.data(), sm);
            else
                kernel_cos(ops, nb, lay.x.data(), lay.y.data(), lay.z.data(), w.data(), sm);
        } else {
            if (dispersion)
                kernel_general_disp(ops, nb, lay.x.data(), lay.y.data(), lay.z.data(), w.data(), w2.data(),
                                    sm);
            else
                kernel_general(ops, nb, lay.x.data(), lay.y.data(), lay.z.data(), w.data(), sm);
        }
        for (int i : aniso_atoms) {
            const std::size_t ii = static_cast<std::size_t>(i);
            const float wa = fa[ii] * lay.weight[ii];
            const float wb = dispersion ? fb[ii] * lay.weight[ii] : 0.0f;
            aniso_atom(ops, lay.x[ii], lay.y[ii], lay.z[ii], lay.beta[ii], wa, wb, !centric, sm);
        }

        if (centric && !dispersion) {
            const float f = 2.0f * sm.a;
            r.f_calc = std::fabs(f);
            r.phase_calc = f < 0.0f ? 180 : 0;
            continue;
        }
        float fr, fi;
        if (centric) {
            fr = 2.0f * sm.a;
            fi = 2.0f * sm.a2;
        } else {
            fr = sm.a - sm.s2;
            fi = sm.s + sm.a2;
        }
        r.f_calc = std::sqrt(fr * fr + fi * fi);
        r.phase_calc = structure_factor_phase_degrees(fr, fi);
    }
}

}  // namespace

std::int32_t structure_factor_phase_degrees(float fr, float fi) {
    const float deg = std::atan2(fi, fr) * 57.29578f + 360.5f;
    return static_cast<std::int32_t>(deg) % 360;
}

void structure_factors_iso(reflection_list& list, const atom_list& atoms, const SPACEG_TYPE& group,
                           const element_list& species, int radiation) {
    structure_factors_worker(list, atoms, group, species, radiation, false, false);
}
void structure_factors_iso_dispersion(reflection_list& list, const atom_list& atoms, const SPACEG_TYPE& group,
                                      const element_list& species, int radiation) {
    structure_factors_worker(list, atoms, group, species, radiation, false, true);
}
void structure_factors_aniso(reflection_list& list, const atom_list& atoms, const SPACEG_TYPE& group,
                             const element_list& species, int radiation) {
    structure_factors_worker(list, atoms, group, species, radiation, true, false);
}
void structure_factors_aniso_dispersion(reflection_list& list, const atom_list& atoms,
                                        const SPACEG_TYPE& group, const element_list& species,
                                        int radiation) {
    structure_factors_worker(list, atoms, group, species, radiation, true, true);
}

void structure_factors_dispatch(reflection_list& list, const atom_list& atoms, const SPACEG_TYPE& group,
                                const element_list& species, int radiation, bool dispersion) {
    structure_factors_worker(list, atoms, group, species, radiation, false, dispersion);
}

void structure_factors_aniso_dispatch(reflection_list& list, const atom_list& atoms, const SPACEG_TYPE& group,
                                      const element_list& species, int radiation, bool dispersion) {
    structure_factors_worker(list, atoms, group, species, radiation, true, dispersion);
}

void structure_factors_of_model(reflection_list& list, const atom_list& atoms, const SPACEG_TYPE& group,
                                const element_list& species, int radiation, bool dispersion,
                                bool anisotropic) {
    // A model with atoms whose element was not found is computed without the
    // atoms that have no element-table entry, on a copy: the caller's list is
    // never changed. (Atoms whose species position does not fit the list are
    // left out of the sums by the workers in any case.)
    const bool screen =
        std::any_of(atoms.begin(), atoms.end(), [](const ATOM_TYPE& a) { return a.element_code == 0; });
    if (!screen) {
        structure_factors_worker(list, atoms, group, species, radiation, anisotropic, dispersion);
        return;
    }
    atom_list kept;
    kept.allocate(0);
    for (const ATOM_TYPE& a : atoms)
        if (a.element_index != 0) kept.values().push_back(a);
    structure_factors_worker(list, kept, group, species, radiation, anisotropic, dispersion);
}

}  // namespace zarn
