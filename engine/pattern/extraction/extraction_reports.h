// The closing work of an intensity extraction: the agreement factors of
// every decomposition cycle, the independent observations of the extracted
// intensities, the runs of overlapping reflections and the reflection file
// (".hkl") that the normalisation and outside programs read.
//
// The routines work on views of the extraction's arrays that the
// decomposition cycle hands in, so that each can be run (and tested) on its
// own. Reflection positions are 1-based in the interface; storage is
// 0-based (position j at [j - 1]).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zarn {

/// Profile kinds of the extraction.
enum extraction_profile_kind : int {
    EXTRACTION_PEARSON_VII = 1,
    EXTRACTION_GAUSSIAN = 2,
    EXTRACTION_LORENTZIAN = 3,
    EXTRACTION_PSEUDO_VOIGT = 4,
};

/// The shape of the extraction's profiles: kind, asymmetry parameter a and
/// the pseudo-Voigt mixing law η = η0 + η1·t + η2·t² (t = tan θ).
struct extraction_profile_shape {
    int kind = EXTRACTION_PEARSON_VII;
    float asymmetry = 0.0f;
    std::array<float, 3> eta{};
};

/// One reflection's profile coefficients c1..c6 as the profile stage sets
/// them (c5 the window half-width, c6 the FWHM, both degrees 2θ). Gaussian:
/// c1 = 0.939437/H, c2 = 2.77259/H²; Lorentzian: c1 = 0.63662/H, c2 = 4/H²;
/// pseudo-Voigt: c1, c2 the Lorentzian's and c3, c4 the Gaussian's; Pearson
/// VII: c1, c2 as set by the profile stage, c3 the exponent m, c4 Γ(m)/Γ(m−½).
using profile_coefficients = std::array<float, 6>;

/// Value of a reflection's profile times its asymmetry factor at Δ = x − 2θ
/// (degrees), for a reflection whose tan θ is t. The pseudo-Voigt mixes the
/// Lorentzian term (weight η) with the Gaussian term (weight 1 − η), each
/// with its own coefficients. An unknown kind gives 0.
float reflection_profile_value(const extraction_profile_shape& shape, const profile_coefficients& c, float t,
                               float delta);

// ---------------------------------------------------------------------------
// Cycle agreement factors
// ---------------------------------------------------------------------------

/// The extraction flags that the agreement step reads.
struct cycle_agreement_flags {
    int difference_mode = 0;     // 0 off; 2 after dif1, 1 after dif2
    bool calculated_amplitudes = false;  // directive calc
    int standard_peak_mode = 0;  // 0 none; 1, 2, 3 for stan, firs, all
    bool no_single_peak = false; // nosi
    bool cycles_given = false;   // ncyc
    int completed_extractions = 0;
    int prior_information = 0;   // sum of the prior-information pass counters
    bool no_ghost_clipping = false;  // data directive nogh
    bool space_group_pass = false;
};

/// One interval of the decomposition (positions 1-based, inclusive).
struct cycle_interval {
    float low_2theta = 0.0f, high_2theta = 0.0f;
    int first_point = 1, last_point = 0;
    int first_reflection = 1, last_reflection = 0;
};

/// The agreement record of the job: Rp, Rwp, the Rp of the previous cycle
/// (the convergence reference) and Rf, all in per cent.
struct agreement_record {
    float rp = 0.0f;
    float rwp = 0.0f;
    float rp_previous = 0.0f;
    float rf = 0.0f;
};

/// The arrays and values one evaluation works on. The point arrays cover
/// the whole pattern; `working_counts` is the working copy of the observed
/// counts that the decomposition fits and that clipping lowers; the measured
/// counts themselves are never passed here and stay as read.
struct cycle_agreement_data {
    std::span<float> working_counts;           // Y_p
    std::span<const float> calculated;         // C_p at unit scale
    std::span<const float> background;         // B_p
    std::span<const float> two_theta;          // x_p, ascending
    std::span<const float> point_marks;        // clipping allowed where 0.0 (empty: everywhere)
    std::span<const cycle_interval> intervals; // interval N is the whole pattern
    std::span<float> interval_ratio;           // one amplitude ratio per interval
    // Reflections.
    std::span<float> intensity;                // I_j, clamped at 0 here
    std::span<const float> difference_intensity;
    std::span<const std::int32_t> multiplicity;
    std::span<const float> lp;
    std::span<const float> calculated_amplitude;  // Fc_j
    float two_theta_max = 0.0f;
    int profile_kind = EXTRACTION_PEARSON_VII;
    int cycles = 1;                            // N_c
};

/// The run-information rows of one evaluation (row 2 on; empty when none).
struct cycle_agreement_rows {
    int row_count = 0;  // 5 or 6 when rows are shown
    std::vector<std::string> rows;
    bool move_progress = false;
};

