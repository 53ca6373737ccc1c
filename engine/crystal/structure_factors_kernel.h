// Internal helpers of the structure-factor code: the per-reflection
// operator rows and their classes, the coefficient cache of groups with
// diagonal rotations, and the per-atom tables of e^{2πi n u} from which the
// hot loops build every phase factor (the vectorisable exp, sin and cos are
// in crystal/vector_math.h).
//
// Layout of the phase tables: for each axis (x, y, z) and each index n met
// by a rotated reflection index on that axis, one row holds e^{2πi n u} of
// every atom of the current atom range, real parts first, then imaginary
// parts (two contiguous arrays of `padded` floats). One reflection and one
// operator with rotated indices (h'1, h'2, h'3) read three rows and give
// e^{2πi (h'1 x + h'2 y + h'3 z)} of eight atoms at a time by two complex
// products; the translation part e^{2πi τ} is common to all atoms and is
// applied to the sum. No sine or cosine is evaluated per atom and operator.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "crystal/atom_basic.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "crystal/vector_math.h"

namespace zarn::sf_detail {

/// Atoms are handled in blocks of this many lanes.
inline constexpr int LANES = 8;

using vmath::exp_neg;
using vmath::sincos_turns;

/// Number of operators used for structure factors, within the record's capacity.
inline int operators_used(const SPACEG_TYPE& group) {
    int n = group.n_reduced;
    if (n > group.n_operators) n = group.n_operators;
    if (n > SPG_MAX_OPERATORS) n = SPG_MAX_OPERATORS;
    return n < 0 ? 0 : n;
}

/// 0-based species position of an atom, -1 when it lies outside the list
/// (no element, or an element code that does not fit the list): such an
/// atom has no scattering factor and is left out of every sum.
inline int species_slot(const ATOM_TYPE& a, const element_list& species) {
    const std::int32_t p = atom_species_index(a);
    return (p >= 1 && p <= species.size()) ? p - 1 : -1;
}

/// The operators of one reflection: rotated indices h'_m = Σ_i h_i R(i, m)
/// (64-bit, so that no index overflows) and e^{2πiτ}, τ = h·t.
///
/// The operators fall into classes of equal |h'_1|, |h'_2|, |h'_3| (in
/// monoclinic and orthorhombic groups all of them form one class): within a
/// class the phase factors differ only by complex conjugation of some axes,
/// so with c_m + i s_m = e^{2πi |h'_m| u_m} the class sum expands into the
/// eight real products of one cosine or sine per axis:
///   Σ_k e^{2πiτ_k} Π_m (c_m + i σ_km s_m) = Σ_p coef_p Π_m (m ∈ p ? s_m : c_m),
///   coef_p = i^{|p|} Σ_k e^{2πiτ_k} Π_{m ∈ p} σ_km, σ_km = sign h'_km,
/// for the patterns p ⊆ {x, y, z} (bit m set: sine on axis m). Symmetry
/// makes most coefficients vanish (two of eight remain in P2₁/c and in
/// P2₁2₁2₁), which saves most of the products of the operators.
struct reflection_ops {
    int n = 0;
    std::array<std::int64_t, 3> idx[SPG_MAX_OPERATORS];
    float hf[3][SPG_MAX_OPERATORS];  // the rotated indices as reals
    float cos_tau[SPG_MAX_OPERATORS], sin_tau[SPG_MAX_OPERATORS];
    bool real_shifts = true;  // every e^{2πiτ} is +1 or -1
    int n_classes = 0;
    int class_start[SPG_MAX_OPERATORS + 1];  // members of class c: members[class_start[c] .. class_start[c + 1])
    int members[SPG_MAX_OPERATORS];
    std::array<std::int64_t, 3> class_index[SPG_MAX_OPERATORS];  // |h'| of the class

    // Coefficients of class 0 already formed (diagonal groups): coef_p =
    // coef[p] + i coef[8 + p]; coef_mask and real_mask mark the patterns
    // whose coefficient, or its real part, is not zero. The operator
    // arrays above are then filled only on request (fill_operators).
    const float* coef = nullptr;
    unsigned coef_mask = 0, real_mask = 0;
    const class diagonal_group* pending = nullptr;
    std::int32_t h = 0, k = 0, l = 0;
    std::size_t key = 0;

    /// Makes idx, hf, cos_tau and sin_tau valid.
    void fill_operators();

