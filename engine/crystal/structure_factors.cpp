// Calculated structure factors.
//
// Layout of the hot loop (see structure_factors_kernel.h): per call the
// atoms are laid out as contiguous arrays, the isotropic ones first, then
// the anisotropic ones, each group ordered by species and padded to blocks
// of eight. The atoms are taken in ranges whose phase tables fit the cache
// (usually one range); for each range the tables of e^{2πi n x},
// e^{2πi n y}, e^{2πi n z} are built once, and every reflection then reads
// table rows of contiguous atoms.
//
// Per reflection: the displacement factors base T (base = n_c occ site) of
// the range's atoms in eight lanes; then each class of operators with equal
// |h'| either as the few cosine/sine products whose coefficients do not
// vanish (sums over runs of atoms of one species, the species' f and f''
// applied to the run's sum) or, where that is not shorter, operator by
// operator with the weights w = f base T, w'' = f'' base T and complex
// products of three rows, turned by the operator's e^{2πiτ}. Anisotropic
// atoms always go operator by operator. A centrosymmetric group whose
// operators all have τ of whole or half turns for the reflection needs only
// real parts.
//
// The order of summation differs from atoms-then-operators; the sums are
// single precision as before, in eight lanes.
#include "crystal/structure_factors.h"

#include <algorithm>
#include <cmath>

#include "crystal/structure_factors_kernel.h"
#include "crystal/unit_cell.h"

namespace zarn {

using namespace sf_detail;

namespace {

/// Phase tables of one atom range are kept within about this many bytes.
constexpr std::size_t TABLE_BYTES = std::size_t{2048} << 10;

/// Atoms of one call in contiguous arrays: isotropic atoms first, then the
/// anisotropic ones, each group padded to whole blocks with zero weight.
struct atom_layout {
    int iso_blocks = 0, aniso_blocks = 0;
    int padded = 0;
    std::vector<float> x, y, z, bl, base;  // bl = -B log2 e; base = n_c × occupancy × site factor
    std::vector<int> slot;                // species position
    std::vector<int> block_species;       // the species of a block of one species, else -1
    std::array<std::vector<float>, 6> beta;

    /// b_floor: the least B taken (see the worker).
    void build(const atom_list& atoms, const element_list& species, float n_centring, bool use_aniso,
               float b_floor) {
        const int ns = species.size();
        auto is_aniso = [&](const ATOM_TYPE& a) { return use_aniso && a.aniso[0] > 0.0f; };  // NaN: isotropic
        int n_iso = 0, n_aniso = 0;
        for (const ATOM_TYPE& a : atoms)
            if (species_slot(a, species) >= 0) ++(is_aniso(a) ? n_aniso : n_iso);
        iso_blocks = (n_iso + LANES - 1) / LANES;
        aniso_blocks = (n_aniso + LANES - 1) / LANES;
        padded = (iso_blocks + aniso_blocks) * LANES;
        const std::size_t p = static_cast<std::size_t>(padded);
        for (auto* v : {&x, &y, &z, &bl, &base}) v->assign(p, 0.0f);
        for (auto& v : beta) v.assign(p, 0.0f);
        slot.assign(p, ns);
        // Within each group the atoms are ordered by species, so that most
        // blocks hold one species and take its scattering factor whole.
        std::vector<std::pair<int, std::size_t>> order;  // (group × (ns + 1) + species, atom)
        for (std::size_t i = 0; i < static_cast<std::size_t>(atoms.size()); ++i) {
            const int s = species_slot(atoms[i], species);
            if (s >= 0) order.emplace_back((is_aniso(atoms[i]) ? ns + 1 : 0) + s, i);
        }
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& u, const auto& v) { return u.first < v.first; });
        std::size_t next_iso = 0, next_aniso = static_cast<std::size_t>(iso_blocks) * LANES;
        for (const auto& [key, index] : order) {
            const ATOM_TYPE& a = atoms[index];
            const int s = species_slot(a, species);
            const std::size_t i = is_aniso(a) ? next_aniso++ : next_iso++;
            x[i] = a.x;
            y[i] = a.y;
            z[i] = a.z;
            bl[i] = -std::max(a.b_iso, b_floor) * 1.44269504f;  // log2 e
            base[i] = n_centring * a.occupancy * a.site_factor;
            slot[i] = s;
            if (is_aniso(a))
                for (std::size_t t = 0; t < 6; ++t) beta[t][i] = a.aniso[t];
        }
        // Padding takes the species of the atom before it (its weight is 0).
        for (std::size_t i = 1; i < p; ++i)
            if (base[i] == 0.0f && slot[i] == ns) slot[i] = slot[i - 1];
        block_species.assign(p / LANES, -1);
        for (std::size_t blk = 0; blk < p / LANES; ++blk) {
            const int s0 = slot[blk * LANES];
            bool one = true;
            for (std::size_t j = 1; j < LANES; ++j) one = one && slot[blk * LANES + j] == s0;
            if (one) block_species[blk] = s0;
        }
    }
};