/// Closes one decomposition cycle: refreshes the scale factor, clips the
/// working counts that stand far above the calculated pattern in the second
/// half of the cycles, computes Rp′ (returned through rp), Rp and Rwp, steps
/// the convergence status (0 go on, 1 worsened once, 2 stop, 3 suspended by
/// the cycle) and, with calculated amplitudes, the interval's amplitude
/// ratio and Rf. Mode 2 only refreshes the ratio, Rf and the rows, and rp is
/// read. cycle and interval are 1-based. Returns the rows to show (when the
/// GUI flag is set, the space-group pass is off and the cycle is a multiple
/// of 10 or the last).
cycle_agreement_rows evaluate_cycle_agreement(cycle_agreement_data& data, const cycle_agreement_flags& flags,
                                              int cycle, int interval, int& status, int mode, float& rp,
                                              float& scale, agreement_record& record, std::string& profile_name,
                                              bool gui_present);

// ---------------------------------------------------------------------------
// Independent observations
// ---------------------------------------------------------------------------

struct independent_observation_data {
    std::span<const float> point_2theta;   // point column 1, ascending
    std::span<const float> point_spacing_2theta;  // point column 7 (the spacing of the integral)
    float two_theta_min = 0.0f, two_theta_max = 0.0f, step = 0.0f;
    extraction_profile_shape shape;
    std::span<const float> refl_2theta;
    std::span<const float> intensity;
    std::span<const std::int32_t> multiplicity;
    std::span<const float> lp;
    std::span<const profile_coefficients> coefficients;
};

struct independent_observation_result {
    std::vector<float> fraction;       // w_j, 0..1
    std::vector<float> integrated;     // S_j
    std::vector<float> per_equivalent; // I_j / m_j (amplitude column 3)
    std::vector<float> squared_amplitude;  // I_j / (m_j·Lp_j) (amplitude column 4)
    float independent = 0.0f;          // Σ w_j
};

/// How much of each reflection's profile is its own: the points at which an
/// overlapping neighbour contributes at least as much are removed, and the
/// fraction of the integrated profile that remains is the reflection's
/// independence fraction. With `report` the count and percentage go to the
/// listing (a list without reflections prints a percentage of 0).
independent_observation_result count_independent_observations(const independent_observation_data& data,
                                                              bool report);

// ---------------------------------------------------------------------------
// Overlap runs and the reflection file
// ---------------------------------------------------------------------------

/// Groups runs of reflections along 2θ: reflection i continues the run when
/// |2θ(i) − 2θ(i−1)| ≤ tolerance·width(i−1). Mode 0: the first member holds
/// the run length and the others 0; another mode: every member holds it.
/// Returns the longest run, −99999 for no reflections.
int count_overlap_runs(int mode, float tolerance, std::span<const float> two_theta, std::span<const float> width,
                       std::span<std::int32_t> run_size);

/// The extracted reflections the file is written from (positions 1..n, in
/// the extraction's order; the writer orders them by 2θ).
struct reflection_file_data {
    std::vector<std::array<std::int32_t, 5>> hkl;  // h, k, l, written flag, carried word
    std::vector<std::int32_t> multiplicity;
    std::vector<float> two_theta;
    std::vector<float> intensity;            // in: I; out: |F| (or √|F|² with preferred orientation)
    std::vector<float> observed_intensity;   // out: the clipped I
    std::vector<float> lp;
    std::vector<float> squared_amplitude;    // out: I/(m·Lp)
    std::vector<float> squared_amplitude_copy;
    std::vector<float> fwhm;                 // profile column 6
    std::vector<float> shape_exponent;       // profile column 3
    std::vector<float> width;                // out: the FWHM
    std::vector<float> calculated_amplitude;
    std::vector<std::int32_t> calculated_phase;
    std::vector<float> independence;
    std::vector<float> difference_intensity;
    std::vector<std::int32_t> critical;
};

struct reflection_file_options {
    bool long_layout = false;          // v92
    bool calculated_amplitudes = false;  // calc
    bool preferred_orientation = false;  // pror
    int difference_mode = 0;
    float asymmetry = 0.0f;
    std::array<float, 6> reciprocal_metric{};  // a*², b*², c*², 2a*b*cos γ*, ... each / 4
    std::string structure_name;
    std::string title;
    std::string folder;   // where the file goes (empty: the current folder)
};

struct reflection_file_result {
    int status = 0;             // 0, or −1 after an open failure
    std::string file_name;
    float largest_amplitude = -999999.0f;
    std::int32_t total_multiplicity = 0;
    /// The ordering applied: position j holds what stood at order[j - 1]
    /// (1-based) before.
    std::vector<int> order;
};

/// The reflection file's name: the structure name up to its first "."
/// (without its folder), followed by ".hkl".
std::string reflection_file_name(const std::string& structure_name);

/// Finishes the extracted reflections (clipped intensities, |F|², |F|,
/// widths), orders them by 2θ and writes them as the ".hkl" file in the
/// short or long layout. An open failure is shown as an error, leaves the
/// data untouched and returns status −1.
reflection_file_result write_reflection_file(reflection_file_data& data, const reflection_file_options& options);

}  // namespace zarn
