// Internal pieces of the three profile families: the per-family work arrays
// and the peak-window helpers. The window loops run over contiguous arrays
// (offsets, asymmetry factors, shape values) so that the compiler can
// evaluate several points at once.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "pattern/profile/peak_asymmetry.h"
#include "pattern/profile/profile_function.h"
#include "crystal/unit_cell.h"

namespace zarn::profile_detail {

inline constexpr float SMALL = 1.1920929e-7f;

/// Points are evaluated in blocks of this many lanes, then a scalar tail.
inline constexpr std::size_t LANES = 8;

/// An exponent held in [-87, 88], the range exp_raw takes (the far tails of
/// a peak then come out near 1e-38 instead of 0).
[[gnu::always_inline]] inline float clamp_exponent(float x) {
    x = x < -87.0f ? -87.0f : x;
    x = x > 88.0f ? 88.0f : x;
    return x;
}

/// e^x for x in [-87, 88] in single precision (relative error below 2e-7),
/// free of branches so that the compiler evaluates a block of points at
/// once: the argument is reduced by multiples of ln 2 and the remainder
/// taken by a polynomial. The window loops clamp their exponents in one pass
/// (clamp_exponent) and take the powers in a second.
[[gnu::always_inline]] inline float exp_raw(float x) {
    constexpr float magic = 12582912.0f;  // 1.5 × 2^23: adding it rounds to an integer
    const float n = (x * 1.44269504f + magic) - magic;
    const float f = (x - n * 0.693359375f) + n * 2.12194440e-4f;  // ln 2 in two parts
    const float p =
        1.0f + f * (1.0f + f * (0.5f + f * (1.6666667e-1f + f * (4.1666667e-2f + f * (8.3333333e-3f + f * 1.3888889e-3f)))));
    const std::int32_t bits = (static_cast<std::int32_t>(n) + 127) << 23;
    return p * std::bit_cast<float>(bits);
}

/// ln x for normal x > 0 in single precision (error below 3e-7), branch-free:
/// x = 2^e m with m in [1, 2), ln m = 2 atanh((m - 1)/(m + 1)) by its series.
[[gnu::always_inline]] inline float log_fast(float x) {
    const std::int32_t bits = std::bit_cast<std::int32_t>(x);
    const float e = static_cast<float>(((bits >> 23) & 0xff) - 127);
    const float m = std::bit_cast<float>((bits & 0x007fffff) | 0x3f800000);
    const float z = (m - 1.0f) / (m + 1.0f);
    const float z2 = z * z;
    const float series =
        2.0f * z *
        (1.0f + z2 * (0.33333333f + z2 * (0.2f + z2 * (0.14285714f + z2 * (0.11111111f + z2 * (0.09090909f +
                                                                                          z2 * (0.07692308f + z2 * 0.06666667f)))))));
    return series + e * 0.69314718f;
}

/// out(i) += c × a(i) × s(i) over n points, in blocks of LANES and a tail.
inline void add_scaled_product(float* __restrict out, float c, const float* __restrict a, const float* __restrict s,
                               std::size_t n) {
    std::size_t i = 0;
    for (; i + LANES <= n; i += LANES) {
        float* __restrict o = out + i;
        const float* __restrict ai = a + i;
        const float* __restrict si = s + i;
        for (int k = 0; k < static_cast<int>(LANES); ++k) o[k] += c * ai[k] * si[k];
    }
    for (; i < n; ++i) out[i] += c * a[i] * s[i];
}

/// A family's work arrays: offsets, asymmetry factors and their derivative
/// columns, shape values; they only grow.
struct work_arrays {
    std::vector<float> x, a, shape, d;
    std::size_t d_rows = 0;
    void grow(std::size_t n) {
        if (x.size() < n) {
            x.resize(n);
            a.resize(n);
            shape.resize(n);
        }
    }
    column_block derivative_block(std::size_t n) {
        if (d_rows < n) {
            d.assign(n * 7, 0.0f);
            d_rows = n;
        }
        return column_block{d.data(), d_rows, 7};
    }
    void release() { *this = work_arrays{}; }
};

/// The offsets of the window's points from the peak into w.x (0-based).
inline void fill_offsets(work_arrays& w, std::span<const float> tt, const peak_window& win, float centre) {
    const std::size_t m = static_cast<std::size_t>(win.size());
    const float* t = tt.data() + (win.first - 1);
    float* x = w.x.data();
    for (std::size_t i = 0; i < m; ++i) x[i] = t[i] - centre;
}

/// The four asymmetry parameters (slots 7-10) of a record.
inline std::array<float, 4> asymmetry_parameters(const PROFILE_FUNCTION_T& rec) {
    return {rec.v(7), rec.v(8), rec.v(9), rec.v(10)};
}

/// Asymmetry factors of the window into w.a; all 1 without asymmetry.
inline void window_asymmetry(work_arrays& w, std::size_t m, float centre, float H, const std::array<float, 4>& a) {
    if (a[0] == 0.0f && a[1] == 0.0f && a[2] == 0.0f && a[3] == 0.0f) {
        std::fill(w.a.begin(), w.a.begin() + static_cast<std::ptrdiff_t>(m), 1.0f);
        return;
    }
    peak_asymmetry(2, std::span<float>(w.a.data(), m), std::span<const float>(w.x.data(), m), centre, H, a, 0.0f);
}

/// As window_asymmetry, with the seven derivative columns into D.
inline void window_asymmetry_derivatives(work_arrays& w, std::size_t m, float centre, float H,
                                         const std::array<float, 4>& a, const column_block& D) {
    peak_asymmetry(2, std::span<float>(w.a.data(), m), std::span<const float>(w.x.data(), m), centre, H, a, 0.0f,
                   &D);
}

/// Pseudo-Voigt shape η L + (1 - η) G of width H into w.shape (and, when
/// asked, the Gaussian and Lorentzian parts into g and l).
inline void pseudo_voigt_shape(work_arrays& w, std::size_t m, float H, float eta, float* g = nullptr,
                               float* l = nullptr) {
    const float inv_h2 = 1.0f / (H * H);
    const float cg = 0.93943727f / H, cl = 0.63661975f / H;
    const float* __restrict x = w.x.data();
    float* __restrict s = w.shape.data();
    if (!g) {
        std::size_t i = 0;
        for (; i + LANES <= m; i += LANES) {
            const float* __restrict xi = x + i;
            float* __restrict si = s + i;
            for (int k = 0; k < static_cast<int>(LANES); ++k) si[k] = clamp_exponent(-2.7725887f * xi[k] * xi[k] * inv_h2);
            for (int k = 0; k < static_cast<int>(LANES); ++k) {
                const float x2 = xi[k] * xi[k] * inv_h2;
                si[k] = eta * (cl / (1.0f + 4.0f * x2)) + (1.0f - eta) * (cg * exp_raw(si[k]));
            }
        }
        for (; i < m; ++i) {
            const float x2 = x[i] * x[i] * inv_h2;
            s[i] = eta * (cl / (1.0f + 4.0f * x2)) + (1.0f - eta) * (cg * exp_raw(clamp_exponent(-2.7725887f * x2)));
        }
        return;
    }
    for (std::size_t i = 0; i < m; ++i) {
        const float x2 = x[i] * x[i] * inv_h2;
        const float gi = cg * exp_raw(clamp_exponent(-2.7725887f * x2));
        const float li = cl / (1.0f + 4.0f * x2);
        s[i] = eta * li + (1.0f - eta) * gi;
        g[i] = gi;
        if (l) l[i] = li;
    }
}

/// The modulus of reflection k (1-based) from the caller's view; 0 beyond it.
inline float modulus(std::span<const float> moduli, std::int32_t k) {
    const std::size_t i = static_cast<std::size_t>(k - 1);
    return i < moduli.size() ? moduli[i] : 0.0f;
}

}  // namespace zarn::profile_detail