/// Per-operator sums of one block range into eight lanes: pr + i pi =
/// Σ w E and qr + i qi = Σ w'' E, E = e^{2πi h'·x} from three table rows
/// (real parts at r[j], imaginary parts at r[P + j]). REAL: only the real
/// parts are formed.
template <bool REAL, bool DISP>
[[gnu::always_inline]] inline void iso_sums(int b0, int b1, std::size_t P, const float* __restrict rx,
                                            const float* __restrict ry, const float* __restrict rz,
                                            const float* __restrict w, const float* __restrict w2,
                                            float* __restrict pr, float* __restrict pi, float* __restrict qr,
                                            float* __restrict qi) {
    for (int blk = b0; blk < b1; ++blk) {
        const std::size_t o = static_cast<std::size_t>(blk) * LANES;
        for (int j = 0; j < LANES; ++j) {
            const std::size_t a = o + static_cast<std::size_t>(j);
            const float xr = rx[a], xi = rx[P + a], yr = ry[a], yi = ry[P + a], zr = rz[a], zi = rz[P + a];
            const float ur = xr * yr - xi * yi, ui = xr * yi + xi * yr;
            const float er = ur * zr - ui * zi;
            pr[j] += w[a] * er;
            if constexpr (DISP) qr[j] += w2[a] * er;
            if constexpr (!REAL) {
                const float ei = ur * zi + ui * zr;
                pi[j] += w[a] * ei;
                if constexpr (DISP) qi[j] += w2[a] * ei;
            }
        }
    }
}

/// As iso_sums for anisotropic atoms: each operator has its own
/// displacement factor e^{-(β11 h'1² + ... + 2β23 h'2 h'3)}, given the six
/// index products c.
template <bool REAL, bool DISP>
[[gnu::always_inline]] inline void aniso_sums(int b0, int b1, std::size_t P, const float* __restrict rx,
                                              const float* __restrict ry, const float* __restrict rz,
                                              const float* __restrict w, const float* __restrict w2,
                                              const float* const* beta, const float* c, float* __restrict pr,
                                              float* __restrict pi, float* __restrict qr, float* __restrict qi) {
    const float* __restrict b11 = beta[0];
    const float* __restrict b22 = beta[1];
    const float* __restrict b33 = beta[2];
    const float* __restrict b12 = beta[3];
    const float* __restrict b13 = beta[4];
    const float* __restrict b23 = beta[5];
    for (int blk = b0; blk < b1; ++blk) {
        const std::size_t o = static_cast<std::size_t>(blk) * LANES;
        for (int j = 0; j < LANES; ++j) {
            const std::size_t a = o + static_cast<std::size_t>(j);
            const float q = c[0] * b11[a] + c[1] * b22[a] + c[2] * b33[a] + c[3] * b12[a] + c[4] * b13[a] +
                            c[5] * b23[a];
            const float t = exp_neg(-q);
            const float xr = rx[a], xi = rx[P + a], yr = ry[a], yi = ry[P + a], zr = rz[a], zi = rz[P + a];
            const float ur = xr * yr - xi * yi, ui = xr * yi + xi * yr;
            const float er = (ur * zr - ui * zi) * t;
            pr[j] += w[a] * er;
            if constexpr (DISP) qr[j] += w2[a] * er;
            if constexpr (!REAL) {
                const float ei = (ur * zi + ui * zr) * t;
                pi[j] += w[a] * ei;
                if constexpr (DISP) qi[j] += w2[a] * ei;
            }
        }
    }
}

/// A run of whole blocks of atoms of one species (species -1: blocks of
/// several species).
struct block_run {
    int b0, b1, species;
};

