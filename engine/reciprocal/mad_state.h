// The MAD/SAD module: the settings of a two-wavelength job (wavelengths,
// anomalous scatterers with their dispersion terms, selection criteria), the
// statistics of the reflection selection, the scattering-curve tables on the
// sin θ/λ grid and the per-reflection work arrays, allocated and released as
// one group by alloc_mad_arrays.
//
// Wavelength 1 is the one near the absorption edge ("dip"), wavelength 2 the
// remote one. Indices in the comments are 1-based as in the listings; the
// arrays are 0-based (reflection i at [i - 1]).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zarn {

inline constexpr int MAD_MAX_ANOMALOUS_SPECIES = 8;
inline constexpr int MAD_MAX_WAVELENGTHS = 5;
/// Reflection capacity of the MAD arrays (the reader allocates them with it).
inline constexpr int MAD_REFLECTION_CAPACITY = 3000;
/// Points of the scattering-curve tables: sin θ/λ = 0.00, 0.01, ..., 2.69.
inline constexpr int MAD_CURVE_POINTS = 270;

/// One reflection of the two-wavelength file and what the MAD steps derive
/// for it: the job's reflection record while the MAD road runs.
struct mad_reflection {
    std::int32_t h = 0, k = 0, l = 0;
    std::int32_t code1 = 0, code2 = 0;  // the two reflection codes (code1: overlap group code)
    std::int32_t multiplicity = 0;
    float two_theta = 0.0f;
    float extraction_value = 0.0f;
    std::array<float, 5> intensities{};  // second σ(I), fourth I
    float aux1 = 0.0f, r_dip = 0.0f, f_dip = 0.0f;
    float aux2 = 0.0f, r_rem = 0.0f, f_rem = 0.0f;
    float s2 = 0.0f;                 // (sin θ/λ)²
    std::int32_t restriction = 1;    // phase-restriction code (1 general)
    float e2 = 0.0f;                 // E0a² (then normalised); E_sub after the substructure factors
    float f_a = 0.0f;                // expected substructure amplitude
    float sigma_e = 0.0f;
    std::int32_t phase = 0;          // true or anomalous phase (degrees 1..360)
    std::int32_t anomalous_phase = 0;  // phase from the dispersive differences (degrees 1..360, 0 none)
    float weight = 0.0f;             // figure of merit of the anomalous phase
    float f_sub = 0.0f;              // |F| of the substructure
    std::int32_t phase_sub = 0;      // phase of the substructure
};

/// Statistics of the reflection selection (stored with the settings).
struct mad_selection_statistics {
    /// 1 only one amplitude measured, 2 restricted phases, 3 negative λ11,
    /// 4 reflections processed.
    std::array<std::int32_t, 4> counters{};
    std::array<std::int32_t, 10> criterion_counters{};
    std::array<std::int32_t, 31> block_counts{};
    std::array<float, 31> block_values{};
    std::array<float, 31> further_values{};
    std::array<std::array<float, 2>, 15> pairs{};
    std::array<std::int32_t, 2> words{};
};

struct mad_state {
    // --- settings --------------------------------------------------------
    int wavelength_count = 0;
    std::array<int, MAD_MAX_ANOMALOUS_SPECIES> anomalous_keys{};
    /// [k][w - 1] f′ of scatterer k at wavelength w; [k][w + 4] f″.
    std::array<std::array<float, 10>, MAD_MAX_ANOMALOUS_SPECIES> dispersion_terms{};
    std::array<int, MAD_MAX_WAVELENGTHS> wavelength_flags{};
    std::array<int, MAD_MAX_ANOMALOUS_SPECIES> anomalous_atom_counts{};
    std::array<int, MAD_MAX_ANOMALOUS_SPECIES> anomalous_species_index{};  // 1-based species positions
    int anomalous_species_count = 0;
    std::array<float, MAD_MAX_WAVELENGTHS> wilson_b{};
    std::array<float, MAD_MAX_WAVELENGTHS> scale_k{};
    std::array<int, MAD_MAX_WAVELENGTHS> wavelength_list{};
    int wavelength_list_count = 0;
    float r0a_threshold = 9999.0f;
    int active_criteria = 0;
    std::array<int, 10> criterion_flags{};
    std::array<float, 10> criterion_thresholds{};
    std::array<std::int32_t, 2> further_words{};
    /// Columns of wavelength_values holding E/σ, E·σ and σ(E0a) (1-based).
    int esigma_column = 0, etimes_sigma_column = 0, sigma_column = 0;
    /// 1 once the selection has replaced the reflections by E0a.
    int anomalous_data_flag = 0;
    mad_selection_statistics stats;

