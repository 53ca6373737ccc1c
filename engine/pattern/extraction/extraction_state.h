// The working state of the intensity extraction that the pattern plot, the
// peak search and the reflection profiles read and write: the interval
// table, the background points of the intervals, the cycle's scales and
// current entry, the source of the plot's profile curves, and the
// extraction's profile model. The reflections are those of the working
// reflection arrays (store/riflessi.h), the peaks found those of the pattern
// peaks list (store/pattern_peaks.h).
//
// The extraction stage's own step that the window's interval dialog runs
// (the background polynomials of an interval) registers itself in
// extraction_hooks(); until it does, a call ends with "... is not available
// in this build".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zarn {

inline constexpr int EXTRACTION_ENTRIES = 10;
inline constexpr int EXTRACTION_BACKGROUND_POINTS = 10000;
/// Room of the clump table of the random decomposition.
inline constexpr int EXTRACTION_CLUMPS = 3000;
/// Room of the list of suspected impurity peaks.
inline constexpr int EXTRACTION_SUSPECT_PEAKS = 104;
/// The prior-information counters of the extraction (prior_info_counters):
/// a structural fragment, pseudo-translational symmetry, the probabilistic
/// |E| estimate and a modified Patterson map.
inline constexpr int PRIOR_FRAGMENT = 0, PRIOR_PSEUDO = 1, PRIOR_PROBABILITY = 2, PRIOR_PATTERSON = 3;