/// What one atom range needs for its reflections.
struct range_job {
    const SPACEG_TYPE* group;
    diagonal_group* diagonal;  // set when the group qualifies
    int n_used;
    phase_table* table;
    int iso_blocks, aniso_blocks;  // within the range
    const float *bl, *base;        // range arrays (padded)
    const int* slot;
    const std::vector<block_run>* runs;  // of the isotropic blocks
    const float* beta[6];
    const float* ftab;  // per reflection: ns + 1 entries (f0 [+ f'], then 0)
    const float* fpp;   // ns + 1 entries (f'', then 0)
    std::size_t ns1;
    bool centric, dispersion;
    float *t, *w, *w2;  // scratch, padded
};

// The kernels are compiled for the base instruction set and for AVX2 with
// FMA; the loader picks the one the processor runs. The loops take their
// arrays as restrict parameters (honoured there, not on local pointers) and
// run over whole blocks of LANES, so that they are vectorised also at -O2.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZARN_SF_TARGETS __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define ZARN_SF_TARGETS
#endif

/// t = base 2^{bl s²} for the blocks [0, n_iso) (bl = -B log2 e) and
/// t = base for [n_iso, n_blocks).
ZARN_SF_TARGETS void displacement_lanes(int n_iso, int n_blocks, const float* __restrict bl,
                                        const float* __restrict base, float s2, float* __restrict t) {
    for (int blk = 0; blk < n_iso; ++blk) {
        const std::size_t o = static_cast<std::size_t>(blk) * LANES;
        for (int j = 0; j < LANES; ++j) t[o + j] = base[o + j] * vmath::exp2_bounded(bl[o + j] * s2);
    }
    for (int blk = n_iso; blk < n_blocks; ++blk) {
        const std::size_t o = static_cast<std::size_t>(blk) * LANES;
        for (int j = 0; j < LANES; ++j) t[o + j] = base[o + j];
    }
}

/// w = f t (and w'' = f'' t) atom by atom over the blocks [b0, b1).
void species_weights(int b0, int b1, bool dispersion, const float* f, const float* fpp, const int* slot,
                     const float* t, float* w, float* w2) {
    for (std::size_t a = static_cast<std::size_t>(b0) * LANES; a < static_cast<std::size_t>(b1) * LANES; ++a) {
        w[a] = f[slot[a]] * t[a];
        if (dispersion) w2[a] = fpp[slot[a]] * t[a];
    }
}

/// Adds over the blocks [b0, b1) fa v X Y Z to the lanes a (and fb v X Y Z
/// to c when TWO), X, Y, Z one cosine or sine row per axis; two sets of
/// lanes take even and odd blocks.
template <bool TWO>
[[gnu::always_inline]] inline void product_lanes(int b0, int b1, const float* __restrict X,
                                                 const float* __restrict Y, const float* __restrict Z,
                                                 const float* __restrict v, float fa, float fb,
                                                 float* __restrict a0, float* __restrict a1,
                                                 float* __restrict c0, float* __restrict c1) {
    int blk = b0;
    for (; blk + 1 < b1; blk += 2) {
        const std::size_t o = static_cast<std::size_t>(blk) * LANES, o1 = o + LANES;
        for (int j = 0; j < LANES; ++j) {
            const float p0 = X[o + j] * Y[o + j] * Z[o + j] * v[o + j];
            const float p1 = X[o1 + j] * Y[o1 + j] * Z[o1 + j] * v[o1 + j];
            a0[j] += fa * p0;
            a1[j] += fa * p1;
            if constexpr (TWO) {
                c0[j] += fb * p0;
                c1[j] += fb * p1;
            }
        }
    }
    if (blk < b1) {
        const std::size_t o = static_cast<std::size_t>(blk) * LANES;
        for (int j = 0; j < LANES; ++j) {
            const float p0 = X[o + j] * Y[o + j] * Z[o + j] * v[o + j];
            a0[j] += fa * p0;
            if constexpr (TWO) c0[j] += fb * p0;
        }
    }
}

