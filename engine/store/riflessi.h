// The job's working reflection arrays ("Riflessi"): the one store of the
// job's reflection values. One entry per reflection of the current
// reflection list, in list order, refl_count of them; every stage from the
// reflection generation and the extraction to normalisation, direct
// methods, Patterson, anomalous dispersion and the Fourier maps reads and
// writes them here.
//
// All arrays are 1-based (module_array::operator()(i, j), first index
// fastest). Integers are 32-bit, reals single precision. Two-dimensional
// tables are refl_count rows by their columns.
//
// Column meanings of the two tables:
// - refl_hkl_codes (N × 5): h, k, l; the overlap code (1 single; k ≥ 2 the
//   first of a group of k; 0 a member; negative a flagged group); the
//   symmetry word = 32 × phase + phase-restriction code (integer division
//   truncates toward zero: -45 is phase -1, code -13).
// - refl_intensities (N × 5): 1 group intensity (on a group's first
//   reflection; |F|² × multiplicity when built from a crystal phase),
//   2 σ(I), 3 a column of the phasing code, 4 the intensity I, 5 (sin θ/λ)².
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "crystal/reflection_type_util.h"
#include "store/data_modules.h"

namespace zarn {

/// Offset and multipliers of the packed reflection key
/// (h + 512) × 1050625 + (k + 512) × 1025 + (l + 512).
inline constexpr std::int32_t HKL_KEY_OFFSET = 512;
inline constexpr std::int32_t HKL_KEY_MULTIPLIER_1 = 1050625;
inline constexpr std::int32_t HKL_KEY_MULTIPLIER_2 = 1025;

/// Number of reflection parameters carried by the reflections list.
inline constexpr int REFLECTION_PARAMETER_COUNT = 43;
/// Number of settings of other stages that reflection parameters mirror.
inline constexpr int MIRRORED_SETTING_COUNT = 18;

struct riflessi_state {
    /// Number of reflections in the working arrays (the engine-wide
    /// reflection count, reflection parameter 2; initialize sets it to 0).
    std::int32_t refl_count = 0;

    // --- the per-reflection arrays ---------------------------------------
    module_array<std::int32_t> refl_hkl_codes;   // N × 5, see above
    module_array<float> refl_intensities;        // N × 5, see above
    module_array<std::int32_t> refl_hkl_copy;    // 3 × N: h, k, l again (column i for reflection i)
    module_array<std::int32_t> refl_multiplicity;
    module_array<float> refl_two_theta;          // degrees
    module_array<float> refl_width;              // peak-width term of the overlap test (aux value 4)
    module_array<float> refl_width_x10;          // 10 × refl_width
    module_array<float> refl_f;                  // |F|
    module_array<float> refl_sigma_f;            // σ(|F|)
    module_array<float> refl_e;                  // |E|
    module_array<std::int32_t> refl_key;         // packed key
    module_array<std::int32_t> refl_symmetry_word;  // phase word: 32 × phase + code
    module_array<std::int32_t> refl_link;        // chaining of the overlap groups
    module_array<float> refl_weight;             // 1.0 on every allocation
    module_array<float> refl_weight_saved;
    module_array<std::int32_t> refl_group_word;  // flag vector: 1024 × link + trunc(1000 × weight)
    module_array<std::int32_t> refl_phase;       // phases (degrees)
    module_array<std::int32_t> refl_restriction; // phase-restriction codes
    module_array<std::int32_t> refl_phase_copy;
    module_array<float> refl_phasing_order;      // record number at each place of the phasing order
    module_array<float> refl_aux1;
    module_array<float> refl_aux2;
    module_array<float> refl_aux3;
    module_array<float> refl_lp;                 // Lorentz-polarisation factor
    module_array<std::int32_t> refl_calc_phase;  // phase of Fc (degrees)
    module_array<float> refl_ref_amplitude;      // amplitude of a reference structure
    module_array<float> refl_phase_f_calc;       // Fc of the phase's records (rebuild from a phase)
    module_array<float> refl_phase_lp;           // LP of the phase's records (rebuild from a phase)
    module_array<float> refl_prior;              // prior intensity handed to the next extraction (0: none)
    // Phasing-order copies (filled by the update of the reflections list).
    module_array<float> saved_e;
    module_array<std::int32_t> saved_phase_word;
    module_array<float> saved_f;
    module_array<std::int32_t> saved_flag;
    module_array<float> saved_aux1;
    module_array<float> sigma_pair;
    module_array<float> list_sigma_pair;
    // The phasing reflection table (15 × N, column per record) and the
    // phasing vectors in phasing order.
    module_array<float> phasing_table;
    module_array<float> phasing_f;
    module_array<float> phasing_e;
    module_array<float> phasing_sigma;
    module_array<float> phasing_resolution;
    // Anomalous dispersion: source row of each place and the two pair
    // tables (two words per entry) with their source tables.
    module_array<std::int32_t> anomalous_source_rows;
    std::array<std::vector<std::array<std::int32_t, 2>>, 2> anomalous_pairs;
    std::array<std::vector<std::array<std::int32_t, 2>>, 2> anomalous_pair_sources;
    /// Slot table of the reflections-list update (allocated and freed there).
    std::vector<std::int32_t> hkl_lookup;

