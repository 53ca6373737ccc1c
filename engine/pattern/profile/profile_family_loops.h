// The loops the three profile families share, written once and run with
// each family's peak: the atom-parameter derivatives of the pattern and the
// Le Bail pass. A family's peak is a callable
//
//   float peak(work_arrays& w, std::size_t count, const PD_PHASE_INFO& table,
//              std::int32_t k, std::int32_t l, float H)
//
// that fills w.shape[0 .. count) with the shape of reflection k, component l,
// at the offsets in w.x (as the last phase_pattern left the peak table), and
// returns the factor that makes it the normalised peak.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "base/fortran_io.h"
#include "crystal/reflection_type_util.h"
#include "pattern/profile/profile_function.h"
#include "pattern/profile/profile_kernel.h"

namespace zarn::profile_detail {

/// Derivatives of every point with respect to the atom parameters: the
/// reflections' derivatives (five reals per atom and reflection) carried
/// onto their peaks (five reals per atom and point).
template <class Peak>
void structure_derivatives_loop(work_arrays& w, Peak&& peak, std::span<const REFLECTION_TYPE> reflections,
                                const PROFILE_FUNCTION_T& rec, std::int32_t first, std::int32_t last,
                                std::span<const float> tt, std::span<const float> reflection_derivatives,
                                std::int32_t n_atoms, std::span<float> point_derivatives, std::int32_t n_wavelengths,
                                std::span<const float> ratios, float scale, std::int32_t phase) {
    w.grow(tt.size());
    std::fill(point_derivatives.begin(), point_derivatives.end(), 0.0f);
    const auto asym = asymmetry_parameters(rec);
    const PD_PHASE_INFO& table = phase_peak_table(phase);
    const std::size_t nref = reflections.size(), n = tt.size();
    for (std::int32_t l = 1; l <= std::min(n_wavelengths, 2); ++l) {
        const std::size_t lc = static_cast<std::size_t>(l - 1);
        for (std::int32_t k = first; k <= last; ++k) {
            const REFLECTION_TYPE& r = reflections[static_cast<std::size_t>(k - 1)];
            const float tk = r.two_theta[lc];
            const float H = r.width[lc];
            const peak_window win = window_of(tt, tk, H * r.range_widths * r.range_scale);
            const std::size_t count = static_cast<std::size_t>(win.size());
            if (count == 0) continue;
            fill_offsets(w, tt, win, tk);
            window_asymmetry(w, count, tk, H, asym);
            const float norm = peak(w, count, table, k, l, H);
            const float r0 = scale * reflection_factor(r, l, ratios[lc]) * norm;
            for (std::size_t i = 0; i < count; ++i) w.shape[i] *= r0 * w.a[i];
            for (std::int32_t a = 0; a < n_atoms; ++a) {
                const float* src = reflection_derivatives.data() +
                                   (static_cast<std::size_t>(a) * nref + static_cast<std::size_t>(k - 1)) * 5;
                float* dst = point_derivatives.data() +
                             (static_cast<std::size_t>(a) * n + static_cast<std::size_t>(win.first - 1)) * 5;
                for (std::size_t i = 0; i < count; ++i)
                    for (std::size_t c = 0; c < 5; ++c) dst[i * 5 + c] += w.shape[i] * src[c];
            }
        }
    }
}

/// One Le Bail pass over reflections first..last (first component): each
/// new intensity is the current one times the share of the net counts its
/// peak takes, Σ S·A·Ω·(y − b)/y_calc over the window's points with a
/// calculated value above SMALL and counts not below the background. An
/// intensity below SMALL becomes 0; how many did is written to the console
/// ("IOBS NEGATIVI n="). Returns that number.
template <class Peak>
std::int32_t le_bail_loop(work_arrays& w, Peak&& peak, std::span<const REFLECTION_TYPE> reflections,
                          std::int32_t first, std::int32_t last, std::span<const float> current,
                          std::span<float> updated, const PROFILE_FUNCTION_T& rec, float scale,
                          std::span<const float> observed, std::span<const float> calculated,
                          std::span<const float> tt, std::span<const float> background, std::int32_t phase) {
    w.grow(tt.size());
    const auto asym = asymmetry_parameters(rec);
    const PD_PHASE_INFO& table = phase_peak_table(phase);
    std::int32_t zeroed = 0;
    for (std::int32_t k = first; k <= last; ++k) {
        const REFLECTION_TYPE& r = reflections[static_cast<std::size_t>(k - 1)];
        const float tk = r.two_theta[0];
        const float H = r.width[0];
        peak_window win = window_of(tt, tk, H * r.range_widths * r.range_scale);
        win.last = std::min<std::int32_t>(win.last, static_cast<std::int32_t>(calculated.size()));
        const std::size_t count = static_cast<std::size_t>(win.size());
        double sum = 0.0;
        if (count > 0) {
            fill_offsets(w, tt, win, tk);
            window_asymmetry(w, count, tk, H, asym);
            const float s = scale * peak(w, count, table, k, 1, H);
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t j = static_cast<std::size_t>(win.first - 1) + i;
                const float bg = j < background.size() ? background[j] : 0.0f;
                const float net = observed[j] - bg;
                if (calculated[j] > SMALL && net >= 0.0f) sum += s * w.a[i] * w.shape[i] * net / calculated[j];
            }
        }
        float v = current[static_cast<std::size_t>(k - 1)] * static_cast<float>(sum);
        if (v < SMALL) {
            v = 0.0f;
            ++zeroed;
        }
        updated[static_cast<std::size_t>(k - 1)] = v;
    }
    if (zeroed > 0) fio::write_line(6, fio::list_directed({"IOBS NEGATIVI n=", zeroed}));
    return zeroed;
}

}  // namespace zarn::profile_detail