/// Adds over the blocks [b0, b1) w X Y Z to the lanes a (and w2 X Y Z to c
/// when TWO).
template <bool TWO>
[[gnu::always_inline]] inline void weighted_product_lanes(int b0, int b1, const float* __restrict X,
                                                          const float* __restrict Y, const float* __restrict Z,
                                                          const float* __restrict w,
                                                          const float* __restrict w2, float* __restrict a0,
                                                          float* __restrict c0) {
    for (int blk = b0; blk < b1; ++blk) {
        const std::size_t o = static_cast<std::size_t>(blk) * LANES;
        for (int j = 0; j < LANES; ++j) {
            const float p0 = X[o + j] * Y[o + j] * Z[o + j];
            a0[j] += w[o + j] * p0;
            if constexpr (TWO) c0[j] += w2[o + j] * p0;
        }
    }
}

/// One cosine/sine product pattern over the isotropic blocks, run by run,
/// added to ar + i ai (and br + i bi) times its coefficient cr + i ci: a
/// run of one species multiplies base T by the species' f (and f''); a
/// mixed run takes the weights atom by atom.
template <bool REAL, bool DISP>
[[gnu::always_inline]] inline void pattern_term(const range_job& jb, const float* ft, const float* X,
                                                const float* Y, const float* Z, float cr, float ci, float* ar,
                                                float* ai, float* br, float* bi) {
    float a0[LANES] = {}, a1[LANES] = {}, c0[LANES] = {}, c1[LANES] = {};
    for (const block_run& run : *jb.runs) {
        if (run.species >= 0)
            product_lanes<DISP>(run.b0, run.b1, X, Y, Z, jb.t, ft[run.species], jb.fpp[run.species], a0, a1, c0,
                                c1);
        else
            weighted_product_lanes<DISP>(run.b0, run.b1, X, Y, Z, jb.w, jb.w2, a0, c0);
    }
    for (int j = 0; j < LANES; ++j) {
        const float s = a0[j] + a1[j];
        ar[j] += cr * s;
        if constexpr (!REAL) ai[j] += ci * s;
        if constexpr (DISP) {
            const float s2 = c0[j] + c1[j];
            br[j] += cr * s2;
            if constexpr (!REAL) bi[j] += ci * s2;
        }
    }
}

/// The operator kernels of one operator over blocks [b0, b1), turned by
/// e^{2πiτ} into the lanes ar + i ai (and br + i bi).
template <bool REAL, bool DISP, bool ANISO>
[[gnu::always_inline]] inline void operator_term(const range_job& jb, const reflection_ops& ops, int k, int b0,
                                                 int b1, float* ar, float* ai, float* br, float* bi) {
    phase_table& tab = *jb.table;
    const std::size_t P = static_cast<std::size_t>(tab.padded());
    const float* rx = tab.row(0, ops.idx[k][0], 0);
    const float* ry = tab.row(1, ops.idx[k][1], 1);
    const float* rz = tab.row(2, ops.idx[k][2], 2);
    float pr[LANES] = {}, pi[LANES] = {}, qr[LANES] = {}, qi[LANES] = {};
    if constexpr (ANISO) {
        const float h1 = ops.hf[0][k], h2 = ops.hf[1][k], h3 = ops.hf[2][k];
        const float c[6] = {h1 * h1, h2 * h2, h3 * h3, 2.0f * h1 * h2, 2.0f * h1 * h3, 2.0f * h2 * h3};
        aniso_sums<REAL, DISP>(b0, b1, P, rx, ry, rz, jb.w, jb.w2, jb.beta, c, pr, pi, qr, qi);
    } else {
        iso_sums<REAL, DISP>(b0, b1, P, rx, ry, rz, jb.w, jb.w2, pr, pi, qr, qi);
    }
    const float ct = ops.cos_tau[k], st = ops.sin_tau[k];
    for (int j = 0; j < LANES; ++j) {
        if constexpr (REAL) {
            ar[j] += ct * pr[j];
            if constexpr (DISP) br[j] += ct * qr[j];
        } else {
            ar[j] += ct * pr[j] - st * pi[j];
            ai[j] += st * pr[j] + ct * pi[j];
            if constexpr (DISP) {
                br[j] += ct * qr[j] - st * qi[j];
                bi[j] += st * qr[j] + ct * qi[j];
            }
        }
    }
}