    void build(const SPACEG_TYPE& group, int n_used, std::int32_t h, std::int32_t k, std::int32_t l);
    /// coef_p of class c (see above) into re[p], im[p], p = 0..7.
    void class_coefficients(int c, float re[8], float im[8]) const;
};

/// Operators of a group whose rotations are all diagonal (the triclinic,
/// monoclinic and orthorhombic groups in their standard axes) and whose
/// translations are multiples of 1/24: h'_km = d_km h_m, every operator is
/// in one class, and e^{2πiτ} depends only on h mod the translations'
/// denominators. The class coefficients are kept per residue class of
/// (h, k, l), so that a reflection's operators cost a table look-up.
class diagonal_group {
public:
    /// False when the group does not qualify.
    bool setup(const SPACEG_TYPE& group, int n_used);
    void build(reflection_ops& ops, std::int32_t h, std::int32_t k, std::int32_t l) {
        const std::int32_t hh[3] = {h, k, l};
        std::size_t key = 0;
        for (int m = 0; m < 3; ++m) {
            const std::int32_t d = den_[m];
            std::int32_t r = (d & (d - 1)) == 0 ? (hh[m] & (d - 1)) : hh[m] % d;  // powers of 2 by mask
            if (r < 0) r += d;
            key = key * static_cast<std::size_t>(d) + static_cast<std::size_t>(r);
        }
        entry& e = entries_[key];
        if (!e.filled) fill(e, key);
        ops.n = n_;
        ops.real_shifts = e.real;
        ops.h = h;
        ops.k = k;
        ops.l = l;
        ops.pending = this;
        ops.key = key;
        // One class, |h|, |k|, |l|. The reflection's own signs flip the
        // patterns' signs; a sine of index 0 vanishes.
        ops.n_classes = 1;
        ops.class_start[0] = 0;
        ops.class_start[1] = n_;
        ops.class_index[0] = {std::abs(static_cast<std::int64_t>(h)), std::abs(static_cast<std::int64_t>(k)),
                              std::abs(static_cast<std::int64_t>(l))};
        const int neg = (h < 0 ? 1 : 0) | (k < 0 ? 2 : 0) | (l < 0 ? 4 : 0);
        const int zero = (h == 0 ? 1 : 0) | (k == 0 ? 2 : 0) | (l == 0 ? 4 : 0);
        ops.coef = e.coef[neg];
        ops.coef_mask = e.mask & allowed_[zero];
        ops.real_mask = e.real_mask & allowed_[zero];
    }
    /// The operator arrays of ops (built here).
    void fill_operators(reflection_ops& ops) const;

private:
    struct entry {
        bool filled = false, real = true;
        unsigned mask = 0, real_mask = 0;
        float coef[8][16] = {};  // by the signs of h, k, l: 8 real parts, then 8 imaginary parts
    };
    void fill(entry& e, std::size_t key);

    int n_ = 0;
    int den_[3] = {1, 1, 1};
    unsigned allowed_[8] = {};              // patterns without a sine on the zero axes
    std::vector<std::array<int, 3>> d_;     // diagonal of each rotation
    std::vector<std::array<double, 3>> t_;  // translations
    std::vector<entry> entries_;            // by residue class
    std::vector<float> cos_tau_, sin_tau_;  // n_ per entry
};

/// Index-major tables of e^{2πi n u} for the atoms of one range (see the
/// file comment). Rows are filled when first asked for; indices beyond
/// `row_limit` are not kept but computed into a scratch row on each request.
class phase_table {
public:
    static constexpr std::int64_t row_limit = 1024;

    /// Coordinates of `padded` atoms (arrays of that length, per axis). The
    /// largest |index| expected per axis sizes the row directory (larger ones
    /// still work, through the scratch rows); `n_scratch` scratch rows can
    /// be in use at once.
    void reset(const float* x, const float* y, const float* z, int padded,
               const std::array<std::int64_t, 3>& max_index, int n_scratch);
    /// Row for index n on axis m (0..2): real parts at [0, padded),
    /// imaginary parts at [padded, 2 padded). `scratch` (0..n_scratch-1)
    /// chooses the scratch row used when n lies beyond the kept range; a
    /// returned pointer stays valid until reset or until the same scratch
    /// row is reused.
    const float* row(int m, std::int64_t n, int scratch) {
        const std::int64_t a = n < 0 ? -n : n;
        if (a <= kept_[m]) {
            std::int32_t& s = slot_[m][static_cast<std::size_t>(a)];
            if (s < 0) s = fill_pair(m, a);
            return rows_.get() + (static_cast<std::size_t>(s) + (n < 0 ? 1u : 0u)) * stride();
        }
        return fill_scratch(m, n, scratch);
    }
    int padded() const { return padded_; }

private:
    std::size_t stride() const { return 2 * static_cast<std::size_t>(padded_); }
    std::int32_t fill_pair(int m, std::int64_t a);
    const float* fill_scratch(int m, std::int64_t n, int scratch);

    int padded_ = 0;
    const float* coord_[3] = {};
    std::vector<double> reduced_[3];  // coordinates reduced to [0, 1)
    std::int64_t kept_[3] = {-1, -1, -1};
    std::vector<std::int32_t> slot_[3];
    std::unique_ptr<float[]> rows_;
    std::size_t rows_capacity_ = 0;
    std::int32_t rows_used_ = 0;
    int n_scratch_ = 0;
    std::vector<float> scratch_;  // allocated when first needed
};

/// A bound on |rotated index| per axis over a reflection list and the
/// operators used: Σ_i max|h_i| max_k |R_k(i, m)|.
template <class ReflectionRange>
std::array<std::int64_t, 3> largest_rotated_indices(const ReflectionRange& list, const SPACEG_TYPE& group,
                                                   int n_used) {
    std::int64_t hmax[3] = {0, 0, 0};
    for (const auto& r : list) {
        hmax[0] = std::max(hmax[0], std::abs(static_cast<std::int64_t>(r.h)));
        hmax[1] = std::max(hmax[1], std::abs(static_cast<std::int64_t>(r.k)));
        hmax[2] = std::max(hmax[2], std::abs(static_cast<std::int64_t>(r.l)));
    }
    std::array<std::int64_t, 3> m{0, 0, 0};
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t i = 0; i < 3; ++i) {
            std::int64_t rmax = 0;
            for (int k = 0; k < n_used; ++k)
                rmax = std::max(rmax, std::abs(static_cast<std::int64_t>(
                                          group.operators[static_cast<std::size_t>(k)].rotation[i][c])));
            m[c] += hmax[i] * rmax;
        }
    return m;
}

}  // namespace zarn::sf_detail
