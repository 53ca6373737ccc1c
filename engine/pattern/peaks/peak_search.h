// The peak search of a measured powder pattern: the settings record, the
// search drivers, the detection loop with its Gaussian width estimate, the
// measurement of each peak against a local background, the selection rules
// and the alternative detection loops.
//
// Arrays: x = 2θ of the points (degrees, ascending), y = net counts (counts
// minus the background curve), of equal length n; point positions are
// 1-based. Peaks go to peak lists of pattern/peak_util.h. A value that is not
// a number (a failed logarithm, a parabola opening upward) marks a failed
// candidate, which is dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "pattern/peak_util.h"
#include "pattern/pointmod.h"

namespace zarn {

/// Settings of a peak search (eleven 4-byte words).
struct PEAK_SEARCH_TYPE {
    float min_rise = 0.1f;          // minimum rise of the normalised third derivative (±100 scale)
    float threshold = 1.5f;         // percent of the highest background-corrected peak
    float expected_fwhm = 0.15f;    // degrees 2θ
    std::int32_t smooth_points = 11;  // Savitzky-Golay points on each side
    std::int32_t max_order = 9;       // upper limit of the smoothing order
    std::int32_t max_peaks = -1;      // keep this many of the strongest; <= 0 keeps all
    std::int32_t min_peaks = -1;      // kept in the record; the search holds its threshold
    float tth_min = -1.0f;            // negative: the first point
    float tth_max = -1.0f;            // negative: the last point
    bool refine_positions = false;    // read by indexing
    bool auto_smooth = true;          // smooth_points derived from expected_fwhm
    bool operator==(const PEAK_SEARCH_TYPE&) const = default;
};

/// The settings the initialize command gives a job: keep the 70 strongest
/// peaks, refine positions.
PEAK_SEARCH_TYPE job_default_search_settings();

struct peak_search_state {
    PEAK_SEARCH_TYPE peak_search_settings = job_default_search_settings();
};
peak_search_state& peak_search_module();
/// Puts the job's settings back to those of a new job.
void peak_search_release();

// ---------------------------------------------------------------------------
// Drivers
// ---------------------------------------------------------------------------

/// Searches the whole pattern (or the settings' interval) for peaks into
/// `peaks`; `found`, when given, receives every peak before the intensity
/// threshold. Rewrites smooth_points (auto_smooth) and threshold (second pass
/// or max_peaks cut) in `settings`. An interval of fewer than two points
/// changes nothing.
void peak_search(std::span<const float> tth, std::span<const float> counts, peak_array& peaks,
                 PEAK_SEARCH_TYPE& settings, float wavelength, peak_array* found = nullptr);
/// Expected FWHM (degrees 2θ) of the pattern at the wavelength: 0.9 × the
/// mean width of the (up to) three highest peaks of a default search.
float estimate_peak_width(std::span<const float> tth, std::span<const float> counts, float wavelength);
/// Smoothing half-window for settings.expected_fwhm over the whole array.
std::int32_t smooth_points_from_fwhm(std::span<const float> tth, const PEAK_SEARCH_TYPE& settings,
                                     std::int32_t limit);

// ---------------------------------------------------------------------------
// Detection loop and its pieces
// ---------------------------------------------------------------------------

/// Finds the peaks of one interval (third-derivative zero crossings); count
/// is the number kept; `scale` = 1000 / the pattern's largest count.
void detect_peaks(PEAK_SEARCH_TYPE& s, std::span<const float> x, std::span<const float> y, peak_array& peaks,
                  std::int32_t& count, float scale, peak_array* found = nullptr);
/// Gaussian through ln y over points max(i-h,1)..min(i+h,n): centre and FWHM
/// in degrees, height in counts; failed = 1 when any of them is not a number.
void fit_gaussian_peak(std::span<const float> x, std::span<const float> y, std::int32_t i, std::int32_t h,
                       float& centre, float& height, float& fwhm, std::int32_t& failed);
/// Highest point of a(i..j) after peeling maxima that sit on an edge.
std::int32_t interior_maximum(std::span<const float> a, std::int32_t i, std::int32_t j);
/// Mean FWHM of up to k neighbours on each side of peak i (0.2 for one peak).
float neighbour_mean_fwhm(std::int32_t i, std::span<const PEAK_TYPE> peaks, std::int32_t k);
/// Diagnostic "FW :" / "FW ANOMALA:" lines on the error stream.
void report_fwhm_anomalies(const peak_array& peaks, float factor);

// ---------------------------------------------------------------------------
// Measurement and selection
// ---------------------------------------------------------------------------

/// Net height above a local straight background and the area between the two
/// background points, for every peak of a list ascending in 2θ.
void peak_background_area(peak_array& peaks, std::span<const float> x, std::span<const float> y);
/// height = y - bg at the point nearest each peak (bg empty: y).
void peak_heights_from_pattern(peak_array& peaks, std::span<const float> x, std::span<const float> y,
                               std::span<const float> bg = {});
/// Keeps the peaks with height >= fraction × the largest; count = kept.
void filter_peaks_by_height(peak_array& peaks, float fraction, std::int32_t& count);
/// Mode 1 as filter_peaks_by_height; mode 2 by height/FWHM. Other modes: nothing.
void filter_peaks(peak_array& peaks, float fraction, std::int32_t& count, int mode);
/// Removes the peaks that are no diffraction lines: those whose mean over
/// their FWHM stands less than 6 noise units above the straight background
/// through the means of their flanks (2 to 3 FWHM away) and less than 20
/// above their lower flank (a line beside a stronger one) — noise wiggles
/// and the bends of a sloping background — and those more than 3 times broader
/// than the pattern's clear lines (the median FWHM of the peaks of at least
/// a tenth of the largest height, when there are 3 or more). The noise of a
/// point is that of the point-to-point differences of y within 50 points
/// (a noise-free pattern keeps every peak), divided by √(points averaged).
/// Returns the number removed.
std::int32_t drop_unsupported_peaks(peak_array& peaks, std::span<const float> x, std::span<const float> y);
/// Removes the weaker of two neighbouring peaks (in 2θ order) that lie closer
/// than half their mean FWHM: two lines that close show one maximum in the
/// pattern, so the second maximum is noise on the top of one line. Returns
/// the number removed.
std::int32_t drop_unresolved_peaks(peak_array& peaks);
/// Removes every peak within `tolerance` degrees of the peak just before it.
void drop_close_peaks(peak_array& peaks, float tolerance);
/// Radiation with a second line (Kα2, λ2 = ratio × λ1) makes every resolved
/// line a doublet: removes each peak that lies at the second-line position of
/// a stronger peak below it, within half that peak's FWHM, so that one line
/// is one peak at its first-wavelength position. A ratio of 1 or less, or
/// one that is not a number, changes nothing. Returns the number removed.
std::int32_t drop_second_wavelength_peaks(peak_array& peaks, float ratio);

// ---------------------------------------------------------------------------
// Alternative detection loops
// ---------------------------------------------------------------------------

/// Peaks at the runs of negative smoothed second derivative; width = the run.
void detect_peaks_second_derivative(PEAK_SEARCH_TYPE& s, std::span<const float> x, std::span<const float> y,
                                    peak_array& peaks, std::int32_t& count, float scale,
                                    peak_array* found = nullptr);
/// First-derivative detection with a trace of its decisions on the error stream.
void detect_peaks_traced(PEAK_SEARCH_TYPE& s, std::span<const float> x, std::span<const float> y,
                         peak_array& peaks, std::int32_t& count, float scale);
/// The maxima of the counts as (2θ, counts) points.
void find_pattern_maxima(std::span<const float> x, std::span<const float> y, std::int32_t smooth_points,
                         point_list& points, std::int32_t& count);

}  // namespace zarn
