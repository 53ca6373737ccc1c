// Smoothing of profiles (counts, or any values at equally spaced points):
// Savitzky-Golay filtering, a centred moving average, and the choice between
// them made by a data set's smoothing settings.
#pragma once

#include <cstdint>
#include <span>

namespace zarn {

/// Smoothing settings of a data set: mode 0 Savitzky-Golay, 1 moving window,
/// any other value no smoothing; the Savitzky-Golay half-width, the window
/// half-width (the average spans 2w + 1 points) and the Savitzky-Golay order.
struct SMOOTH_SETTINGS_TYPE {
    std::int32_t mode = 0;
    std::int32_t sg_half_width = 4;
    std::int32_t window_half_width = 4;
    std::int32_t sg_order = 5;
};

/// Savitzky-Golay filter with nl points on the left, nr on the right and a
/// local polynomial of order m. With ld = 0 it smooths (the window is cut near
/// the ends, and the end points keep their input values); with ld > 0 it
/// gives the ld-th coefficient of the local fit (no factorial, no step), the
/// profile being extended by its end values. Arguments outside the filter's
/// domain (nl, nr < 0, ld > m, nl + nr < m, or fewer than nl + nr + 1 points)
/// copy the input unchanged. `output` must hold at least input.size() values.
void savgol_smooth(std::span<float> output, std::span<const float> input, int nl, int nr, int ld, int m);

/// Centred moving average over 2w + 1 points, the window narrowing
/// symmetrically towards the ends; 2w >= n (or w < 0) copies the input.
void window_smooth(std::span<float> output, std::span<const float> input, int w);

/// Applies the filter that the settings choose; any other mode leaves
/// `output` untouched.
void smooth_pattern(std::span<float> output, std::span<const float> input,
                    const SMOOTH_SETTINGS_TYPE& settings);

}  // namespace zarn
