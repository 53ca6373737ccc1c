// The Fourier recycling working state: the counts, the per-reflection and
// per-peak work arrays and the settings that the E-map interpretation, the
// recycling of a peak model and the density modification share.
//
// The reflection values themselves live in the job's reflection arrays
// (store/riflessi.h): refl_hkl_codes holds h, k, l, the group size on a
// group's first member and the code word; refl_intensities holds the group
// intensity (1), the calculated group intensity (3), the reflection's own
// intensity (4) and (sin theta / lambda)^2 (5); refl_multiplicity is the
// multiplicity. The peaks live in the working atom arrays (crystal/atomi.h):
// work_coords (x, y, z, height, site occupancy), work_element_code (species
// code), work_site (occupancy factor), work_b, work_label. What is kept here
// is what only the recycling reads and writes. Vectors are 0-based: entry
// i - 1 belongs to reflection (or peak) i.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zarn {

struct recycling_state {
    std::int32_t refl_written = 0;   // coefficients written for the current map
    std::int32_t nrefl_phased = 0;   // reflections phased by the current set
    /// Five code words per reflection (the fifth carries the phase restriction).
    std::vector<std::array<std::int32_t, 5>> refl_codes;

    // --- counts --------------------------------------------------------------
    std::int32_t nrefl_map = 0;            // reflections that enter the next map
    std::int32_t general_multiplicity = 1; // equivalent positions in the cell
    float content_atom_count = 0.0f;       // expected atoms (see the procedures)

    // --- per reflection --------------------------------------------------------
    std::vector<float> fo_amp;               // observed amplitude (group partition)
    std::vector<float> fc_amp;               // |Fc| of the peak model
    std::vector<std::int32_t> phase_deg;     // phase in whole degrees
    std::vector<std::int32_t> model_phase_deg;
    std::vector<float> coef_weight;          // weight of the Fourier coefficient
    std::vector<float> fom_m;                // figure of merit m
    std::vector<float> map_coef;             // amplitude of the next map (2Fo - Fc)
    std::vector<float> refl_used;            // 1 used, 0 below the intensity threshold

    // --- per peak --------------------------------------------------------------
    std::vector<float> signed_peak_height;
    std::vector<std::int32_t> saved_peak_species;
    std::vector<float> saved_peak_occupancy;
    // The peak labelling's per-peak codes (labelling_species) are the
    // labelling's own izpk (reciprocal/maincl.h).

    // --- settings and state ----------------------------------------------------
    int phase_source = 0;        // 0 phase set, 1 model phases, 2 set + anomalous
    int recycling_stage = 1;     // 1 section A, 2 step B
    int recycling_quiet = 0;
    float best_r = 1.0f;
    float recycling_r = 0.0f;    // R(f) of the last structure-factor cycle
    float recycling_rw = 0.0f;   // Rw(f) and R(f**2) of that cycle
    float recycling_r2 = 0.0f;
    int best_cycle_code = 0;
    int recycling_cycle_count = 20;
    int recycling_cycle = 0;
    int recycling_mode = 2;
    int coef_type = 0;           // 0..4: how the coefficient weight is built
    int edm_requested = 0;
    int threshold_on = 0;        // weak-reflection cut from a fraction of the intensities
    float threshold_fraction = 1.0f;
    float intensity_threshold = 0.0f;

    // --- the recycling driver ---------------------------------------------------
    std::vector<std::int32_t> refl_packed;  // h 262144 + (k + 256) 512 + (l + 256) of the next map
    int set_requested = 0;        // phase set of the run (0: the best one not used yet)
    int use_all_reflections = 0;  // the map of a set takes every reflection
    std::array<float, 5> set_foms{};  // mabs, alcomb, pscomb, cphase, cfom of the set used
    int map_pass = 1;
    // --- the Patterson road of the driver ------------------------------------
    int patterson_coef = 0;       // 0 fourier road; 1 |E|^2, 2 F^2, 3 |E| F
    int inverse_patterson = 0;    // 1: the Patterson cycles invert the map
    int nrefl_prev_pass = 0;      // reflections of the previous Patterson pass
    /// Reflection look-up of the inverse Patterson: entry |l + h stride_h +
    /// k stride_k| (1-based position) holds the sign times the reflection number.
    std::int32_t hkl_stride_k = 0;
    std::int32_t hkl_stride_h = 0;
    std::int32_t hkl_lookup_size = 0;
    std::vector<std::int32_t> hkl_lookup;
    int occupancy_hold = 0;
    int stop_switch = 0;          // 1 once the model went to a completion procedure
    int edm_finished = 0;         // 1 when the density modification interpreted the set itself
    int completion_method_used = 0;
    float recycling_default_b = 3.0f;
    float peak_match_distance = 0.6f;
    std::vector<float> species_power;  // one entry for each element of the content
    std::vector<float> height_ratio;   // per peak
    std::vector<float> recycle_weight;
    std::vector<float> recycle_weight_prev;
    std::vector<float> peak_reference_match;  // matched reference atom, 0 none
    int reference_atom_count = 0;  // atoms of the reference set (the model block's density-modification set)

    // --- the recycling information: intensity threshold and groups ----------
    float scan_max_a = -9999.99f;
    float scan_max_b = -999.9f;
    float mean_intensity = 0.0f;
    float groups_fraction = -1.0e-7f;        // "sogi" / 100 when given
    float overlap_factor_setting = -1.0e-6f; // "fwhm" when given
    float group_overlap_factor = 0.9f;
    float overlap_setting = -1.0f;

    // --- the peak-model refinement, kept between calls -------------------------
    float intensity_scale = 1.0f;  // K_I
    float amplitude_scale = 1.0f;  // K_F
    float mean_biso = 0.0f;
    int groups_reported = 0;
    int params_reported = 0;
};
recycling_state& recycling_module();
void recycling_release();

/// Sizes the per-reflection arrays for n reflections and the per-peak arrays
/// for m peaks (values kept where they fit, new entries 0).
void size_recycling_arrays(int n, int m);

/// Decoding of a phase-set word weight x 10^6 x 512 + phase.
inline void decode_phase_set_word(std::int64_t word, std::int32_t& phase, float& weight) {
    phase = static_cast<std::int32_t>(word % 512);
    weight = static_cast<float>(static_cast<double>(word / 512) / 1.0e6);
}

/// Species index of a species code (|code| / 100 from 100 upward, the code
/// itself below 100, as the structure factors read it).
inline int species_of_code(std::int32_t code) {
    const std::int32_t a = code < 0 ? -code : code;
    return a >= 100 ? a / 100 : a;
}

}  // namespace zarn
