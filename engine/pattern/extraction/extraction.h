// Intensity extraction: the whole-pattern decomposition of a powder pattern
// into integrated reflection intensities, with the cell, zero shift and
// width law refined on the way.
//
// The working pattern is the data modules' counts table (column 1 2θ,
// 2 counts, 3 calculated profile, 4-5 the pattern as loaded, 7 corrected
// 2θ) with the background table beside it (column 1 the fitted background,
// column 2 the background kept between entries); the reflections are those
// of the working reflection arrays (store/riflessi.h); the interval table,
// profile law and cycle state live in extraction_module()
// (pattern/extraction_state.h).
//
// Interval entries: entry 1 the single-peak interval (the standard peak),
// entries 2 .. N-1 the extraction intervals, entry N the whole range.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/extraction_state.h"

namespace zarn {

/// Runs the extraction: mode 1 a fresh extraction, 2 a repeat on the state
/// an earlier one left; quiet 1 reads no directives and writes no listing
/// (the space-group ranking). stop_requested is 1 when the user stopped at
/// a wait; status is 0 or negative.
void extract_intensities(int mode, int quiet, int& stop_requested, int& status);

/// Resizes the per-reflection work arrays of the extraction to n entries,
/// keeping the contents when the size is unchanged.
void resize_extraction_arrays(int n);

// ---------------------------------------------------------------------------
// Set-up
// ---------------------------------------------------------------------------

/// Reads the directive lines of the command (none with quiet 1). status -1
/// on a refused directive (shown as an ERROR).
void parse_extraction_directives(const std::vector<std::string>& lines, int mode, int quiet, int& bkgs_flag,
                                 int& lowb_flag, int& status);

/// The working pattern, the reflections, the standard peak and the intervals.
void extraction_setup(int graphics_enabled, int mode, int quiet, float& initial_width, int& bkgs_flag,
                      int& status);

/// 2θ and Lorentz-polarisation factor of every reflection from the metric,
/// then the reflections sorted by 2θ. status -1 without reflections.
void prepare_reflections(int& status);
/// The standard peak: entry 1, the starting width law and zero shift.
void choose_standard_peak(float width_directive, float& single_peak_fwhm, float& initial_width, int& doubtful);
/// The extraction intervals (entries 2 .. N-1) and the whole range (N).
void subdivide_intervals();

/// The reflection-position metric from the reciprocal cell (a*, b*, c*,
/// cos α*, cos β*, cos γ*).
std::array<float, 6> metric_from_reciprocal(const std::array<float, 6>& recip);
/// 2θ in degrees of (sin θ/λ)² at the extraction's wavelength.
float extraction_two_theta(float q);
/// Lorentz-polarisation factor at 2θ (degrees) for the extraction's radiation.
float extraction_lp(float two_theta);

// ---------------------------------------------------------------------------
// Background
// ---------------------------------------------------------------------------

/// Weighted polynomial fit of the n interpolation points of entry k
/// (fit_points below); mode 1 computes the weights, 2 uses those given.
/// status -1 on a singular normal matrix (reported).
fit_point_list& fit_points();
void fit_interpolation_points(int& n, int& terms, int mode, int k, int& status);

/// Refits the background of the extraction interval current_entry from its
/// stored points (mode 1) after the user changed them or its number of terms.
void fit_background_polynomials(int mode);

/// Refinements of an automatic interval background: averages of the
/// smoothed counts of the stretches no reflection reaches (weight 5), then
/// the deepest local minima of every 10° window (weight 1); each refits.
void average_reflection_free_stretches(int& n, int k, float half_width, int& status);
void add_local_minimum_points(int& n, int& terms, int k);

/// Background polynomial and interpolation points of every entry below N.
void estimate_interval_background(float half_width, int& status);

/// Smooths y[0 .. n-1] in place: the straight line through the end points
/// is taken out, the run padded with zeros to a power of two m ≥ n + 2 pts,
/// Fourier component k multiplied by max(0, 1 - (k pts / m)²) and the line
/// put back. y.size() is the work room; a run whose padding does not fit is
/// reported ("MMAX too small") and left as it is (false).
bool smooth_by_fft(std::span<float> y, int n, float pts);

/// Value of the entry's background polynomial at 2θ.
float background_polynomial(const std::array<float, 11>& c, int terms, float origin, float two_theta);

// ---------------------------------------------------------------------------
// Peak shapes and the decomposition cycle
// ---------------------------------------------------------------------------

/// Unit-intensity peak value and its partial derivatives with respect to the
/// distance Δ from the peak, the width H, the shape value (Pearson exponent
/// or pseudo-Voigt mixing) and the asymmetry; t = tan θ of the peak.
struct peak_partials {
    float y = 0, d_delta = 0, d_width = 0, d_shape = 0, d_asym = 0;
};
peak_partials peak_shape_partials(int kind, float delta, float width, float shape, float asym, float t);

/// The width H² and shape value of the current laws at 2θ (degrees).
void profile_law(float two_theta, float& h2, float& shape);

void set_up_interval_peaks(int cycle, int entry, int& pass_code);
void interval_profile_derivatives(int entry);
void partition_entry_intensities(int cycle, int state, int quiet);
void shift_interval_parameters(int cycle, int entry);
void evaluate_agreement(int cycle, int entry, int& state, int flag, float& r_prime);
void whole_range_starting_values(int& status);
void decomposition_cycle(int mode, int quiet, float initial_width, int& status);
void decomposition_results(int quiet, int& status);

/// Writes the extracted reflections (h, k, l, I, σ(I), multiplicity, 2θ)
/// to the named file; false (reported) when it cannot be written.
bool write_hkl_file(const std::string& name);

}  // namespace zarn
