// The working state of the intensity extraction that the pattern plot, the
// peak search and the reflection profiles read and write: the interval
// table, the background points of the intervals, the cycle's scales and
// current entry, the source of the plot's profile curves, and the
// extraction's profile model. The reflections are those of the working
// reflection arrays (store/riflessi.h), the peaks found those of the pattern
// peaks list (store/pattern_peaks.h).
//
// The extraction stage's own steps (the background polynomials of an
// interval, the profile curves of its reflections) register themselves in
// extraction_hooks(); until they do, a call ends with "... is not available
// in this build".
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zarn {

inline constexpr int EXTRACTION_ENTRIES = 10;
inline constexpr int EXTRACTION_BACKGROUND_POINTS = 10000;

struct extraction_state {
    // Interval table: entry 1 the single peak, 2..N-1 the intervals, N the whole range.
    std::int32_t interval_entries = 0;
    std::array<std::int32_t, EXTRACTION_ENTRIES> interval_first_point{};
    std::array<std::int32_t, EXTRACTION_ENTRIES> interval_last_point{};
    std::int32_t current_entry = 0;
    std::array<float, EXTRACTION_ENTRIES> entry_scale{};
    // Background points of all entries (2θ, counts, entry), n in use.
    std::int32_t n_background_points = 0;
    std::vector<float> background_point_2theta = std::vector<float>(EXTRACTION_BACKGROUND_POINTS);
    std::vector<float> background_point_counts = std::vector<float>(EXTRACTION_BACKGROUND_POINTS);
    std::vector<std::int32_t> background_point_entry = std::vector<std::int32_t>(EXTRACTION_BACKGROUND_POINTS);
    /// 1: the plot's profile curves come from the extraction, 2: from the phases.
    std::int32_t plot_source = 0;
    /// True while the extraction waits at its background step for points.
    bool background_point_mode = false;
    // Profile model: kind 1 Pearson VII, 2 Gaussian, 3 Lorentzian, 4 pseudo-Voigt.
    std::int32_t profile_kind = 1;
    std::array<float, 3> fwhm_coeff{};   // p1..p3
    std::array<float, 3> shape_coeff{};  // p4..p6
    float asymmetry = 0.0f;
    float peak_width_factor = 0.0f;
    // Background: kept fixed after the clipping estimate; its origin (the
    // smallest count of that estimate).
    std::int32_t background_fixed = 0;
    float background_origin = 0.0f;
    // Per reflection: the six peak terms, the window's first and last point
    // and the extraction's copy of the Lorentz-polarisation factor (the
    // working reflection arrays carry the other).
    std::vector<std::array<float, 6>> peak_coeff;
    std::vector<std::int32_t> refl_window_first, refl_window_last;
    std::vector<float> refl_lp;
};
extraction_state& extraction_module();
void extraction_release();

/// The background under the working counts by 25 sweeps of clipping to the
/// neighbourhood mean (half-width window_width / step points) into the
/// working background table; the background is then kept fixed.
void estimate_background_by_clipping(float window_width);

struct extraction_hooks_type {
    /// Refits the background polynomial of the current entry from its points
    /// (flag != 0: only the points of positive 2θ).
    void (*fit_background_polynomials)(int flag) = nullptr;
    /// Sends the extraction's reflection profiles between two 2θ limits to the plot.
    void (*plot_reflection_profiles)(float low, float high) = nullptr;
};
extraction_hooks_type& extraction_hooks();

}  // namespace zarn
