// The engine side of the powder-pattern plot: the plot state (view mode,
// plot range, display flags), the publication of the pattern in one of the
// eight views, the curve senders, the reflection profile curves, the point
// edits and queries that come back from the plot, and the reflection list of
// the front end's reflection dialog.
//
// Curve kinds (the index of the curve's name in the plot's list): 0
// Observed, 1 Calculated, 2 Background, 3 Background_Points, 4 Difference,
// 6 Reflections (ticks), 7 Peaks, 8 Smoothing, 9 Unindexed_Peaks,
// 13 Intervals (ticks), 14 Profile_Curves. Point positions are 1-based.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "crystal/reflection_type_util.h"
#include "pattern/peak_util.h"

namespace zarn {

/// One flag per optional curve: a curve is sent only when its flag is 1.
struct curve_display_flags_type {
    std::int32_t show_background = 0;
    std::int32_t show_calculated = 0;
    std::int32_t show_difference = 0;
    std::int32_t show_peaks = 0;
    std::int32_t show_background_points = 0;
    std::int32_t show_intervals = 0;
    std::int32_t show_unindexed_peaks = 0;
    std::int32_t show_smoothing = 0;
};

struct pattern_plot_state {
    std::int32_t plot_view_mode = 0;  // 1..8; 0 until a caller gives one
    std::int32_t plot_first_point = 0;
    std::int32_t plot_last_point = 0;
    std::int32_t last_view_mode = 0;
    curve_display_flags_type flags;
    /// 1: the reflection profile curves are drawn.
    std::int32_t profile_curves_flag = 0;
    /// The point range chosen in the range dialog.
    std::array<std::int32_t, 2> selected_point_range{0, 0};
};
pattern_plot_state& pattern_plot_module();
/// The plot state of a new run (the view persists across jobs of one run).
void pattern_plot_release();

/// Publishes the pattern: every argument optional. A mode becomes the view
/// mode (and sets its flags unless apply_view is false); plot_first/last the
/// stored plot range; calc_first/last the range of the calculated curves of
/// this call (else the plot range); rescale (default 1) decides whether the
/// refresh refits the axes.
struct publish_request {
    std::optional<std::int32_t> mode;
    std::optional<std::int32_t> plot_first, plot_last;
    std::optional<std::int32_t> calc_first, calc_last;
    std::optional<bool> apply_view;
    std::optional<std::int32_t> rescale;
};
void publish_pattern(const publish_request& request = {});
/// Shows every data set and phase and sets the flags of the mode (1..8).
void set_pattern_view_mode(std::int32_t mode);

/// The working pattern's curves: observed over plot_first..plot_last,
/// calculated, background and difference over first..last (those arrays
/// hold that range from their first element).
struct pattern_curves {
    std::span<const float> point_two_theta;
    std::span<const float> observed;
    std::optional<std::span<const float>> calculated;
    std::optional<std::span<const float>> reflection_positions;
    std::optional<std::span<const float>> background;
    /// Background points as (2θ, counts) rows.
    std::optional<std::span<const std::array<float, 2>>> background_points;
};
void send_pattern_curves(std::int32_t plot_first, std::int32_t plot_last, std::int32_t first, std::int32_t last,
                         const pattern_curves& curves);
/// The data sets' and phases' curves; first/last per data set.
void send_dataset_curves(std::span<const std::int32_t> first, std::span<const std::int32_t> last);
/// One profile curve per reflection of every phase inside the 2θ window.
void send_phase_profile_curves(float two_theta_low, float two_theta_high);

// ---------------------------------------------------------------------------
// Point edits and queries
// ---------------------------------------------------------------------------

/// One click of the plot: 4 add background point, 5 delete background point,
/// 6 add peak, 7 delete peak. status is always 0.
void pattern_point_action(int action, double x, double y, int& status);
/// Where the add-peak rule puts a peak for a click at x: allowed 1 with its
/// 2θ and counts, 0 when peaks stand at every place it could choose.
void peak_candidate_at(const peak_array& list, float x, float& position, float& height, std::int32_t& allowed);
void add_extraction_background_point(std::int32_t code, float x, float y);
void delete_extraction_background_point(std::int32_t code, float x, float y);
void edit_extraction_background_point(std::int32_t code, float x, float y);
/// Marker points of type 7 (peaks) or 3 (background points of data set 1).
int plot_marker_count(int type);
void plot_marker_points(float* x, float* y, float& wavelength, int type);
/// h, k, l, 2θ and d of reflection r of phase p; status 1 when either is out of range.
void reflection_info(int p, int r, std::array<int, 3>& hkl, float& two_theta, float& d, int& status);

// ---------------------------------------------------------------------------
// Reflection list of the front end
// ---------------------------------------------------------------------------

/// Every reflection of every phase in one list (ordered by 2θ when there are
/// two or more phases), d recomputed; flags: the nine columns that carry
/// values; mode 2 squares Fo and Fc; status 1 when no reflection exists.
void collect_reflection_list(reflection_list& list, std::array<std::int32_t, 9>& flags, std::int32_t mode,
                             std::int32_t& status, int_array* phase_numbers = nullptr);

}  // namespace zarn
