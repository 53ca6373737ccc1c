// Internal pieces of the three profile families: the per-family work arrays
// and the peak-window helpers. The window loops run over contiguous arrays
// (offsets, asymmetry factors, shape values) so that the compiler can
// evaluate several points at once.
#pragma once

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "pattern/profile/peak_asymmetry.h"
#include "pattern/profile/profile_function.h"

namespace zarn::profile_detail {

inline constexpr float THETA_PER_DEGREE = 0.008726647f;  // θ (radians) per degree of 2θ
inline constexpr float DEGREES_2THETA_PER_RADIAN = 114.59156f;
inline constexpr float SMALL = 1.1920929e-7f;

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
    const float* x = w.x.data();
    float* s = w.shape.data();
    for (std::size_t i = 0; i < m; ++i) {
        const float x2 = x[i] * x[i] * inv_h2;
        const float gi = cg * std::exp(-2.7725887f * x2);
        const float li = cl / (1.0f + 4.0f * x2);
        s[i] = eta * li + (1.0f - eta) * gi;
        if (g) g[i] = gi;
        if (l) l[i] = li;
    }
}

/// The modulus of reflection k (1-based) from the caller's view; 0 beyond it.
inline float modulus(std::span<const float> moduli, std::int32_t k) {
    const std::size_t i = static_cast<std::size_t>(k - 1);
    return i < moduli.size() ? moduli[i] : 0.0f;
}

}  // namespace zarn::profile_detail