/// Sums of one reflection over the range's atoms and every operator:
/// out += (Re, Im) of Σ_k e^{2πiτ_k} P_k and of Σ_k e^{2πiτ_k} Q_k (P, Q
/// the sums with f and with f''). REAL: only the real parts are needed.
template <bool REAL, bool DISP>
[[gnu::always_inline]] inline void reflection_sums(const range_job& jb, reflection_ops& ops, const float* ft,
                                                   float s2, float out[4]) {
    phase_table& tab = *jb.table;
    const std::size_t P = static_cast<std::size_t>(tab.padded());
    const int nb_iso = jb.iso_blocks, nb = jb.iso_blocks + jb.aniso_blocks;
    // The plan: per class of operators, the products whose coefficients do
    // not vanish, or operator by operator where that takes fewer products
    // (a product pass costs about half an operator, a third when the
    // imaginary parts are needed).
    struct class_plan {
        bool by_patterns;
        unsigned mask;
        float re[8], im[8];
    };
    class_plan plan[SPG_MAX_OPERATORS];  // left uninitialised: filled for the classes in use
    bool weights_needed = nb > nb_iso;
    for (int c = 0; c < ops.n_classes; ++c) {
        class_plan& cp = plan[c];
        cp.by_patterns = false;
        cp.mask = 0;
        const int n_ops = ops.class_start[c + 1] - ops.class_start[c];
        if (nb_iso > 0 && n_ops > 1) {
            if (c == 0 && ops.coef) {
                std::copy_n(ops.coef, 8, cp.re);
                std::copy_n(ops.coef + 8, 8, cp.im);
                cp.mask = REAL ? ops.real_mask : ops.coef_mask;
            } else {
                ops.class_coefficients(c, cp.re, cp.im);
                const auto& ci = ops.class_index[c];
                const unsigned zero = (ci[0] == 0 ? 1u : 0u) | (ci[1] == 0 ? 2u : 0u) | (ci[2] == 0 ? 4u : 0u);
                const float eps = 1e-4f * static_cast<float>(n_ops);
                for (unsigned p = 0; p < 8; ++p)  // a sine of index 0 vanishes
                    if ((p & zero) == 0 && (std::fabs(cp.re[p]) > eps || (!REAL && std::fabs(cp.im[p]) > eps)))
                        cp.mask |= 1u << p;
            }
            cp.by_patterns = __builtin_popcount(cp.mask) <= (REAL ? 2 : 3) * n_ops;
        }
        if (nb_iso > 0 && !cp.by_patterns) weights_needed = true;
    }
    // Weights: base T always; f base T where atoms go one by one or in runs
    // of several species.
    displacement_lanes(nb_iso, nb, jb.bl, jb.base, s2, jb.t);
    if (weights_needed) {
        species_weights(0, nb, DISP, ft, jb.fpp, jb.slot, jb.t, jb.w, jb.w2);
    } else {
        for (const block_run& run : *jb.runs)
            if (run.species < 0) species_weights(run.b0, run.b1, DISP, ft, jb.fpp, jb.slot, jb.t, jb.w, jb.w2);
    }

    float ar[LANES] = {}, ai[LANES] = {}, br[LANES] = {}, bi[LANES] = {};
    for (int c = 0; c < ops.n_classes; ++c) {
        const class_plan& cp = plan[c];
        if (cp.by_patterns) {
            const float* r[3];
            for (int m = 0; m < 3; ++m) r[m] = tab.row(m, ops.class_index[c][static_cast<std::size_t>(m)], m);
            for (unsigned p = 0; p < 8; ++p)
                if (cp.mask & (1u << p))
                    pattern_term<REAL, DISP>(jb, ft, r[0] + ((p & 1) ? P : 0), r[1] + ((p & 2) ? P : 0),
                                             r[2] + ((p & 4) ? P : 0), cp.re[p], cp.im[p], ar, ai, br, bi);
            if (nb == nb_iso) continue;
        }
        ops.fill_operators();
        for (int q = ops.class_start[c]; q < ops.class_start[c + 1]; ++q) {
            const int k = ops.members[q];
            if (!cp.by_patterns && nb_iso > 0)
                operator_term<REAL, DISP, false>(jb, ops, k, 0, nb_iso, ar, ai, br, bi);
            if (nb > nb_iso) operator_term<REAL, DISP, true>(jb, ops, k, nb_iso, nb, ar, ai, br, bi);
        }
    }
    float sum[4] = {};
    for (int j = 0; j < LANES; ++j) {
        sum[0] += ar[j];
        if constexpr (!REAL) sum[1] += ai[j];
        if constexpr (DISP) sum[2] += br[j];
        if constexpr (!REAL && DISP) sum[3] += bi[j];
    }
    for (int q = 0; q < 4; ++q) out[q] += sum[q];
}

