// Operator rows of one reflection and the per-atom phase tables shared by
// the structure factors and their derivatives.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "crystal/structure_factors_kernel.h"

namespace zarn::sf_detail {

namespace {

/// Rows kept per table at most, in floats (the rest go through scratch rows).
constexpr std::size_t ROW_BUDGET_FLOATS = std::size_t{32} << 20;

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZARN_SFT_TARGETS __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define ZARN_SFT_TARGETS
#endif

/// e^{+2πi a u} into (re, im) and e^{-2πi a u} into (re_neg, im_neg) for
/// reduced coordinates u in [0, 1) and 0 <= a <= 2^20: a·u is exact in
/// double, so the argument keeps its full precision before it is reduced to
/// a fraction of a turn and handed to the single-precision polynomials.
ZARN_SFT_TARGETS void fill_rows(int n, const double* __restrict u, double a, float* __restrict re,
                                float* __restrict im, float* __restrict re_neg, float* __restrict im_neg) {
    constexpr double magic = 6755399441055744.0;  // 1.5 × 2^52: adding it rounds to an integer
    for (int blk = 0; blk < n / LANES; ++blk) {
        const std::size_t o = static_cast<std::size_t>(blk) * LANES;
        for (int j = 0; j < LANES; ++j) {
            const double t = a * u[o + j];
            const float r = static_cast<float>(t - ((t + magic) - magic));
            float s, c;
            sincos_turns(r, s, c);
            re[o + j] = c;
            im[o + j] = s;
            re_neg[o + j] = c;
            im_neg[o + j] = -s;
        }
    }
}

/// A translation of a symmetry operator: the nearest multiple of 1/24 when
/// it lies within 1e-4 of one (the library keeps six decimals, so 1/6
/// arrives as 0.166667: at index 60 that alone would turn a phase by 1e-4
/// rad), else the value as given.
double exact_translation(float t) {
    const double v = static_cast<double>(t) * 24.0;
    const double r = std::nearbyint(v);
    return std::fabs(v - r) < 2.4e-3 ? r / 24.0 : static_cast<double>(t);
}

/// e^{2πiτ} for τ in turns: quarter turns exactly, others through the
/// polynomials; true when the result is +1 or -1.
bool phase_shift(double tau, float& c, float& s) {
    constexpr double magic = 6755399441055744.0;  // 1.5 × 2^52: adding it rounds to an integer
    tau -= (tau + magic) - magic;                 // [-1/2, 1/2]
    const double q4 = tau * 4.0, q = (q4 + magic) - magic;
    if (std::fabs(q4 - q) < 1e-6) {  // false for NaN
        const int quarter = static_cast<int>(q) & 3;
        constexpr float cq[4] = {1.0f, 0.0f, -1.0f, 0.0f}, sq[4] = {0.0f, 1.0f, 0.0f, -1.0f};
        c = cq[quarter];
        s = sq[quarter];
        return (quarter & 1) == 0;
    }
    sincos_turns(static_cast<float>(tau), s, c);
    return false;
}

// parity[n][p] = (-1)^{|n ∩ p|}: the sign of pattern p for an operator
// whose rotated indices are negative on the axes n.
constexpr float parity[8][8] = {
    {1, 1, 1, 1, 1, 1, 1, 1},     {1, -1, 1, -1, 1, -1, 1, -1}, {1, 1, -1, -1, 1, 1, -1, -1},
    {1, -1, -1, 1, 1, -1, -1, 1}, {1, 1, 1, 1, -1, -1, -1, -1}, {1, -1, 1, -1, -1, 1, -1, 1},
    {1, 1, -1, -1, -1, -1, 1, 1}, {1, -1, -1, 1, -1, 1, 1, -1}};

/// Sums sr + i si over operators of e^{2πiτ} times a pattern sign, times i^{|p|}.
void times_i_power(const float sr[8], const float si[8], float re[8], float im[8]) {
    // |p| = 0, 1, 1, 2, 1, 2, 2, 3
    re[0] = sr[0];
    im[0] = si[0];
    for (int p : {1, 2, 4}) {
        re[p] = -si[p];
        im[p] = sr[p];
    }
    for (int p : {3, 5, 6}) {
        re[p] = -sr[p];
        im[p] = -si[p];
    }
    re[7] = si[7];
    im[7] = -sr[7];
}

}  // namespace

void reflection_ops::build(const SPACEG_TYPE& group, int n_used, std::int32_t h, std::int32_t k,
                           std::int32_t l) {
    n = n_used;
    real_shifts = true;
    coef = nullptr;
    pending = nullptr;
    const std::int64_t hh[3] = {h, k, l};
    for (int j = 0; j < n; ++j) {
        const SYMOP_TYPE& op = group.operators[static_cast<std::size_t>(j)];
        const auto& r = op.rotation;
        for (int c = 0; c < 3; ++c) {
            const std::int64_t v = hh[0] * r[0][c] + hh[1] * r[1][c] + hh[2] * r[2][c];
            idx[j][static_cast<std::size_t>(c)] = v;
            hf[c][j] = static_cast<float>(v);
        }
        // τ in turns; quarter turns are taken exactly.
        const double tau = static_cast<double>(h) * exact_translation(op.translation[0]) +
                           static_cast<double>(k) * exact_translation(op.translation[1]) +
                           static_cast<double>(l) * exact_translation(op.translation[2]);
        if (!phase_shift(tau, cos_tau[j], sin_tau[j])) real_shifts = false;
    }
    // Classes of equal |h'|, in order of their first operator.
    int class_of[SPG_MAX_OPERATORS];
    int count[SPG_MAX_OPERATORS];
    n_classes = 0;
    for (int j = 0; j < n; ++j) {
        const std::array<std::int64_t, 3> a{std::abs(idx[j][0]), std::abs(idx[j][1]), std::abs(idx[j][2])};
        int c = 0;
        while (c < n_classes && class_index[c] != a) ++c;
        if (c == n_classes) {
            class_index[c] = a;
            count[c] = 0;
            ++n_classes;
        }
        class_of[j] = c;
        ++count[c];
    }
    class_start[0] = 0;
    for (int c = 0; c < n_classes; ++c) class_start[c + 1] = class_start[c] + count[c];
    for (int c = 0; c < n_classes; ++c) count[c] = class_start[c];
    for (int j = 0; j < n; ++j) members[count[class_of[j]]++] = j;
}

void reflection_ops::class_coefficients(int c, float re[8], float im[8]) const {
    float sr[8] = {}, si[8] = {};
    for (int q = class_start[c]; q < class_start[c + 1]; ++q) {
        const int k = members[q];
        const int neg = (idx[k][0] < 0 ? 1 : 0) | (idx[k][1] < 0 ? 2 : 0) | (idx[k][2] < 0 ? 4 : 0);
        const float ct = cos_tau[k], st = sin_tau[k];
        for (int p = 0; p < 8; ++p) {
            sr[p] += parity[neg][p] * ct;
            si[p] += parity[neg][p] * st;
        }
    }
    times_i_power(sr, si, re, im);
}

bool diagonal_group::setup(const SPACEG_TYPE& group, int n_used) {
    n_ = n_used;
    d_.assign(static_cast<std::size_t>(n_), {});
    t_.assign(static_cast<std::size_t>(n_), {});
    for (int k = 0; k < n_; ++k) {
        const SYMOP_TYPE& op = group.operators[static_cast<std::size_t>(k)];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const int v = op.rotation[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
                if (i == j ? (v != 1 && v != -1) : v != 0) return false;
            }
        for (std::size_t m = 0; m < 3; ++m) {
            d_[static_cast<std::size_t>(k)][m] = op.rotation[m][m];
            t_[static_cast<std::size_t>(k)][m] = exact_translation(op.translation[m]);
        }
    }
    // Per axis the smallest denominator that makes every translation whole.
    for (std::size_t m = 0; m < 3; ++m) {
        den_[m] = 0;
        for (int den : {1, 2, 3, 4, 6, 8, 12, 24}) {
            bool whole = true;
            for (const auto& t : t_) {
                const double v = t[m] * den;
                whole = whole && std::fabs(v - std::nearbyint(v)) < 1e-4;
            }
            if (whole) {
                den_[m] = den;
                break;
            }
        }
        if (den_[m] == 0) return false;
    }
    for (unsigned zero = 0; zero < 8; ++zero) {
        allowed_[zero] = 0;
        for (unsigned p = 0; p < 8; ++p)
            if ((p & zero) == 0) allowed_[zero] |= 1u << p;
    }
    const std::size_t n_entries = static_cast<std::size_t>(den_[0] * den_[1] * den_[2]);
    if (n_entries > 512) return false;  // the general build is then the cheaper one
    entries_.assign(n_entries, entry{});
    cos_tau_.assign(n_entries * static_cast<std::size_t>(n_), 0.0f);
    sin_tau_.assign(n_entries * static_cast<std::size_t>(n_), 0.0f);
    return true;
}

void reflection_ops::fill_operators() {
    if (pending) pending->fill_operators(*this);
    pending = nullptr;
}

void diagonal_group::fill_operators(reflection_ops& ops) const {
    const std::int64_t hh[3] = {ops.h, ops.k, ops.l};
    const float* ct = cos_tau_.data() + ops.key * static_cast<std::size_t>(n_);
    const float* st = sin_tau_.data() + ops.key * static_cast<std::size_t>(n_);
    for (int q = 0; q < n_; ++q) {
        const auto& d = d_[static_cast<std::size_t>(q)];
        for (std::size_t m = 0; m < 3; ++m) {
            const std::int64_t v = d[m] * hh[m];
            ops.idx[q][m] = v;
            ops.hf[m][q] = static_cast<float>(v);
        }
        ops.cos_tau[q] = ct[q];
        ops.sin_tau[q] = st[q];
        ops.members[q] = q;
    }
}

void diagonal_group::fill(entry& e, std::size_t key) {
    int res[3];
    std::size_t rest = key;
    for (int m = 2; m >= 0; --m) {
        res[m] = static_cast<int>(rest % static_cast<std::size_t>(den_[m]));
        rest /= static_cast<std::size_t>(den_[m]);
    }
    float* ct = cos_tau_.data() + key * static_cast<std::size_t>(n_);
    float* st = sin_tau_.data() + key * static_cast<std::size_t>(n_);
    // Coefficients for h, k, l >= 0: the operator q is negative on the axes
    // where its diagonal is -1.
    float sr[8] = {}, si[8] = {};
    for (int q = 0; q < n_; ++q) {
        const auto& t = t_[static_cast<std::size_t>(q)];
        const auto& d = d_[static_cast<std::size_t>(q)];
        if (!phase_shift(res[0] * t[0] + res[1] * t[1] + res[2] * t[2], ct[q], st[q])) e.real = false;
        const int neg = (d[0] < 0 ? 1 : 0) | (d[1] < 0 ? 2 : 0) | (d[2] < 0 ? 4 : 0);
        for (int p = 0; p < 8; ++p) {
            sr[p] += parity[neg][p] * ct[q];
            si[p] += parity[neg][p] * st[q];
        }
    }
    float re[8], im[8];
    times_i_power(sr, si, re, im);
    const float eps = 1e-4f * static_cast<float>(n_);
    for (int p = 0; p < 8; ++p) {
        if (std::fabs(re[p]) > eps) e.real_mask |= 1u << p;
        if (std::fabs(re[p]) > eps || std::fabs(im[p]) > eps) e.mask |= 1u << p;
    }
    // The same for every sign pattern of h, k, l.
    for (int neg = 0; neg < 8; ++neg)
        for (int p = 0; p < 8; ++p) {
            e.coef[neg][p] = parity[neg][p] * re[p];
            e.coef[neg][8 + p] = parity[neg][p] * im[p];
        }
    e.filled = true;
}

void phase_table::reset(const float* x, const float* y, const float* z, int padded,
                        const std::array<std::int64_t, 3>& max_index, int n_scratch) {
    padded_ = padded;
    coord_[0] = x;
    coord_[1] = y;
    coord_[2] = z;
    const std::size_t p = static_cast<std::size_t>(padded);
    for (int m = 0; m < 3; ++m) {
        reduced_[m].resize(p);
        for (std::size_t j = 0; j < p; ++j) {
            const double v = coord_[m][j];
            reduced_[m][j] = v - std::floor(v);
        }
    }
    // Keep every row up to the largest index met, within the row limit and
    // the memory budget (two rows of 2 × padded floats per kept |n|).
    std::int64_t kept_max = row_limit;
    const std::size_t per_pair = 2 * stride();
    if (per_pair > 0) {
        const std::int64_t by_budget = static_cast<std::int64_t>(ROW_BUDGET_FLOATS / per_pair / 3) - 1;
        kept_max = std::min(kept_max, by_budget);
    }
    std::size_t pairs = 0;
    for (int m = 0; m < 3; ++m) {
        kept_[m] = std::min(max_index[static_cast<std::size_t>(m)], kept_max);
        slot_[m].assign(static_cast<std::size_t>(kept_[m] + 1), -1);
        pairs += static_cast<std::size_t>(kept_[m] + 1);
    }
    const std::size_t need = pairs * per_pair;
    if (need > rows_capacity_) {
        rows_.reset(new float[need]);
        rows_capacity_ = need;
    }
    rows_used_ = 0;
    n_scratch_ = n_scratch;
    scratch_.clear();
}

std::int32_t phase_table::fill_pair(int m, std::int64_t a) {
    const std::int32_t s = rows_used_;
    rows_used_ += 2;
    float* pos = rows_.get() + static_cast<std::size_t>(s) * stride();
    float* neg = pos + stride();
    fill_rows(padded_, reduced_[m].data(), static_cast<double>(a), pos, pos + padded_, neg, neg + padded_);
    return s;
}

const float* phase_table::fill_scratch(int m, std::int64_t n, int scratch) {
    if (scratch_.empty()) scratch_.resize(static_cast<std::size_t>(n_scratch_) * stride());
    float* out = scratch_.data() + static_cast<std::size_t>(scratch) * stride();
    const double dn = static_cast<double>(n);
    for (int j = 0; j < padded_; ++j) {
        const double t = dn * reduced_[m][static_cast<std::size_t>(j)];
        float s, c;
        sincos_turns(static_cast<float>(t - std::nearbyint(t)), s, c);
        out[j] = c;
        out[padded_ + j] = s;
    }
    return out;
}

}  // namespace zarn::sf_detail
