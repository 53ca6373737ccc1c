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
// (pattern/extraction/extraction_state.h).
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

#include "pattern/extraction/extraction_state.h"

namespace zarn {

/// Runs the extraction: mode 1 a fresh extraction, 2 a repeat on the state
/// an earlier one left; quiet 1 reads no directives and writes no listing
/// (the space-group ranking). stop_requested is 1 when the user stopped at
/// a wait; status is 0 or negative.
void extract_intensities(int mode, int quiet, int& stop_requested, int& status);

/// The first crystal phase receives the reflections of the working arrays.
void hand_extracted_reflections_to_phase();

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

/// Factor 1 + (g − 1)·value of the pseudo-translation given with pseu on
/// the reflection's start intensity (g its pseudo-translation weight); 1
/// without pseudo-translation information.
float extraction_pseudo_factor(int h, int k, int l);

/// Reads the supplied intensities of the frec file into the reflections
/// (values squared with fval); records are read with the read format until
/// the end of the file or the first unreadable one. status -1 when the file
/// cannot be opened (reported).
void read_supplied_intensities(int& status);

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

/// Automatic background of the extraction intervals (entries 2 .. N-1):
/// the valleys of each interval are the background points, a polynomial
/// with a chosen number of terms is fitted through them, refined and
/// levelled. An interval whose fit fails keeps, with all later ones, the
/// polynomial and points of the interval estimate (listed unless quiet).
/// status -1 only when the background point list overflows.
void auto_interval_background(int& status, int quiet = 0);

/// A valley of the pattern: its 2θ, its depth as an inverted count, its
/// full width at half depth and its asymmetry.
struct valley {
    float two_theta = 0, height = 0, fwhm = 0, asymmetry = 0;
};
/// The valleys of the inverted counts u over ascending x (peaks of u found
/// one by one, each taken out as an asymmetric Gaussian), at most 100, in
/// ascending 2θ; close and shallow ones dropped.
std::vector<valley> find_valleys(std::span<const float> x, std::span<const float> u, float step);
/// The valleys low enough against the pattern's largest count into the fit
/// list (ymax_int is the interval's largest count); returns their number.
int select_background_points(const std::vector<valley>& valleys, float ymax_all, float ymax_int);
/// Weights of the n fit points: 1 at the ends and for points not above 1.1
/// times either neighbour, low_weight otherwise.
void weight_background_points(int n, float low_weight);
/// Weighted fit of the n fit points of entry k with 5 .. 11 terms (or the
/// entry's fixed number), the best agreement kept in background_coeff and
/// background_terms_best; false on a singular normal matrix.
bool fit_background_terms(int k, int n);
/// The best polynomial over the widened interval k into the background table.
void evaluate_interval_background(int k);
void sort_fit_points(int n);
bool reject_background_outliers(int k, int& n);
void anchor_background_ends(int k, int& n);
void fill_background_gaps(int k, int& n);
void adjust_background_level(int k, int n);

/// Smooths y[0 .. n-1] in place: the straight line through the end points
/// is taken out, the run padded with zeros to a power of two m ≥ n + 2 pts,
/// Fourier components k and m - k (the engine's transform kernel)
/// multiplied by max(0, 1 - (k pts / m)²) and the line put back. y.size()
/// is the work room; a run whose padding does not fit is reported ("MMAX
/// too small") and left as it is (false).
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

/// What peak_shape_partials computes once per peak (the normalisation, the
/// Pearson VII Γ ratio and digamma terms, the width terms), so that a peak
/// evaluated at many points pays for them once; peak_shape_at gives the
/// same values as peak_shape_partials.
struct peak_shape_terms {
    int kind = 1;
    float H = 0, m = 0, asym = 0;
    // Pearson VII.
    float c2 = 0, norm = 0, dc2 = 0, shape_term = 0, inv_c2 = 0, width_factor = 0, shape_factor = 0;
    // Gaussian, Lorentzian, pseudo-Voigt.
    float tt = 0, cg = 0, cl = 0, gauss_norm = 0, lorentz_norm = 0, minus_inv_h = 0;
};
peak_shape_terms peak_shape_terms_of(int kind, float width, float shape, float asym, float t);
peak_partials peak_shape_at(const peak_shape_terms& terms, float delta);

/// The second line of a doublet for a reflection at 2θ (degrees) of the
/// first line: its 2θ, tan θ, dθ₂/dθ₁ and the intensity it carries relative
/// to the first line (the wavelengths' ratio times the ratio of the
/// Lorentz-polarisation factors). ratio is 0 without a second wavelength or
/// when the second line lies beyond 2θ = 180°.
struct second_line {
    float two_theta = 0, tan_theta = 0, position_factor = 0, ratio = 0;
};
second_line second_line_of(float two_theta);

/// The reflection's unit peak at the point x (corrected 2θ) with both lines
/// of a doublet: y and the partials in the width, the shape value and the
/// asymmetry; d_delta is ∂y/∂x (the zero shift moves both lines alike) and
/// d_position ∂y/∂x weighted by how each line follows θ of the first
/// (∂y/∂θ₁ = −2·d_position).
struct reflection_peak_partials {
    float y = 0, d_delta = 0, d_position = 0, d_width = 0, d_shape = 0, d_asym = 0;
};
reflection_peak_partials reflection_peak(int kind, float x, float two_theta, const second_line& l2, float width,
                                         float shape, float asym, float t);
/// The per-reflection terms of both lines, for reflection_peak_at.
struct reflection_peak_terms {
    float two_theta = 0;
    second_line l2;
    peak_shape_terms first, second;
};
reflection_peak_terms reflection_peak_terms_of(int kind, float two_theta, const second_line& l2, float width,
                                               float shape, float asym, float t);
/// reflection_peak at the point x from the reflection's terms.
reflection_peak_partials reflection_peak_at(const reflection_peak_terms& terms, float x);
/// Highest 2θ that the reflection's peak window reaches (its second line's
/// window when there is one).
float reflection_window_end(float two_theta, float half_window);

/// The width H² and shape value of the current laws at 2θ (degrees).
void profile_law(float two_theta, float& h2, float& shape);

/// The clumps of overlapping reflections of the interval current_entry
/// (rand): the reflections are put in ascending 2θ first (true when that
/// re-ordered them), each clump gets a window from background to background
/// and clump_size the run lengths of overlapping reflections of like
/// intensity; the clump report is listed unless quiet.
bool find_overlap_clumps(int quiet);
/// Raises the whole pattern's background region by region where almost all
/// counts lie above it, so that 10-20 % of a region's points lie at or below
/// it; never above the counts.
void adjust_background_by_regions();

/// The interval dialog's limits (start and end 2θ of entry 1 and of the
/// extraction intervals, up to the first that reaches the pattern's end)
/// applied to the table and checked.
void apply_interval_limits(std::span<const float> start, std::span<const float> end);
/// Checks a change of the interval table against the points saved before it:
/// extraction intervals wider than the least range, a single peak of at most
/// 3° (4° for neutrons and electrons), reflections in every interval, no gap
/// between neighbours. A broken rule is shown, the offending entries are put
/// back and status becomes -1; an accepted change refreshes the table and
/// measures a moved single peak again.
void check_intervals(int& status);
/// The derived fields of entries 1 .. N-1 from their points and the whole
/// range from them; empty_found 1 and empty_interval the (last) interval
/// number without reflections (0 the single peak).
void refresh_interval_table(int& empty_found, int& empty_interval);

/// Peaks that no reflection explains: peaks of the peak search farther from
/// their nearest reflection than its width, and maxima in the gaps between
/// neighbouring reflections, are listed and a Gaussian of their height and
/// width is taken out of the counts (never below the background). fwhm holds
/// the reflections' widths and is left in ascending 2θ.
void remove_impurity_peaks(std::vector<float>& fwhm);

void set_up_interval_peaks(int cycle, int entry, int& pass_code);
void interval_profile_derivatives(int entry);
void partition_entry_intensities(int cycle, int state, int quiet);
void shift_interval_parameters(int cycle, int entry);
/// Closes a cycle of the decomposition on the extraction's module data
/// (evaluate_cycle_agreement of extraction_reports.h on the working
/// pattern, the entry table and the reflection arrays): the scale refresh,
/// clipping, Rp′ (rp), Rp, Rwp, the convergence status and, with calc, the
/// entry's amplitude ratio and Rf (r_factor); mode 2 only Rf and the rows.
/// The run-information rows and the progress go to the window when one is
/// attached.
void evaluate_cycle_agreement(int cycle, int interval, int& status, int mode, float& rp);

/// One reflection of the overlap diagnostic: 1/C(g,g) of the overlap
/// matrix C(g,m) = step · Σ P_g P_m s²/y (0 for a reflection of no
/// intensity), C(g,g) itself, the sum of its overlaps with the neighbours,
/// the model's intensity |Fc|²·M·LP, the extracted intensity on the model's
/// scale and their relative difference (0 without a model).
struct overlap_diagnostic_row {
    int reflection = 0;
    float inverse_self_overlap = 0.0f, self_overlap = 0.0f, neighbour_overlap = 0.0f;
    float model_intensity = 0.0f, scaled_intensity = 0.0f, relative_difference = 0.0f;
};
/// How strongly the profiles of neighbouring reflections overlap over the
/// whole range, beside the model's intensities (with calculated amplitudes):
/// one listing line and one row per reflection.
std::vector<overlap_diagnostic_row> intensity_overlap_diagnostic();
/// The profile statistical analysis of a quiet (space-group road) run: the
/// pattern cut into zones of at least 20 steps and 0.3°, the zones whose
/// signal is not told from the noise starred and widened, and the
/// reflections in them or alone on a flat window flagged in refl_critical.
/// The working counts become the stored ones (column 5). Reported in the
/// listing unless the space-group determination runs quietly.
void analyse_profile_statistics();
void whole_range_starting_values(int& status);
void decomposition_cycle(int mode, int quiet, float initial_width, int& status);

/// Draws each reflection of the extraction whose 2θ lies in [x_from, x_to)
/// as an additional curve of the pattern plot: scale × intensity × its peak
/// (first line, with asymmetry) standing on the background, over its window.
/// The reflections are those of the interval that holds the range, else of
/// the whole range. One reflection without a width, or a window store that
/// would overflow, draws nothing. Sets the Lp factors of the reflections it
/// evaluates.
void plot_reflection_profiles(float x_from, float x_to);
void decomposition_results(int quiet, int& status);

}  // namespace zarn