/// |F| and the phase in degrees + 360.5 (as structure_factor_phase_degrees
/// forms it before truncation) of whole blocks of reflections.
ZARN_SF_TARGETS void amplitude_phase_lanes(int n_blocks, const float* __restrict fr, const float* __restrict fi,
                                           float* __restrict amp, float* __restrict deg) {
    for (int blk = 0; blk < n_blocks; ++blk) {
        const std::size_t o = static_cast<std::size_t>(blk) * LANES;
        for (int j = 0; j < LANES; ++j) {
            amp[o + j] = std::sqrt(fr[o + j] * fr[o + j] + fi[o + j] * fi[o + j]);
            deg[o + j] = vmath::atan2_approx(fi[o + j], fr[o + j]) * RAD_TO_DEG + 360.5f;
        }
    }
}

/// The whole-degree phase from deg of amplitude_phase_lanes; within 1e-3°
/// of a rounding boundary (or not finite) it is formed exactly as
/// structure_factor_phase_degrees forms it, so the two always agree.
std::int32_t phase_degrees_from(float deg, float fr, float fi) {
    const float whole = std::floor(deg);
    if (deg - whole > 1e-3f && whole + 1.0f - deg > 1e-3f && deg > 0.0f && deg < 1000.0f)
        return static_cast<std::int32_t>(whole) % 360;
    return structure_factor_phase_degrees(fr, fi);
}

/// Every reflection of the list against one atom range; acc holds four
/// sums per reflection (see reflection_sums) and is added to.
ZARN_SF_TARGETS void range_pass(const range_job& jb, const reflection_list& list, float* acc) {
    reflection_ops ops;
    std::size_t i = 0;
    for (const REFLECTION_TYPE& r : list) {
        const float s2 = r.stol2 > 0.0f ? r.stol2 : 0.0f;
        const float* ft = jb.ftab + i * jb.ns1;
        if (jb.diagonal)
            jb.diagonal->build(ops, r.h, r.k, r.l);
        else
            ops.build(*jb.group, jb.n_used, r.h, r.k, r.l);
        float* out = acc + 4 * i;
        if (jb.centric && ops.real_shifts) {
            if (jb.dispersion)
                reflection_sums<true, true>(jb, ops, ft, s2, out);
            else
                reflection_sums<true, false>(jb, ops, ft, s2, out);
        } else {
            if (jb.dispersion)
                reflection_sums<false, true>(jb, ops, ft, s2, out);
            else
                reflection_sums<false, false>(jb, ops, ft, s2, out);
        }
        ++i;
    }
}