    // --- module values -----------------------------------------------------
    std::int32_t hkl_key_multiplier_1 = HKL_KEY_MULTIPLIER_1;
    std::int32_t hkl_key_multiplier_2 = HKL_KEY_MULTIPLIER_2;
    std::int32_t hkl_key_offset = HKL_KEY_OFFSET;
    /// Set to 1 by the anomalous-dispersion stage once the data of its
    /// second (remote) wavelength are in the arrays.
    std::int32_t remote_wavelength_flag = 0;
    /// While nonzero, amplitudes_from_intensities keeps the weights at 1.
    std::int32_t unit_weight_switch = 0;
    /// The data directives' "fwhm": the overlap window after a reflection
    /// is this times its refl_width.
    float overlap_width_factor = 0.1f;
    /// 1: copies of the reflections list into the arrays reset the mode word.
    std::int32_t mode_reset_switch = 0;
    /// The job's working wavelength (Å), Cu Kα1 after initialize.
    float working_wavelength = 1.54056f;
    /// ρ = 1/(2d)² at the lower and upper 2θ limit of the generated list;
    /// the symmetry analysis raises list_rho_max to the largest reciprocal
    /// length it meets.
    float list_rho_min = 0.0f;
    float list_rho_max = 0.0f;

    /// The reflection parameters as stored in the reflections-list preamble
    /// (parameter p at [p - 1]; 4-byte words, reals as their bits). Word 2
    /// is not used: parameter 2 is refl_count.
    std::array<std::int32_t, REFLECTION_PARAMETER_COUNT> parameters{};
    /// Settings of the extraction, normalisation and phasing stages that
    /// reflection parameters mirror (setting s at [s - 1], raw words).
    std::array<std::int32_t, MIRRORED_SETTING_COUNT> mirrored_settings{};
};

riflessi_state& riflessi_module();
/// Frees every array and returns every value to its start value.
void riflessi_release();

/// Mode 1 brings every array to refl_count entries (an array of the same
/// size keeps its contents, a new size gives a zeroed array), then sets
/// refl_intensities to 0 and refl_weight to 1; any other mode frees them.
/// A failed allocation writes "Riflessi Allocation error " to the listing
/// and stops the engine.
void alloc_riflessi_arrays(std::int32_t mode);

/// Reflection parameter p (1..43) as an integer or as a real (parameters
/// 12-16, 19, 22, 25, 26 and 29 are reals). Parameter 2 is refl_count.
bool reflection_parameter_is_real(int p);
std::int32_t refl_param(int p);
float refl_param_real(int p);
void set_refl_param(int p, std::int32_t v);
void set_refl_param_real(int p, float v);
/// The parameter as the preamble carries it: a real (integers converted).
float refl_param_as_real(int p);
/// Sets the parameter from a preamble real (integers truncated).
void set_refl_param_from_real(int p, float v);

/// The packed key of h, k, l and its unpacking (indices within -512..512).
std::int32_t reflection_key(std::int32_t h, std::int32_t k, std::int32_t l);
void unpack_reflection_key(std::int32_t key, std::int32_t& h, std::int32_t& k, std::int32_t& l);
/// Adds 512 to each index in place, then forms the key from the offsets.
void pack_reflection_key(std::int32_t& key, std::int32_t& h, std::int32_t& k, std::int32_t& l);

// ---------------------------------------------------------------------------
// Working quantities from the observed intensities
// ---------------------------------------------------------------------------

/// Forms the groups of overlapping reflections (overlap codes) and their
/// group intensities (column 1). With a negative first width the codes that
/// came with the list are kept and only the group intensities recomputed.
void mark_overlap_runs();
/// Shares each group intensity over its members by multiplicity × epsilon.
void compute_reflection_epsilons();
/// Amplitudes, their σ, weights, keys, symmetry words, links and group words
/// from the intensities and overlap codes.
void amplitudes_from_intensities();

// ---------------------------------------------------------------------------
// Transfers between a crystal phase's reflection list and the arrays
// ---------------------------------------------------------------------------

/// Makes the working arrays hold the list: refl_count = its size, the
/// arrays freed and, for a non-empty list, allocated and filled (index
/// table, 2θ, multiplicity, intensity |F|² in column 4, reference amplitude,
/// phases, LP factor and width).
void reflections_to_module_arrays(const reflection_list& list);
/// Rebuilds the list from the arrays: refl_count records (a list that
/// already holds that many keeps its other components); stol2 from 2θ at the
/// working wavelength, f_obs = √I (a negative intensity giving 0).
void fill_phase_reflection_list(reflection_list& list);

}  // namespace zarn