/// The interpolation points of the background fit of one interval.
struct fit_point_list {
    std::vector<float> two_theta, counts, weight, background;
};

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
    /// 1 while a run with prior information works on the background the
    /// earlier extraction kept (no estimate, no interval polynomials).
    std::int32_t background_kept = 0;
    // Per reflection: the six peak terms, the window's first and last point
    // and the extraction's copy of the Lorentz-polarisation factor (the
    // working reflection arrays carry the other).
    std::vector<std::array<float, 6>> peak_coeff;
    std::vector<std::int32_t> refl_window_first, refl_window_last;
    std::vector<float> refl_lp;

    // --- Decomposition state (the extraction's own module variables) -------
    // Interval table beside the first and last points above (entry e at [e - 1]).
    std::array<float, EXTRACTION_ENTRIES> interval_start_2theta{}, interval_end_2theta{};
    std::array<std::int32_t, EXTRACTION_ENTRIES> interval_first_reflection{}, interval_last_reflection{};
    std::array<float, EXTRACTION_ENTRIES> interval_wide_start_2theta{}, interval_wide_end_2theta{};
    std::array<std::int32_t, EXTRACTION_ENTRIES> interval_wide_first_point{}, interval_wide_last_point{};
    std::array<std::int32_t, EXTRACTION_ENTRIES> interval_wide_first_reflection{},
        interval_wide_last_reflection{};
    float min_interval_range = 8.0f;
    std::int32_t intervals_given = 0;
    // Pattern limits, step and radiation of the extraction.
    std::int32_t n_points = 0;
    float twotheta_min = 0.0f, twotheta_max = 0.0f, twotheta_step = 0.0f, wavelength = 1.5406f;
    /// Second line of a doublet (Kα2): its wavelength and its intensity
    /// relative to the first line; both 0 for a single wavelength.
    float wavelength2 = 0.0f, second_line_ratio = 0.0f;
    std::int32_t radiation_kind = 0, synchrotron = 0;
    // Reflections (1-based reflection r at [r - 1]).
    std::int32_t n_reflections = 0;
    std::vector<float> reflection_2theta, refl_intensity, refl_expected_intensity, refl_supplied_intensity;
    // Difference procedures (dif1, dif2) and calculated structure factors:
    // the two further values of a supplied record (the expected intensity
    // of the whole structure and the fraction the model accounts for), the
    // earlier intensities on the scale of the supplied ones, the known part
    // plus the increments found so far, the model's intensity, the expected
    // intensity of the structure on the same scale, and |Fc| of each
    // reflection (0 without calculated structure factors).
    std::vector<float> refl_input_value, refl_input_fraction, refl_scaled_intensity, refl_combined_intensity;
    std::vector<float> refl_model_intensity, refl_expected_scaled, refl_calc_f;
    std::vector<std::array<float, 2>> refl_width_shape;
    // Profile law.
    std::array<float, 3> fwhm_coeff_prev{}, shape_coeff_prev{};
    float reference_width = 0.0f, reference_shape = 0.0f, single_peak_fwhm = 0.0f;
    /// Starting peak range of the set-up (in FWHM), which the cycle lists.
    float initial_width = 0.0f;
    float zero_shift = 0.0f;
    std::int32_t zero_given = 0;
    float scale_factor = 1.0f;
    std::array<float, 6> extraction_metric{}, recip_cell{}, extraction_metric_prev{}, recip_cell_prev{};
    std::array<float, 6> working_cell{};
    std::int32_t lattice_system = 1;
    std::array<float, 32> param_values{};
    std::array<float, 26> param_esd{};
    // Background polynomials of the entries and of the entry being fitted.
    std::int32_t smooth_background = 0, background_terms_fixed = 0;
    std::array<std::int32_t, EXTRACTION_ENTRIES> interval_background_terms{}, interval_background_terms_chosen{};
    std::array<std::array<float, 11>, EXTRACTION_ENTRIES> interval_background_coeff{};
    std::array<float, EXTRACTION_ENTRIES> interval_background_origin{};
    std::array<float, 11> background_coeff{};
    /// Number of terms of the last accepted automatic background fit.
    std::int32_t background_terms_best = 11;
    std::vector<float> background_point_weight = std::vector<float>(EXTRACTION_BACKGROUND_POINTS, 1.0f);
    // Directive settings.
    std::int32_t requested_cycles = 22, cycles_requested = 0;
    float shift_relaxation = 0.1f;
    bool damping_given = false;
    std::int32_t function_trial_mode = 0, extraction_speed = 0, step_mode = 0;
    std::int32_t difference_mode = 0;
    float difference_sigma = 1.0f;
    float width_directive = 0.0f;
    std::int32_t random_decomposition = 0;
    float random_decomposition_value = 0.5f;
    std::int32_t intensity_input_mode = 0, pseudo_info_given = 0;
    float pseudo_value = 1.0f;
    std::int32_t no_single_peak = 0, verbose_listing = 0, cell_fixed = 0, calc_file_given = 0;
    std::int32_t restart_flag = 0, restart_flag_at_parse = 0, prior_info_total = 0;
    // Cycle state.
    std::int32_t entry_cycles = 0;
    float r_profile = 0.0f, r_profile_weighted = 0.0f, r_profile_previous = 0.0f, r_factor = 0.0f;
    std::array<float, EXTRACTION_ENTRIES> entry_r_profile{}, entry_r_weighted{}, entry_r_effe{};
    std::array<std::array<float, 32>, EXTRACTION_ENTRIES> entry_records{};
    /// Amplitude ratio ΣFc / Σ|Fo| of each entry (calc), written by the
    /// cycle's agreement step.
    std::array<float, EXTRACTION_ENTRIES> interval_amplitude_ratio{};
    /// Name of the peak shape in use as the agreement step writes it
    /// ("  Pearson  ", "  Gaussian ", " Lorentzian", "  Pvoigt   ").
    std::string profile_function_name;
    /// 1 while the space-group determination runs the extraction (quiet):
    /// no clipping and no run-information rows.
    std::int32_t space_group_pass = 0;
    // The decomposition cycle and the window: the start record of each peak
    // shape (the values its last trial left), the shape kept, the entry to
    // resume after a pause (minus the last entry fitted), the request taken
    // at the pause (1 stop, 2 skip, 3 another cycle), the stop of the run,
    // and whether a window is attached and may be waited for.
    struct shape_start_record {
        float reference_width = 0.0f, reference_shape = 0.0f, asymmetry = 0.0f, zero_shift = 0.0f;
        float peak_width_factor = 0.0f;
        std::array<float, 6> metric{}, recip_cell{};
        bool written = false;
    };
    std::array<shape_start_record, 4> shape_start{};
    std::int32_t selected_function = 1;
    std::int32_t resume_entry = 0, pause_answer = 0, exit_requested = 0;
    std::int32_t graphics_enabled = 0;
    /// 1 in a job run without waits (the driver's automatic mode).
    std::int32_t automatic_run = 0;
    bool intensities_extracted = false;
    /// Work list of the background fit of one interval.
    fit_point_list fit_points;
    std::int32_t silent_run = 0;
    // Prior information from a structure: Fc^2 per reflection, the four
    // prior-information counters (the fragment counter is the first) and the
    // switch that has the extraction use the calculated intensities.
    std::vector<float> calculated_intensities;
    std::array<std::int32_t, 4> prior_info_counters{};
    /// Recycling runs of the extraction; the menu's difference files set it to 2.
    std::int32_t recycle_count = 0;
    std::int32_t use_calculated_intensities = 0;
    /// Banner level of the prior information (the larger of the pseudo and
    /// probability counters) and the stage at which banners are written.
    std::int32_t prior_info_level = 0, prior_info_stage = 0;
    /// 2θ correction the set-up took off the pattern (twice its zero value).
    float pattern_zero_correction = 0.0f;
    // Pseudo-translation prior information (directive pseu): up to three
    // groups (a, b, c, n) meaning (a h + b k + c l) mod n = 0, the number in
    // force, the sub-cell multiplicity (the product of their orders), the
    // value of the previous pseu line and the last factor applied.
    std::array<std::array<std::int32_t, 4>, 3> pseudo_groups{};
    std::int32_t pseudo_group_count = 0;
    float pseudo_multiplicity = 1.0f, pseudo_value_kept = 1.0f, pseudo_factor = 1.0f;
    /// Groups of the pseudo-translation the stored intensities were
    /// renormalised with (0: none); cleared with the results.
    std::int32_t intensities_renormalized = 0;
    // Preferred orientation (pror: three integers and a value) and the
    // old-form flag (v92): kept for the reflection file.
    std::int32_t orientation_given = 0, old_form = 0;
    std::array<std::int32_t, 3> orientation_axis{};
    float orientation_value = 0.0f;
    // Supplied intensities: the file of frec (read with read_format), the
    // values taken as amplitudes (fval), and the structure file named by calc.
    std::string intensity_file, read_format, calc_file;
    std::int32_t amplitudes_given = 0;
    // Random decomposition (rand): the clumps of overlapping reflections of
    // the interval being fitted (first and last reflection and point), the
    // run length of overlapping reflections of each reflection, the seed
    // pair of the generator and the residual ratio of the last clump tried.
    std::int32_t clumps_found = 0;
    std::vector<std::int32_t> clump_first_reflection, clump_last_reflection, clump_first_point, clump_last_point;
    std::vector<std::int32_t> clump_size;
    std::array<std::int32_t, 2> random_seed{67543, 67543};
    float best_trial_r = 0.0f;
    /// Peaks no reflection explains are taken out before the whole range
    /// (the data directive nogh); the nearest reflection of each suspect
    /// peak of the peak search.
    std::int32_t remove_ghost_peaks = 0;
    // Interval dialog: the points of every entry before the last change
    // (first, last, widened first, widened last), and the single-peak
    // interval last accepted (start and end 2θ, first and last point).
    std::array<std::array<std::int32_t, 4>, EXTRACTION_ENTRIES> saved_interval_points{};
    std::array<float, 2> accepted_single_peak{};
    std::array<std::int32_t, 2> accepted_single_peak_points{};
    std::vector<std::int32_t> suspect_peak_reflection;
    // Figures of the last extraction that the indexing's cell scoring reads:
    // Rp' of the last whole-pattern cycle (per cent, background subtracted),
    // each kept reflection's independence fraction (0..1, list order) and
    // the sum of the kept reflections' multiplicities.
    float extraction_rp_prime = 0.0f;
    std::vector<float> reflection_independence;
    /// Critical-reflection flags of the profile statistical analysis of the
    /// space-group road's extraction (1 critical, 0 not; list order).
    std::vector<std::int32_t> refl_critical;
    std::int32_t extraction_multiplicity_total = 0;
};
extraction_state& extraction_module();
void extraction_release();

/// The background under the working counts by 25 sweeps of clipping to the
/// neighbourhood mean (half-width window_width / step points) into the
/// working background table; the background is then kept fixed.
void estimate_background_by_clipping(float window_width);

/// After a decomposition: each kept reflection's independence fraction
/// (how much of its profile no neighbour outweighs) into
/// reflection_independence, and the sum of their multiplicities into
/// extraction_multiplicity_total. With `report` the independent
/// observations go to the listing.
void keep_extraction_figures(bool report);

struct extraction_hooks_type {
    /// The directive lines of the running extraction command (the driver's).
    std::vector<std::string> (*directive_lines)() = nullptr;
    /// The name of the run's reflection file (".hkl").
    std::string (*hkl_file_name)() = nullptr;
    /// The job's title, which heads the reflection file.
    std::string (*job_title)() = nullptr;
    /// |Fc| of a structure file on the extraction's reflections (directive
    /// calc); false when the file cannot be read (the error is shown).
    bool (*structure_amplitudes)(const std::string& file, std::vector<float>& amplitudes) = nullptr;
};
extraction_hooks_type& extraction_hooks();

}  // namespace zarn