void structure_factors_worker(reflection_list& list, const atom_list& atoms, const SPACEG_TYPE& group,
                              const element_list& species, int radiation, bool use_aniso, bool dispersion) {
    const int n_used = operators_used(group);
    const bool centric = group.centric_code == 1;
    // The displacement factors are evaluated as 2^{-B s² log2 e} with the
    // exponent bounded from above for the largest s² of the list: a B below
    // -87 / s²max (a growth factor beyond e^87, which no sound model has) is
    // taken as that bound.
    float s2max = 0.0f;
    for (const REFLECTION_TYPE& r : list) s2max = std::max(s2max, r.stol2);
    const float b_floor = s2max > 0.0f ? -87.0f / s2max : 0.0f;
    atom_layout lay;
    lay.build(atoms, species, static_cast<float>(group.n_centring), use_aniso, b_floor);
    if (lay.padded == 0 || n_used == 0) {
        for (REFLECTION_TYPE& r : list) {
            r.f_calc = 0.0f;
            r.phase_calc = 0;
        }
        return;
    }
    const std::size_t nr = static_cast<std::size_t>(list.size());
    // Scattering factors once per reflection and species (f0 + f' with
    // dispersion), with a zero entry for the padding.
    const std::size_t ns = static_cast<std::size_t>(species.size()), ns1 = ns + 1;
    std::vector<float> ftab(nr * ns1, 0.0f), fpp(ns1, 0.0f), s2(nr);
    for (std::size_t i = 0; i < nr; ++i) s2[i] = list[i].stol2;
    scattering_factor_table(ftab, ns1, species, s2, radiation);
    if (dispersion)
        for (std::size_t i = 0; i < nr; ++i)
            for (std::size_t e = 0; e < ns; ++e) ftab[i * ns1 + e] += species.entries[e].f_prime;
    if (dispersion)
        for (std::size_t e = 0; e < ns; ++e) fpp[e] = species.entries[e].f_double_prime;

    // Atom ranges whose tables fit the cache; the isotropic and
    // anisotropic blocks of a range are told apart by the global count.
    const std::array<std::int64_t, 3> max_index = largest_rotated_indices(list, group, n_used);
    std::size_t row_bytes = 0;
    for (std::int64_t m : max_index)
        row_bytes += (2 * static_cast<std::size_t>(std::min(m, phase_table::row_limit)) + 1) * 8;
    const int total_blocks = lay.iso_blocks + lay.aniso_blocks;
    const int range_blocks =
        std::clamp(static_cast<int>(TABLE_BYTES / (row_bytes * LANES)), 8, std::max(total_blocks, 8));

    std::vector<float> acc(4 * nr, 0.0f);
    const std::size_t range_atoms = static_cast<std::size_t>(range_blocks) * LANES;
    std::vector<float> w(range_atoms, 0.0f), w2(range_atoms, 0.0f), t(range_atoms);
    std::vector<block_run> runs;
    phase_table table;
    diagonal_group diagonal;
    const bool is_diagonal = diagonal.setup(group, n_used);
    for (int b0 = 0; b0 < total_blocks; b0 += range_blocks) {
        const int b1 = std::min(total_blocks, b0 + range_blocks);
        const std::size_t o = static_cast<std::size_t>(b0) * LANES;
        table.reset(lay.x.data() + o, lay.y.data() + o, lay.z.data() + o, (b1 - b0) * LANES, max_index, 3);
        range_job jb{};
        jb.group = &group;
        jb.diagonal = is_diagonal ? &diagonal : nullptr;
        jb.n_used = n_used;
        jb.table = &table;
        jb.iso_blocks = std::clamp(lay.iso_blocks - b0, 0, b1 - b0);
        jb.aniso_blocks = (b1 - b0) - jb.iso_blocks;
        jb.bl = lay.bl.data() + o;
        jb.base = lay.base.data() + o;
        jb.slot = lay.slot.data() + o;
        // Runs of isotropic blocks of one species (or of several).
        runs.clear();
        for (int blk = 0; blk < jb.iso_blocks; ++blk) {
            const int e = lay.block_species[static_cast<std::size_t>(b0 + blk)];
            if (!runs.empty() && runs.back().species == e)
                runs.back().b1 = blk + 1;
            else
                runs.push_back({blk, blk + 1, e});
        }
        jb.runs = &runs;
        for (std::size_t t = 0; t < 6; ++t) jb.beta[t] = lay.beta[t].data() + o;
        jb.ftab = ftab.data();
        jb.fpp = fpp.data();
        jb.ns1 = ns1;
        jb.centric = centric;
        jb.dispersion = dispersion;
        jb.w = w.data();
        jb.w2 = w2.data();
        jb.t = t.data();
        range_pass(jb, list, acc.data());
    }

    if (centric && !dispersion) {
        std::size_t i = 0;
        for (REFLECTION_TYPE& r : list) {
            const float f = 2.0f * acc[4 * i++];
            r.f_calc = std::fabs(f);
            r.phase_calc = f < 0.0f ? 180 : 0;
        }
        return;
    }
    // Amplitudes and phases eight reflections at a time.
    const std::size_t np = (nr + LANES - 1) / LANES * LANES;
    std::vector<float> fr(np, 0.0f), fi(np, 0.0f), amp(np), deg(np);
    for (std::size_t i = 0; i < nr; ++i) {
        const float* a = acc.data() + 4 * i;
        fr[i] = centric ? 2.0f * a[0] : a[0] - a[3];
        fi[i] = centric ? 2.0f * a[2] : a[1] + a[2];
    }
    amplitude_phase_lanes(static_cast<int>(np / LANES), fr.data(), fi.data(), amp.data(), deg.data());
    std::size_t i = 0;
    for (REFLECTION_TYPE& r : list) {
        r.f_calc = amp[i];
        r.phase_calc = phase_degrees_from(deg[i], fr[i], fi[i]);
        ++i;
    }
}

}  // namespace

std::int32_t structure_factor_phase_degrees(float fr, float fi) {
    const float deg = std::atan2(fi, fr) * RAD_TO_DEG + 360.5f;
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
