// Internal helpers of the structure-factor code: single-precision sine,
// cosine and exponential written so that the compiler can evaluate eight
// atoms at once, and the per-call layout of atoms and operators.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "crystal/atom_basic.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"

namespace zarn::sf_detail {

/// Atoms are handled in blocks of this many lanes.
inline constexpr int LANES = 8;

/// sin and cos of 2π t for t in turns. The argument is reduced to the
/// nearest quarter turn, so the polynomials only see |x| <= π/4 (errors
/// below 3e-7); |4t| must stay below 2^22.
[[gnu::always_inline]] inline void sincos_turns(float t, float& s, float& c) {
    constexpr float magic = 12582912.0f;  // 1.5 × 2^23: adding it rounds to an integer
    const float q = (t * 4.0f + magic) - magic;
    const std::int32_t qi = static_cast<std::int32_t>(q);
    const float x = (t - q * 0.25f) * 6.2831855f;
    const float x2 = x * x;
    const float sp =
        x *
        (1.0f + x2 * (-1.6666667e-1f + x2 * (8.3333333e-3f + x2 * (-1.9841270e-4f + x2 * 2.7557319e-6f))));
    const float cp = 1.0f + x2 * (-0.5f + x2 * (4.1666667e-2f + x2 * (-1.3888889e-3f + x2 * 2.4801587e-5f)));
    // Quadrant selection by arithmetic rather than branches, so that the
    // compiler keeps the loop vectorised also when only the cosine is used.
    const float swap = static_cast<float>(qi & 1);
    const float sb = sp + swap * (cp - sp);
    const float cb = cp + swap * (sp - cp);
    s = sb * (1.0f - 2.0f * static_cast<float>((qi >> 1) & 1));
    c = cb * (1.0f - 2.0f * static_cast<float>(((qi + 1) >> 1) & 1));
}

/// e^x in single precision for the displacement factors (x <= 0 in
/// practice; below -87 the result is 0, and x is held below 88 so that a
/// negative B can never build an invalid exponent).
[[gnu::always_inline]] inline float exp_neg(float x) {
    x = x < -87.0f ? -87.0f : x;
    x = x > 88.0f ? 88.0f : x;
    const float y = x * 1.44269504f;  // log2(e)
    constexpr float magic = 12582912.0f;
    const float n = (y + magic) - magic;
    const float f = (y - n) * 0.69314718f;  // |f| <= ln2 / 2
    const float p =
        1.0f + f * (1.0f + f * (0.5f + f * (1.6666667e-1f +
                                            f * (4.1666667e-2f + f * (8.3333333e-3f + f * 1.3888889e-3f)))));
    const std::int32_t bits = (static_cast<std::int32_t>(n) + 127) << 23;
    float scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return x <= -87.0f ? 0.0f : p * scale;
}

/// Operators used for structure factors, as rows of the rotated indices and
/// the phase shift: h·(R x + t) = hx x + hy y + hz z + tau.
struct operator_table {
    int n = 0;
    std::vector<float> hx, hy, hz, tau;
    void build(const SPACEG_TYPE& group, int n_used, std::int32_t h, std::int32_t k, std::int32_t l) {
        n = n_used;
        hx.resize(static_cast<std::size_t>(n));
        hy.resize(static_cast<std::size_t>(n));
        hz.resize(static_cast<std::size_t>(n));
        tau.resize(static_cast<std::size_t>(n));
        for (int j = 0; j < n; ++j) {
            const SYMOP_TYPE& op = group.operators[static_cast<std::size_t>(j)];
            const auto& r = op.rotation;
            hx[static_cast<std::size_t>(j)] = static_cast<float>(h * r[0][0] + k * r[1][0] + l * r[2][0]);
            hy[static_cast<std::size_t>(j)] = static_cast<float>(h * r[0][1] + k * r[1][1] + l * r[2][1]);
            hz[static_cast<std::size_t>(j)] = static_cast<float>(h * r[0][2] + k * r[1][2] + l * r[2][2]);
            tau[static_cast<std::size_t>(j)] = static_cast<float>(h) * op.translation[0] +
                                               static_cast<float>(k) * op.translation[1] +
                                               static_cast<float>(l) * op.translation[2];
        }
    }
};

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

}  // namespace zarn::sf_detail