    /// The run's folder and structure name: the files "<stem>.li6",
    /// "<stem>.fra" and "<stem>_tot.fra" are named from it.
    std::string file_stem;
    /// The data's known-structure flag for this job (test runs).
    int known_structure = 0;

    // --- the job's two-wavelength reflections ------------------------------
    std::vector<mad_reflection> reflections;  // accepted records of the file, in order
    float largest_s2 = 0.0f;
    float resolution_limit = 0.0f;  // d_min (Å): read by the reader, written after it
    std::array<int, 3> largest_index{};
    int rejected_reflections = 0;   // beyond the resolution limit when read

    // --- work arrays (alloc_mad_arrays) --------------------------------------
    bool allocated = false;
    int capacity = 0;
    std::vector<float> selection_work;
    std::vector<std::int32_t> selection_flags;
    std::vector<float> selection_values_a;
    std::vector<std::int32_t> selection_values_b;
    std::vector<float> model_e;             // E of the model without dispersion terms
    std::vector<float> model_f;             // |F| of that model
    std::vector<float> wavelength_values;   // C × 5: [(col - 1) * C + i]
    std::vector<std::int32_t> restriction_codes;
    std::vector<float> wavelength_weights;  // 5 × C: [i * 5 + (w - 1)]
    std::vector<float> saved_weights;
    std::vector<std::int32_t> saved_anomalous_phases;
    std::vector<std::int32_t> saved_phases;

    // --- model with dispersion terms (fixed, 3000 each) -----------------------
    std::vector<float> model_e_disp, model_f_disp;
    std::vector<std::int32_t> model_phase_disp;

    // --- the four estimates of the last dispersive phasing (per reflection) ---
    /// Coefficients G, Gsem, S and Ssem with the phases they choose (φ_sub or
    /// φ_sub + 180, 1..360), and the true and observed dispersive differences
    /// X = E2true − E1true √(Σ0/ΣA), Y = E2 − E1 √(Σ0/ΣA) of the correlation table.
    std::array<std::vector<float>, 4> estimate_coefficients;
    std::array<std::vector<std::int32_t>, 4> estimate_phases;
    std::vector<float> difference_true, difference_observed;
    // --- scattering-curve tables ----------------------------------------------
    /// 270 × 5: [(curve - 1) * 270 + (p - 1)].
    std::vector<double> sum_f0_squared;
    /// 270 × 8 × 5: [((set - 1) * 8 + (slot - 1)) * 270 + (p - 1)].
    std::vector<double> anomalous_f_table;
    std::vector<double> anomalous_f2_table;
};

mad_state& mad_module();
void mad_release();

/// Index helpers of the curve tables.
inline std::size_t mad_curve_index(int p, int curve) {
    return static_cast<std::size_t>(curve - 1) * MAD_CURVE_POINTS + static_cast<std::size_t>(p - 1);
}
inline std::size_t mad_species_curve_index(int p, int slot, int set) {
    return (static_cast<std::size_t>(set - 1) * MAD_MAX_ANOMALOUS_SPECIES + static_cast<std::size_t>(slot - 1)) *
               MAD_CURVE_POINTS +
           static_cast<std::size_t>(p - 1);
}

/// Mode 1 allocates the work arrays that are missing with `count` entries
/// (0 when negative) and clears the selection, model and wavelength-value
/// arrays (also when already allocated: a changed count keeps the first
/// sizes); any other mode releases the group.
void alloc_mad_arrays(int mode, int count);
/// Brings the curve tables and the fixed model arrays to their sizes (zeroed
/// the first time).
void ensure_mad_tables();

}  // namespace zarn
